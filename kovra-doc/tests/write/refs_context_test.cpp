/*
 * Exercises the per-thread context that gathers references while JSON is written, and its slot for
 * a callback that rewrites strings. Both slots work by swapping: the caller installs a value or
 * nullopt and gets back what was there before, which is how nested use restores the outer state.
 * Tests that run on the same thread share that state, so each one empties the slots it filled.
 * Fatal misuse is tried in death tests, where only a child process ends.
 */
#include "kovra-doc/src/refs_context.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

TEST(RefsContext, RecordsOnlyWhileListsAreInstalled) {
  std::string text;
  core::JsonTextWriter w(text);
  w.begin_array();
  // With no lists installed the notes are dropped, yet the calls that take a writer still write
  // their values.
  refs_note_string("a");
  refs_note_id(7, w);
  refs_note_id_value(9, w);
  refs_note_body_id_text({3, 1}, w);
  w.end_array();
  EXPECT_EQ(text, "[7,9,[3,1]]");
  EXPECT_FALSE(refs_context().collecting());

  EXPECT_FALSE(refs_swap_collector(CollectedRefs{}).has_value());
  refs_note_string("x + 1");
  // The lists are logs, not sets: the empty string and the repeated one are both kept, in call
  // order.
  refs_note_string("");
  refs_note_string("x + 1");
  refs_hook_string_b("stl/a.stl");
  refs_note_file_name("img/b.png");
  std::string text2;
  core::JsonTextWriter w2(text2);
  w2.begin_array();
  refs_note_id(7, w2);
  refs_note_id_value(9, w2);
  refs_note_body_id_text({3, 1}, w2);
  w2.end_array();
  EXPECT_EQ(text2, text) << "recording must not change the bytes";
  const nlohmann::json body = refs_note_body_id({4, 2});
  EXPECT_EQ(body.dump(), "[4,2]");
  // The dumped text would look the same for a signed number, so the stored type is checked
  // separately.
  EXPECT_TRUE(body[0].is_number_unsigned());
  refs_note_ident(11);
  refs_note_step_ref(12);

  const auto got = refs_swap_collector(std::nullopt);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->exprs, (std::vector<std::string>{"x + 1", "", "x + 1"}));
  EXPECT_EQ(got->file_names(), (std::vector<std::string>{"stl/a.stl", "img/b.png"}));
  // 7 came through the writer call and 11 through the plain one. The first 7, noted before the
  // lists were installed, is absent; otherwise it would appear twice.
  EXPECT_EQ(got->idents, (std::vector<StepId>{7, 11}));
  EXPECT_EQ(got->step_refs, (std::vector<StepId>{9, 12}));
  EXPECT_EQ(got->body_refs, (std::vector<BodyId>{{3, 1}, {4, 2}}));
  EXPECT_FALSE(refs_context().collecting());
}

TEST(RefsContext, NestedCollectionLeavesOuterListsIntact) {
  refs_swap_collector(CollectedRefs{});
  refs_note_string("outer1");
  // Installing fresh lists moves the outer ones out to the caller, who must put them back for the
  // outer collection to go on.
  auto outer = refs_swap_collector(CollectedRefs{});
  refs_note_string("inner");
  auto inner = refs_swap_collector(std::move(outer));
  refs_note_string("outer2");
  auto done = refs_swap_collector(std::nullopt);
  ASSERT_TRUE(inner && done);
  EXPECT_EQ(inner->exprs, (std::vector<std::string>{"inner"}));
  EXPECT_EQ(done->exprs, (std::vector<std::string>{"outer1", "outer2"}));
}

TEST(RefsContext, SlotsArePerThread) {
  refs_swap_collector(CollectedRefs{});
  std::thread t([] {
    EXPECT_FALSE(refs_context().collecting());
    refs_note_string("other thread");
  });
  // Joining first makes sure the other thread's note has happened before the lists are examined.
  t.join();
  const auto got = refs_swap_collector(std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->exprs.empty());
}

TEST(RefsContext, HookRewritesAndRestores) {
  EXPECT_EQ(refs_hook_string("a"), "a");
  int calls = 0;
  // The callback holds a reference to calls, so it must leave the slot before this test returns;
  // the swap below does that.
  auto before = refs_set_hook(RewriteCallback([&calls](std::string s) {
    ++calls;
    refs_note_string(s); // reporting from inside a callback is allowed
    return s + "!";
  }));
  EXPECT_FALSE(before.has_value());
  EXPECT_EQ(refs_hook_string("a"), "a!");
  EXPECT_EQ(refs_hook_string("b"), "b!");
  auto mine = refs_set_rewrite_callback(std::move(before));
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(refs_hook_string("c"), "c");
}

using RefsContextDeathTest = ::testing::Test;

TEST_F(RefsContextDeathTest, CallbackThatReentersTheHookIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The callback asks for a rewrite while its own rewrite is still running, which ends the process
  // instead of recursing.
  EXPECT_DEATH(
      {
        refs_set_hook(RewriteCallback([](std::string s) { return refs_hook_string(std::move(s)); }));
        (void)refs_hook_string("x");
      },
      "přepis výrazů je právě používán");
  EXPECT_DEATH(
      {
        refs_set_hook(RewriteCallback([](std::string s) {
          // Swapping the slot from inside the callback meets the same check, since the callable
          // being replaced is still executing.
          refs_set_hook(std::nullopt);
          return s;
        }));
        (void)refs_hook_string("x");
      },
      "přepis výrazů je právě používán");
}

TEST_F(RefsContextDeathTest, UseDuringThreadTeardownIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread t([] {
          // The destructor makes the late call: it runs at thread exit, once the context has
          // already been destroyed.
          struct LateUser {
            LateUser() = default;
            LateUser(const LateUser&) = delete;
            LateUser& operator=(const LateUser&) = delete;
            ~LateUser() { refs_note_string("x"); }
          };
          // Made before the context, so it goes away after it.
          thread_local LateUser late;
          (void)&late;
          (void)refs_context();
        });
        t.join();
      },
      "použit při ukončování vlákna");
}

} // namespace
} // namespace kovra::doc
