#pragma once
// Model geometry leaving the kernel as wire data: chains of model edges as paths, the wires of a
// model face as loops, and points spaced evenly along a wire. Segments are written as lines (0),
// arcs (1; a closed circular edge as an arc whose start and end coincide) and B-splines (2).

#include "kovra-occt/src/wire_data.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kovra::occt {

// The selected edges joined into one wire, in the wire's connection order (not the ids').
// Label "cesta z hran"; "hrana N neexistuje", "nejsou vybrané hrany",
// "vybrané hrany netvoří jeden souvislý řetěz".
[[nodiscard]] KernelResult<WireData> shape_path_from_edges(ShapeRef shape,
                                                           std::span<const std::int32_t> edge_ids);

// Every wire of the face, the outer wire first, as loops. Label "plocha jako profil";
// "plocha N neexistuje".
[[nodiscard]] KernelResult<LoopData> shape_face_outer_wire(ShapeRef shape, std::int32_t face_id);

// max(n, 1) + 1 points equally spaced by length along the wire, both ends included.
// Label "body drátu"; "drát nejde rozdělit".
[[nodiscard]] KernelResult<std::vector<Vec3>> shape_wire_points(const WireData& wire, std::int32_t n);

} // namespace kovra::occt
