#pragma once
// Kernel-side parts that the extrusion, sweep and loft entries share. Includes OpenCASCADE:
// only the bridge's own sources may include it.

#include "kovra-occt/src/wire_kernel.hpp"

#include <BRepOffsetAPI_ThruSections.hxx>
#include <TopTools_ListOfShape.hxx>

#include <cstdint>
#include <string_view>

namespace kovra::occt {

// Marks every shape of a history list (faces, or shapes whose faces inherit the mark).
void occt_mark_face_list(FaceOriginTable& table, const TopTools_ListOfShape& shapes, std::int32_t kind,
                         std::int32_t operand, std::int32_t source);

// Face origins of a ruled or smooth loft whose first section is the loop's wire: the face made
// from each edge gets (4, loop index, the edge's tag), then the first shape (5, 0, 0) and the last
// shape (6, 0, 0). Only unset triples change.
void occt_mark_loft_faces(BRepOffsetAPI_ThruSections& loft, const ProfileLoop& loop, std::int32_t loop_index,
                          FaceOriginTable& table);

// The shape, reversed when its volume is negative.
[[nodiscard]] TopoDS_Shape occt_orient_solid(const TopoDS_Shape& shape);

// Every face still without an origin becomes the start face (5) when it passes within 1e-5 of
// the point, otherwise the end face (6).
void occt_mark_cap_faces(FaceOriginTable& table, const gp_Pnt& point);

// Largest distance from the point to 33 samples of every edge of the shape; 0 without edges.
[[nodiscard]] double occt_max_edge_distance(const TopoDS_Shape& shape, const gp_Pnt& point);

// Fails with "zrušeno" when the calling thread's cancel flag is set. Algorithms that compute in
// their constructors call it before they start.
void occt_fail_if_cancelled();

} // namespace kovra::occt

namespace kovra::occt {

// The point of the wire's first vertex in wire order; a wire without edges: "prázdný drát".
[[nodiscard]] gp_Pnt occt_wire_start_point(const TopoDS_Wire& wire);

} // namespace kovra::occt
