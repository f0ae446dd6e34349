#pragma once

// The solver library's C interface. Its header uses memset in inline helpers without including
// the declaration, so <cstring> must come first.

// clang-format off
#include <cstring>
#include <slvs.h>
// clang-format on
