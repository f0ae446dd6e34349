// The import steps: STL (binary and ASCII) scaled and placed, STEP through its private temporary
// file with its own unit, 3MF objects, and the refusals of each.

#include <malloc.h>

#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/import.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/stl_noisy_sphere.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/tests/support/step_inputs.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_of;
using test::Design;
using test::expect_box_near;
using test::volume_of;

// A folder of the test's own, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string of its own;
    // the path is taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra-import-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  // Lets a test show that an import left nothing behind.
  [[nodiscard]] bool empty() const { return std::filesystem::is_empty(path); }
};

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  // Binary mode keeps the bytes as they are, and stream buffer iterators do not skip white space.
  // A file that cannot be opened gives an empty vector.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shape as STEP bytes, written by the kernel's writer (millimetres).
std::vector<std::uint8_t> step_bytes(occt::ShapeRef shape) {
  TempFolder folder;
  const auto path = folder.path / "out.step";
  EXPECT_TRUE(occt::shape_step_write(shape, path.string()).has_value());
  // The bytes are read into the returned vector before the folder's destructor removes the file.
  return file_bytes(path);
}

std::vector<std::uint8_t> box_step(double dx, double dy, double dz) {
  auto box = occt::shape_make_box(dx, dy, dz);
  return step_bytes(*box);
}

// The same file in inches: the millimetre unit of the writer replaced by the conversion-based
// inch, so every coordinate now counts 25.4 mm.
std::vector<std::uint8_t> as_inches(const std::vector<std::uint8_t>& mm) {
  std::string text(mm.begin(), mm.end());
  const std::string si = "( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )";
  // The search needs the exact text the kernel's writer uses for its unit; a writer that words it
  // differently is reported by the check below.
  const auto at = text.find(si);
  EXPECT_NE(at, std::string::npos);
  // The new unit refers to entities 90001 and 90002, which are added further down. Such references
  // may point forward in a STEP file.
  text.replace(at, si.size(), "( CONVERSION_BASED_UNIT('INCH',#90002) LENGTH_UNIT() NAMED_UNIT(#90001) )");
  // Searched from the end, because the first ENDSEC closes the header and the last one closes the
  // data section where the entities belong.
  const auto end = text.rfind("ENDSEC;");
  // The high numbers keep clear of those the writer gave out for a simple box. The inch is 25.4 of
  // entity 90003, which brings back the millimetre unit replaced above.
  text.insert(end, "#90001 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                   "#90002 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#90003);\n"
                   "#90003 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n");
  return {text.begin(), text.end()};
}

// A valid STEP file whose only entity is a point: no face, no solid.
std::vector<std::uint8_t> pointless_step() {
  // The header and the schema are complete, so the file can be read and is refused for having no
  // body; garbage bytes are refused earlier with another text.
  const std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                           "FILE_NAME('bod','2026-01-01T00:00:00',(''),(''),'','','');\n"
                           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\n"
                           "DATA;\n#1 = CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
  return {text.begin(), text.end()};
}

// The mesh as ASCII STL.
std::vector<std::uint8_t> ascii_stl(const mesh::MeshBody& body) {
  std::string text = "solid kostka\n";
  char line[256];
  // The first three numbers of a triangle are its normal and corner c starts at 3 + 3 * c, so the
  // last corner is at 9, 10 and 11.
  for (const mesh::StlTriangle& t : mesh::mesh_body_stl_triangles(body)) {
    std::snprintf(line, sizeof line, "facet normal %g %g %g\nouter loop\n", t[0], t[1], t[2]);
    text += line;
    for (int c = 0; c < 3; ++c) {
      // Nine significant digits are enough to get the same 32-bit float back from the text; the
      // default of six would move the corners.
      std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", t[3 + 3 * c], t[4 + 3 * c], t[5 + 3 * c]);
      text += line;
    }
    text += "endloop\nendfacet\n";
  }
  text += "endsolid kostka\n";
  return {text.begin(), text.end()};
}

