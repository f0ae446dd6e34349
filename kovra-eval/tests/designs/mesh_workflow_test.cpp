// A mounting block finished on its mesh, as a designer does with a scanned or downloaded STL: the
// block 60 × 40 × 20 comes in from an STL file, a step is cut out of its end with an exact box,
// two clearance holes go through it, an M10 stud is threaded onto its top, an exact boss is joined
// onto the step, and the block is grouped with a base plate imported as a second STL, less a hole
// in the plate. Every change of volume against its closed form: exact where boxes meet boxes, and
// within the tessellation tolerance where a round shape was turned into triangles. Saved and
// reopened, every mesh comes from the cache with its face groups.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

constexpr double kTol = 0.05; // the design's tessellation tolerance

// A range [low, high] that a volume must lie in.
struct Range {
  double low = 0, high = 0;
  Range operator+(Range o) const { return {low + o.low, high + o.high}; }
  Range operator-(Range o) const { return {low - o.high, high - o.low}; }
};
Range exactly(double v) {
  return {v, v};
}
// A round section of radius r made of chords no deeper than the tolerance lies between the disc
// of r − tolerance and the disc of r.
Range disc(double r) {
  return {kPi * (r - kTol) * (r - kTol), kPi * r * r};
}
Range times(Range a, double k) {
  return {a.low * k, a.high * k};
}

// The section of an ISO thread of the given major radius and pitch: the crest a sixteenth of the
// pitch wide at the major radius, the root an eighth wide at the minor radius 0.5413·pitch below,
// straight 30° flanks between. Along one turn the radius runs through the profile once, so the
// area is π times the mean of r² over the pitch; a flank's mean of r² is (R² + R·r + r²)/3.
double thread_section_area(double major, double pitch) {
  const double minor = major - 0.5412658773652741 * pitch;
  const double crest = 2 * 0.0625, root = 2 * 0.125, flanks = 1 - crest - root;
  return kPi * (crest * major * major + root * minor * minor +
                flanks * (major * major + major * minor + minor * minor) / 3);
}
// The thread's faceted rod lies between the profile taken in by the tolerance and the profile.
Range thread_section(double major, double pitch) {
  return {thread_section_area(major - kTol, pitch), thread_section_area(major, pitch)};
}

void expect_in(double v, Range r, const char* what) {
  EXPECT_GE(v, r.low - 1e-6) << what;
  EXPECT_LE(v, r.high + 1e-6) << what;
}

doc::PointRef at(double x, double y, double z) {
  return doc::ExprVec3{fmt::format("{}", x), fmt::format("{}", y), fmt::format("{}", z)};
}

// The flat face of a mesh body with the normal whose centre is nearest the point, referred to
// as a picking tool does: by its normal and where its centre lies now.
doc::TopoRef mesh_face(const doc::CBody& body, doc::Vec3d near, doc::Vec3d normal) {
  doc::TopoRef ref;
  ref.body = body.key;
  ref.name.emplace<doc::FaceName>();
  const mesh::MeshBody* m = test::mesh_of(body);
  if (!m) {
    ADD_FAILURE() << "not a mesh";
    return ref;
  }
  double best = 1e300;
  for (const mesh::MeshFace& f : mesh::mesh_data_face_groups(mesh::mesh_body_data(*m)).faces) {
    const double along = f.normal[0] * normal[0] + f.normal[1] * normal[1] + f.normal[2] * normal[2];
    const double dist = std::hypot(f.centroid[0] - near[0], f.centroid[1] - near[1], f.centroid[2] - near[2]);
    if (f.kind == mesh::FaceKind::Plane && along > 1 - 1e-9 && dist < best) {
      best = dist;
      ref.hint = doc::GeomHint{{f.centroid[0], f.centroid[1], f.centroid[2]}, normal};
    }
  }
  EXPECT_LT(best, 1e300) << "no such face";
  return ref;
}

// The STL as the program writes it, put in a file and read back, as inserting a mesh file does.
std::vector<std::uint8_t> stl_through_a_file(const mesh::MeshBody& m, const std::string& name) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("kovra-{}-{}.stl", name, std::random_device{}());
  const auto written = mesh::write_stl(path, mesh::mesh_body_stl_triangles(m));
  EXPECT_TRUE(written.has_value());
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove(path);
  return bytes;
}

