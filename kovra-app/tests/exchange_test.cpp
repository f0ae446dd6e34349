// Export and import on real documents: STL, 3MF and STEP files written from bodies computed by
// the real engine and read back by our readers and by other programs (admesh, lib3mf, the
// kernel's STEP reader), the check before a mesh with several parts is written, the STL export's
// name and folder beside the model's source file, and files imported as steps.

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include <Model/COM/NMR_DLLInterfaces.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/src/zip_writer.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/tests/support/step_inputs.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

using test::TempDir;

// A file that cannot be opened gives an empty string and no error, so callers check the size or
// compare the content before they rely on it.
std::string read_bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any earlier content. The stream is a temporary that is destroyed at the end of the
// statement, so the bytes are flushed and the file closed before the function returns.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads four bytes, lowest first, by shifting them in from the highest down: 0C 00 00 00 gives 12.
// The caller makes sure that at + 4 lies within the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise be
  // extended with ones and spoil the bytes above it.
  for (int k = 3; k >= 0; --k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

// The twelve facets of an axis-aligned cube, outward.
std::vector<mesh::StlTriangle> cube_facets(float x0, float edge) {
  // The edge starts at x0 along x but at 0 along y and z, so cubes placed at different x0 lie in a
  // row.
  const float x1 = x0 + edge, e = edge;
  const std::array<std::array<float, 3>, 8> p = {
      {{x0, 0, 0}, {x1, 0, 0}, {x1, e, 0}, {x0, e, 0}, {x0, 0, e}, {x1, 0, e}, {x1, e, e}, {x0, e, e}}};
  // Corners 0 to 3 are the bottom and 4 to 7 lie above them; each pair of triangles is one side.
  // The order of corners turns the normals outward: for {0, 2, 1} the cross product points to −z,
  // out of the bottom. Reversed triangles would turn the volume's sign.
  const int tris[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                           {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<mesh::StlTriangle> out;
  for (const auto& t : tris) {
    // The first three floats, the facet normal, stay zero. Corner c has its coordinate k at 3 + 3c
    // + k, so the z of the last corner lands at 3 + 6 + 2 = 11, the end of the twelve floats.
    mesh::StlTriangle f{};
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        f[static_cast<std::size_t>(3 + 3 * c + k)] =
            p[static_cast<std::size_t>(t[c])][static_cast<std::size_t>(k)];
    out.push_back(f);
  }
  return out;
}

// An app on an empty document whose file dialogs are played from a script. A test queues its
// answers, runs a command, which records its request, and then calls answer_dialogs to let the
// answers take effect.
class Exchange : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    dialogs = test::use_scripted_dialogs(*app);
  }
  doc::StepId cube(double edge, double x, std::string name = "Kvádr") {
    return test::add_step_and_wait(*app, std::move(name), test::cube_step(edge, x));
  }
  // Imports the file and waits for its steps.
  void import_and_wait(const std::filesystem::path& p) {
    // Waits for the recompute and refreshes the app's caches, so a test may look at the new bodies
    // right afterwards.
    import_run(*app, p);
    test::wait_and_refresh(*app);
  }
  // Recomputes on the test's thread, so every import reports its steps' outcomes at once.
  void recompute_here() {
    app->recompute_wake = false;
    doc::doc_set_recompute_hook(*app->real_document(), std::nullopt);
  }
  // Needs at least one recorded request, and the latest must be a save: std::get throws when a
  // question or an open dialog came last.
  const platform::SaveFileRequest& last_save() const {
    return std::get<platform::SaveFileRequest>(dialogs->requests.back());
  }
  // Declared before the app, which is made with it: members are destroyed in reverse order, so the
  // driver outlives the app.
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<test::DialogScript> dialogs;
  TempDir dir;
};

TEST_F(Exchange, BoxToStlReadsBackWithItsVolume) {
  const doc::StepId id = cube(10, 0);
  const auto path = dir.path / "kostka 10.stl";
  dialogs->answers.push_back(test::chosen(path));
  // The test selects nothing. With a single body in the design the export takes that one, while
  // two unselected bodies are refused in RefusalsBeforeAndAfterTheDialog.
  run_command(*app, "export_stl");
  test::answer_dialogs(*app);
  EXPECT_EQ(app->status, (StatusLine{fmt::format("Exportováno {} (1 kus)", path.string()), false}));
  EXPECT_EQ(last_save().filter, (platform::FileFilter{"STL", {"stl"}}));
  EXPECT_EQ(last_save().proposed_name, "Bez názvu.stl");
  EXPECT_FALSE(last_save().start_folder);

  const std::string bytes = read_bytes_of(path);
  // Guards the reads below: 80 bytes of header and 4 of the facet count must be there before the
  // count can be read.
  ASSERT_GE(bytes.size(), 84u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 80, [](char c) { return c == 0; }));
  const std::uint32_t count = le32(bytes, 80);
  // Each facet takes 50 bytes, twelve floats of 4 and two more bytes. Twelve facets give 84 + 600
  // = 684, and any stray or missing byte breaks the equation.
  ASSERT_EQ(bytes.size(), 84u + 50u * count);
  float lo = 1e9f, hi = -1e9f;
  for (std::uint32_t t = 0; t < count; ++t)
    for (int c = 0; c < 3; ++c) {
      // Skips the 12 bytes of the normal, then 12 for each earlier corner: the x of the last
      // corner of facet 1 is at 84 + 50 + 12 + 24 = 170.
      const float x = std::bit_cast<float>(le32(bytes, 84 + 50 * t + 12 + 12 * static_cast<std::size_t>(c)));
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  // The extent is in millimetres and unscaled, which the volume alone would not tell apart from a
  // box of other proportions.
  EXPECT_FLOAT_EQ(hi - lo, 10.0f);

  const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
  auto back = mesh::stl_to_mesh_body(raw);
  ASSERT_TRUE(back);
  EXPECT_NEAR(mesh::mesh_volume(*back), 1000.0, 1e-3);
  // The body in the document is measured too, with a tighter tolerance than the file, whose
  // coordinates are rounded to 32-bit floats.
  EXPECT_NEAR(test::any_body_volume(*app->real_document(), {id, 0}), 1000.0, 1e-6);

  const auto admesh = platform::find_on_path("admesh");
  // admesh is required: where it is not installed the test fails instead of being skipped.
  ASSERT_TRUE(admesh);
  const platform::ProgramRun run = platform::run_program(*admesh, {path.string()});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"(Volume\s*:\s*([0-9.]+))"))) << run.output;
  EXPECT_NEAR(std::stod(m[1]), 1000.0, 1e-2);
}

