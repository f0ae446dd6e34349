// A saved design whose cached body holds kernel text the kernel cannot build (a design received
// by mail, a file damaged on its way): opening it must not crash, the step of that body is
// evaluated again and comes back whole, and every other step keeps its cached output.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/tests/archive_entry.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

namespace fs = std::filesystem;

doc::Primitive primitive(doc::PrimShape shape, std::string x) {
  return doc::Primitive{std::move(shape),
                        doc::PlaneRef{doc::OriginPlane::xy},
                        {std::move(x), "0", "0"},
                        doc::Operation::new_body,
                        {},
                        false};
}

void write_file(const fs::path& path, const doc::FileBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}
doc::FileBytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entry with the first 3D curve of its body's kernel text replaced by `record` (a record
// written in the kernel's own layout, lines apart). The entry keeps its JSON as written, so the
// kernel text is all that changed.
std::string with_first_curve(const std::string& entry, const std::string& record) {
  const std::string marker = "\\nCurves ";
  const std::size_t section = entry.find(marker);
  if (section == std::string::npos)
    return {};
  const std::size_t start = entry.find("\\n", section + marker.size());
  const std::size_t end = entry.find("\\n", start + 2);
  if (start == std::string::npos || end == std::string::npos)
    return {};
  std::string escaped;
  for (char c : record)
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return entry.substr(0, start + 2) + escaped + entry.substr(end);
}

TEST(CacheKernelText, AnUnbuildableCurveInACachedBodyCostsOnlyItsStep) {
  test::Design d;
  const doc::StepId box = d.add(primitive(doc::PrimBox{"10", "20", "30"}, "0"), "Kvádr");
  const doc::StepId cylinder = d.add(primitive(doc::PrimCylinder{"10", "12"}, "40"), "Válec");
  const doc::StepId sphere = d.add(primitive(doc::PrimSphere{"8"}, "80"), "Koule");
  for (doc::StepId id : {box, cylinder, sphere})
    ASSERT_TRUE(d.result(id)) << d.said(id);
  const auto saved = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(saved) << saved.error();
  const fs::path file =
      fs::temp_directory_path() / ("kovra-kernel-text-" + std::to_string(::getpid()) + ".kovra");
  write_file(file, *saved);

  // The cylinder's entry, its first curve replaced by a trimmed circle whose Y direction is zero:
  // the kernel's reader keeps a null curve for the circle and the trimmed curve dereferences it.
  const doc::FileBytes original = read_file(file);
  const std::string entry = doc::cache_entry_name(d.doc->step_fingerprints.at(cylinder));
  const auto archive = doc::OpenedZip::open(original);
  ASSERT_TRUE(archive) << archive.error();
  const auto content = doc::read_zip_entry(*archive, entry);
  ASSERT_TRUE(content && *content) << entry;
  const std::string text(reinterpret_cast<const char*>((*content)->data()), (*content)->size());
  const std::string damaged = with_first_curve(text, "8 0 1\n2 0 0 0 0 0 1 1 0 0 0 0 0 1");
  ASSERT_FALSE(damaged.empty());
  ASSERT_NE(damaged, text);
  // Only the kernel text makes the entry unusable: as written, it loads.
  EXPECT_TRUE(cache::load_cached_output(test::bytes_of(text), 0.05));
  EXPECT_FALSE(cache::load_cached_output(test::bytes_of(damaged), 0.05));
  const auto replaced =
      test::with_entry_replaced(original, entry, doc::FileBytes(damaged.begin(), damaged.end()));
  ASSERT_TRUE(replaced);
  write_file(file, *replaced);

  auto opened = doc::open_document(read_file(file), make_step_evaluator(0.05));
  fs::remove(file);
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_EQ(o.evaluated_steps, std::vector<doc::StepId>{cylinder});
  EXPECT_EQ(o.reused_steps, (std::vector<doc::StepId>{box, sphere}));
  const struct {
    doc::StepId step;
    double volume;
  } bodies[] = {{box, 6000.0}, {cylinder, test::kPi * 25 * 12}, {sphere, 4.0 / 3.0 * test::kPi * 64}};
  for (const auto& want : bodies) {
    EXPECT_EQ(doc::doc_step_status(o, want.step).kind, doc::StepStatus::Kind::Done) << want.step;
    const doc::BodyEntry* body = doc::doc_body_entry(o, {want.step, 0});
    ASSERT_TRUE(body) << want.step;
    EXPECT_NEAR(test::volume_of(body->body), want.volume, 1e-6 * want.volume) << want.step;
  }
}

} // namespace
} // namespace kovra::eval
