// The STEP reader helper's two sides: what the helper does with its file and how the program
// takes its answer (step_reader.hpp).

#include "kovra-occt/src/step_reader.hpp"

#include "kovra-core/src/utf8.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/exchange_kernel.hpp"
#include "kovra-occt/src/kernel.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace kovra::occt {

namespace {

constexpr const char* kStepDamaged = "STEP data jsou poškozená";
constexpr const char* kStepUnreadable = "STEP nejde přečíst";

bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

} // namespace

std::string step_reader_error_answer(std::string_view text) {
  std::string line = core::utf8_lossy(text);
  std::replace_if(line.begin(), line.end(), is_control, ' ');
  if (line.size() > kStepAnswerMaxErrorBytes) {
    std::size_t cut = kStepAnswerMaxErrorBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    line.resize(cut);
  }
  if (line.empty()) {
    line = kStepUnreadable;
  }
  std::string answer(kStepAnswerError);
  answer += line;
  return answer;
}

StepReaderHelper step_reader_beside_program() {
  StepReaderHelper helper;
  if (const auto program = core::platform::program_path()) {
    helper.program = program->parent_path() / kStepReaderProgram;
  }
  return helper;
}

core::platform::ChildLimits step_reader_limits(std::uint64_t file_bytes) {
  const std::uint64_t megabytes = file_bytes >> 20;
  core::platform::ChildLimits limits;
  // The kernel's reader took 5 s of processor time per MB of a plate with many holes, and a busy
  // machine stretches that: only a reader that has stopped making progress goes past this.
  limits.time = std::chrono::milliseconds(120'000 + 30'000 * megabytes);
  limits.memory_bytes = (std::uint64_t{1} << 30) + 40 * file_bytes;
  limits.output_bytes = (std::size_t{64} << 20) + 8 * static_cast<std::size_t>(file_bytes);
  return limits;
}

std::string step_reader_answer(const std::string& path) {
  KernelResult<ShapeHandle> shape =
      occt_guarded_op("čtení STEP", [&] { return occt_step_read_in_this_process(path); });
  if (!shape) {
    return step_reader_error_answer(shape.error());
  }
  KernelResult<std::string> text = shape_brep_write_unsettled(*shape);
  if (!text) {
    return step_reader_error_answer(text.error());
  }
  std::string answer(kStepAnswerShape);
  answer += *text;
  return answer;
}

int step_reader_main(int argc, char** argv) {
  // Taken first: nothing the kernel prints may reach the answer.
  std::optional<core::platform::AnswerChannel> channel =
      core::platform::AnswerChannel::take_standard_output();
  if (!channel || argc != 2) {
    return 2;
  }
  const bool written = channel->write(step_reader_answer(argv[1]));
  // The shapes and the translator's session are the system's to release at exit.
  std::_Exit(written ? 0 : 2);
}

KernelResult<ShapeHandle> step_reader_take_answer(const core::platform::ChildRun& run) {
  using End = core::platform::ChildRun::End;
  if (run.end == End::not_started) {
    return std::unexpected(std::string(kStepUnreadable));
  }
  // A helper that crashed, was killed at a bound, or ended with an answer out of form read a
  // file its reader could not cope with.
  if (run.end != End::exited || run.code != 0) {
    return std::unexpected(std::string(kStepDamaged));
  }
  std::string_view answer = run.output;
  if (answer.starts_with(kStepAnswerShape)) {
    answer.remove_prefix(kStepAnswerShape.size());
    KernelResult<ShapeHandle> shape =
        occt_guarded_op("čtení STEP", [&] { return occt_brep_read_handed_back(answer); });
    if (!shape) {
      return std::unexpected(std::string(kStepDamaged));
    }
    return shape;
  }
  if (answer.starts_with(kStepAnswerError)) {
    answer.remove_prefix(kStepAnswerError.size());
    if (!answer.empty() && answer.size() <= kStepAnswerMaxErrorBytes && core::utf8_valid(answer) &&
        std::none_of(answer.begin(), answer.end(), is_control)) {
      return std::unexpected(std::string(answer));
    }
  }
  return std::unexpected(std::string(kStepDamaged));
}

KernelResult<ShapeHandle> shape_step_read(const std::string& path, const StepReaderHelper& helper) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    return std::unexpected(std::string(kStepUnreadable));
  }
  if (size > kStepMaxBytes) {
    return std::unexpected(std::string("STEP soubor je příliš velký"));
  }
  if (helper.program.empty()) {
    return std::unexpected(std::string(kStepUnreadable));
  }
  const core::platform::ChildLimits limits = helper.limits ? *helper.limits : step_reader_limits(size);
  return step_reader_take_answer(core::platform::run_child({helper.program.string(), path}, limits));
}

} // namespace kovra::occt
