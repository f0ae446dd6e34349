#pragma once

// What the interpreter's reader lets through although no sound module holds it: a function body
// that goes on after its `end` or whose last `end` closes an inner block, and a constant expression
// that ends with its section. Such a module is refused before it is run.

#include <cstddef>
#include <cstdint>

#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::wasm::backend {

// False with `error` filled when the (already validated) bytes hold such a body or expression,
// or an instruction of a feature plugins may not use. `bulk` tells whether the code holds an
// instruction that fills or copies many bytes or elements at once.
bool check_shape(const std::uint8_t* data, std::size_t size, bool& bulk, Error& error);

} // namespace kovra::wasm::backend