TEST(StlLayout, FacetNormalsFollowTheCornersAndALineHasNone) {
  mesh::MeshGL64 m;
  // Five points and two triangles. The first has the sides (2, 0, 0) and (0, 3, 0), whose cross
  // product (0, 0, 6) has the unit normal (0, 0, 1). The second runs through x = 0, 1 and 4 on one
  // line, so its cross product is zero and must come out as a zero normal, not as a division by
  // zero.
  m.vert_properties = {0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 0, 0, 4, 0, 0};
  m.tri_verts = {0, 1, 2, 0, 3, 4};
  const auto facets = mesh::mesh_gather_triangle_vertices(m);
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ((std::array<float, 3>{facets[0][0], facets[0][1], facets[0][2]}),
            (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ((std::array<float, 3>{facets[1][0], facets[1][1], facets[1][2]}),
            (std::array<float, 3>{0, 0, 0}));
}

TEST_F(Exchange, TwoBodiesToOne3mfFile) {
  cube(10, 0, "Kvádr1");
  cube(5, 20, "Kvádr2");
  const auto path = dir.path / "dva.3mf";
  dialogs->answers.push_back(test::chosen(path));
  run_command(*app, "export_3mf");
  test::answer_dialogs(*app);
  EXPECT_EQ(app->status, (StatusLine{fmt::format("Exportováno {} (2 těles)", path.string()), false}));
  EXPECT_EQ(last_save().proposed_name, "Bez názvu.3mf");

  const std::string bytes = read_bytes_of(path);
  auto ours = mesh::read_3mf(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->size(), 2u);
  // The sum 1000 + 125 holds in whichever order the two objects were written.
  EXPECT_NEAR(mesh::mesh_volume((*ours)[0].second) + mesh::mesh_volume((*ours)[1].second), 1125.0, 1e-3);

  using namespace NMR;
  PLib3MFModel* model = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&model), LIB3MF_OK);
  PLib3MFModelReader* reader = nullptr;
  ASSERT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), LIB3MF_OK);
  ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, path.c_str()), LIB3MF_OK);
  DWORD unit = 0;
  ASSERT_EQ(lib3mf_model_getunit(model, &unit), LIB3MF_OK);
  EXPECT_EQ(unit, static_cast<DWORD>(MODELUNIT_MILLIMETER));
  PLib3MFModelResourceIterator* it = nullptr;
  ASSERT_EQ(lib3mf_model_getmeshobjects(model, &it), LIB3MF_OK);
  int objects = 0;
  float max_x = -1e9f;
  BOOL more = false;
  // The loop ends at the last object and also on an error from the iterator; the count of objects
  // after it tells the two apart.
  while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* res = nullptr;
    ASSERT_EQ(lib3mf_resourceiterator_getcurrent(it, &res), LIB3MF_OK);
    DWORD vertices = 0;
    ASSERT_EQ(lib3mf_meshobject_getvertexcount(res, &vertices), LIB3MF_OK);
    for (DWORD v = 0; v < vertices; ++v) {
      MODELMESHVERTEX mv;
      ASSERT_EQ(lib3mf_meshobject_getvertex(res, v, &mv), LIB3MF_OK);
      max_x = std::max(max_x, mv.m_fPosition[0]);
    }
    // Each resource handed out by the iterator is released in its round; the iterator, the reader
    // and the model follow after the loop.
    lib3mf_release(res);
    ++objects;
  }
  EXPECT_EQ(objects, 2);
  // The second cube starts at x = 20 and has an edge of 5, so the farthest vertex is at 25. This
  // also shows that its position has been kept, not just its shape.
  EXPECT_FLOAT_EQ(max_x, 25.0f); // millimetres, unscaled
  lib3mf_release(it);
  lib3mf_release(reader);
  lib3mf_release(model);
}

