// The STEP reader helper: files read in the helper give the shapes the kernel's reader gives in
// the program's own process, and every way a helper can fail (a crash, a hang, growing memory,
// endless or malformed output, a helper that is not there) ends as an error text with the
// program still running.
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/exchange_kernel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/step_inputs.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kovra::occt {
namespace {

namespace fs = std::filesystem;
using core::platform::ChildLimits;
using core::platform::ChildRun;
using End = ChildRun::End;
using test::must;

constexpr const char* kDamaged = "STEP data jsou poškozená";

class StepReader : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kovra-occt-step-reader-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, std::string_view text) const {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

fs::path beside_test(std::string_view name) {
  const auto self = core::platform::program_path();
  EXPECT_TRUE(self);
  return self ? self->parent_path() / name : fs::path(name);
}

TEST_F(StepReader, TheHelperIsFoundBesideTheProgram) {
  const StepReaderHelper helper = step_reader_beside_program();
  EXPECT_EQ(helper.program, beside_test(kStepReaderProgram));
  EXPECT_TRUE(fs::exists(helper.program)) << helper.program;
}

// The kernel's own sample parts and a box of ours: the same solids as the kernel's reader gives
// in this process, face for face.
TEST_F(StepReader, FilesReadAsTheKernelReadsThemHere) {
  ASSERT_TRUE(shape_step_write(must(shape_make_box(10, 20, 30)), (dir_ / "box.step").string()));
  for (const std::string& p :
       {(dir_ / "box.step").string(), std::string(KOVRA_OCCT_SAMPLES_DIR) + "/linkrods.step",
        std::string(KOVRA_OCCT_SAMPLES_DIR) + "/screw.step"}) {
    SCOPED_TRACE(p);
    const ShapeHandle through_helper = must(shape_step_read(p));
    const KernelResult<ShapeHandle> here =
        occt_guarded_op("čtení STEP", [&] { return occt_step_read_in_this_process(p); });
    ASSERT_TRUE(here) << here.error();
    EXPECT_NEAR(shape_volume(through_helper), shape_volume(*here), 1e-9 * shape_volume(*here));
    EXPECT_EQ(shape_solid_count(through_helper), shape_solid_count(*here));
    EXPECT_EQ(shape_face_count(through_helper), shape_face_count(*here));
    EXPECT_EQ(shape_edge_count(through_helper), shape_edge_count(*here));
    EXPECT_EQ(shape_is_valid(through_helper), shape_is_valid(*here));
  }
}

// The stand-in helper misbehaves as its file says. Each run ends as `end` says, and the read
// gives `text`; only the hang needs a short time limit, and the memory and the endless output
// small bounds of their own.
TEST_F(StepReader, EveryFailureOfTheHelperIsAnErrorText) {
  const fs::path stub = beside_test("kovra-step-reader-stub");
  ASSERT_TRUE(fs::exists(stub)) << stub;
  ChildLimits roomy;
  roomy.time = std::chrono::minutes(5);
  ChildLimits short_time = roomy;
  short_time.time = std::chrono::milliseconds(300);
  ChildLimits small_memory = roomy;
  small_memory.memory_bytes = std::uint64_t{256} << 20;
  ChildLimits small_output = roomy;
  small_output.output_bytes = std::size_t{1} << 20;
  struct Case {
    const char* what;
    ChildLimits limits;
    End end;
    std::string text;
  };
  const Case cases[] = {
      {"crash", roomy, End::signalled, kDamaged},
      {"hang", short_time, End::over_time, kDamaged},
      {"memory", small_memory, End::over_memory, kDamaged},
      {"flood", small_output, End::over_output, kDamaged},
      {"exit", roomy, End::exited, kDamaged},
      {"quiet", roomy, End::exited, kDamaged},
      // A well-formed error answer is the read's error.
      {"STEP nejde přečíst", roomy, End::exited, "STEP nejde přečíst"},
      {"čtení STEP: Standard_OutOfRange", roomy, End::exited, "čtení STEP: Standard_OutOfRange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = file("input.step", c.what);
    const ChildRun run = core::platform::run_child({stub.string(), input}, c.limits);
    EXPECT_EQ(run.end, c.end);
    if (c.end == End::signalled) {
      EXPECT_EQ(run.code, SIGSEGV);
    }
    const auto read = shape_step_read(input, StepReaderHelper{stub, c.limits});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.text);
  }
  // No helper at all: the file cannot be read.
  const std::string input = file("input.step", "crash");
  const auto missing = shape_step_read(input, StepReaderHelper{dir_ / "chybi", roomy});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "STEP nejde přečíst");
  EXPECT_EQ(core::platform::run_child({(dir_ / "chybi").string()}, roomy).end, End::not_started);
}

// What a helper answered is outside input: only an answer in form is taken.
TEST_F(StepReader, AnswersOutOfFormAreRefused) {
  const auto written = shape_brep_write(must(shape_make_box(1, 2, 3)));
  ASSERT_TRUE(written);
  const std::string box_text = *written;
  const auto exited = [](std::string output, int code = 0) {
    ChildRun run;
    run.end = End::exited;
    run.code = code;
    run.output = std::move(output);
    return run;
  };
  const std::string error(kStepAnswerError);
  const std::string shape(kStepAnswerShape);
  struct Case {
    const char* what;
    ChildRun run;
    std::string text; // empty: the box
  };
  const Case cases[] = {
      {"the box", exited(shape + box_text), ""},
      {"the box from a helper that then failed", exited(shape + box_text, 1), kDamaged},
      {"the box cut short", exited(shape + box_text.substr(0, box_text.size() / 2)), kDamaged},
      {"the box without its heading", exited(box_text), kDamaged},
      {"a heading of another version", exited("KOVRA-STEP 2 ok\n" + box_text), kDamaged},
      {"no shape in the text", exited(shape + "nic"), kDamaged},
      {"an error text", exited(error + "výsledek je prázdný tvar"), "výsledek je prázdný tvar"},
      {"an empty error text", exited(error), kDamaged},
      {"an error of two lines", exited(error + "a\nb"), kDamaged},
      {"an error that is not UTF-8", exited(error + "\xff\xfe"), kDamaged},
      {"an error too long", exited(error + std::string(kStepAnswerMaxErrorBytes + 1, 'a')), kDamaged},
      {"nothing", exited(""), kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = step_reader_take_answer(c.run);
    if (c.text.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_NEAR(shape_volume(*read), 6, 1e-9);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.text);
    }
  }
  // The helper's own error lines for texts that could not stand as they are.
  EXPECT_EQ(step_reader_error_answer(""), error + "STEP nejde přečíst");
  EXPECT_EQ(step_reader_error_answer("a\nb\x7f"), error + "a b ");
  const std::string cut = step_reader_error_answer(std::string(kStepAnswerMaxErrorBytes - 1, 'a') + "č");
  EXPECT_EQ(cut, error + std::string(kStepAnswerMaxErrorBytes - 1, 'a'));
  EXPECT_EQ(step_reader_take_answer(exited(step_reader_error_answer("\xff"))).error(), "\xef\xbf\xbd");
}

// The input that crashed the program when the kernel read it in the program's own process, read
// with the heap of both processes filled by a pattern, so that the memory the reader never wrote
// is not whatever the heap held before: the reader crashes on it every time (with a heap as it
// comes it sometimes refuses the file instead). The read fails with the text and the program
// goes on.
TEST_F(StepReader, DataThatCrashesTheKernelsReaderCostOnlyTheRead) {
  if (!test::kHeapFillPatternTakes)
    GTEST_SKIP() << "the heap takes no fill pattern under this allocator";
  const std::string input = file("segv.step", test::kStepReaderSegvInput);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::mallopt(M_PERTURB, 0x5a);
        ::setenv("MALLOC_PERTURB_", "90", 1);
        // The child ends without its TearDown: its own folder goes here.
        const auto end = [this](int code) {
          std::error_code ec;
          fs::remove_all(dir_, ec);
          std::_Exit(code);
        };
        for (int i = 0; i < 3; ++i) {
          const auto read = shape_step_read(input);
          if (read || read.error() != kDamaged) {
            std::fprintf(stderr, "%s\n", read ? "a shape" : read.error().c_str());
            end(1);
          }
        }
        end(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kovra::occt
