#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovra::core {

// Names the calling thread as debuggers and process lists show it (at most 15 bytes are kept).
void set_current_thread_name(std::string_view name);
// The calling thread's name, as the system reports it.
[[nodiscard]] std::string current_thread_name();

// Thread ids for the ownership of exact solids. An id is taken from one process-wide counter
// (1, 2, 3 ... never reused) the first time a thread needs one and kept in a thread-local slot.
// A slot holding kSolidOwnerLent has lent its id out (to a recompute); 0 means not yet assigned.
using SolidOwnerId = std::uint64_t;
inline constexpr SolidOwnerId kSolidOwnerUnassigned = 0;
inline constexpr SolidOwnerId kSolidOwnerLent = ~SolidOwnerId{0};

// The calling thread's slot.
[[nodiscard]] SolidOwnerId& solid_owner_id_slot() noexcept;
// A fresh id from the counter (not stored anywhere).
[[nodiscard]] SolidOwnerId next_solid_owner_id() noexcept;
// The calling thread's current id: the slot's value, after assigning one when it held 0.
[[nodiscard]] SolidOwnerId current_solid_owner_id() noexcept;

} // namespace kovra::core