struct MountingBlock : test::CountedDesign {
  doc::StepId block = 0, notch_tool = 0, notch = 0, holes = 0, stud = 0, boss_solid = 0, boss = 0, plate = 0,
              plate_hole = 0, group = 0;
  // The volume after each step that changes the block.
  Range after_notch, after_holes, after_stud, after_boss, grouped;

  doc::StepId import_stl(const mesh::MeshBody& m, const std::string& file, std::string name) {
    auto key = doc::doc_store_stl_file(*doc, stl_through_a_file(m, file));
    EXPECT_TRUE(key.has_value()) << key.error();
    return add(test::stl_import(key.value_or("")), std::move(name));
  }
  [[nodiscard]] doc::BodyId block_body() const { return {block, 0}; }
  [[nodiscard]] double block_volume() const {
    const doc::CBody* b = body(block_body());
    return b ? volume_of(*b) : 0;
  }
  void expect_done(doc::StepId id) const { EXPECT_EQ(status(id).kind, Kind::Done) << said(id); }

  MountingBlock() {
    block = import_stl(test::box_mesh({0, 0, 0}, {60, 40, 20}), "blok", "Blok");
    expect_done(block);

    // The end of the block stepped down to z = 12 over its last 15 mm.
    notch_tool =
        add(test::box_primitive("20", "50", "10", doc::OriginPlane::xy, {"45", "-5", "12"}), "Nástroj");
    doc::StlCut cut;
    cut.body = block_body();
    cut.tool = {notch_tool, 0};
    cut.mode = doc::StlCutMode::remove_inside;
    notch = add(cut, "Osazení");
    expect_done(notch);
    after_notch = exactly(60 * 40 * 20 - 15 * 40 * 8);

    // Two M6 clearance holes through the block.
    doc::Hole h;
    h.face = mesh_face(*body(block_body()), {20, 20, 20}, {0, 0, 1});
    h.points = {at(8, 10, 20), at(8, 30, 20)};
    h.kind = doc::HoleSimple{};
    h.diameter = "6.6";
    h.extent = doc::ExtentAll{};
    h.tip_angle = "0";
    holes = add(doc::StlFeature{block_body(), h, "0.05"}, "Díry");
    expect_done(holes);
    after_holes = after_notch - times(disc(3.3), 2 * 20);

    // An M10 stud 6 long standing on the top.
    doc::StlThread t;
    t.face = mesh_face(*body(block_body()), {25, 20, 20}, {0, 0, 1});
    t.point = at(25, 20, 20);
    t.diameter = "10";
    t.pitch = "1.5";
    t.length = "6";
    t.internal = false;
    stud = add(doc::StlFeature{block_body(), t, "0.05"}, "Závit");
    expect_done(stud);
    after_stud = after_holes + times(thread_section(5, 1.5), 6);

    // An exact boss d 10 from inside the step up to z = 22, joined to the mesh.
    doc::Primitive cyl;
    cyl.shape = doc::PrimCylinder{"10", "12"};
    cyl.plane = doc::OriginPlane::xy;
    cyl.offset = {"52.5", "20", "10"};
    boss_solid = add(cyl, "Čep");
    doc::CombineStlSolid join;
    join.target = block_body();
    join.tools = {{boss_solid, 0}};
    join.operation = doc::CombineOperation::join;
    boss = add(join, "Spojení");
    expect_done(boss);
    after_boss = after_stud + times(disc(5), 10);

    // The base plate 80 × 60 × 4 under the block, from a second file, and a d 8 hole through its
    // corner as the group's hole.
    plate = import_stl(test::box_mesh({-10, -10, -4}, {80, 60, 4}), "deska", "Deska");
    expect_done(plate);
    doc::Primitive drill;
    drill.shape = doc::PrimCylinder{"8", "10"};
    drill.plane = doc::OriginPlane::xy;
    drill.offset = {"-5", "-5", "-7"};
    plate_hole = add(drill, "Otvor");
    group = add(doc::Group{{block_body(), {plate, 0}}, {{plate_hole, 0}}}, "Sestava");
    expect_done(group);
    grouped = after_boss + exactly(80 * 60 * 4) - times(disc(4), 4);
  }

  [[nodiscard]] std::vector<doc::StepId> all_steps() const {
    return {block, notch_tool, notch, holes, stud, boss_solid, boss, plate, plate_hole, group};
  }
};

