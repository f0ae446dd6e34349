#include "kovra-core/src/thread.hpp"

#include <atomic>
#include <mutex>
#include <numeric>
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

// Every item is worked off once, by workers numbered below the threads asked for (and never more
// than there are items); on one thread, in the order of their sizes, the largest first and equal
// sizes in their own order.
TEST(ShareOut, EachItemOnceLargestFirst) {
  const std::vector<std::size_t> sizes = {3, 9, 1, 9, 0};
  std::vector<std::size_t> order;
  share_out_largest_first(sizes, 1, [&](std::size_t worker, std::size_t item) {
    EXPECT_EQ(worker, 0u);
    order.push_back(item);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 0, 2, 4}));

  struct Row {
    std::size_t items, threads, most_workers;
  };
  for (const Row& row : {Row{0, 4, 0}, Row{3, 8, 3}, Row{200, 4, 4}, Row{200, 0, 1}}) {
    SCOPED_TRACE(row.items);
    const std::vector<std::size_t> many(row.items, 1);
    std::vector<std::atomic<int>> done(row.items);
    std::mutex m;
    std::set<std::size_t> workers;
    share_out_largest_first(many, row.threads, [&](std::size_t worker, std::size_t item) {
      done[item].fetch_add(1);
      std::lock_guard lock(m);
      workers.insert(worker);
    });
    for (const auto& d : done)
      EXPECT_EQ(d.load(), 1);
    EXPECT_LE(workers.size(), row.most_workers);
    for (std::size_t w : workers)
      EXPECT_LT(w, std::max<std::size_t>(row.most_workers, 1));
  }
}

// Every item is made once and taken once, in its order, on the calling thread, each only after
// it was made; on one thread (or with none to be had) everything is made before the first take.
TEST(MakeBesideTake, EachItemMadeOnceAndTakenInOrderAfterItsMaking) {
  struct Row {
    std::size_t items, threads;
  };
  for (const Row& row : {Row{0, 4}, Row{1, 4}, Row{7, 1}, Row{7, 0}, Row{300, 3}, Row{300, 16}}) {
    SCOPED_TRACE(testing::Message() << row.items << " items, " << row.threads << " threads");
    std::vector<std::atomic<int>> made(row.items);
    std::vector<std::size_t> taken;
    std::size_t made_before_first_take = 0;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> made_on_caller = false;
    make_beside_take_in_order(
        row.items, row.threads,
        [&](std::size_t item) {
          // Some items give up their thread for a while, so that items are made out of order.
          if (item % 7 == 3)
            std::this_thread::yield();
          if (std::this_thread::get_id() == caller)
            made_on_caller = true;
          made[item].fetch_add(1);
        },
        [&](std::size_t item) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(made[item].load(), 1);
          if (taken.empty())
            for (const auto& m : made)
              made_before_first_take += static_cast<std::size_t>(m.load());
          taken.push_back(item);
        });
    std::vector<std::size_t> in_order(row.items);
    std::iota(in_order.begin(), in_order.end(), std::size_t{0});
    EXPECT_EQ(taken, in_order);
    for (const auto& m : made)
      EXPECT_EQ(m.load(), 1);
    if (row.threads <= 1 && row.items > 0) {
      EXPECT_TRUE(made_on_caller.load());
      EXPECT_EQ(made_before_first_take, row.items);
    } else if (row.threads > 1) {
      EXPECT_FALSE(made_on_caller.load());
    }
  }
}

} // namespace
} // namespace kovra::core