TEST_F(Exchange, StepReadsBackWithTheSameVolume) {
  const doc::StepId id = cube(10, 0, "Kvádr1");
  app->selection = {test::body_item({id, 0})};
  const auto path = dir.path / "kostka.step";
  dialogs->answers.push_back(test::chosen(path));
  run_command(*app, "export_step");
  test::answer_dialogs(*app);
  EXPECT_EQ(app->status, (StatusLine{fmt::format("Exportováno {}", path.string()), false}));
  EXPECT_EQ(last_save().filter, (platform::FileFilter{"STEP", {"step", "stp"}}));
  // The STEP export proposes the name of the body, while the STL and 3MF exports above propose the
  // name of the document.
  EXPECT_EQ(last_save().proposed_name, fmt::format("{}.step", app->caches.pick_bodies->front().name));
  auto back = occt::shape_step_read(path.string());
  ASSERT_TRUE(back) << back.error();
  EXPECT_NEAR(occt::shape_volume_eps(*back, 1e-9), 1000.0, 1e-6);
}

// Refusals that can be told from the selection come before any dialog, so no request may be
// recorded. The one that depends on the kind of body comes after the path has been chosen.
TEST_F(Exchange, RefusalsBeforeAndAfterTheDialog) {
  struct Case {
    const char* what;
    std::string_view command;
    StatusLine status;
    std::size_t dialogs;
  };
  // An empty design.
  const Case empty[] = {
      {"3MF of nothing", "export_3mf", {"Export 3MF: žádné těleso", true}, 0},
      {"STEP of nothing", "export_step", {"Export STEP: vyberte jedno těleso", true}, 0},
      {"STL of nothing", "export_stl", {"Export: vyberte těleso, které se má exportovat", true}, 0},
  };
  for (const Case& c : empty) {
    dialogs->requests.clear();
    run_command(*app, c.command);
    EXPECT_EQ(app->status, c.status) << c.what;
    EXPECT_EQ(dialogs->requests.size(), c.dialogs) << c.what;
  }
  // Two bodies and no selection: neither export may guess which one is meant.
  cube(10, 0);
  cube(10, 20);
  dialogs->requests.clear();
  run_command(*app, "export_step");
  EXPECT_EQ(app->status, (StatusLine{"Export STEP: vyberte jedno těleso", true}));
  run_command(*app, "export_stl");
  EXPECT_EQ(app->status, (StatusLine{"Export: vyberte těleso, které se má exportovat", true}));
  EXPECT_TRUE(dialogs->requests.empty());

  // A mesh body has no exact solid for STEP; the dialog comes first.
  const auto stl = dir.path / "sit.stl";
  write_file(stl, mesh::stl_binary_bytes(cube_facets(50, 4)));
  import_and_wait(stl);
  // The import adds its step at the end of the recipe, behind the two cubes, so the last step is
  // the mesh.
  const doc::StepId mesh_step = app->real_document()->recipe.steps.back().id;
  app->selection = {test::body_item({mesh_step, 0})};
  dialogs->answers.push_back(test::chosen(dir.path / "sit.step"));
  run_command(*app, "export_step");
  EXPECT_EQ(dialogs->requests.size(), 1u);
  test::answer_dialogs(*app);
  EXPECT_EQ(app->status, (StatusLine{"Export STEP: těleso je STL (síť), exportujte STL nebo 3MF", true}));
  // The path was chosen, but the refusal must come before a file is created there.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "sit.step"));
}

