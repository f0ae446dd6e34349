#pragma once

// The designs as files: each design built in code is also kept as a ".kovra" file under
// tests/data/designs, written by the program's own save, so every run opens real files that an
// earlier build wrote. The files change only on purpose: run the tests with
// KOVRA_WRITE_DESIGN_FILES=1 and each design's test writes its file instead of only reading it.
//
// A design joins the table with one line: its file name and its builder, which is defined beside
// the design's own tests and says what each of its bodies must measure.

#include <cstdint>
#include <memory>
#include <vector>

#include "kovra-doc/src/document.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

namespace kovra::eval::test {

// One body of a design and the volume it must have, from its closed form.
struct ExpectedBody {
  doc::BodyId key;
  double volume = 0;
  double relative_tolerance = 1e-6;
};

// A design freshly built in code through a counting evaluator.
struct BuiltDesign {
  std::unique_ptr<doc::Document> doc;
  std::shared_ptr<EvaluationLog> log;
  std::vector<ExpectedBody> bodies; // every body of the design
};

// Moves the document out of a finished design.
[[nodiscard]] inline BuiltDesign built_from(CountedDesign& design, std::vector<ExpectedBody> bodies) {
  return BuiltDesign{std::move(design.doc), design.log, std::move(bodies)};
}

struct SavedDesign {
  const char* file; // under tests/data/designs
  BuiltDesign (*build)();
};

// The bytes of a checked-in design file (empty, with a test failure, when it is missing).
[[nodiscard]] std::vector<std::uint8_t> design_file_bytes(const char* file);

// The builders, each in its design's test file.
[[nodiscard]] BuiltDesign bracket_design();
[[nodiscard]] BuiltDesign enclosure_design();
[[nodiscard]] BuiltDesign flange_design();
[[nodiscard]] BuiltDesign spring_seat_design();
[[nodiscard]] BuiltDesign mesh_workflow_design();
[[nodiscard]] BuiltDesign assembly_design();

inline constexpr SavedDesign kSavedDesigns[] = {
    {"bracket.kovra", &bracket_design},
    {"enclosure.kovra", &enclosure_design},
    {"flange.kovra", &flange_design},
    {"spring_seat.kovra", &spring_seat_design},
    {"mesh_workflow.kovra", &mesh_workflow_design},
    {"assembly.kovra", &assembly_design},
};

} // namespace kovra::eval::test
