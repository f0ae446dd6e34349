#pragma once

// The modifier sets the tests press keys and buttons with, named once: a Ctrl press here sets
// both Ctrl and the platform's primary modifier; `kCommand` is the primary modifier alone.

#include "kovra-app/src/platform/input.hpp"

namespace kovra::app::test {

inline constexpr platform::Modifiers kCtrl{false, true, false, false, true};
inline constexpr platform::Modifiers kCommand{false, false, false, false, true};
inline constexpr platform::Modifiers kShift{false, false, true, false, false};
inline constexpr platform::Modifiers kAlt{true, false, false, false, false};
inline constexpr platform::Modifiers kCtrlShift{false, true, true, false, true};

} // namespace kovra::app::test
