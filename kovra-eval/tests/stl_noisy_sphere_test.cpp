// The mesh steps on a scanned-like mesh of 100 000 triangles (a noisy sphere imported as STL):
// a through-all hole and a cut complete, and the result, written as STL, is a valid closed mesh
// by the independent checker admesh (one part, no open, backwards or degenerate edges).

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/stl_noisy_sphere.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::eval {
namespace {

using test::Design;
using test::volume_of;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// The number admesh reports after `label`, or -1.
long admesh_count(const std::string& report, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(label + R"(\s*:\s*([0-9]+))")))
    return -1;
  return std::stol(m[1]);
}

TEST(StlNoisySphere, HoleAndCutOnAHundredThousandTrianglesGiveAClosedMesh) {
  const mesh::MeshBody scan = test::noisy_sphere(10, 0.02);
  ASSERT_EQ(mesh::mesh_triangle_count(scan), 100000u);
  ASSERT_GT(mesh::mesh_volume(scan), 0);
  Design d;
  d.store("stl/scan.stl", test::binary_stl(scan));
  const doc::StepId koule = d.add(test::stl_import("stl/scan.stl"), "Sken");

  const doc::StepId hole = d.add(doc::StlFeature{{koule, 0}, test::through_the_sphere(), "0.05"});
  ASSERT_EQ(d.said(hole), "stav 0");
  const double drilled = volume_of(*d.body({koule, 0}));
  // The drill removes a bit less than a 5 mm column through a 10 mm ball (and its caps).
  EXPECT_LT(drilled, mesh::mesh_volume(scan) - test::kPi * 2.45 * 2.45 * 2 * std::sqrt(100 - 3.5 * 3.5));

  d.store("stl/corner.stl", test::binary_stl(test::box_mesh({2, 2, 2}, {15, 15, 15})));
  const doc::StepId corner = d.add(test::stl_import("stl/corner.stl"));
  doc::StlCut cut;
  cut.body = {koule, 0};
  cut.tool = {corner, 0};
  const doc::StepId id = d.add(cut);
  ASSERT_EQ(d.said(id), "stav 0");
  const doc::CBody* body = d.body({koule, 0});
  ASSERT_NE(body, nullptr);
  EXPECT_LT(volume_of(*body), drilled);

  const auto folder =
      std::filesystem::temp_directory_path() / ("kovra-stl-scan-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "sken.stl";
  ASSERT_TRUE(mesh::write_stl(path, mesh::mesh_body_stl_triangles(*test::mesh_of(*body))));
  const std::string report = run("admesh '" + path.string() + "' 2>&1");
  std::filesystem::remove_all(folder);
  ASSERT_NE(report.find("Number of parts"), std::string::npos) << report;
  EXPECT_EQ(admesh_count(report, "Number of parts"), 1) << report;
  EXPECT_EQ(admesh_count(report, "Backwards edges"), 0) << report;
  EXPECT_EQ(admesh_count(report, "Degenerate facets"), 0) << report;
  EXPECT_EQ(admesh_count(report, "Facets with 1 disconnected edge"), 0) << report;
  EXPECT_EQ(admesh_count(report, "Facets with 2 disconnected edges"), 0) << report;
  EXPECT_EQ(admesh_count(report, "Facets with 3 disconnected edges"), 0) << report;
  EXPECT_EQ(admesh_count(report, "Edges fixed"), 0) << report;
}

} // namespace
} // namespace kovra::eval
