#include "kovra-core/src/thread.hpp"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(ThreadName, SetAndRead) {
  std::string seen;
  std::thread t([&] {
    set_current_thread_name("kovra-prepocet");
    seen = current_thread_name();
  });
  t.join();
  EXPECT_EQ(seen, "kovra-prepocet");
}

TEST(ThreadName, LongNamesAreCutAtACharacterBoundary) {
  std::string seen;
  std::thread t([&] {
    set_current_thread_name("přepočítávání-dlouhé");
    seen = current_thread_name();
  });
  t.join();
  EXPECT_LE(seen.size(), 15u);
  EXPECT_EQ(seen, "přepočítáv");
}

TEST(SolidOwnerIds, AssignedOncePerThreadAndNeverShared) {
  constexpr int kThreads = 16;
  std::vector<SolidOwnerId> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_EQ(solid_owner_id_slot(), kSolidOwnerUnassigned);
      const SolidOwnerId first = current_solid_owner_id();
      EXPECT_EQ(current_solid_owner_id(), first);
      EXPECT_EQ(solid_owner_id_slot(), first);
      ids[i] = first;
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  std::set<SolidOwnerId> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(unique.count(kSolidOwnerUnassigned), 0u);
  EXPECT_EQ(unique.count(kSolidOwnerLent), 0u);
}

TEST(SolidOwnerIds, LentSlotStaysLent) {
  std::thread t([] {
    solid_owner_id_slot() = kSolidOwnerLent;
    EXPECT_EQ(current_solid_owner_id(), kSolidOwnerLent);
    const SolidOwnerId a = next_solid_owner_id();
    const SolidOwnerId b = next_solid_owner_id();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(solid_owner_id_slot(), kSolidOwnerLent);
  });
  t.join();
}

} // namespace
} // namespace kovra::core
