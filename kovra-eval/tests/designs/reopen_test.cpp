// Reopening a saved design whose file lost part of one cached step output: the archive itself is
// sound, but one entry holds only the first half of its text (a save cut short by a full disk,
// a careless repair). Only that step may be evaluated again; every other step, those built on it
// included, keeps its cached output, and the design comes back as it was saved.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/tests/archive_entry.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;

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
  const auto damaged = test::with_entry_replaced(*saved, entry, half);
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
