#pragma once

// The failed result of an operation whose error is the user's text: `return fail("…");` in a
// function that returns std::expected<T, std::string>.

#include <expected>
#include <string>
#include <utility>

namespace kovra::core {

[[nodiscard]] inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

} // namespace kovra::core
