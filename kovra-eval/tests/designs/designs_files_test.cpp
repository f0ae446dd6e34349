// The checked-in design files, opened as a user opens them: each must come back entirely from its
// cached step outputs (no step evaluated but the canvas and joint steps, whose outputs are never
// cached), with every step done and the same bodies, names, element maps and volumes as the design
// built in code today, and the volumes of their closed forms; every body shown with the display
// triangles of a fresh evaluation and none of them tessellated on opening. A file that no longer opens like
// that means a change of the cache, the naming or a step broke files users already have.
//
// KOVRA_WRITE_DESIGN_FILES=1 writes the files from the designs built in code first (on purpose
// only: after a deliberate change of what a design or the file holds).

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

#ifndef KOVRA_EVAL_TEST_DATA_DIR
#error "KOVRA_EVAL_TEST_DATA_DIR must name the folder of the evaluation tests' data"
#endif

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
namespace fs = std::filesystem;

fs::path design_file(const char* name) {
  return fs::path(KOVRA_EVAL_TEST_DATA_DIR) / "designs" / name;
}

bool writing_files() {
  const char* v = std::getenv("KOVRA_WRITE_DESIGN_FILES");
  return v != nullptr && std::string_view(v) == "1";
}

// Written beside the target, then renamed over it, as the program saves.
void write_file(const fs::path& path, const doc::FileBytes& bytes) {
  fs::create_directories(path.parent_path());
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << temporary;
  }
  fs::rename(temporary, path);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The steps whose outputs are never cached, so that opening evaluates them again.
std::vector<doc::StepId> uncached_steps(const doc::Recipe& recipe) {
  std::vector<doc::StepId> out;
  for (const doc::Step& s : recipe.steps)
    if (!s.suppressed &&
        (std::holds_alternative<doc::Canvas>(s.kind) || std::holds_alternative<doc::Joint>(s.kind)))
      out.push_back(s.id);
  std::ranges::sort(out);
  return out;
}

// The exact bodies the outputs of the steps hold.
std::uint64_t exact_bodies_of_steps(const doc::Document& d, const std::vector<doc::StepId>& steps) {
  std::uint64_t n = 0;
  for (const doc::StepId id : steps)
    if (const doc::COutPtr out = doc::doc_step_result(d, id))
      for (const doc::CBody& b : out->bodies)
        n += body_is_mesh(b) ? 0 : 1;
  return n;
}

} // namespace

std::vector<std::uint8_t> test::design_file_bytes(const char* file) {
  const fs::path path = design_file(file);
  std::vector<std::uint8_t> bytes = read_file(path);
  EXPECT_FALSE(bytes.empty()) << path << " is missing; KOVRA_WRITE_DESIGN_FILES=1 writes it";
  return bytes;
}

namespace {

class DesignFile : public testing::TestWithParam<test::SavedDesign> {};

TEST_P(DesignFile, OpensFromItsCacheWithTheBodiesOfTheDesign) {
  const test::SavedDesign& saved = GetParam();
  test::BuiltDesign built = saved.build();
  ASSERT_TRUE(built.doc);
  const fs::path path = design_file(saved.file);
  if (writing_files()) {
    const auto bytes = doc::save_document(*built.doc, 1);
    ASSERT_TRUE(bytes) << bytes.error();
    write_file(path, *bytes);
  }
  const std::vector<std::uint8_t> bytes = test::design_file_bytes(saved.file);
  ASSERT_FALSE(bytes.empty());

  auto log = std::make_shared<test::EvaluationLog>();
  const std::uint64_t tessellated_before = exact_display_tessellations();
  auto opened = doc::open_document(bytes, test::counting_evaluator(log));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  const doc::Recipe& recipe = doc::doc_committed_recipe(o);
  EXPECT_EQ(recipe, doc::doc_committed_recipe(*built.doc)) << "the file holds another recipe";
  EXPECT_EQ(log->take(), uncached_steps(recipe));
  // Every body shown, as the view shows them once the document is open, with the picture of a
  // fresh evaluation, and none of them tessellated: each comes with its stored triangulation.
  // Only the steps that are never cached make bodies afresh (a joint moves its parts).
  for (const auto& [key, entry] : built.doc->bodies) {
    SCOPED_TRACE("display of body " + std::to_string(key.step) + "/" + std::to_string(key.index));
    const doc::BodyEntry* other = doc::doc_body_entry(o, key);
    ASSERT_NE(other, nullptr);
    const GeomHolder* want = body_geom_holder(entry.body);
    const GeomHolder* got = body_geom_holder(other->body);
    ASSERT_TRUE(want && got && want->display && got->display);
    EXPECT_EQ(got->display->mesh.triangle_faces.size(), want->display->mesh.triangle_faces.size());
    EXPECT_EQ(got->display->edges.polylines.size(), want->display->edges.polylines.size());
  }
  EXPECT_EQ(exact_display_tessellations() - tessellated_before,
            exact_bodies_of_steps(o, uncached_steps(recipe)));
  for (const doc::Step& s : recipe.steps) {
    const doc::StepStatus status = doc::doc_step_status(o, s.id);
    EXPECT_EQ(status.kind, Kind::Done) << s.name << ": " << status.text;
  }
  test::expect_same_bodies(*built.doc, o);

  ASSERT_EQ(o.bodies.size(), built.bodies.size()) << "every body of the design has its volume";
  for (const test::ExpectedBody& want : built.bodies) {
    SCOPED_TRACE("body " + std::to_string(want.key.step) + "/" + std::to_string(want.key.index));
    const doc::BodyEntry* entry = doc::doc_body_entry(o, want.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_NEAR(test::volume_of(entry->body), want.volume, want.relative_tolerance * want.volume);
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignFile, testing::ValuesIn(test::kSavedDesigns),
                         [](const testing::TestParamInfo<test::SavedDesign>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.file)) {
                             if (c == '.')
                               break;
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

} // namespace
} // namespace kovra::eval