TEST(ExchangeDemo, EveryExportFindsNoBody) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  auto dialogs = test::use_scripted_dialogs(*app);
  ASSERT_FALSE(app->caches.pick_bodies->empty());
  // The demo shows bodies that can be picked, so the exports get past the check of the selection
  // and the dialog, and fail when they look up the body itself.
  app->selection = {test::body_item(unpack_body_id(app->caches.pick_bodies->front().id))};
  TempDir dir;
  const auto path = dir.path / "x.out";
  struct Case {
    std::string_view command;
    std::string status;
  };
  // The STL message contains the chosen path and the other two do not, hence a full text for each
  // command.
  const Case cases[] = {
      {"export_3mf", "Export 3MF: těleso neexistuje"},
      {"export_stl", fmt::format("Export {}: těleso neexistuje", path.string())},
      {"export_step", "Export STEP: těleso neexistuje"},
  };
  for (const Case& c : cases) {
    dialogs->answers.push_back(test::chosen(path));
    run_command(*app, c.command);
    test::answer_dialogs(*app);
    EXPECT_EQ(app->status, (StatusLine{c.status, true})) << c.command;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// One STL file with two cubes, at x 0 to 10 and 30 to 40, imported as a single body. Its mesh is
// closed but falls into two separate parts, which is what the check before an export asks about.
class TwoParts : public Exchange {
protected:
  void SetUp() override {
    // The base comes first: it makes the app that the import below needs.
    Exchange::SetUp();
    auto facets = cube_facets(0, 10);
    const auto other = cube_facets(30, 10);
    facets.insert(facets.end(), other.begin(), other.end());
    const auto stl = dir.path / "dvojice.stl";
    write_file(stl, mesh::stl_binary_bytes(facets));
    import_and_wait(stl);
    ASSERT_EQ(app->caches.pick_bodies->size(), 1u);
    target = dir.path / "vystup.stl";
    // Old content in the target makes an unwanted write visible: a cancelled export must leave
    // exactly these bytes.
    write_file(target, "dřívější obsah");
  }
  std::filesystem::path target;
};

TEST_F(TwoParts, AskFirstAndWriteNothingOnNo) {
  for (std::string_view command : {"export_stl", "export_3mf"}) {
    dialogs->requests.clear();
    // Assigned, not appended, so each command starts with just these two answers: the path, then
    // no.
    dialogs->answers = {test::chosen(target), test::answered(false)};
    run_command(*app, command);
    test::answer_dialogs(*app);
    ASSERT_EQ(dialogs->requests.size(), 2u) << command;
    const auto& q = std::get<platform::QuestionRequest>(dialogs->requests[1]);
    EXPECT_EQ(q.title, "Kontrola před exportem") << command;
    // The question names the body, which took its name from the file dvojice.stl. The description
    // of the problem in the middle is left open.
    EXPECT_TRUE(q.text.starts_with("dvojice: ")) << q.text;
    EXPECT_TRUE(q.text.ends_with(". Přesto exportovat?")) << q.text;
    EXPECT_EQ(app->status, (StatusLine{"Export zrušen", false})) << command;
    EXPECT_EQ(read_bytes_of(target), "dřívější obsah") << command;
  }
}

TEST_F(TwoParts, WriteWithTheProblemReportedOnYes) {
  dialogs->answers = {test::chosen(target), test::answered(true)};
  run_command(*app, "export_stl");
  test::answer_dialogs(*app);
  ASSERT_TRUE(app->status);
  // The export succeeded, yet the status is still a warning, so a user who answered yes sees that
  // the problem went into the file.
  EXPECT_TRUE(app->status->warning);
  EXPECT_TRUE(app->status->text.starts_with(fmt::format("Exportováno {} (", target.string())))
      << app->status->text;
  EXPECT_NE(app->status->text, fmt::format("Exportováno {} (1 kus)", target.string()));
  const std::string bytes = read_bytes_of(target);
  auto back = mesh::stl_to_mesh_body(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(back);
  // Twice 1000: both parts are written, not just the first.
  EXPECT_NEAR(mesh::mesh_volume(*back), 2000.0, 1e-3);
}

TEST_F(Exchange, StlExportProposesANameBesideTheSourceFile) {
  const auto folder = dir.path / "m";
  std::filesystem::create_directories(folder);
  const auto source = folder / "part.stl";
  write_file(source, mesh::stl_binary_bytes(cube_facets(0, 10)));
  // Opened as a design of its own: the tab is named after the file and keeps it as its source.
  open_in_tab(*app, source);
  test::wait_and_refresh(*app);
  ASSERT_EQ(app->source_files, std::vector<std::filesystem::path>{source});
  ASSERT_EQ(document_display_name(*app), "part");

  // The source file itself is chosen: the question comes, and no writes nothing.
  dialogs->answers = {test::chosen(source), test::answered(false)};
  run_command(*app, "export_stl");
  test::answer_dialogs(*app);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  // The suffix keeps the proposed name apart from the source, so accepting the proposal does not
  // overwrite it, and the dialog starts in the source's folder.
  EXPECT_EQ(std::get<platform::SaveFileRequest>(dialogs->requests[0]),
            (platform::SaveFileRequest{{"STL", {"stl"}}, "part_upraveno.stl", folder}));
  EXPECT_EQ(std::get<platform::QuestionRequest>(dialogs->requests[1]),
            (platform::QuestionRequest{
                "Export STL",
                fmt::format("{} je zdrojový soubor otevřeného modelu. Přepsat ho?", source.string())}));
  // After a no the source still has its bytes, including the zero normals of cube_facets.
  EXPECT_EQ(read_bytes_of(source), mesh::stl_binary_bytes(cube_facets(0, 10)));

  // The same file named another way is the source file too; yes overwrites it.
  dialogs->requests.clear();
  // The extra "." makes the path differ as text although it leads to the same file, so comparing
  // the strings would miss it and overwrite the source without a question.
  dialogs->answers = {test::chosen(folder / "." / "part.stl"), test::answered(true)};
  run_command(*app, "export_stl");
  test::answer_dialogs(*app);
  EXPECT_EQ(dialogs->requests.size(), 2u);
  EXPECT_EQ(app->status->text, fmt::format("Exportováno {} (1 kus)", (folder / "." / "part.stl").string()));
}

TEST_F(Exchange, ImportsAsSteps) {
  recompute_here();
  // A STEP file with an upper-case extension.
  const doc::StepId box = cube(10, 0);
  const auto step_path = dir.path / "Part.STEP";
  // The STEP file is written by the kernel's writer from the exact solid, not through the app's
  // export, so the import is tested apart from it.
  const doc::BodyEntry* e = doc::doc_body_entry(*app->real_document(), {box, 0});
  ASSERT_TRUE(occt::shape_step_write(
      std::get<eval::ExactSolid>(*eval::body_geom_ref(e->body)).shape_unchecked(), step_path.string()));
  // A 3MF package of three objects without a name attribute, and one whose names are empty.
  const auto kolo = dir.path / "kolo.3mf", kruh = dir.path / "kruh.3mf";
  std::vector<mesh::NamedMeshBody> three;
  for (float x : {0.0f, 20.0f, 40.0f}) {
    const std::string b = mesh::stl_binary_bytes(cube_facets(x, 2));
    three.emplace_back("", *mesh::stl_to_mesh_body(std::vector<std::uint8_t>(b.begin(), b.end())));
  }
  ASSERT_TRUE(mesh::write_3mf(kruh, three));
  {
    // The writer puts an empty name attribute on each object. To get a package without the
    // attribute, its model text is edited and packed again into a zip with this one entry.
    std::string model = mesh::threemf_model_text(three);
    // The pattern is a space, name= and two quotes, 8 characters, which is the length erased. Each
    // round removes one occurrence, so the search ends after the third.
    for (std::size_t at; (at = model.find(" name=\"\"")) != std::string::npos;)
      model.erase(at, 8);
    const auto packed =
        core::pack_file_entry(std::span(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()));
    ASSERT_TRUE(packed);
    const core::ZipItem items[] = {{"3D/3dmodel.model", packed->get()}};
    const auto zip = core::write_zip(items);
    ASSERT_TRUE(zip);
    write_file(kolo, std::string(zip->begin(), zip->end()));
  }
  const auto obj = dir.path / "model.obj";
  // An OBJ file goes the way of an STL: it gets its step, and the step then fails to read it. The
  // import itself is not refused.
  write_file(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");

  struct Case {
    std::filesystem::path path;
    std::vector<std::string> names;
    std::string_view tag;
    std::optional<std::string> status; // none: only its start is checked
    bool warning;
  };
  const Case cases[] = {
      {step_path, {"Part"}, "import_step", "Part: hotovo", false},
      {kolo,
       {"kolo 1", "kolo 2", "kolo 3"},
       "import_3mf",
       "kolo 1: hotovo; kolo 2: hotovo; kolo 3: hotovo",
       false},
      {kruh,
       {"kruh 1", "kruh 2", "kruh 3"},
       "import_3mf",
       "kruh 1: hotovo; kruh 2: hotovo; kruh 3: hotovo",
       false},
      {obj, {"model"}, "import_stl", std::nullopt, true},
  };
  const doc::Document& d = *app->real_document();
  for (const Case& c : cases) {
    // Taken again for each file, because the steps of the earlier imports stay in the recipe. A
    // file with several objects adds one step for each, numbered from 1 after the file's name; a
    // single object gets the bare name.
    const std::size_t before = d.recipe.steps.size();
    import_run(*app, c.path);
    ASSERT_EQ(d.recipe.steps.size(), before + c.names.size()) << c.path;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const doc::Step& s = d.recipe.steps[before + i];
      EXPECT_EQ(s.name, c.names[i]);
      EXPECT_EQ(doc::step_kind_identifier(s.kind), c.tag);
      std::visit(
          [](const auto& k) {
            // The lambda is compiled for every kind of step, and kinds without a unit have nothing
            // to check here.
            if constexpr (requires { k.unit; }) {
              EXPECT_EQ(k.unit, doc::Unit::mm);
            }
          },
          s.kind);
    }
    ASSERT_TRUE(app->status);
    if (c.status)
      EXPECT_EQ(app->status->text, *c.status);
    else
      EXPECT_TRUE(app->status->text.starts_with("model: chyba: ")) << app->status->text;
    EXPECT_EQ(app->status->warning, c.warning) << app->status->text;
  }
  test::wait_and_refresh(*app);
  // Step 0 is the cube, step 1 the STEP import and steps 2 to 4 the objects of kolo.3mf, so step 3
  // is its middle cube with a volume of 2 × 2 × 2 = 8.
  EXPECT_NEAR(test::any_body_volume(d, {d.recipe.steps[1].id, 0}), 1000.0, 1e-3);
  EXPECT_NEAR(test::any_body_volume(d, {d.recipe.steps[3].id, 0}), 8.0, 1e-6);

  // The bytes of one file are stored once, however often it is imported.
  const std::size_t files = d.files.size();
  import_and_wait(kolo);
  EXPECT_EQ(d.files.size(), files);
}

TEST_F(Exchange, AnStlIsReadForItsStepWhileItsCopyIsKept) {
  // Large enough for a copy on disk: 2 000 cubes apart from each other.
  std::vector<mesh::StlTriangle> facets;
  // Cubes of edge 2 at every third millimetre leave gaps of 1. They give 24 000 facets, or 84 + 50
  // × 24 000 = 1 200 084 bytes.
  for (int i = 0; i < 2000; ++i) {
    const auto cube = cube_facets(static_cast<float>(3 * i), 2);
    facets.insert(facets.end(), cube.begin(), cube.end());
  }
  const std::string closed = mesh::stl_binary_bytes(facets);
  // Without its last facet the last cube has a hole. This is the smaller of the two files, so
  // checking its size against the memory limit covers both.
  facets.pop_back();
  const std::string open = mesh::stl_binary_bytes(facets);
  ASSERT_GE(open.size(), doc::kStoredFileMemoryBytes);
  for (const std::string* bytes : {&closed, &open}) {
    const auto path = dir.path / "kostky.stl";
    write_file(path, *bytes);
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                bytes->size());
    auto file = read_import(path, dir.path);
    ASSERT_TRUE(file) << file.error();
    // The key found while reading must equal the one computed from the whole content; the same
    // bytes would otherwise be stored under two names.
    EXPECT_EQ(file->key, doc::doc_stl_file_key(content));
    ASSERT_TRUE(file->stored);
    EXPECT_TRUE(file->stored->on_disk());
    EXPECT_TRUE(file->stored->same_content(content));
    // An open mesh is left to the step, which reads it again for its error.
    ASSERT_EQ(file->mesh.has_value(), bytes == &closed);
    if (file->mesh) {
      const auto direct = mesh::stl_to_mesh_body(content);
      ASSERT_TRUE(direct);
      // Positions and triangles are compared exactly, order included, so reading the file beside
      // the copying must not change the mesh in the least.
      EXPECT_EQ(file->mesh->solid.mesh().positions, direct->solid.mesh().positions);
      EXPECT_EQ(file->mesh->solid.mesh().triangles, direct->solid.mesh().triangles);
    }
  }
  // A read asked to stop ends without a result and leaves no copy behind.
  const auto path = dir.path / "zastavene.stl";
  write_file(path, closed);
  // A folder of its own for the copies: dir.path already holds the source files, so a leftover
  // could not be seen there.
  const auto copies = dir.path / "kopie";
  std::filesystem::create_directories(copies);
  std::stop_source stop;
  // The stop is requested before the read begins, so the outcome does not depend on timing.
  stop.request_stop();
  EXPECT_FALSE(read_import(path, copies, stop.get_token()));
  EXPECT_TRUE(std::filesystem::is_empty(copies));
}

// A step whose recompute outlasts the document's wait is not reported done: it says it is being
// computed, and the frame reports its outcome when the recompute ends.
TEST(ExchangePending, AStillRunningStepIsReportedWhenItEnds) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  // The gate is shared by the test and the evaluator that the document owns. As long as it is
  // closed the step cannot finish, which makes the slow recompute certain instead of a matter of
  // timing.
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app); // the frame gives the new document its wake-up hook
  TempDir dir;
  const auto stl = dir.path / "pomalu.stl";
  write_file(stl, mesh::stl_binary_bytes(cube_facets(0, 1)));
  import_run(*app, stl);
  EXPECT_EQ(app->status, (StatusLine{"pomalu: počítá se...", false}));
  // The name is kept here until the recompute ends; from it the frame makes the final status.
  ASSERT_TRUE(app->pending_report);
  EXPECT_EQ(app->pending_report->first, "pomalu");
  gate->open = true;
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  // One more frame, since the recompute may have ended after the last frame looked at it, and the
  // report is made by a frame.
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"pomalu: hotovo", false}));
}

