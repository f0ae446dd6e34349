// The copy of a step kind: every payload's copy, instantiated once for the whole program.
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc {

KOVRA_UNION_OUT_OF_LINE_COPY(StepKind);

} // namespace kovra::doc
