#pragma once

// Fuel metering by rewriting the module: the interpreter has no meter of its own, so every
// function and loop body starts by charging its instructions, with those of the blocks and ifs in
// it, to a counter of the module's own, and calls the host's `refuel` when the counter goes
// negative.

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
// machine shared with other builds): an endless `loop br 0`, rewritten, ran 50 million iterations
// in 3.59 s, 13.9 million a second; at K = 72 the budget of 20,000,000,000 units is 278 million
// iterations, about 20 s.
inline constexpr std::uint64_t kFuelPerInstruction = 72;

// False with `error` filled when the module cannot be read or rewritten. The counter is the
// module's last global.
bool instrument_fuel(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                     Error& error);

} // namespace kovra::wasm::backend
