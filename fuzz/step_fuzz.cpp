// What the program itself does with a STEP file's data. The kernel's STEP reader runs only in the
// reader helper, where whatever a file does to it ends the helper and becomes an error text; what
// is left in the program's process is the helper's answer: its framing, the error line and the
// BRep text, which goes through the same checks as a document's cached bodies before the kernel
// reads it. The input is one run of the helper: the first byte says how it ended, the rest is what
// it wrote. The error lines the helper writes for any text are also checked to come back as
// written.

#include "fuzz/fuzz_support.hpp"
#include "kovra-occt/src/step_reader.hpp"

#include <cstdlib>

namespace {

kovra::core::platform::ChildRun run_of(std::uint8_t how, std::string_view output) {
  using End = kovra::core::platform::ChildRun::End;
  kovra::core::platform::ChildRun run;
  run.output = std::string(output);
  switch (how) {
  case 255:
    run.end = End::not_started;
    break;
  case 254:
    run.end = End::signalled;
    run.code = 11;
    break;
  case 253:
    run.end = End::over_time;
    break;
  case 252:
    run.end = End::exited;
    run.code = 2;
    break;
  default:
    run.end = End::exited;
    break;
  }
  return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view rest = kovra::fuzz::as_text(data + 1, size - 1);
  (void)kovra::occt::step_reader_take_answer(run_of(data[0], rest));

  // The helper's error line for any text is taken back as exactly that line.
  kovra::core::platform::ChildRun answered = run_of(0, kovra::occt::step_reader_error_answer(rest));
  const std::string line = answered.output.substr(kovra::occt::kStepAnswerError.size());
  const auto taken = kovra::occt::step_reader_take_answer(answered);
  if (taken || taken.error() != line)
    std::abort();
  return 0;
}
