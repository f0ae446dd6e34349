#pragma once

// Fuel metering by rewriting the module: the interpreter has no meter of its own, so every
// function and loop body starts by charging its instructions, with those of the blocks and ifs in
// it, to a counter of the module's own, and calls the host's `refuel` when the counter goes
// negative. A function without calls keeps the counter in a local between its entry and its
// exits; after a trap in such a function the module's counter still holds what it held when the
// function was entered.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::wasm::backend {

// The import the rewritten module calls; a module that imports it by itself is refused.
inline constexpr const char* kFuelModule = "kovra_fuel";
inline constexpr const char* kFuelRefuel = "refuel"; // (i64 counter) -> i64 new counter

// Units charged per instruction, chosen so that the default budget stops an endless loop after
// about 20 s. Measured on the x86-64 Debian 12 build machine (wabt 1.0.32, default preset, the
// machine shared with other builds): an endless `loop br 0`, rewritten (its function has no
// calls, so the counter lives in a local), ran the 278 million iterations of K = 72 in 16.75 s of
// its thread's processor time, 16.6 million a second; at K = 60 the budget of 20,000,000,000 units
// is 333 million iterations, about 20 s. A loop in a function that calls, which charges the global
// counter, runs about a fifth slower.
inline constexpr std::uint64_t kFuelPerInstruction = 60;

// False with `error` filled when the module cannot be read or rewritten. The counter is the
// module's last global.
bool instrument_fuel(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                     Error& error);

} // namespace kovra::wasm::backend
