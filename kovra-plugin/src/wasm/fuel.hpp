#pragma once

// Fuel is counted in the interpreter's own instructions: a metered run steps the interpreter in
// slices, pays each slice from the budget before it runs and gives back what it did not use, so
// the guest's code stays as it was written and runs at the interpreter's full speed. Host
// functions are not charged beyond the instruction that calls them.

#include <cstdint>

namespace kovra::wasm::backend {

// Units charged per interpreter instruction, chosen so that the default budget stops an endless
// loop after about 20 s. Measured on the x86-64 Debian 12 build machine (wabt 1.0.32, default
// preset, the machine shared with other builds): an endless `loop br 0`, one interpreter
// instruction a turn, ran the 4,000,000,000 instructions the budget buys at K = 5 in 17.6 s, 19.0 s
// and 22.1 s of its thread's processor time on three runs (227, 210 and 181 million a second; load
// average 15 to 25 for the first two, 46 on 15 cores for the last). K = 4 would take 22–28 s.
inline constexpr std::uint64_t kFuelPerInstruction = 5;

// Instructions run between two looks at the budget and the cancel flag: about a millisecond.
inline constexpr std::uint64_t kFuelSliceInstructions = 100'000;

// A fill, copy or init of memory or a table is one instruction however much it moves: a loop of
// fills of 512 MiB (51 ms each here) would run for years on the budget and look at the cancel
// flag every twenty minutes. Such an instruction is charged one more instruction for every
// kBulkBytesPerInstruction bytes it moves (a table element counted as 8), about what the same
// time costs in other instructions (about 50 bytes filled per instruction's time measured), and
// one that costs more than its slice holds ends the slice.
inline constexpr std::uint64_t kBulkBytesPerInstruction = 32;

} // namespace kovra::wasm::backend