// The face groups of a mesh body: which group each triangle is in, and each group's plane.
void expect_same_face_groups(const mesh::MeshBody& got, const mesh::MeshBody& want) {
  const mesh::FaceGroupsView g = mesh::mesh_data_face_groups(mesh::mesh_body_data(got));
  const mesh::FaceGroupsView w = mesh::mesh_data_face_groups(mesh::mesh_body_data(want));
  EXPECT_TRUE(std::ranges::equal(g.triangle_face, w.triangle_face));
  ASSERT_EQ(g.faces.size(), w.faces.size());
  for (std::size_t i = 0; i < w.faces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.faces[i].kind, w.faces[i].kind);
    EXPECT_EQ(g.faces[i].normal, w.faces[i].normal);
    EXPECT_NEAR(g.faces[i].area, w.faces[i].area, 1e-9 * (1 + w.faces[i].area));
  }
}

TEST(MeshWorkflowDesign, EachStepAgainstItsClosedForm) {
  MountingBlock d;
  ASSERT_NE(d.group, 0u);
  EXPECT_EQ(d.log->take(), d.all_steps());
  struct Row {
    const char* what;
    doc::StepId step;
    Range want;
  };
  const Row rows[] = {
      {"stepped end", d.notch, d.after_notch},        {"clearance holes", d.holes, d.after_holes},
      {"threaded stud", d.stud, d.after_stud},        {"joined boss", d.boss, d.after_boss},
      {"grouped with the plate", d.group, d.grouped},
  };
  for (const Row& r : rows) {
    const doc::COutPtr out = d.result(r.step);
    ASSERT_NE(out, nullptr) << r.what;
    ASSERT_EQ(out->bodies.size(), 1u) << r.what;
    EXPECT_EQ(out->bodies[0].key, d.block_body()) << r.what;
    ASSERT_NE(test::mesh_of(out->bodies[0]), nullptr) << r.what;
    expect_in(volume_of(out->bodies[0]), r.want, r.what);
  }
  // One body is left: the block, under its own key and name, reaching from the plate's bottom to
  // the top of the stud.
  ASSERT_EQ(d.body_count(), 1u);
  const doc::CBody& b = *d.body(d.block_body());
  EXPECT_EQ(b.name, "Blok");
  test::expect_box_near(test::box_of(b), {-10, -10, -4, 70, 50, 26}, 1e-6);
}

TEST(MeshWorkflowDesign, SavedAndReopenedWithItsMeshesFromTheCache) {
  MountingBlock d;
  ASSERT_NE(d.group, 0u);
  const test::Reopened opened = test::reopen(*d.doc);
  ASSERT_NE(opened.doc, nullptr);
  test::EvaluationLog& log = *opened.log;
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(opened.doc->evaluated_steps.empty());
  for (doc::StepId id : d.all_steps())
    EXPECT_EQ(doc::doc_step_status(*opened.doc, id).kind, Kind::Done) << id;
  test::expect_same_bodies(*d.doc, *opened.doc);

  // The mesh came back with its face groups: the same triangles in the same groups.
  const doc::BodyEntry* back = doc::doc_body_entry(*opened.doc, d.block_body());
  ASSERT_NE(back, nullptr);
  const mesh::MeshBody* reopened = test::mesh_of(back->body);
  ASSERT_NE(reopened, nullptr);
  EXPECT_NE(reopened->cached_faces, nullptr);
  expect_same_face_groups(*reopened, *test::mesh_of(*d.body(d.block_body())));

  // A step edited after reopening evaluates it and the steps after it that use the block.
  doc::StlFeature deeper = std::get<doc::StlFeature>(recipe_step_by_id(*opened.doc, d.stud)->kind);
  std::get<doc::StlThread>(deeper.feature).length = "8";
  ASSERT_TRUE(doc::doc_replace_step_kind(*opened.doc, d.stud, deeper).has_value());
  doc::doc_wait_recompute(*opened.doc);
  EXPECT_EQ(log.take(), (std::vector<doc::StepId>{d.stud, d.boss, d.group}));
  const Range longer = d.grouped + times(thread_section(5, 1.5), 2);
  expect_in(volume_of(doc::doc_body_entry(*opened.doc, d.block_body())->body), longer, "stud 8 long");
}

} // namespace

// The block's volume is known to the range its round parts' facets leave: the middle of the range
// and its half width.
test::BuiltDesign test::mesh_workflow_design() {
  MountingBlock d;
  const double middle = (d.grouped.low + d.grouped.high) / 2;
  const double spread = (d.grouped.high - d.grouped.low) / 2 + 1e-6;
  return built_from(d, {{d.block_body(), middle, spread / middle}});
}

} // namespace kovra::eval
