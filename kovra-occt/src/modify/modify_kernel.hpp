#pragma once
// Kernel-side routines that the modifying entries share. Includes OpenCASCADE: only the bridge's
// own sources may include it.

#include "kovra-occt/src/kernel.hpp"

#include <BRepBuilderAPI_MakeShape.hxx>
#include <BRepOffset_Error.hxx>
#include <BRepOffset_MakeOffset.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <string>
#include <vector>

namespace kovra::occt {

// The faces of a shape in order of first appearance (orientation ignored).
[[nodiscard]] TopTools_IndexedMapOfShape occt_map_faces(const TopoDS_Shape& shape);
// Face `id` (1-based); "plocha · neexistuje" when out of range.
[[nodiscard]] TopoDS_Face occt_face_at(const TopTools_IndexedMapOfShape& faces, std::int32_t id);

// A solid stays; one solid inside is taken; several solids keep the whole shape; without a solid
// the first shell is closed into one when possible.
[[nodiscard]] TopoDS_Shape occt_solid_of_result(const TopoDS_Shape& shape);
// False for a null shape, otherwise the full analysis with geometric checks.
[[nodiscard]] bool occt_modify_valid(const TopoDS_Shape& shape);

// The Czech text of an offset failure code.
[[nodiscard]] std::string occt_offset_error_text(BRepOffset_Error error);

// A whole solid offset by a signed distance, with the input face each result face came from
// (`source[t]`, 0 when unknown; entry 0 unused).
struct OffsetSolid {
  TopoDS_Shape shape;
  std::vector<std::int32_t> source;
  TopTools_IndexedMapOfShape faces;
};
[[nodiscard]] OffsetSolid occt_offset_solid(const TopoDS_Shape& shape, double offset, bool rounded);
// The faces of the offset that came from input face `input_face`, in ascending order.
[[nodiscard]] TopTools_ListOfShape occt_offset_faces_from_source(const OffsetSolid& record,
                                                                 std::int32_t input_face);

// Face origins from a one-input algorithm's history: the unchanged input faces (optional), the
// modified (and optionally generated) faces as (1, operand, i), then the faces generated from
// input edges as (2, operand, j). The first mark wins.
void occt_record_history_origins(BRepBuilderAPI_MakeShape& algorithm, const TopoDS_Shape& input,
                                 std::int32_t operand, FaceOriginTable& result, bool unchanged,
                                 bool generated);
// The same for the offset algorithm, whose history has its own interface.
void occt_record_offset_origins(BRepOffset_MakeOffset& algorithm, const TopoDS_Shape& input,
                                std::int32_t operand, FaceOriginTable& result, bool unchanged,
                                bool generated);

// Every shell of the shape closed into one solid, repaired and oriented outwards.
[[nodiscard]] TopoDS_Shape occt_solid_from_shells(const TopoDS_Shape& shape);

// Signed volume (all options off).
[[nodiscard]] double occt_signed_volume(const TopoDS_Shape& shape);

} // namespace kovra::occt