TEST_F(Exchange, ImportRefusesWhatItCannotRead) {
  // Past the limit of an embedded file, the file is not read at all (a sparse file).
  const auto huge = dir.path / "velky.stl";
  // The comma expression first creates an empty file and then stretches it to one byte past the
  // limit, the smallest size that has to be refused.
  std::filesystem::resize_file((write_file(huge, ""), huge), kImportFileLimit + 1);
  const auto empty3mf = dir.path / "prazdny.3mf";
  // A well-formed package without objects: it can be read, so the refusal comes from the empty
  // list and not from a read error.
  ASSERT_TRUE(mesh::write_3mf(empty3mf, {}));
  struct Case {
    std::filesystem::path path;
    std::string status;
  };
  const Case cases[] = {
      {huge, fmt::format("Import {}: soubor je příliš velký", huge.string())},
      {empty3mf, "Import 3MF: soubor nemá žádný objekt"},
  };
  for (const Case& c : cases) {
    import_run(*app, c.path);
    EXPECT_EQ(app->status, (StatusLine{c.status, true})) << c.path;
  }
  const auto missing = dir.path / "neni.stl";
  import_run(*app, missing);
  ASSERT_TRUE(app->status);
  // Just the beginning is compared, as the reason after the path is left open.
  EXPECT_TRUE(app->status->text.starts_with(fmt::format("Import {}: ", missing.string())));
  // Checked once for all the refusals above: none may leave a step or stored bytes in the
  // document.
  EXPECT_TRUE(app->real_document()->recipe.steps.empty());
  EXPECT_TRUE(app->real_document()->files.empty());
}