TEST(ImportStl, ScaledThenCentredAndGrounded) {
  // A 1 x 2 x 3 box at (5, 5, 5), in inches.
  const mesh::MeshBody box = box_mesh({5, 5, 5}, {1, 2, 3});
  const double in = 25.4;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    doc::Unit unit;
    doc::MeshPlace place;
    std::array<double, 6> box;
  };
  // The scale comes before the placement. In centimetres the box starts as x 50 to 60, y 50 to 70
  // and z 50 to 80; centring makes x -5 to 5 and y -10 to 10 and leaves z alone. Grounding moves
  // just z, so 5 to 8 becomes 0 to 3.
  const Case cases[] = {
      {"binary, inches, centre and ground",
       test::binary_stl(box),
       doc::Unit::in,
       {true, true},
       {-0.5 * in, -1 * in, 0, 0.5 * in, 1 * in, 3 * in}},
      {"ASCII, inches, centre and ground",
       ascii_stl(box),
       doc::Unit::in,
       {true, true},
       {-0.5 * in, -1 * in, 0, 0.5 * in, 1 * in, 3 * in}},
      {"binary, millimetres, left in place",
       test::binary_stl(box),
       doc::Unit::mm,
       {false, false},
       {5, 5, 5, 6, 7, 8}},
      {"centre only keeps Z", test::binary_stl(box), doc::Unit::cm, {true, false}, {-5, -10, 50, 5, 10, 80}},
      {"ground only keeps X and Y", test::binary_stl(box), doc::Unit::mm, {false, true}, {5, 5, 0, 6, 7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    d.store("stl/kostka.stl", c.bytes);
    const doc::StepId id = d.add(test::stl_import("stl/kostka.stl", c.unit, c.place), "Kostka");
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_TRUE(out->removed.empty());
    EXPECT_EQ(out->extra, nullptr);
    const doc::CBody& body = out->bodies[0];
    EXPECT_EQ(body.key, (doc::BodyId{id, 0}));
    EXPECT_EQ(body.name, "Kostka");
    ASSERT_NE(test::mesh_of(body), nullptr);
    // Millimetres in one of the file's units: 25.4 for inches, 10 for centimetres.
    const double f = doc::unit_factor(c.unit);
    // The tolerance grows with the unit, since scaling the stored coordinates scales their
    // rounding too.
    expect_box_near(box_of(body), c.box, 1e-4 * f);
    // The box of 1 x 2 x 3 has volume 6 in its own unit, so 6 * 10 * 10 * 10 = 6000 when the unit
    // is centimetres.
    EXPECT_NEAR(volume_of(body) / (6 * f * f * f), 1.0, 1e-5);
  }
}

TEST(ImportStl, TakesAHandedOverReadingOnlyForItsOwnStoredBytesAndOnlyOnce) {
  // The file holds a 1 x 2 x 3 box; the reading handed over is another mesh, so the step's result
  // shows which of the two it was made from.
  const std::vector<std::uint8_t> bytes = test::binary_stl(box_mesh({0, 0, 0}, {1, 2, 3}));
  // Volume 64 against 6 for the stored file, so the volume alone tells which source was used.
  const mesh::MeshBody other = box_mesh({0, 0, 0}, {4, 4, 4});
  struct Case {
    const char* what;
    bool same_object; // handed over with the very bytes the design stores, or an equal copy
    bool evaluated_again;
    double volume;
  };
  const Case cases[] = {
      {"the stored bytes: the reading is taken", true, false, 64},
      {"an equal copy of the bytes: the file is read", false, false, 6},
      {"taken once: the next evaluation reads the file", true, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    d.store("stl/kostka.stl", bytes);
    // The very object the design holds. The cases show that a reading is matched by this identity
    // and not by equal contents.
    const auto stored = d.doc->files.at("stl/kostka.stl");
    const auto copy = std::make_shared<const doc::StoredFile>(bytes); // alive through the evaluation
    // The reading has to be handed over before the step is added, because adding the step
    // evaluates it.
    hand_over_read_stl(c.same_object ? stored : copy, other);
    doc::StepId id = d.add(test::stl_import("stl/kostka.stl", doc::Unit::mm, {}), "Kostka");
    // The first import has used up the reading by now. The id is overwritten, so the checks below
    // look at the second import, which had to read the file.
    if (c.evaluated_again)
      id = d.add(test::stl_import("stl/kostka.stl", doc::Unit::mm, {}), "Kostka 2");
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    ASSERT_EQ(d.result(id)->bodies.size(), 1u);
    EXPECT_NEAR(volume_of(d.result(id)->bodies[0]), c.volume, 1e-9);
  }
  hand_over_read_stl(nullptr, other); // nothing left behind for the other tests
}

// A stored file whose bytes live in a copy on disk, as a large import's do.
std::shared_ptr<const doc::StoredFile> stored_on_disk(std::vector<std::uint8_t> bytes,
                                                      const std::filesystem::path& folder) {
  // The folder has to outlive the stored file, because the bytes are read back from there.
  auto stored = doc::StoredFile::keep(std::move(bytes), folder);
  EXPECT_TRUE(stored.has_value()) << stored.error();
  // The tests below depend on this: with the bytes kept in memory they would neither read the copy
  // back nor notice a change to it.
  EXPECT_TRUE((*stored)->on_disk());
  return std::move(*stored);
}

TEST(ImportStl, AStepReadingItsLargeCopyBackMakesTheBodyOfTheWholeFile) {
  // About 30 000 scan-like triangles: 1.5 MB of binary STL, more as ASCII, so both live on disk.
  const mesh::MeshBody sphere = test::noisy_sphere(20, 0.05, 101, 150);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{"binary", test::binary_stl(sphere)}, {"ASCII", ascii_stl(sphere)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole file read at once: the body the import's own read hands over.
    const auto whole = mesh::stl_to_mesh_body(c.bytes);
    ASSERT_TRUE(whole.has_value());
    // Declared before the design and so destroyed after it: the copy stays on disk for as long as
    // the design holds the stored file.
    TempFolder folder;
    Design d;
    // Put into the design's files directly, so that the step meets a file known to live on disk in
    // this test's own folder.
    d.doc->files["stl/koule.stl"] = stored_on_disk(c.bytes, folder.path);
    const doc::StepId id = d.add(test::stl_import("stl/koule.stl"), "Koule");
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const mesh::MeshBody* body = test::mesh_of(d.result(id)->bodies.at(0));
    ASSERT_NE(body, nullptr);
    // Guards against a comparison of two bodies that both lost a large part of the triangles.
    EXPECT_GT(body->solid.num_tri(), 29000u);
    // Compared for equality and in order, with no tolerance: reading the copy back must give the
    // same corners and the same numbering as reading it whole.
    EXPECT_EQ(body->solid.mesh().positions, whole->solid.mesh().positions);
    EXPECT_EQ(body->solid.mesh().triangles, whole->solid.mesh().triangles);
    EXPECT_EQ(mesh::mesh_volume(*body), mesh::mesh_volume(*whole));
    // A sphere of radius 20 less what its flat triangles cut off.
    EXPECT_NEAR(mesh::mesh_volume(*body) / (4.0 / 3.0 * test::kPi * 20 * 20 * 20), 1.0, 2e-3);
  }
}

TEST(ImportStl, ABrokenLargeCopyIsRefusedAsTheWholeFileIs) {
  const std::vector<std::uint8_t> bytes = test::binary_stl(test::noisy_sphere(20, 0.05, 101, 150));
  const std::string unreadable = "chyba: soubor STL v dokumentu nelze přečíst";
  std::vector<std::uint8_t> with_nan = bytes;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A binary STL record has 50 bytes and begins with a normal of 12, so this is the x of the first
  // corner in the last record. Being that late, it is met after the rest has been read.
  std::memcpy(with_nan.data() + with_nan.size() - 50 + 12, &nan, 4); // the last record's first corner
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change; // of the copy, before the step reads it
    std::string error;
  };
  // The first four cases change the presence or the length of the copy and share one text; even a
  // single extra byte is refused. The NaN case keeps the length, so it must fail on the contents,
  // with the same text as a read of the whole file.
  const Case cases[] = {
      {"the copy deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, unreadable},
      {"the copy cut short",
       [&](const std::filesystem::path& p) { std::filesystem::resize_file(p, bytes.size() - 1000); },
       unreadable},
      {"the copy cut inside its header",
       [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 40); }, unreadable},
      {"the copy grown",
       [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "x"; },
       unreadable},
      {"a corner changed to NaN",
       [&](const std::filesystem::path& p) {
         // Opening for output empties the copy, and the same number of bytes is written back, so
         // its size does not give the change away.
         std::ofstream(p, std::ios::binary)
             .write(reinterpret_cast<const char*>(with_nan.data()),
                    static_cast<std::streamsize>(with_nan.size()));
       },
       "chyba: " + mesh_error_to_text(mesh::stl_to_mesh_body(with_nan).error())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Design d;
    const auto stored = stored_on_disk(bytes, folder.path);
    d.doc->files["stl/koule.stl"] = stored;
    // The copy is changed once the design holds the file but before the step exists, so the step's
    // own read is the first to meet the damage.
    c.change(stored->copy_path());
    const doc::StepId id = d.add(test::stl_import("stl/koule.stl"), "Koule");
    EXPECT_EQ(d.said(id), c.error);
    EXPECT_EQ(d.body_count(), 0u);
  }
}

TEST(ImportStep, ReadsTheFilesOwnUnitAndIgnoresTheSteps) {
  // The volume is 10 * 20 * 5 = 1000 with 10 along x. Counted in inches the same numbers give 254
  // mm along x and 1000 * 25.4 * 25.4 * 25.4 cubic millimetres.
  const auto mm = box_step(10, 20, 5);
  const double in3 = 25.4 * 25.4 * 25.4;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    doc::Unit unit;
    double volume;
    double xmax;
  };
  const Case cases[] = {
      {"millimetre file, unit mm", mm, doc::Unit::mm, 1000, 10},
      // The step's unit must not scale a file that carries its own.
      {"millimetre file, unit in", mm, doc::Unit::in, 1000, 10},
      {"inch file, unit in", as_inches(mm), doc::Unit::in, 1000 * in3, 254},
      {"inch file, unit mm", as_inches(mm), doc::Unit::mm, 1000 * in3, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    d.store("step/kostka.step", c.bytes);
    doc::ImportStep s;
    s.file = "step/kostka.step";
    s.unit = c.unit;
    const doc::StepId id = d.add(s, "Díl");
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    // A STEP import has to give an exact solid and not a mesh.
    ASSERT_NE(test::exact_of(*body), nullptr);
    EXPECT_EQ(body->name, "Díl");
    EXPECT_NEAR(volume_of(*body) / c.volume, 1.0, 1e-6);
    // The bounds are the three minima followed by the three maxima, so index 3 is the largest x.
    EXPECT_NEAR(box_of(*body)[3], c.xmax, 1e-6 * c.xmax);
  }
}

TEST(ImportStep, TwoSolidsBecomeOneBodyWithAWarning) {
  auto a = occt::shape_make_box(10, 10, 10);
  auto b = occt::shape_make_box(10, 10, 10);
  // Nine numbers of an identity rotation followed by the shift of 20 along x. That leaves a gap of
  // 10 mm between the cubes, so joining them keeps two solids.
  const std::array<double, 12> shift{1, 0, 0, 0, 1, 0, 0, 0, 1, 20, 0, 0};
  auto b_moved = occt::shape_move_by_matrix(*b, shift);
  const occt::ShapeRef tools[] = {*b_moved};
  auto both = features::feature_combine(*a, tools, 0);
  ASSERT_TRUE(both.has_value());
  // Checks the premise of the test: had the solids merged, the file would hold one body and there
  // would be nothing to warn about.
  ASSERT_EQ(occt::shape_solid_count(both->shape), 2);
  Design d;
  d.store("step/dva.step", step_bytes(both->shape));
  doc::ImportStep s;
  s.file = "step/dva.step";
  const doc::StepId id = d.add(s);
  EXPECT_EQ(d.said(id), "varování: " + std::string("STEP obsahuje 2 těles, načtená jako jedno"));
  ASSERT_EQ(d.body_count(), 1u);
  // Both cubes of 1000 are in the single body; the warning does not mean that one was dropped.
  EXPECT_NEAR(volume_of(*d.body({id, 0})), 2000, 1e-6);
}

TEST(ImportStep, TemporaryFileIsPrivateAndAlwaysRemoved) {
  TempFolder parent;
  const auto good = box_step(1, 2, 3);
  std::string path;
  {
    // The third argument receives the path that was used, so the test can look at the name
    // although the file is gone by then.
    auto shape = read_step_through_temp_file(good, parent.path, &path);
    ASSERT_TRUE(shape.has_value()) << shape.error();
    EXPECT_NEAR(occt::shape_volume(*shape), 6, 1e-9);
  }
  // "kovra_<pid>_<n>.step" inside a folder of its own under the parent.
  const std::filesystem::path used(path);
  // Going up twice from the file leads to the parent, which shows that there is one folder in
  // between.
  EXPECT_EQ(used.parent_path().parent_path(), parent.path);
  EXPECT_TRUE(used.filename().string().starts_with("kovra_" + std::to_string(::getpid()) + "_"));
  EXPECT_EQ(used.extension(), ".step");
  EXPECT_TRUE(parent.empty());

  const std::vector<std::uint8_t> garbage{'n', 'e', 'n', 'i', ' ', 'S', 'T', 'E', 'P'};
  // These are two different failures, a readable file without a body and bytes that are no STEP
  // file at all. The temporary folder must be gone after both.
  for (const auto& bytes : {pointless_step(), garbage}) {
    auto shape = read_step_through_temp_file(bytes, parent.path);
    EXPECT_FALSE(shape.has_value());
    EXPECT_TRUE(parent.empty());
  }
  auto unreadable = read_step_through_temp_file(garbage, parent.path);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "STEP: STEP nejde přečíst");

  // A parent folder that cannot take the private folder.
  auto nowhere = read_step_through_temp_file(good, parent.path / "chybi");
  ASSERT_FALSE(nowhere.has_value());
  // Compared by its beginning, so the reason that follows the prefix is left open.
  EXPECT_TRUE(nowhere.error().starts_with("docasny soubor STEP: ")) << nowhere.error();
}

TEST(ImportStep, ConcurrentImportsUseDistinctFiles) {
  TempFolder parent;
  const auto bytes = box_step(1, 2, 3);
  constexpr int kThreads = 4;
  std::array<std::string, kThreads> paths;
  std::array<double, kThreads> volumes{};
  // Holds the threads until all four have arrived, so that their imports overlap as much as
  // possible.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // The index is captured by value and each thread writes just its own slots of the two
      // arrays, so no lock is needed; they are read after the joins.
      start.arrive_and_wait();
      auto shape = read_step_through_temp_file(bytes, parent.path, &paths[i]);
      // A failed read becomes -1, which the check after the joins cannot take for the expected 6.
      volumes[i] = shape ? occt::shape_volume(*shape) : -1;
    });
  for (auto& t : threads)
    t.join();
  // A set drops repeats, so a size of four means that no two imports shared a path.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), std::size_t{kThreads});
  for (double v : volumes)
    EXPECT_NEAR(v, 6, 1e-9);
  EXPECT_TRUE(parent.empty());
}

