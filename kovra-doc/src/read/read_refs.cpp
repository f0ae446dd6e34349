// The readers of the reference records shared by the step payloads (plane, axis, point, face and edge
// references, profiles, paths, extents ...): the reading engine instantiated for them once, here.
#include "kovra-doc/src/read/engine.hpp"

namespace kovra::doc::reader {

KOVRA_READ_REFERENCE_RECORDS(KOVRA_READ_INSTANTIATE)

} // namespace kovra::doc::reader
