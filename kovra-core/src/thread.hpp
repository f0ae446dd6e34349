#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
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
// While the id is lent out this is kSolidOwnerLent, which no solid's owner ever equals.
[[nodiscard]] SolidOwnerId current_solid_owner_id() noexcept;

// kSolidOwnerLent is never handed out as an id. The three uses below that yield an id keep to
// that rule even while the calling thread's id is lent out:
//
// Lends the calling thread's id to a token: returns it and leaves the slot at kSolidOwnerLent
// (remembering the id as the one on loan). A thread without an id draws one first; a thread
// whose id is already lent gets a fresh id for the token, since the lent one is in use elsewhere.
[[nodiscard]] SolidOwnerId lend_solid_owner_id() noexcept;
// The owner a new exact solid made on the calling thread records: the current id; while the
// thread's id is lent out, that id, so the solid becomes usable here once the id comes back.
[[nodiscard]] SolidOwnerId new_solid_owner_id() noexcept;
// Puts a token's id into the calling thread's slot (an id coming back, or a worker taking one).
void adopt_solid_owner_id(SolidOwnerId id) noexcept;

// Items of different sizes worked off side by side on at most `threads` threads, the calling
// thread among them: each worker takes the largest item not yet taken, so that a long one does not
// start last and leave the others idle. `work(worker, item)` runs as worker 0 on the calling
// thread and as workers 1 … on threads started here (never more than there are items); a thread
// that cannot be started leaves its share to the running ones. Returns when every item is done.
void share_out_largest_first(std::span<const std::size_t> sizes, std::size_t threads,
                             const std::function<void(std::size_t worker, std::size_t item)>& work);

// Items 0 … count-1 made side by side on up to `threads - 1` threads started here and taken on
// the calling thread in their order, each as soon as it and every one before it is made: what the
// items hold is let go of as they are taken, instead of all of it being held at once.
// `make(item)` runs on the helpers, or on the calling thread before any is taken where no helper
// can be started (or `threads` is 1 or less); `take(item)` runs on the calling thread alone.
// Returns when every item is taken.
void make_beside_take_in_order(std::size_t count, std::size_t threads,
                               const std::function<void(std::size_t item)>& make,
                               const std::function<void(std::size_t item)>& take);

} // namespace kovra::core
