#pragma once
// Owned handles to exact solids, as every caller outside the kernel bridge sees them.
//
// This header is free of OpenCASCADE: a `KernelShape` is opaque here and defined in kernel.hpp,
// which only the bridge's own sources include. Every bridge operation returns a new handle and
// leaves the handles it was given unchanged (apart from the lazily built element index).
//
// Element ids: faces, edges and vertices of a shape are numbered from 1 in the order of the
// kernel's indexed maps of the shape (each element once, orientation ignored). The numbering of
// a handle never changes. 0, negative ids and ids above the count name no element.
//
// Face origins: three signed integers (kind, operand, source) per face, in face-id order, or an
// empty table when the producing operation recorded none. Kinds:
//   0 no origin; 1 an input face (operand index, face id); 2 generated from an input edge
//   (operand index, edge id); 3 generated from an input vertex (operand index, vertex id);
//   4 a side face swept from a profile segment (loop index, segment tag or edge position);
//   5 the start face and 6 the end face of a swept solid (0, 0).
//
// Errors: operations that can fail return `KernelResult<T>`: the value or one Czech text. A
// failure inside the kernel reads as the operation's label, ": " and the kernel's message; texts
// that the bridge raises itself ("zrušeno", "výsledek je prázdný tvar", ...) come without a label.
// A null handle given to any operation is a broken invariant and aborts with "prázdný tvar".

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace kovra::occt {

struct KernelShape;

// A 3D point or vector in model coordinates (millimetres).
using Vec3 = std::array<double, 3>;

// Releases a handle (`shape_handle_drop`); a null pointer is ignored.
struct KernelShapeDeleter {
  void operator()(KernelShape* shape) const noexcept;
};

// The owning pointer through which callers hold an exact solid; may be null (no shape).
using ShapeHandle = std::unique_ptr<KernelShape, KernelShapeDeleter>;

// The result of a bridge operation: a value or the Czech error text.
template <class T> using KernelResult = std::expected<T, std::string>;

// A borrowed shape argument: made from an owning handle or a raw pointer. Never owns.
class ShapeRef {
public:
  ShapeRef(const ShapeHandle& handle) noexcept : ptr_(handle.get()) {}
  ShapeRef(const KernelShape* ptr) noexcept : ptr_(ptr) {}
  [[nodiscard]] const KernelShape* get() const noexcept { return ptr_; }

private:
  const KernelShape* ptr_;
};

// Counts from the element index (built on first use); any kernel failure gives 0.
[[nodiscard]] std::int32_t shape_face_count(ShapeRef shape);
[[nodiscard]] std::int32_t shape_edge_count(ShapeRef shape);
[[nodiscard]] std::int32_t shape_vertex_count(ShapeRef shape);
// Number of solids, counted afresh on every call; any kernel failure gives 0.
[[nodiscard]] std::int32_t shape_solid_count(ShapeRef shape);

// A copy of the face-origin table (possibly empty; the caller checks its length).
[[nodiscard]] std::vector<std::int32_t> shape_face_origins(ShapeRef shape);

// Solid n (1-based) as a new handle whose table holds the triples its faces had in `shape`.
// Fails with "těleso n neexistuje" for an n out of range; kernel label "těleso".
[[nodiscard]] KernelResult<ShapeHandle> shape_solid_at(ShapeRef shape, std::int32_t n);

// Releases the handle; a null pointer is ignored.
void shape_handle_drop(ShapeHandle handle) noexcept;

// Lets go of what meshing for display left on the shape: the triangulations of its faces and
// the polygons of its edges on them, which the kernel keeps on the faces themselves (shared with
// every shape that holds the same faces) so that meshing a later result reuses them; and the
// element index, made again on its next use. Every answer about the shape stays the same; a later
// meshing of its faces only triangulates them afresh. Any kernel failure leaves the shape as it was.
void shape_release_meshes(ShapeRef shape);

// A copy of the shape with its own topology throughout, the same in every record the kernel keeps
// (sharing, orientations, locations, tolerances, flags, curve and point records in their order;
// triangulations and edge polygons are left out) and its face-origin table: the same kernel text
// and, given to an operation, the same result. The geometry is shared, as every kernel operation
// leaves it as it is; what an operation changes in place on the copy's topology (a boolean stores
// curves and tolerances on its operands) leaves the original as it was. Label "kopie".
[[nodiscard]] KernelResult<ShapeHandle> shape_copy(ShapeRef shape);

// Full validity analysis of the shape (geometric checks on); any kernel failure gives false. A
// handle whose operation already ran that analysis on its result answers true without repeating it.
[[nodiscard]] bool shape_is_valid(ShapeRef shape);
// The analysis with every check run, none left out for faces that passed before: what the
// answer of `shape_is_valid` is measured against.
[[nodiscard]] bool shape_is_valid_checking_all(ShapeRef shape);

} // namespace kovra::occt