// A STEP file whose data crash the kernel's reader, inserted with the heap of every process
// filled by a pattern (so the reader's fault shows): the import's step fails with the read's
// text, the design keeps its other step, and the program goes on.
TEST_F(Exchange, StepDataThatCrashTheReaderFailOnlyTheirImport) {
  if (!occt::test::kHeapFillPatternTakes)
    GTEST_SKIP() << "the heap takes no fill pattern under this allocator";
  const auto damaged = dir.path / "poskozeny.step";
  write_file(damaged, std::string(occt::test::kStepReaderSegvInput));
  // In this style the child runs the test binary again up to the statement below instead of
  // continuing in a forked copy, which matters in a program with threads. The set-up and the
  // damaged file are therefore made anew in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child fills its own heap through mallopt and that of the processes it starts through the
  // variable; 0x5a and 90 are the same pattern. It exits with 0 when the status, the two steps and
  // the body of the box are as expected, and otherwise prints the status for the log.
  EXPECT_EXIT(
      {
        ::mallopt(M_PERTURB, 0x5a);
        ::setenv("MALLOC_PERTURB_", "90", 1);
        recompute_here();
        const doc::StepId box = cube(10, 0);
        import_run(*app, damaged);
        const doc::Document& d = *app->real_document();
        const bool ok =
            app->status &&
            *app->status == (StatusLine{"poskozeny: chyba: STEP: STEP data jsou poškozená", true}) &&
            d.recipe.steps.size() == 2 && doc::doc_body_entry(d, doc::BodyId{box, 0});
        if (!ok && app->status)
          std::fprintf(stderr, "%s\n", app->status->text.c_str());
        // The child ends without the fixture's clean-up: its own folder goes here.
        std::error_code ec;
        std::filesystem::remove_all(dir.path, ec);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Exchange, OpenAndSave) {
  const auto stl = dir.path / "kostka.stl";
  write_file(stl, mesh::stl_binary_bytes(cube_facets(0, 10)));
  dialogs->answers.push_back(test::chosen(stl));
  run_command(*app, "open");
  // The request is recorded as soon as the command runs, so the filters can be checked before the
  // answer is given.
  ASSERT_EQ(dialogs->requests.size(), 1u);
  const auto& open = std::get<platform::OpenFileRequest>(dialogs->requests[0]);
  EXPECT_EQ(open.filters, (std::vector<platform::FileFilter>{
                              {"Všechny podporované", {"kovra", "stl", "3mf", "step", "stp"}},
                              {"Kovra", {"kovra"}},
                              {"Síť STL a 3MF", {"stl", "3mf"}},
                              {"STEP", {"step", "stp"}}}));
  test::answer_dialogs(*app);
  test::wait_and_refresh(*app);
  EXPECT_EQ(app->source_files, std::vector<std::filesystem::path>{stl});
  // The mesh file is the source but not the document's path. Otherwise the save below would write
  // a design over the STL file without asking.
  EXPECT_FALSE(app->document_path);
  EXPECT_NEAR(test::total_volume(*app->real_document()), 1000.0, 1e-3);

  // A design made from a mesh file asks where to save it in the save dialog, proposing its name.
  const auto saved = dir.path / "kostka.kovra";
  run_command(*app, "save");
  // This dialog belongs to the app itself and is not scripted, so it is driven by its state and a
  // key press.
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->files.save_dialog->name, "kostka");
  app->files.save_dialog->folder = dir.path;
  // The dialog has to be drawn before it can take the key, and the frames after the press carry
  // out the save.
  test::run_frames(driver, *app, 3);
  driver.press(platform::Key::Enter);
  test::run_frames(driver, *app, 2);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(app->status, (StatusLine{fmt::format("Uloženo: {}", saved.string()), false}));
  EXPECT_EQ(read_bytes_of(stl), mesh::stl_binary_bytes(cube_facets(0, 10)));
  // From then on save writes there without asking.
  const std::size_t asked = dialogs->requests.size();
  // The path has been known since the first save, so neither a scripted request nor the app's own
  // dialog may appear.
  run_command(*app, "save");
  EXPECT_EQ(dialogs->requests.size(), asked);
  EXPECT_FALSE(dialog_open(*app));

  // The saved design opens again as a document file.
  dialogs->answers.push_back(test::chosen(saved));
  run_command(*app, "open");
  test::answer_dialogs(*app);
  test::wait_and_refresh(*app);
  EXPECT_EQ(app->document_path, saved);
  EXPECT_NEAR(test::total_volume(*app->real_document()), 1000.0, 1e-3);
}

} // namespace
} // namespace kovra::app
