// The readers of the second half of the step payloads: the reading engine instantiated for them once, here.
#include "kovra-doc/src/read/engine.hpp"

namespace kovra::doc::reader {

KOVRA_READ_PAYLOADS_2(KOVRA_READ_INSTANTIATE)

} // namespace kovra::doc::reader
