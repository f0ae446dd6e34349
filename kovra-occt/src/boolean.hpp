#pragma once
// Booleans and splitting of exact solids.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <span>

namespace kovra::occt {

// Boolean kinds of `shape_boolean`.
inline constexpr std::uint8_t kBooleanFuse = 0;
inline constexpr std::uint8_t kBooleanCut = 1; // the tool is removed from the argument
inline constexpr std::uint8_t kBooleanCommon = 2;

// Fuse, cut or common of `a` (operand 0) with the tool `b` (operand 1), optionally with the
// result's faces and edges unified. Face origins: (1, i, face id) for kept or modified faces of
// operand i, then (2, i, edge id) and (3, i, vertex id) for generated faces; operand 0 first.
// Polls cancellation. Label "kombinace"; failure "booleovská operace selhala " + kernel report.
[[nodiscard]] KernelResult<ShapeHandle> shape_boolean(ShapeRef a, ShapeRef b, std::uint8_t kind,
                                                      bool simplify);

// The same with every tool in one kernel run, which intersects all tools with `a` at once instead
// of rebuilding the body per tool: the k-th tool is operand k (from 1) of the face origins. A fuse
// gives `a` united with every tool, a cut `a` without any of them, a common the part of `a` inside
// any of them (their union; a chain of commons is a chain of single-tool calls). An empty tool
// list fails with "nejsou vybrané nástroje".
[[nodiscard]] KernelResult<ShapeHandle> shape_boolean_tools(ShapeRef a, std::span<const ShapeRef> tools,
                                                            std::uint8_t kind, bool simplify);

// Plain fuse without face origins (empty table). Polls cancellation. Label "sjednocení".
[[nodiscard]] KernelResult<ShapeHandle> shape_fuse(ShapeRef a, ShapeRef b);

// Splits the body by a plane: nine numbers, origin, normal, x direction. The parts are the
// solids of the result; faces of the body carry (1, 0, face id), faces on the cut (0, 0, 0).
// A plane that misses the body returns it as one part. Label "rozdělení".
[[nodiscard]] KernelResult<ShapeHandle> shape_split_by_plane(ShapeRef body, std::span<const double, 9> plane);

// Splits the body by the whole tool (face_id <= 0) or by face `face_id` of the tool.
// Label "rozdělení"; a face id above the tool's face count fails with "plocha neexistuje".
[[nodiscard]] KernelResult<ShapeHandle> shape_split_by_tools(ShapeRef body, ShapeRef tool,
                                                             std::int32_t face_id);

} // namespace kovra::occt