TEST(ImportStep, FileWithoutAFaceFails) {
  Design d;
  d.store("step/bod.step", pointless_step());
  doc::ImportStep s;
  s.file = "step/bod.step";
  const doc::StepId id = d.add(s);
  EXPECT_EQ(d.said(id), "chyba: " + std::string("STEP neobsahuje žádné těleso"));
  EXPECT_EQ(d.body_count(), 0u);
}

// A design someone sent whose STEP import carries data that crash the kernel's reader: opened,
// with its steps evaluated and the heap of every process filled by a pattern (so the reader's
// fault shows), the import fails with the read's text, the design's other import comes out
// whole, and the program goes on.
TEST(ImportStep, ADesignWhoseStepDataCrashTheReaderOpensWithThatStepFailed) {
  if (!occt::test::kHeapFillPatternTakes)
    GTEST_SKIP() << "the heap takes no fill pattern under this allocator";
  Design d;
  const std::string_view damaged = occt::test::kStepReaderSegvInput;
  d.store("step/poskozeny.step", {damaged.begin(), damaged.end()});
  d.store("step/kostka.step", box_step(1, 2, 3));
  doc::ImportStep bad;
  bad.file = "step/poskozeny.step";
  const doc::StepId failed = d.add(bad, "Poškozený");
  doc::ImportStep good;
  good.file = "step/kostka.step";
  const doc::StepId whole = d.add(good, "Kostka");
  // The design goes through its saved form, so the child process below opens it as a document and
  // evaluates the steps anew.
  const auto saved = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(saved) << saved.error();
  // This style starts the test program again for the child instead of just forking it, which is
  // the mode meant for tests where other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is set twice: mallopt fills this process's heap, and the environment variable, 90
  // being 0x5a, reaches processes started from it. Exit code 2 means the document did not open, 1
  // that a status or a volume was wrong. Death by a signal fails the predicate too.
  EXPECT_EXIT(
      {
        ::mallopt(M_PERTURB, 0x5a);
        ::setenv("MALLOC_PERTURB_", "90", 1);
        auto opened = doc::open_document(*saved, make_step_evaluator(0.05));
        if (!opened)
          std::_Exit(2);
        doc::doc_wait_recompute(**opened);
        const doc::StepStatus status = doc::doc_step_status(**opened, failed);
        const doc::BodyEntry* body = doc::doc_body_entry(**opened, {whole, 0});
        const bool ok = status.kind == doc::StepStatus::Kind::Error &&
                        status.text == "STEP: STEP data jsou poškozená" && body &&
                        std::abs(volume_of(body->body) - 6) < 1e-9;
        if (!ok)
          std::fprintf(stderr, "%s\n", status.text.c_str());
        opened->reset();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Import3mf, TakesTheNumberedObjectInItsOwnUnit) {
  // The volumes are 1 and 2 * 3 * 4 = 24, so the volume tells which object was taken.
  const std::vector<mesh::NamedMeshBody> objects{{"mala", box_mesh({0, 0, 0}, {1, 1, 1})},
                                                 {"velka", box_mesh({0, 0, 0}, {2, 3, 4})}};
  auto package = mesh::threemf_package_bytes(objects);
  ASSERT_TRUE(package.has_value());
  const std::vector<std::uint8_t> bytes(package->begin(), package->end());
  struct Case {
    std::uint32_t object;
    doc::Unit unit;
    std::optional<double> volume; // none: the error below
    std::string error;
  };
  // The step counts objects from zero and the message from one, so object 2 of a package with two
  // is reported as number 3. A unit that is not a length is refused even though the unit scales
  // nothing here.
  const Case cases[] = {
      {0, doc::Unit::mm, 1, ""},
      {1, doc::Unit::mm, 24, ""},
      {1, doc::Unit::in, 24, ""}, // the package is in millimetres: the step's unit changes nothing
      {2, doc::Unit::mm, std::nullopt, "3MF nemá objekt c. 3"},
      {0, doc::Unit::rad, std::nullopt, "jednotka 3MF musí být délka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << c.object);
    Design d;
    d.store("3mf/dily.3mf", bytes);
    doc::Import3mf s;
    s.file = "3mf/dily.3mf";
    s.object = c.object;
    s.unit = c.unit;
    const doc::StepId id = d.add(s, "Díly");
    if (c.volume) {
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
      const doc::CBody* body = d.body({id, 0});
      ASSERT_NE(body, nullptr);
      EXPECT_EQ(body->name, "Díly");
      EXPECT_NEAR(volume_of(*body), *c.volume, 1e-9);
    } else {
      EXPECT_EQ(d.said(id), "chyba: " + std::string(c.error));
      // A refused import leaves no body in the design.
      EXPECT_EQ(d.body_count(), 0u);
    }
  }
}

TEST(Import, RefusalsOfEveryFormat) {
  struct Case {
    const char* what;
    doc::StepKind kind;
    std::string error;
  };
  // These builders return the common step kind, so imports of different formats fit into one
  // table.
  auto stl = [](std::string key, doc::Unit unit) {
    return doc::StepKind(test::stl_import(std::move(key), unit));
  };
  auto step = [](std::string key, doc::Unit unit) {
    doc::ImportStep s;
    s.file = std::move(key);
    s.unit = unit;
    return doc::StepKind(s);
  };
  auto threemf = [](std::string key) {
    doc::Import3mf s;
    s.file = std::move(key);
    return doc::StepKind(s);
  };
  const Case cases[] = {
      {"STL in degrees", stl("stl/kostka.stl", doc::Unit::deg), "jednotka STL musí být délka"},
      {"STEP without a unit", step("step/kostka.step", doc::Unit::none), "jednotka STEP musí být délka"},
      {"STEP of garbage", step("jine/smeti", doc::Unit::mm), "STEP: STEP nejde přečíst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    // The files are stored for all the cases, so a refusal comes from the unit or the contents and
    // not from a missing file.
    d.store("stl/kostka.stl", test::binary_stl(box_mesh({0, 0, 0}, {1, 1, 1})));
    d.store("step/kostka.step", box_step(1, 1, 1));
    d.store("jine/smeti", {'x', 'y', 'z'});
    const doc::StepId id = d.add(c.kind);
    EXPECT_EQ(d.said(id), "chyba: " + std::string(c.error));
    EXPECT_EQ(d.body_count(), 0u);
  }
  // A document checks its files before it evaluates a step; the step itself still refuses to
  // run without its bytes.
  const Case missing[] = {
      {"STL missing", stl("stl/chybi.stl", doc::Unit::mm), "soubor STL chybí v dokumentu"},
      {"STEP missing", step("step/chybi.step", doc::Unit::mm), "soubor STEP chybí v dokumentu"},
      {"3MF missing", threemf("3mf/chybi.3mf"), "soubor 3MF chybí v dokumentu"},
  };
  for (const Case& c : missing) {
    test::StepUnderTest s(doc::step_kind_clone(c.kind));
    // Evaluated directly with a context that was given no files. The error therefore comes without
    // the prefix that a design adds.
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error);
  }
  // Damaged STL and 3MF bytes end in the readers' own texts, never in a crash.
  for (const doc::StepKind& kind : {stl("jine/smeti", doc::Unit::mm), threemf("jine/smeti")}) {
    Design d;
    d.store("jine/smeti", {'x', 'y', 'z'});
    const doc::StepId id = d.add(kind);
    // Just the failure and the presence of some text are checked; the wording belongs to the
    // readers.
    EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
    EXPECT_FALSE(d.status(id).text.empty());
  }
}

} // namespace
} // namespace kovra::eval
