#pragma once

// Small kernel texts, each holding one geometry record of one kind in its table and a lone vertex
// as its shape: the bridge's tests read them (and damaged copies of them), and the fuzzing seeds
// start from them so that the fuzzer reaches the reader of every kind. Plain text, no kernel
// headers, so the seed writer can use them too.

#include <string>
#include <string_view>

namespace kovra::occt::test {

// The table a record sits in.
enum class BrepTable { kCurves2d, kCurves, kSurfaces };

struct BrepRecord {
  const char* name;
  BrepTable table;
  // The record as the kernel's writer lays it out (a trimmed or offset record over its basis).
  const char* text;
};

// One well-made record of every kind.
inline constexpr BrepRecord kBrepRecords[] = {
    {"line", BrepTable::kCurves, "1 0 0 0 1 0 0"},
    {"circle", BrepTable::kCurves, "2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
    {"ellipse", BrepTable::kCurves, "3 0 0 0 0 0 1 1 0 0 0 1 0 5 2"},
    {"parabola", BrepTable::kCurves, "4 0 0 0 0 0 1 1 0 0 0 1 0 2"},
    {"hyperbola", BrepTable::kCurves, "5 0 0 0 0 0 1 1 0 0 0 1 0 3 1"},
    {"bezier", BrepTable::kCurves, "6 1 2 0 0 0 1 1 1 0 2 2 0 0 1"},
    {"bspline", BrepTable::kCurves, "7 0 0 2 3 2 0 0 0 1 1 0 2 0 0\n 0 3 1 3"},
    {"trimmed", BrepTable::kCurves, "8 0 1\n1 0 0 0 1 0 0"},
    {"offset", BrepTable::kCurves, "9 0.5 0 0 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
    {"line2d", BrepTable::kCurves2d, "1 0 0 1 0"},
    {"circle2d", BrepTable::kCurves2d, "2 0 0 1 0 0 1 5"},
    {"ellipse2d", BrepTable::kCurves2d, "3 0 0 1 0 0 1 5 2"},
    {"parabola2d", BrepTable::kCurves2d, "4 0 0 1 0 0 1 2"},
    {"hyperbola2d", BrepTable::kCurves2d, "5 0 0 1 0 0 1 3 1"},
    {"bezier2d", BrepTable::kCurves2d, "6 0 2 0 0 1 1 2 0"},
    {"bspline2d", BrepTable::kCurves2d, "7 0 1 2 3 4 0 0 1 1 2 0\n 0 1 1 1 2 1 3 1"},
    {"trimmed2d", BrepTable::kCurves2d, "8 0 1\n1 0 0 1 0"},
    {"offset2d", BrepTable::kCurves2d, "9 0.5\n2 0 0 1 0 0 1 5"},
    {"plane", BrepTable::kSurfaces, "1 0 0 0 0 0 1 1 0 0 0 1 0"},
    {"cylinder", BrepTable::kSurfaces, "2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
    {"cone", BrepTable::kSurfaces, "3 0 0 0 0 0 1 1 0 0 0 1 0 5 0.5"},
    {"sphere", BrepTable::kSurfaces, "4 0 0 0 0 0 1 1 0 0 0 1 0 5"},
    {"torus", BrepTable::kSurfaces, "5 0 0 0 0 0 1 1 0 0 0 1 0 10 2"},
    {"extrusion", BrepTable::kSurfaces, "6 0 0 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
    {"revolution", BrepTable::kSurfaces, "7 0 0 0 0 0 1\n1 5 0 0 0 0 1"},
    {"bezier_surface", BrepTable::kSurfaces, "8 1 0 1 1 0 0 0 1 0 1 0 2 1 0 0 1 1 1 0 1"},
    {"bspline_surface", BrepTable::kSurfaces,
     "9 0 0 0 0 1 1 2 2 2 2 0 0 0 0 1 0 1 0 0 1 1 0\n 0 2 1 2\n 0 2 1 2"},
    {"trimmed_surface", BrepTable::kSurfaces, "10 0 1 0 1\n1 0 0 0 0 0 1 1 0 0 0 1 0"},
    {"offset_surface", BrepTable::kSurfaces, "11 0.5\n4 0 0 0 0 0 1 1 0 0 0 1 0 5"},
};

// A whole text with the record in its table and one vertex as the shape.
inline std::string brep_text_with(BrepTable table, std::string_view record,
                                  std::string_view locations = "0") {
  const auto section = [&](BrepTable t, std::string_view name) {
    return table == t ? std::string(name) + " 1\n" + std::string(record) + "\n" : std::string(name) + " 0\n";
  };
  return "DBRep_DrawableShape\n\nCASCADE Topology V3, (c) Open Cascade\nLocations " + std::string(locations) +
         "\n" + section(BrepTable::kCurves2d, "Curve2ds") + section(BrepTable::kCurves, "Curves") +
         "Polygon3D 0\nPolygonOnTriangulations 0\n" + section(BrepTable::kSurfaces, "Surfaces") +
         "Triangulations 0\n\nTShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n\n+1 0 \n";
}

} // namespace kovra::occt::test
