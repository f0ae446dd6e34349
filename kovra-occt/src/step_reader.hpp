#pragma once
// The STEP reader helper: a small program of ours ("kovra-step-reader") that reads one STEP file
// with the kernel's reader and answers the shape as BRep text, or the reader's error text. The
// kernel's reader trusts its input in ways no check before it can rule out (a damaged file has
// made it use memory it never wrote), so it runs in a process of its own, started for the one
// file: whatever a file does to that reader ends the helper, never the program. The program
// reads the answer with the checks it gives a document's cached bodies (brep_prescan), so a
// helper's answer is outside input like any other.
//
//   answer: "KOVRA-STEP 1 ok\n" and the BRep text, or "KOVRA-STEP 1 error\n" and one line of text

#include "kovra-core/src/platform/process.hpp"
#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::occt {

// The helper's file name; the build puts a copy beside every program that reads STEP.
#if defined(_WIN32)
inline constexpr std::string_view kStepReaderProgram = "kovra-step-reader.exe";
#else
inline constexpr std::string_view kStepReaderProgram = "kovra-step-reader";
#endif

inline constexpr std::string_view kStepAnswerShape = "KOVRA-STEP 1 ok\n";
inline constexpr std::string_view kStepAnswerError = "KOVRA-STEP 1 error\n";
// The longest error text taken from a helper.
inline constexpr std::size_t kStepAnswerMaxErrorBytes = 1024;

struct StepReaderHelper {
  std::filesystem::path program; // empty: none known
  // The bounds of one read; none: step_reader_limits of the file's size.
  std::optional<core::platform::ChildLimits> limits;
};

// The helper beside the running program (the same folder, kStepReaderProgram).
[[nodiscard]] StepReaderHelper step_reader_beside_program();

// The bounds of the read of a file of that many bytes: time and memory grow with the file, well
// above what the kernel's reader takes for real parts.
[[nodiscard]] core::platform::ChildLimits step_reader_limits(std::uint64_t file_bytes);

// The helper's work: reads the file in this process and gives the answer.
[[nodiscard]] std::string step_reader_answer(const std::string& path);

// The helper's answer for an error: the text on one line (control characters as blanks, at most
// kStepAnswerMaxErrorBytes, a text that is not UTF-8 made so), "STEP nejde přečíst" for none.
[[nodiscard]] std::string step_reader_error_answer(std::string_view text);

// The helper program's entry: `kovra-step-reader <file>`, the answer on standard output.
[[nodiscard]] int step_reader_main(int argc, char** argv);

// The shape in a helper's run: its answer when it ended well and answered in form, else
// "STEP data jsou poškozená" ("STEP nejde přečíst" for a helper that could not be started).
[[nodiscard]] KernelResult<ShapeHandle> step_reader_take_answer(const core::platform::ChildRun& run);

} // namespace kovra::occt
