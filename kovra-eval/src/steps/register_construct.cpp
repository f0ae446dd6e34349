#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval::steps {

void register_construct_steps(StepRoutines&) {}

} // namespace kovra::eval::steps
