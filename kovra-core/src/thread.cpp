/*
 * Names threads, hands out owner ids for solids and spreads work over helper threads. Ids come
 * from one atomic counter into a thread-local slot; lending marks the slot and remembers the id,
 * and adopting writes an id back into it. Both work-sharing functions deal out items through an
 * atomic index. Their callbacks must not throw on a helper, since an exception leaving a thread
 * function ends the program.
 */
#include "kovra-core/src/thread.hpp"

#include "kovra-core/src/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace kovra::core {

namespace {
std::atomic<SolidOwnerId> g_owner_counter{1};
thread_local SolidOwnerId t_owner_slot = kSolidOwnerUnassigned;
// The id this thread lent out last; read only while the slot reads kSolidOwnerLent.
thread_local SolidOwnerId t_lent_id = kSolidOwnerUnassigned;
} // namespace

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes and a terminator; cut at a character boundary.
  std::string cut(name.substr(0, 15));
  // An empty string is valid, so the loop ends. With 14 ASCII letters and then "č", the cut keeps
  // only the first byte of "č"; it is dropped and 14 bytes remain.
  while (!utf8_valid(cut)) {
    cut.pop_back();
  }
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) {
    return {};
  }
  return buf;
}

SolidOwnerId& solid_owner_id_slot() noexcept {
  return t_owner_slot;
}

SolidOwnerId next_solid_owner_id() noexcept {
  return g_owner_counter.fetch_add(1, std::memory_order_seq_cst);
}

SolidOwnerId current_solid_owner_id() noexcept {
  if (t_owner_slot == kSolidOwnerUnassigned) {
    t_owner_slot = next_solid_owner_id();
  }
  return t_owner_slot;
}

SolidOwnerId lend_solid_owner_id() noexcept {
  SolidOwnerId id = t_owner_slot;
  if (id == kSolidOwnerUnassigned || id == kSolidOwnerLent) {
    id = next_solid_owner_id();
  }
  // A second loan must not replace the remembered id. If the slot held 5, the first call returns 5
  // and the next a fresh id, while t_lent_id stays 5.
  if (t_owner_slot != kSolidOwnerLent) {
    t_lent_id = id;
  }
  t_owner_slot = kSolidOwnerLent;
  return id;
}

SolidOwnerId new_solid_owner_id() noexcept {
  if (t_owner_slot != kSolidOwnerLent) {
    return current_solid_owner_id();
  }
  if (t_lent_id == kSolidOwnerUnassigned) {
    t_lent_id = next_solid_owner_id(); // the slot was marked lent without lending anything
  }
  return t_lent_id;
}

void adopt_solid_owner_id(SolidOwnerId id) noexcept {
  t_owner_slot = id;
}

void share_out_largest_first(std::span<const std::size_t> sizes, std::size_t threads,
                             const std::function<void(std::size_t worker, std::size_t item)>& work) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // For sizes 3, 9, 5 the order is items 1, 2, 0; equal sizes keep their index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::atomic<std::size_t> next{0};
  const auto run = [&](std::size_t worker) {
    for (std::size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1))
      work(worker, order[k]);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t worker = 1; worker < std::min(threads, order.size()); ++worker) {
    try {
      helpers.emplace_back(run, worker);
    } catch (const std::system_error&) {
      break; // no more threads to be had: the ones running and this one do the rest
    }
  }
  run(0);
  helpers.clear(); // joins
}

void make_beside_take_in_order(std::size_t count, std::size_t threads,
                               const std::function<void(std::size_t item)>& make,
                               const std::function<void(std::size_t item)>& take) {
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::condition_variable made_one;
  std::vector<bool> made(count, false);
  const auto run = [&] {
    for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
      make(k);
      {
        // vector<bool> packs its flags into shared words, so even writes to different items need
        // the lock. It also makes the results of make visible to the taking thread.
        std::lock_guard lock(m);
        made[k] = true;
      }
      made_one.notify_one();
    }
  };
  std::vector<std::jthread> helpers;
  // The calling thread only takes, so there may be as many helpers as items: 4 threads and 2 items
  // start 2.
  for (std::size_t h = 1; h < std::min(threads, count + 1); ++h) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break; // no more threads to be had: the ones running make the rest
    }
  }
  // Without helpers nobody else would set the flags, and the wait below would never end.
  if (helpers.empty())
    run();
  for (std::size_t k = 0; k < count; ++k) {
    {
      std::unique_lock lock(m);
      made_one.wait(lock, [&] { return made[k]; });
    }
    // Runs outside the lock, so helpers can report finished items meanwhile.
    take(k);
  }
}

} // namespace kovra::core
