#pragma once

// Seeded mutations of sample files for the tests that feed a reader with broken input: one to four
// edits of the kinds that break a file format — a flipped bit, a byte set to one of the format's
// telling values, a run cut out, a run repeated, a few bytes spliced in from another sample, the
// file cut short. Each format names its telling bytes and how long the runs may be.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace kovra::test {

struct ByteMutations {
  std::span<const std::uint8_t> telling; // bytes that mean something in the format
  std::size_t cut = 16;                  // longest run cut out
  std::size_t repeat = 16;               // longest run repeated
  std::size_t copies = 1;                // most copies of a repeated run
  std::size_t splice = 32;               // longest run spliced in from another sample
};

inline std::vector<std::uint8_t> mutate_bytes(std::vector<std::uint8_t> bytes,
                                              const std::vector<std::vector<std::uint8_t>>& pool,
                                              std::mt19937_64& rng, const ByteMutations& m) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto it = [&](const std::vector<std::uint8_t>& v, std::size_t i) {
    return v.begin() + static_cast<std::ptrdiff_t>(i);
  };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = pick(bytes.size());
    switch (pick(6)) {
    case 0:
      bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8));
      break;
    case 1:
      if (!m.telling.empty())
        bytes[at] = m.telling[pick(m.telling.size())];
      break;
    case 2:
      bytes.erase(it(bytes, at), it(bytes, std::min(bytes.size(), at + 1 + pick(m.cut))));
      break;
    case 3: {
      const std::size_t n = std::min(bytes.size() - at, 1 + pick(m.repeat));
      const std::vector<std::uint8_t> run(it(bytes, at), it(bytes, at + n));
      for (std::size_t copies = 1 + pick(m.copies); copies > 0; --copies)
        bytes.insert(it(bytes, at), run.begin(), run.end());
      break;
    }
    case 4: {
      const auto& other = pool[pick(pool.size())];
      const std::size_t from = pick(other.size());
      const std::size_t n = std::min(other.size() - from, 1 + pick(m.splice));
      bytes.insert(it(bytes, at), it(other, from), it(other, from + n));
      break;
    }
    default:
      bytes.resize(at);
    }
  }
  return bytes;
}

} // namespace kovra::test
