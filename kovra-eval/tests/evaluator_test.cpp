// The evaluator object: cache version, plugin fingerprints, the cancel flag around a step and
// the lending of the thread binding.

#include "kovra-eval/src/lib/evaluator.hpp"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/cancel.hpp"

namespace kovra::eval {
namespace {

using core::kSolidOwnerLent;
using core::solid_owner_id_slot;
using test::StepUnderTest;

// Runs `body` on a fresh thread (its slot starts at 0) and waits for it.
template <class F> void on_fresh_thread(F&& body) {
  std::thread t(std::forward<F>(body));
  t.join();
}

TEST(Evaluator, CacheVersionAndToleranceTravelToForks) {
  auto ev = make_step_evaluator(0.05);
  EXPECT_EQ(doc::evaluator_cache_version(*ev), 5u);
  on_fresh_thread([&] {
    auto fork = doc::evaluator_fork_for_thread(*ev);
    EXPECT_EQ(doc::evaluator_cache_version(*fork), 5u);
    EXPECT_EQ(static_cast<EngineEvaluator&>(*fork).tolerance(), 0.05);
    doc::evaluator_adopt_thread_id(*fork);
  });
}

// A host with one installed plugin whose fingerprint is counted.
class OnePluginHost final : public PluginHost {
public:
  std::vector<std::shared_ptr<const doc::LoadedPlugin>> installed_plugins() const override {
    return {std::make_shared<const doc::LoadedPlugin>(doc::LoadedPlugin{{"zavit", "1.0.0", {}}})};
  }
  std::expected<doc::PluginRunResult, std::string> build_run(const doc::LoadedPlugin&,
                                                             const doc::PluginArgs&) override {
    return doc::PluginRunResult{};
  }
  std::expected<doc::CBody, std::string> make_body(double, doc::StepId, std::uint32_t, std::string,
                                                   std::unique_ptr<doc::PluginSolid>) override {
    return std::unexpected(std::string("nic"));
  }
  std::uint64_t fingerprint(const doc::LoadedPlugin&) override { return 0x1234; }
};

TEST(Evaluator, PluginFingerprints) {
  doc::PluginStep missing{"jiny", "1.0.0", {}};
  doc::PluginStep present{"zavit", "1.0.0", {}};
  struct Case {
    const char* what;
    std::shared_ptr<PluginHost> host;
    doc::StepKind kind;
    std::uint64_t expected;
  };
  const std::shared_ptr<PluginHost> one = std::make_shared<OnePluginHost>();
  const Case cases[] = {
      {"not a plugin step", nullptr, doc::DeleteBodies{}, 0},
      {"no plugins installed", nullptr, present, 0x63687962695f706cULL},
      {"plugin not installed", one, missing, 0x63687962695f706cULL},
      {"plugin installed", one, present, 0x1234},
  };
  for (const Case& c : cases) {
    auto ev = make_step_evaluator(0.05, EvaluatorParts{nullptr, c.host});
    EXPECT_EQ(doc::plugin_fingerprint(*ev, c.kind), c.expected) << c.what;
  }
}

// The flag the routine saw, and how it ends.
enum class Ending { value, error, exception };
thread_local Ending t_ending = Ending::value;
thread_local const occt::CancelFlag* t_seen = nullptr;

StepOutcome probing_routine(const StepEnv&, const doc::EvalContext&, const doc::StepKind&) {
  t_seen = occt::occt_cancel_flag_get();
  switch (t_ending) {
  case Ending::value:
    return std::make_shared<const doc::COut>();
  case Ending::error:
    return std::unexpected(std::string("chyba"));
  case Ending::exception:
    throw std::runtime_error("výjimka");
  }
  return std::unexpected(std::string("?"));
}

TEST(Evaluator, CancelFlagLentAroundTheStepAndRestoredOnEveryWayOut) {
  StepRoutines routines = builtin_step_routines();
  routines[test::kDeleteKind] = &probing_routine;
  auto ev = make_step_evaluator(0.05, EvaluatorParts{&routines, nullptr});
  const occt::CancelFlag outer{0};
  const occt::CancelFlag* before = occt::occt_cancel_flag_set(&outer);

  for (Ending ending : {Ending::value, Ending::error, Ending::exception}) {
    for (bool with_job : {false, true}) {
      StepUnderTest s(doc::DeleteBodies{});
      if (with_job)
        s.progress = std::make_shared<doc::RecomputeProgress>();
      t_ending = ending;
      t_seen = nullptr;
      const auto ctx = s.ctx();
      if (ending == Ending::exception)
        EXPECT_THROW((void)doc::evaluator_evaluate(*ev, ctx), std::runtime_error);
      else
        EXPECT_EQ(doc::evaluator_evaluate(*ev, ctx).has_value(), ending == Ending::value);
      EXPECT_EQ(t_seen, with_job ? &s.progress->cancel : &outer) << static_cast<int>(ending);
      EXPECT_EQ(occt::occt_cancel_flag_get(), &outer) << static_cast<int>(ending);
    }
  }
  occt::occt_cancel_flag_restore(before);
}

TEST(Evaluator, FirstIdOfTheProcessIsOne) {
  // A re-executed child process starts with the counter untouched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = false;
        {
          auto ev = make_step_evaluator(0.05);
          auto token = doc::evaluator_fork_for_thread(*ev);
          ok =
              static_cast<EngineEvaluator&>(*token).owner() == 1u && solid_owner_id_slot() == kSolidOwnerLent;
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Evaluator, LendingProtocol) {
  on_fresh_thread([] {
    auto ev = make_step_evaluator(0.05);
    auto token = doc::evaluator_fork_for_thread(*ev);
    auto& engine = static_cast<EngineEvaluator&>(*token);
    const auto id = engine.owner();
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, core::kSolidOwnerUnassigned);
    EXPECT_NE(*id, kSolidOwnerLent);
    EXPECT_EQ(solid_owner_id_slot(), kSolidOwnerLent); // lent while the token holds it

    // Release into a token that holds an id: both stay as they are.
    doc::evaluator_release_thread_id(*token);
    EXPECT_EQ(engine.owner(), id);
    EXPECT_EQ(solid_owner_id_slot(), kSolidOwnerLent);

    // A worker adopts, evaluates under the id and gives it back.
    std::thread worker([&] {
      doc::evaluator_adopt_thread_id(*token);
      EXPECT_EQ(solid_owner_id_slot(), *id);
      doc::evaluator_release_thread_id(*token);
      EXPECT_EQ(solid_owner_id_slot(), kSolidOwnerLent);
    });
    worker.join();
    EXPECT_EQ(engine.owner(), id);

    // Adopting twice changes the slot once.
    doc::evaluator_adopt_thread_id(*token);
    EXPECT_EQ(solid_owner_id_slot(), *id);
    EXPECT_FALSE(engine.owner().has_value());
    solid_owner_id_slot() = 12345;
    doc::evaluator_adopt_thread_id(*token);
    EXPECT_EQ(solid_owner_id_slot(), 12345u);
    solid_owner_id_slot() = *id;
  });
}

TEST(Evaluator, LentIsNeverAnId) {
  on_fresh_thread([] {
    auto ev = make_step_evaluator(0.05);
    const core::SolidOwnerId mine = core::current_solid_owner_id();
    auto first = doc::evaluator_fork_for_thread(*ev);
    ASSERT_EQ(solid_owner_id_slot(), kSolidOwnerLent);
    // A second fork while the id is away gets a fresh id, never the lent marker or the lent id.
    auto second = doc::evaluator_fork_for_thread(*ev);
    const auto second_id = static_cast<EngineEvaluator&>(*second).owner();
    ASSERT_TRUE(second_id.has_value());
    EXPECT_NE(*second_id, kSolidOwnerLent);
    EXPECT_NE(*second_id, mine);
    // A solid made while the id is away records the thread's own id.
    EXPECT_EQ(core::new_solid_owner_id(), mine);
    // A release on a lent thread takes a fresh id too.
    auto empty = doc::evaluator_fork_for_thread(*ev);
    doc::evaluator_adopt_thread_id(*empty); // slot: its fresh id
    solid_owner_id_slot() = kSolidOwnerLent;
    doc::evaluator_release_thread_id(*empty);
    const auto released = static_cast<EngineEvaluator&>(*empty).owner();
    ASSERT_TRUE(released.has_value());
    EXPECT_NE(*released, kSolidOwnerLent);
    doc::evaluator_adopt_thread_id(*first);
    EXPECT_EQ(solid_owner_id_slot(), mine);
  });
}

} // namespace
} // namespace kovra::eval
