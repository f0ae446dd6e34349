// Reopening a saved design whose file lost part of one cached step output: the archive itself is
// sound, but one entry holds only the first half of its text (a save cut short by a full disk,
// a careless repair). Only that step may be evaluated again; every other step, those built on it
// included, keeps its cached output, and the design comes back as it was saved.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;

// The archive with the content of one entry replaced (deflated like the others), or nothing.
std::optional<doc::FileBytes> with_entry_replaced(const doc::FileBytes& archive, const std::string& name,
                                                  const doc::FileBytes& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_source_keep(source);
  zip_t* za = zip_open_from_source(source, 0, &error);
  std::optional<doc::FileBytes> out;
  const zip_int64_t index = za ? zip_name_locate(za, name.c_str(), ZIP_FL_ENC_RAW) : -1;
  zip_source_t* replacement = index >= 0 ? zip_source_buffer(za, content.data(), content.size(), 0) : nullptr;
  if (replacement && zip_file_replace(za, static_cast<zip_uint64_t>(index), replacement, 0) == 0 &&
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) == 0 &&
      zip_close(za) == 0) {
    za = nullptr;
    if (zip_source_open(source) == 0) {
      zip_source_seek(source, 0, SEEK_END);
      const zip_int64_t size = zip_source_tell(source);
      zip_source_seek(source, 0, SEEK_SET);
      doc::FileBytes bytes(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
      if (size >= 0 && zip_source_read(source, bytes.data(), bytes.size()) == size)
        out = std::move(bytes);
      zip_source_close(source);
    }
  } else if (replacement && index >= 0) {
    zip_source_free(replacement);
  }
  if (za)
    zip_discard(za);
  zip_source_free(source);
  zip_error_fini(&error);
  return out;
}

TEST(DesignReopen, ATruncatedCacheEntryCostsOnlyItsStep) {
  test::BuiltDesign built = test::bracket_design();
  ASSERT_TRUE(built.doc);
  const std::vector<doc::Step>& steps = doc::doc_committed_recipe(*built.doc).steps;
  ASSERT_EQ(steps.size(), 5u);
  // The fillet: it has an input from the cache and two steps built on it.
  const doc::StepId damaged_step = steps[2].id;
  const auto saved = doc::save_document(*built.doc, 1);
  ASSERT_TRUE(saved) << saved.error();

  const std::string entry = doc::cache_entry_name(built.doc->step_fingerprints.at(damaged_step));
  const auto archive = doc::OpenedZip::open(*saved);
  ASSERT_TRUE(archive) << archive.error();
  const auto content = doc::read_zip_entry(*archive, entry);
  ASSERT_TRUE(content && *content) << entry;
  const doc::FileBytes half((*content)->begin(), (*content)->begin() + std::ssize(**content) / 2);
  const auto damaged = with_entry_replaced(*saved, entry, half);
  ASSERT_TRUE(damaged);

  auto log = std::make_shared<test::EvaluationLog>();
  auto opened = doc::open_document(*damaged, test::counting_evaluator(log));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_EQ(log->take(), std::vector<doc::StepId>{damaged_step});
  EXPECT_EQ(o.evaluated_steps, std::vector<doc::StepId>{damaged_step});
  for (const doc::Step& s : steps)
    EXPECT_EQ(doc::doc_step_status(o, s.id).kind, Kind::Done) << s.name;
  test::expect_same_bodies(*built.doc, o);
  for (const test::ExpectedBody& want : built.bodies)
    EXPECT_NEAR(test::volume_of(doc::doc_body_entry(o, want.key)->body), want.volume,
                want.relative_tolerance * want.volume);

  // Saved again, the file is whole: the next open evaluates nothing.
  const auto repaired = doc::save_document(o, 2);
  ASSERT_TRUE(repaired) << repaired.error();
  auto again = doc::open_document(*repaired, test::counting_evaluator(log));
  ASSERT_TRUE(again) << again.error();
  doc::doc_wait_recompute(**again);
  EXPECT_TRUE(log->take().empty());
  test::expect_same_bodies(*built.doc, **again);
}

} // namespace
} // namespace kovra::eval
