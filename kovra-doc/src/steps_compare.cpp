// The structural equality of step kinds: every payload's comparison, instantiated once.
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc {

KOVRA_UNION_OUT_OF_LINE_COMPARE(StepKind)

} // namespace kovra::doc
