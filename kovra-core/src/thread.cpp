#include "kovra-core/src/thread.hpp"

#include "kovra-core/src/utf8.hpp"

#include <atomic>
#include <string>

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

} // namespace kovra::core
