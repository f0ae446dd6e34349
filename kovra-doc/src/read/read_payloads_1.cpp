// The readers of the first half of the step payloads, in the order of the step kinds: the reading engine
// instantiated for them once, here.
#include "kovra-doc/src/read/engine.hpp"

namespace kovra::doc::reader {

KOVRA_READ_PAYLOADS_1(KOVRA_READ_INSTANTIATE)

} // namespace kovra::doc::reader
