// Constraints and dimensions of the open sketch on a real document with the real solver: the
// over-constraint rule, dimension edits and driven dimensions, deleting and construction, the
// pick rules of the constraint and dimension tools, the tools chosen with a selection through the
// fake frame driver, and a dimensioned rectangle carried through saving into a solid.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
using tools::sketch::ConstraintAdded;
using tools::sketch::SketchItemRef;
using tools::sketch::SketchSession;
using tools::sketch::SketchSnapshot;
using tools::sketch::SketchToolKind;

// Shared by the tests in which a redundant dimension is still accepted, but as a driven one. The
// text says that the dimension would over-constrain the sketch and was added as driven, with its
// value in brackets.
constexpr const char* kOverDetermined = "Kóta by náčrt přeurčila, přidána jako řízená (hodnota v závorkách)";

// Builds the form of a value that refers to a dimension by name. A number given in the same place,
// as in `con::Length{line, 40.0}`, is a literal with no entry in `dims`. The explicit std::string
// makes sure the name alternative is the one constructed.
sk::Val named(const char* name) {
  return sk::Val{std::string(name)};
}

// A 40 × 20 rectangle with its lower left corner on the origin: `lengths` says whether its
// bottom is dimensioned d1 and its right side d2 (fully determined) or it is left free.
struct DimensionedRect {
  sk::SketchData data;
  // The tests rely on the order of the lines: 0 is the bottom, 1 the right side, 2 the top and 3
  // the left side. Point 0 is the corner on the origin and point 1 the lower right one.
  sk::RectIds ids;
  // Empty for the free rectangle. Otherwise entry 0 is d1 and entry 1 is d2, and the tests index
  // the session's `dims` the same way.
  std::vector<sk::SketchDim> dims;
};

// The order of the constraints matters, as tests address them by index: 0 horizontal bottom, 1
// vertical right, 2 horizontal top, 3 vertical left, 4 the corner on the origin, then 5 for d1 and
// 6 for d2. That is why d1 is found as `size() - 2` of the dimensioned rectangle.
DimensionedRect rect(bool lengths) {
  DimensionedRect r;
  r.ids = *sk::sketch_add_rect_lines(r.data, {0, 0}, {40, 20});
  // Pinning one corner removes the freedom to shift the rectangle. Its sides are already
  // horizontal and vertical, so width and height are what remains free, and d1 and d2 take exactly
  // those two.
  EXPECT_TRUE(sk::sketch_add_constraint(r.data, con::Coincident{r.ids.points[0], sk::kOriginId}));
  if (lengths) {
    EXPECT_TRUE(sk::sketch_add_constraint(r.data, con::Length{r.ids.lines[0], named("d1")}));
    EXPECT_TRUE(sk::sketch_add_constraint(r.data, con::Length{r.ids.lines[1], named("d2")}));
    r.dims = {{"d1", sk::kUnitMm, "40"}, {"d2", sk::kUnitMm, "20"}};
  }
  return r;
}

doc::Sketch sketch_step(const sk::SketchData& data, const std::vector<sk::SketchDim>& dims) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  // The cast relies on the unit numbers of the sketch library agreeing with doc::Unit. Renumbering
  // one of them alone would change the units of the dimensions with no compile error.
  for (const sk::SketchDim& d : dims)
    s.dims.push_back(doc::SketchDim{d.name, static_cast<doc::Unit>(d.unit), doc::ExprText{d.expr}});
  // Geometry and constraints go into the step as JSON, while the dimensions travel beside it in
  // `dims`. A name used by a constraint must therefore have its entry there to get a value.
  s.data = doc::SketchJson(sk::sketch_data_to_json(data));
  return s;
}

// Gives -1 when the line has no endpoints to offer, for instance for an unknown id. No real length
// is negative, so a comparison in a test then fails instead of passing by chance.
double line_length_of(const sk::SketchData& data, sk::SkId line) {
  const auto ends = sk::sketch_line_endpoints(data, line);
  return ends ? sk::length(ends->second - ends->first) : -1.0;
}

// Width and height of the outer loop of the step's only evaluated region; -1 without exactly one.
std::array<double, 2> region_extent(const doc::Document& d, doc::StepId step) {
  // Kept in a local for the whole function, because `s` points into the result it refers to.
  const doc::COutPtr out = doc::doc_step_result(d, step);
  const eval::CSketch* s = out ? eval::step_output_sketch(*out) : nullptr;
  if (!s || s->profiles.size() != 1)
    return {-1.0, -1.0};
  // The box starts inside out, so the first point sets all four bounds. The upper bounds need
  // `lowest()`: `min()` of a double is the smallest positive normal value and would spoil a box
  // with negative coordinates.
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const sk::CSeg& seg : s->profiles[0].loops.at(0)) {
    // The extent is taken from segment ends, which is right for straight lines only, as an arc can
    // bulge beyond its ends. Any other segment therefore gives the -1 result.
    const auto* line = std::get_if<sk::CSegLine>(&seg);
    if (!line)
      return {-1.0, -1.0};
    for (const sk::Vec2 p : {line->a, line->b}) {
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  }
  return {hi[0] - lo[0], hi[1] - lo[1]};
}

// The edit_session cycle around one change, as a tool frames its additions.
template <class Change> void edit_session(SketchSession& s, Change change) {
  // The snapshot has to be taken before the change, since it is the earlier state that goes to the
  // history. The solve comes in between, so the edit is complete with its solved geometry when the
  // history is told of it.
  SketchSnapshot snapshot = tools::sketch::session_snapshot(s);
  change(s);
  tools::sketch::session_resolve(s);
  tools::sketch::session_history(s, std::move(snapshot));
}

bool contains(const std::vector<std::size_t>& list, std::size_t value) {
  return std::ranges::find(list, value) != list.end();
}

class SketchConstraintsTest : public ::testing::Test {
protected:
  // The app is built on the fake driver first and then gets an empty document with a real step
  // evaluator, so what the tests read are evaluated results and not canned ones.
  SketchConstraintsTest() {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  }

  doc::Document& document() { return *app->real_document(); }
  // Valid only while a sketch is open. Tests that keep the reference must not use it after the
  // session is closed or `next_case` has run.
  SketchSession& session() { return *app->sketch_session; }
  // Ends a case of a table: the next one starts on a new document, so that the dimension names
  // of one case's sketch are no parameters of the next.
  void next_case() {
    // The session belongs to a step of the old document, so it is closed before that document is
    // replaced. The reference that `open` returned for the case is dead from here on.
    tools::sketch::close_sketch_session(*app);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  }

  // Waits for the recompute before refreshing the caches. The other way round the caches could be
  // filled from results that are not there yet.
  void settle() {
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
  }
  // A failed add is reported by the expectation and gives 0, the same value `step` starts with, so
  // the helper never dereferences an empty result.
  doc::StepId add(doc::StepKind kind) {
    const auto id = doc_add_step(*app, "Krok", std::move(kind));
    EXPECT_TRUE(id);
    settle();
    return id.value_or(0);
  }
  // Adds a sketch step holding that content and opens it.
  SketchSession& open(const sk::SketchData& data, const std::vector<sk::SketchDim>& dims = {}) {
    // The id is kept in the fixture because it outlives the session: the end-to-end test uses it
    // to read the region and to reopen the sketch after saving.
    step = add(sketch_step(data, dims));
    EXPECT_TRUE(tools::sketch::open_sketch_session(*app, step));
    return session();
  }
  SketchSession& open(const DimensionedRect& r) { return open(r.data, r.dims); }

  // Declared before `app`, which is built on it. Members are destroyed in reverse order, so the
  // driver outlives the app.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId step = 0;
};

// The over-constraint rule ----------------------------------------------------------------------

TEST_F(SketchConstraintsTest, AddingUnderTheOverConstraintRule) {
  // Each case opens the fully determined 40 × 20 rectangle and adds one more constraint, so
  // whatever is added is redundant, contradictory or not applicable. The table separates these
  // outcomes and what each of them reports.
  const DimensionedRect r = rect(true);
  const sk::SkId right = r.ids.lines[1]; // vertical by the rectangle's own constraint
  const std::size_t vertical_of_right = 1;
  // Guards the fixed index used below. If the rectangle helper ordered its constraints
  // differently, the test would stop here instead of checking the wrong mark.
  ASSERT_EQ(r.data.constraints[vertical_of_right].constraint, sk::SkConstraint{con::Vertical{right}});
  struct Case {
    const char* name;
    sk::SkConstraint constraint;
    // Quiet asks for a refusal without any trace: no message, no marks, and no fallback to a
    // driven dimension.
    bool quiet;
    bool break_first; // the sketch already fails to solve
    bool added;
    bool driven;
    std::optional<std::string> message;
    // Compared only in cases that expect a message, as the flag has no meaning without one.
    bool message_is_error;
    bool marks_vertical;
  };
  const std::string refused =
      "Vodorovně: vazba by náčrt přeurčila, nepřidaná (koliduje s červeně označenými)";
  // Two kinds of surplus are told apart. A horizontal right side contradicts its vertical
  // constraint and its length of 20, so it is refused and index 1 is marked. A length of 40 on the
  // top agrees with the bottom's d1 = 40 but adds nothing, so it is kept as driven. In a sketch
  // that already fails the rule does not refuse: the constraint goes in as driving. The last two
  // cases are kinds that do not suit the picked entity.
  const Case cases[] = {
      {"conflicting geometric", con::Horizontal{right}, false, false, false, false, refused, true, true},
      {"quiet conflicting", con::Horizontal{right}, true, false, false, false, std::nullopt, false, false},
      {"length on a determined line", con::Length{r.ids.lines[2], 40.0}, false, false, true, true,
       kOverDetermined, false, false},
      {"quiet length on a determined line", con::Length{r.ids.lines[2], 40.0}, true, false, false, false,
       std::nullopt, false, false},
      {"already failing", con::Horizontal{right}, false, true, true, false, std::nullopt, false, false},
      {"horizontal of a point", con::Horizontal{r.ids.points[0]}, false, false, false, false,
       "Vodorovně: na vybrané prvky nejde použít", true, false},
      {"radius of a line", con::Radius{r.ids.lines[0], 3.0}, false, false, false, false,
       "Kóta poloměru: na vybrané prvky nejde použít", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SketchSession& s = open(r);
    if (c.break_first) {
      // An expression with an unknown name makes the solve fail without touching geometry or
      // constraints, so the `right` line and the index of its vertical stay as in the other cases.
      edit_session(s, [](SketchSession& session) { session.dims[0].expr = "neznama"; });
      ASSERT_TRUE(s.solve.failed);
      // Clears what the failing solve may have reported, so that the comparison below sees only
      // what adding the constraint says.
      s.message.reset();
    }
    // Taken after the optional breaking, so it is the state the add itself starts from. The
    // expected index and the comparison after a refusal both depend on that.
    const SketchSnapshot before = tools::sketch::session_snapshot(s);
    const ConstraintAdded result = tools::sketch::session_add_constraint(s, c.constraint, c.quiet);
    EXPECT_EQ(result.added, c.added);
    EXPECT_EQ(s.message, c.message);
    if (c.message) {
      EXPECT_EQ(s.message_is_error, c.message_is_error);
    }
    EXPECT_EQ(contains(s.failed_marks, vertical_of_right), c.marks_vertical);
    if (!c.marks_vertical) {
      EXPECT_TRUE(s.failed_marks.empty());
    }
    if (c.added) {
      // New constraints are appended, so the index equals the old count. This must hold before the
      // entry is read through that index.
      ASSERT_EQ(result.index, before.constraints.size());
      EXPECT_EQ(s.data.constraints.at(result.index).constraint, c.constraint);
      EXPECT_EQ(s.data.constraints[result.index].driven, c.driven);
    } else {
      // A refusal has to leave the sketch exactly as it was, including the geometry that the trial
      // solve could have moved.
      EXPECT_EQ(tools::sketch::session_snapshot(s), before);
    }
    if (!c.break_first) {
      EXPECT_FALSE(s.solve.failed);
    }
    next_case();
  }
}

// The position in the list is the number of the constraint kind, so inserting or reordering kinds
// shifts the names. Repeats are intended: 7 and 9 are both the horizontal name, 8 and 10 the
// vertical one, and 14 to 17 share the length dimension. Number 21 is one past the end and gives
// an empty text instead of reading beyond the table.
TEST_F(SketchConstraintsTest, KindNames) {
  const std::array<const char*, 21> names = {
      "Shodnost",  "Kolinearita",   "Soustřednost", "Střed",      "Pevné",      "Rovnoběžnost",
      "Kolmost",   "Vodorovně",     "Svisle",       "Vodorovně",  "Svisle",     "Tečnost",
      "Rovnost",   "Symetrie",      "Kóta délky",   "Kóta délky", "Kóta délky", "Kóta délky",
      "Kóta úhlu", "Kóta poloměru", "Kóta průměru"};
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(tools::sketch::constraint_kind_name(k), names[k]) << k;
  EXPECT_EQ(tools::sketch::constraint_kind_name(21), "");
}

// Dimensions ------------------------------------------------------------------------------------------

TEST_F(SketchConstraintsTest, NewDimensionsTakeFreeNamesAndTheDocumentUnit) {
  // The parameter d3 is put in the document before the sketch is opened, so that the session knows
  // the name as taken when it hands out names for dimensions.
  ASSERT_TRUE(doc::doc_commit(document(), [](doc::Recipe& r) -> std::expected<void, std::string> {
    r.params.push_back(doc::UserParam{"d3", doc::Unit::mm, doc::ExprText{"7"}, ""});
    return {};
  }));
  ASSERT_TRUE(doc::doc_set_units(document(), doc::Unit::cm));
  settle();
  SketchSession& s = open(rect(false).data);
  // Confirms that the session took over the document's unit. The bare "4" below becomes "4 cm"
  // because of it.
  ASSERT_EQ(s.doc_unit, doc::Unit::cm);
  // d1 is taken by the session meanwhile: the pool skips it.
  s.dims.push_back({"d1", sk::kUnitMm, "1"});
  // Only its ids are used. Building the same rectangle again yields the same ids as the one just
  // opened.
  const DimensionedRect r = rect(false);
  // The 0.0 is a placeholder that the new name replaces. The text is trimmed and gets the document
  // unit, since it has none of its own.
  const ConstraintAdded width =
      tools::sketch::session_add_dimension(s, con::Length{r.ids.lines[0], 0.0}, sk::Vec2{20, -5}, " 4 ");
  ASSERT_TRUE(width.added);
  EXPECT_EQ(s.data.constraints[width.index].constraint,
            sk::SkConstraint(con::Length{r.ids.lines[0], named("d2")}));
  EXPECT_EQ(s.data.constraints[width.index].label, (sk::Vec2{20, -5}));
  // The value is 4 cm, which is the 40 mm the line already had. The unit field stays mm all the
  // same: it is the centimetres in the text that set the scale.
  EXPECT_EQ(s.dims.back(), (sk::SketchDim{"d2", sk::kUnitMm, "4 cm"}));
  EXPECT_NEAR(line_length_of(s.data, r.ids.lines[0]), 40.0, 1e-9);

  // With the pool used up the counter starts past the dimensions and skips known names.
  s.free_dim_names.clear();
  // The session now holds two dimensions, d1 and d2, so counting starts at d3. That is the
  // document's parameter, and d4 is the first free name. A text with its own unit is kept as
  // written.
  const ConstraintAdded height =
      tools::sketch::session_add_dimension(s, con::Length{r.ids.lines[1], 0.0}, sk::Vec2{45, 10}, "15 mm");
  ASSERT_TRUE(height.added);
  EXPECT_EQ(s.dims.back(), (sk::SketchDim{"d4", sk::kUnitMm, "15 mm"})); // d3 is the parameter
  EXPECT_NEAR(line_length_of(s.data, r.ids.lines[1]), 15.0, 1e-9);

  // Nothing to measure: nothing added, nothing named.
  const SketchSnapshot before = tools::sketch::session_snapshot(s);
  // No entity has the id 999. The snapshot comparison after it shows that not even a name without
  // a constraint is left behind.
  EXPECT_FALSE(tools::sketch::session_add_dimension(s, con::Length{999, 0.0}, std::nullopt, "5").added);
  EXPECT_EQ(tools::sketch::session_snapshot(s), before);
}

TEST_F(SketchConstraintsTest, AMeasuredDimensionIsOneEditAndOpensTheEditor) {
  const DimensionedRect r = rect(false);
  SketchSession& s = open(r.data);
  const ConstraintAdded added =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[0], 0.0}, {20, -5});
  ASSERT_TRUE(added.added);
  // Adding the constraint, naming it and solving count as a single step for undo.
  ASSERT_EQ(s.undo.size(), 1u);
  EXPECT_EQ(s.dims, (std::vector<sk::SketchDim>{{"d1", sk::kUnitMm, "40 mm"}}));
  // The request carries the text and the index of the new constraint, so the editor starts with
  // the measured 40 mm and writes back to the right dimension.
  EXPECT_EQ(s.dim_editor, (tools::sketch::DimEditorRequest{"40 mm", added.index, true}));

  // On a determined rectangle the next one becomes driven, still one edit_session.
  const ConstraintAdded height =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[1], 0.0}, {45, 10});
  ASSERT_TRUE(height.added);
  // The left side has the length of the right one by the rectangle's own constraints, so once the
  // height is set this dimension can only report it.
  const ConstraintAdded again =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[3], 0.0}, {-5, 10});
  ASSERT_TRUE(again.added);
  EXPECT_TRUE(s.data.constraints[again.index].driven);
  EXPECT_EQ(s.message, kOverDetermined);
  EXPECT_EQ(s.undo.size(), 3u);
  ASSERT_TRUE(tools::sketch::sketch_undo(s));
  // The third dimension was appended at `again.index`, so a count equal to that index means undo
  // took away that one and kept the two before it.
  EXPECT_EQ(s.data.constraints.size(), again.index);
}

TEST_F(SketchConstraintsTest, TextsOfDimensionValues) {
  const DimensionedRect r = rect(false);
  SketchSession& s = open(r.data);
  struct Case {
    doc::Unit unit;
    double value;
    bool angle;
    const char* text;
  };
  // Values come in millimetres and are converted for display: 12.5 becomes 1.25 in cm, and 50.8 /
  // 25.4 gives 2 in inches. At most three decimals are shown and trailing zeros are dropped, so
  // 1/3 reads 0.333 and 90.0004 reads 90. Angles are in degrees whatever the document unit is.
  const Case cases[] = {
      {doc::Unit::mm, 12.5, false, "12.5 mm"}, {doc::Unit::mm, 1.0 / 3.0, false, "0.333 mm"},
      {doc::Unit::cm, 12.5, false, "1.25 cm"}, {doc::Unit::m, 1500.0, false, "1.5 m"},
      {doc::Unit::in, 50.8, false, "2 in"},    {doc::Unit::ft, 304.8, false, "1 ft"},
      {doc::Unit::cm, 30.0, true, "30 deg"},   {doc::Unit::mm, 90.0004, true, "90 deg"},
  };
  for (const Case& c : cases) {
    // Set directly on the session, as the formatting reads the unit from there. One open sketch
    // then serves the whole table.
    s.doc_unit = c.unit;
    EXPECT_EQ(tools::sketch::format_dimension_text(s, c.value, c.angle), c.text);
  }

  // What the editor starts with: numbers read back exactly in the document unit, names give
  // their expression.
  s.doc_unit = doc::Unit::in;
  // These four go straight into the data without a solve, because only their texts matter here.
  // Together they need not make a solvable sketch.
  s.data.constraints.push_back(sk::SkCon{con::Length{r.ids.lines[0], 10.0}, std::nullopt, false});
  s.data.constraints.push_back(
      sk::SkCon{con::Angle{r.ids.lines[0], r.ids.lines[3], 1.0 / 3.0}, std::nullopt, false});
  s.data.constraints.push_back(sk::SkCon{con::Length{r.ids.lines[1], named("w")}, std::nullopt, false});
  // The name has no entry in `dims`, which is what makes the lookup below give an empty text.
  s.data.constraints.push_back(sk::SkCon{con::Length{r.ids.lines[1], named("nic")}, std::nullopt, false});
  s.dims.push_back({"w", sk::kUnitMm, "sirka / 2"});
  const std::size_t first = s.data.constraints.size() - 4;
  // The text is in inches, so it is multiplied back to millimetres. The two conversions may round,
  // hence a comparison within a few units in the last place.
  EXPECT_DOUBLE_EQ(std::stod(tools::sketch::dimension_value_text(s, first)) * 25.4, 10.0);
  // Angles are not converted, so this one must come back bit for bit. The three decimals used for
  // display would lose it.
  EXPECT_EQ(std::stod(tools::sketch::dimension_value_text(s, first + 1)), 1.0 / 3.0);
  EXPECT_EQ(tools::sketch::dimension_value_text(s, first + 2), "sirka / 2");
  EXPECT_EQ(tools::sketch::dimension_value_text(s, first + 3), "");
  EXPECT_EQ(tools::sketch::dimension_value_text(s, 0), ""); // horizontal: no value
  // An index beyond the list gives an empty text rather than an access out of range.
  EXPECT_EQ(tools::sketch::dimension_value_text(s, 99), "");
}

TEST_F(SketchConstraintsTest, EditingADimension) {
  // Two lines from the origin at 30 degrees; the first fixed in length and direction.
  sk::SketchData angled;
  const sk::SkId tip1 = *sk::sketch_add_point(angled, {10, 0});
  // The tip is placed at 30 degrees and length 10, about (8.66, 5), so the geometry already
  // satisfies the constraints given to it below.
  const sk::SkId tip2 = *sk::sketch_add_point(
      angled, {10 * std::cos(std::numbers::pi / 6), 10 * std::sin(std::numbers::pi / 6)});
  const sk::SkId l1 = sk::sketch_add_line(angled, sk::kOriginId, tip1);
  const sk::SkId l2 = sk::sketch_add_line(angled, sk::kOriginId, tip2);
  EXPECT_TRUE(sk::sketch_add_constraint(angled, con::Horizontal{l1}));
  EXPECT_TRUE(sk::sketch_add_constraint(angled, con::Length{l1, 10.0}));
  EXPECT_TRUE(sk::sketch_add_constraint(angled, con::Length{l2, 10.0}));
  // The index is kept for the edit in the table. The dereference also makes the test depend on the
  // constraint being accepted.
  const std::size_t angle = *sk::sketch_add_constraint(angled, con::Angle{l1, l2, 30.0});

  // A line with both ends fixed and a driven length on it.
  sk::SketchData held;
  const sk::LinePointIds line = *sk::sketch_add_line_points(held, {0, 0}, {10, 0});
  EXPECT_TRUE(sk::sketch_add_constraint(held, con::Fix{line.start}));
  EXPECT_TRUE(sk::sketch_add_constraint(held, con::Fix{line.end}));
  const std::size_t held_length = *sk::sketch_add_constraint(held, con::Length{line.line, 10.0});
  // The ends are held 10 apart, so the length can only report that. Setting the flag here gives
  // the table a driven dimension with no room to become a driving one.
  held.constraints[held_length].driven = true;

  const DimensionedRect r = rect(true);
  const std::size_t d1 = r.data.constraints.size() - 2;
  struct Case {
    const char* name;
    const sk::SketchData* data;
    std::size_t index;
    const char* text;
    // Without a value the edit has to succeed. A prefix is enough because the text for a bad
    // expression goes on after the quoted input with the reason.
    std::optional<std::string> error; // a prefix of the error text
  };
  // Zero and negative lengths are refused, yet -30 is a valid angle. Index 0 is the horizontal of
  // the bottom and so has no value to edit. "sirka" is no known parameter. In the last case 25
  // would have to drive a line whose ends are held 10 apart, which contradicts them.
  const Case cases[] = {
      {"zero length", &r.data, d1, "0", "hodnota kóty musí být kladná"},
      {"negative length", &r.data, d1, "-5", "hodnota kóty musí být kladná"},
      {"negative angle", &angled, angle, "-30", std::nullopt},
      {"beyond the constraints", &r.data, 99, "5", "kóta neexistuje"},
      {"geometric", &r.data, 0, "5", "vazba nemá hodnotu"},
      {"unknown parameter", &r.data, d1, "sirka", "Výraz 'sirka': "},
      {"unreachable", &held, held_length, "25", "vazby náčrtu si odporují"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the rectangle refers to named dimensions. The other two sketches hold plain numbers and
    // are opened with no entries in `dims`.
    SketchSession& s = open(*c.data, c.data == &r.data ? r.dims : std::vector<sk::SketchDim>{});
    const SketchSnapshot before = tools::sketch::session_snapshot(s);
    const auto result = tools::sketch::session_edit_dimension(s, c.index, c.text);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(*c.error)) << result.error();
      // A refused edit must undo its trial solve completely and leave no entry in the history, or
      // a later undo would step to a state the user never changed.
      EXPECT_EQ(tools::sketch::session_snapshot(s), before);
      EXPECT_TRUE(s.undo.empty());
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(s.undo.size(), 1u);
    }
    next_case();
  }
}

TEST_F(SketchConstraintsTest, AnExpressionFollowsForANamedDimensionAndFreezesForANumber) {
  DimensionedRect r = rect(true);
  const std::size_t d1 = r.data.constraints.size() - 2;
  const std::size_t d2 = d1 + 1;
  // Runs the same two edits on a height given by name and on one given as a number. The first must
  // keep the formula, the second only its result.
  for (const bool numeric : {false, true}) {
    SCOPED_TRACE(numeric ? "numeric" : "named");
    DimensionedRect start = r;
    if (numeric) {
      // Turns d2 into the literal 20 and drops its entry, so the constraint no longer refers to
      // any name.
      start.data.constraints[d2].constraint = con::Length{r.ids.lines[1], 20.0};
      start.dims.pop_back();
    }
    SketchSession& s = open(start);
    // With d1 = 40 both variants come to 20 at first, so this edit alone does not show a
    // difference.
    ASSERT_TRUE(tools::sketch::session_edit_dimension(s, d2, "d1 / 2"));
    EXPECT_NEAR(line_length_of(s.data, r.ids.lines[1]), 20.0, 1e-9);
    // The width is what tells them apart: the named height follows to 60 / 2 = 30, while the
    // frozen number stays 20.
    ASSERT_TRUE(tools::sketch::session_edit_dimension(s, d1, "60"));
    EXPECT_NEAR(line_length_of(s.data, r.ids.lines[0]), 60.0, 1e-9);
    EXPECT_NEAR(line_length_of(s.data, r.ids.lines[1]), numeric ? 20.0 : 30.0, 1e-9);
    if (numeric) {
      EXPECT_EQ(s.data.constraints[d2].constraint, sk::SkConstraint(con::Length{r.ids.lines[1], 20.0}));
    } else {
      EXPECT_EQ(s.dims[1], (sk::SketchDim{"d2", sk::kUnitMm, "d1 / 2"}));
    }
    next_case();
  }
}

TEST_F(SketchConstraintsTest, EditingADrivenDimensionMakesItDriving) {
  const DimensionedRect r = rect(false);
  SketchSession& s = open(r.data);
  ASSERT_TRUE(
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[0], 0.0}, {20, -5}).added);
  ASSERT_TRUE(
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[1], 0.0}, {45, 10}).added);
  // The left side is determined already: driven. Dropping the right side's dimension and
  // driving the left one at 25 then sets the height.
  const ConstraintAdded left =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[3], 0.0}, {-5, 10});
  ASSERT_TRUE(s.data.constraints[left.index].driven);
  // The first field 1 selects a constraint, addressed by the third field as an index. The right
  // side's dimension was added just before the left one, so it sits at `left.index - 1`.
  s.selection = {SketchItemRef{1, 0, left.index - 1}};
  tools::sketch::session_delete_selection(s);
  // Removing that constraint moves the later ones down by one, so the left dimension now has the
  // index that was just deleted. The old `left.index` would point past the end.
  const std::size_t index = left.index - 1;
  ASSERT_TRUE(tools::sketch::session_edit_dimension(s, index, "25"));
  EXPECT_FALSE(s.data.constraints[index].driven);
  // Checked on the right side although the left one was edited: the rectangle's constraints carry
  // the new height across.
  EXPECT_NEAR(line_length_of(s.data, r.ids.lines[1]), 25.0, 1e-9);
}

TEST_F(SketchConstraintsTest, DrivingAgainReplacesOnlyAPlainValue) {
  // The width is driven and dragged to 50, its dimension's text set, then it drives again.
  struct Case {
    const char* expr;
    const char* after;
    double width;
  };
  // A plain 40, with or without mm or deg, gives way to the width as dragged, 50 mm. A sum is kept
  // and drives again, so the width goes from 50 to 15. "4 cm" is kept too and brings the width
  // back to 40.
  for (const Case& c : {
           Case{"40", "50 mm", 50.0},
           Case{" 40 mm ", "50 mm", 50.0},
           Case{"40 deg", "50 mm", 50.0},
           Case{"10+5", "10+5", 15.0},
           Case{"5 mm + 10 mm", "5 mm + 10 mm", 15.0},
           Case{"4 cm", "4 cm", 40.0},
       }) {
    const DimensionedRect r = rect(true);
    const std::size_t d1 = r.data.constraints.size() - 2;
    SketchSession& s = open(r);
    tools::sketch::session_toggle_driven(s, d1);
    // Dragging the lower right corner to (50, 0) stretches the bottom from 40 to 50. That is
    // possible because the width is no longer driving.
    const std::array<std::pair<sk::SkId, sk::Vec2>, 1> drag = {{{r.ids.points[1], {50, 0}}}};
    tools::sketch::session_drag_solve(s, drag);
    ASSERT_NEAR(line_length_of(s.data, r.ids.lines[0]), 50.0, 1e-9) << c.expr;
    // Written directly while the dimension is driven, so no edit or solve comes between the text
    // and the toggle under test.
    s.dims[0].expr = c.expr;
    tools::sketch::session_toggle_driven(s, d1);
    EXPECT_FALSE(s.data.constraints[d1].driven) << c.expr;
    EXPECT_EQ(s.dims[0].expr, c.after);
    EXPECT_NEAR(line_length_of(s.data, r.ids.lines[0]), c.width, 1e-9) << c.expr;
  }
}

TEST_F(SketchConstraintsTest, TogglingDrivenKeepsTheGeometry) {
  const DimensionedRect r = rect(true);
  const std::size_t d1 = r.data.constraints.size() - 2;
  const std::size_t d2 = d1 + 1;
  SketchSession& s = open(r);

  // Driven, the width moves freely; driving again holds it where it is now.
  tools::sketch::session_toggle_driven(s, d1);
  // Both checks matter for what follows: a dimension still driving, or a failed solve, would keep
  // the drag from moving the corner.
  ASSERT_TRUE(s.data.constraints[d1].driven);
  ASSERT_FALSE(s.solve.failed);
  const std::array<std::pair<sk::SkId, sk::Vec2>, 1> drag = {{{r.ids.points[1], {50, 0}}}};
  tools::sketch::session_drag_solve(s, drag);
  ASSERT_NEAR(line_length_of(s.data, r.ids.lines[0]), 50.0, 1e-9);
  tools::sketch::session_toggle_driven(s, d1);
  EXPECT_FALSE(s.data.constraints[d1].driven);
  EXPECT_EQ(s.dims[0].expr, "50 mm");
  EXPECT_NEAR(line_length_of(s.data, r.ids.lines[0]), 50.0, 1e-9);
  // The two toggles make one entry each. The drag solve in between adds none.
  EXPECT_EQ(s.undo.size(), 2u);

  // A formula survives the round trip.
  ASSERT_TRUE(tools::sketch::session_edit_dimension(s, d2, "d1 / 2 + 0 mm"));
  // Toggled twice, to driven and back to driving, so the formula has to outlive the time in which
  // it does not drive.
  tools::sketch::session_toggle_driven(s, d2);
  tools::sketch::session_toggle_driven(s, d2);
  EXPECT_EQ(s.dims[1].expr, "d1 / 2 + 0 mm");
  EXPECT_FALSE(s.data.constraints[d2].driven);
  // The width is 50 by now, so the formula gives 50 / 2 = 25.
  EXPECT_NEAR(line_length_of(s.data, r.ids.lines[1]), 25.0, 1e-9);

  // A dimension the sketch has no room for stays driven.
  const ConstraintAdded top =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[2], 0.0}, {25, 30});
  // The top is always as long as the bottom, which d1 drives, so there is nothing left for this
  // dimension to decide.
  ASSERT_TRUE(s.data.constraints[top.index].driven);
  const SketchSnapshot before = tools::sketch::session_snapshot(s);
  const std::size_t depth = s.undo.size();
  tools::sketch::session_toggle_driven(s, top.index);
  EXPECT_EQ(s.message, "Kóta by náčrt přeurčila, zůstává řízená");
  EXPECT_TRUE(s.message_is_error);
  // The refusal reports an error but changes neither the sketch nor the depth of the history, so
  // the failed attempt cannot be undone by mistake.
  EXPECT_EQ(tools::sketch::session_snapshot(s), before);
  EXPECT_EQ(s.undo.size(), depth);

  // Geometric constraints and indices beyond the list are left alone.
  tools::sketch::session_toggle_driven(s, 0);
  tools::sketch::session_toggle_driven(s, 99);
  EXPECT_EQ(tools::sketch::session_snapshot(s), before);
}

// Deleting and construction ---------------------------------------------------------------------

TEST_F(SketchConstraintsTest, DeletingALineTakesItsDimensionsInOneEdit) {
  DimensionedRect r = rect(true);
  r.data.texts.push_back(sk::SkText{{5, 5}, 3.0, 0.0, "A", "Arial"});
  SketchSession& s = open(r);
  const SketchSnapshot before = tools::sketch::session_snapshot(s);
  // The first field tells what is selected: 0 an entity by its id, 1 a constraint by its index, 2
  // a text by its index. Constraint 2 is listed twice on purpose: removing by index twice would
  // also take its neighbour, the vertical of the left side.
  s.selection = {SketchItemRef{0, r.ids.lines[0], 0}, SketchItemRef{1, 0, 2}, SketchItemRef{1, 0, 2},
                 SketchItemRef{2, 0, 0}};
  // Hover, editor request and marks all refer to things by id or index. Deleting shifts the
  // indices, 5 being d1 here, so they must be cleared or they would point at something else.
  s.hover = SketchItemRef{0, r.ids.lines[1], 0};
  s.dim_editor = tools::sketch::DimEditorRequest{"40", 5, true};
  s.failed_marks = {1};
  tools::sketch::session_delete_selection(s);

  // Deleted entities stay in the list as placeholders. An id is its index plus one, so taking an
  // entry out would change the ids of all entities after it.
  EXPECT_TRUE(std::holds_alternative<sk::geom::Deleted>(s.data.entities[r.ids.lines[0] - 1].geom));
  EXPECT_TRUE(s.data.texts.empty());
  // The horizontal of the bottom, the horizontal of the top (index 2) and d1 are gone.
  const std::vector<sk::SkConstraint> left = [&] {
    std::vector<sk::SkConstraint> out;
    for (const sk::SkCon& c : s.data.constraints)
      out.push_back(c.constraint);
    return out;
  }();
  EXPECT_EQ(left, (std::vector<sk::SkConstraint>{con::Vertical{r.ids.lines[1]}, con::Vertical{r.ids.lines[3]},
                                                 con::Coincident{r.ids.points[0], sk::kOriginId},
                                                 con::Length{r.ids.lines[1], named("d2")}}));
  // The name d1 goes along with the one constraint that used it, while d2 stays because the right
  // side still needs it.
  EXPECT_EQ(s.dims, (std::vector<sk::SketchDim>{{"d2", sk::kUnitMm, "20"}}));
  EXPECT_TRUE(s.selection.empty());
  EXPECT_FALSE(s.hover);
  EXPECT_FALSE(s.dim_editor);
  EXPECT_TRUE(s.failed_marks.empty());
  EXPECT_EQ(s.undo.size(), 1u);

  ASSERT_TRUE(tools::sketch::sketch_undo(s));
  EXPECT_EQ(tools::sketch::session_snapshot(s), before);

  // Nothing selected: nothing happens.
  tools::sketch::session_delete_selection(s);
  // The undo above emptied the history, so a count of zero shows that deleting an empty selection
  // adds no entry.
  EXPECT_EQ(s.undo.size(), 0u);
}

TEST_F(SketchConstraintsTest, ConstructionFollowsTheSelection) {
  const DimensionedRect r = rect(false);
  struct Case {
    const char* name;
    std::vector<sk::SkId> construction_before;
    std::vector<sk::SkId> selected;
    bool want; // the flag of the selected lines afterwards
  };
  const sk::SkId a = r.ids.lines[0], b = r.ids.lines[1];
  // The selection gets one common state. If a selected line is still normal, all become
  // construction, and only a selection that is construction throughout goes back. In the mixed
  // case a simple flip per line would swap the two instead.
  const Case cases[] = {
      {"normal lines", {}, {a, b}, true},
      {"a mix", {a}, {a, b}, true},
      {"all construction", {a, b}, {a, b}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that flags set for one do not carry over into the next.
    sk::SketchData data = r.data;
    for (sk::SkId id : c.construction_before)
      data.entities[id - 1].construction = true;
    SketchSession& s = open(data);
    for (sk::SkId id : c.selected)
      s.selection.push_back(SketchItemRef{0, id, 0});
    tools::sketch::sketch_toggle_construction(s);
    for (sk::SkId id : c.selected)
      EXPECT_EQ(s.data.entities[id - 1].construction, c.want) << id;
    // The top line was not selected and must keep its flag, and with a selection present the
    // display switch below stays untouched as well.
    EXPECT_FALSE(s.data.entities[r.ids.lines[2] - 1].construction);
    EXPECT_FALSE(s.display.construction);
    EXPECT_EQ(s.undo.size(), 1u);
    next_case();
  }
  SketchSession& s = open(r.data);
  // With nothing selected the same command switches the session's display flag instead of changing
  // lines. That is no change to the sketch, so it does not appear in the history.
  tools::sketch::sketch_toggle_construction(s);
  EXPECT_TRUE(s.display.construction);
  tools::sketch::sketch_toggle_construction(s);
  EXPECT_FALSE(s.display.construction);
  EXPECT_TRUE(s.undo.empty());
}

// Pick rules -------------------------------------------------------------------------------------------

// Free geometry for the pick rules: a line from (0, 0) to (10, 10) and its mirror image about the
// vertical line x = 15, that axis, a horizontal line, a circle, an arc and a lone point.
struct Picks {
  sk::SketchData data;
  sk::LinePointIds diagonal, mirrored, axis, flat;
  sk::CircleIds circle;
  sk::CenterArcIds arc;
  sk::SkId point = 0;
};

Picks pick_sketch() {
  Picks p;
  p.diagonal = *sk::sketch_add_line_points(p.data, {0, 0}, {10, 10});
  // Mirroring about x = 15 maps x to 30 - x, so (0, 0) goes to (30, 0) and (10, 10) to (20, 10).
  // The start matches the start and the end the end, which the symmetric rule relies on when it
  // pairs them.
  p.mirrored = *sk::sketch_add_line_points(p.data, {30, 0}, {20, 10});
  p.axis = *sk::sketch_add_line_points(p.data, {15, -5}, {15, 15});
  p.flat = *sk::sketch_add_line_points(p.data, {40, 0}, {60, 0});
  p.circle = *sk::sketch_add_circle(p.data, {50, 30}, 5);
  p.arc = *sk::sketch_add_center_arc(p.data, {80, 0}, {90, 0}, {80, 10});
  p.point = *sk::sketch_add_point(p.data, {5, 20});
  return p;
}

TEST_F(SketchConstraintsTest, ConstraintToolPickRules) {
  const Picks p = pick_sketch();
  using Constraints = std::vector<sk::SkConstraint>;
  struct Case {
    const char* name;
    SketchToolKind tool;
    std::vector<sk::SkId> picks;
    Constraints added;                // appended in this order when the rule applies
    std::optional<std::string> error; // else its message
    bool waits = false;               // the rule needs more picks
  };
  const sk::SkId d = p.diagonal.line, m = p.mirrored.line, ax = p.axis.line, f = p.flat.line;
  const sk::SkId c = p.circle.circle, a = p.arc.arc, pt = p.point;
  // The pick order does not decide the argument order: the point comes first in a coincidence or
  // midpoint even if the line was picked first. Fixing a line holds its two ends, fixing a circle
  // its centre. At exactly 45 degrees horizontal wins. The points (5, 20) and (10, 10) differ by 5
  // in x and 10 in y, so they are aligned vertically. A line as first pick settles that rule at
  // once, so the point after the axis plays no part.
  const Case cases[] = {
      {"coincident line then point",
       SketchToolKind::ConstraintCoincident,
       {d, pt},
       {con::Coincident{pt, d}},
       {}},
      {"coincident two points",
       SketchToolKind::ConstraintCoincident,
       {pt, p.flat.start},
       {con::Coincident{pt, p.flat.start}},
       {}},
      {"coincident two lines",
       SketchToolKind::ConstraintCoincident,
       {d, f},
       {},
       "Shodnost: vyberte bod a bod nebo křivku"},
      {"collinear", SketchToolKind::ConstraintCollinear, {f, d}, {con::Collinear{f, d}}, {}},
      {"parallel with a point",
       SketchToolKind::ConstraintParallel,
       {d, pt},
       {},
       "Rovnoběžnost: vazba potřebuje dvě čáry"},
      {"perpendicular with a circle",
       SketchToolKind::ConstraintPerpendicular,
       {c, d},
       {},
       "Kolmost: vazba potřebuje dvě čáry"},
      {"concentric circle and arc",
       SketchToolKind::ConstraintConcentric,
       {c, a},
       {con::Concentric{c, a}},
       {}},
      {"concentric with a line",
       SketchToolKind::ConstraintConcentric,
       {c, f},
       {},
       "Soustřednost: vyberte dvě kružnice nebo oblouky"},
      {"midpoint line then point", SketchToolKind::ConstraintMidpoint, {f, pt}, {con::Midpoint{pt, f}}, {}},
      {"midpoint two points",
       SketchToolKind::ConstraintMidpoint,
       {pt, p.flat.end},
       {},
       "Střed: vyberte bod a čáru"},
      {"fix a circle", SketchToolKind::ConstraintFix, {c}, {con::Fix{p.circle.centre}}, {}},
      {"fix the origin", SketchToolKind::ConstraintFix, {sk::kOriginId}, {con::Fix{sk::kOriginId}}, {}},
      {"fix a line", SketchToolKind::ConstraintFix, {f}, {con::Fix{p.flat.start}, con::Fix{p.flat.end}}, {}},
      {"fix an arc", SketchToolKind::ConstraintFix, {a}, {con::Fix{a}}, {}},
      {"horver at 45 degrees", SketchToolKind::ConstraintHorVer, {d}, {con::Horizontal{d}}, {}},
      {"horver steep", SketchToolKind::ConstraintHorVer, {ax, pt}, {con::Vertical{ax}}, {}},
      {"horver two points",
       SketchToolKind::ConstraintHorVer,
       {pt, p.diagonal.end},
       {con::VerticalPoints{pt, p.diagonal.end}},
       {}},
      {"horver one point", SketchToolKind::ConstraintHorVer, {pt}, {}, {}, true},
      {"horver point then line",
       SketchToolKind::ConstraintHorVer,
       {pt, f},
       {},
       "Vodorovně/svisle: vyberte čáru nebo dva body"},
      {"horver circle",
       SketchToolKind::ConstraintHorVer,
       {c},
       {},
       "Vodorovně/svisle: vyberte čáru nebo dva body"},
      {"tangent line and circle", SketchToolKind::ConstraintTangent, {f, c}, {con::Tangent{f, c}}, {}},
      {"tangent two lines",
       SketchToolKind::ConstraintTangent,
       {d, f},
       {},
       "Tečnost: vyberte křivku a kružnici nebo oblouk"},
      {"tangent circle and its centre",
       SketchToolKind::ConstraintTangent,
       {c, p.circle.centre},
       {},
       "Tečnost: vyberte křivku a kružnici nebo oblouk"},
      {"equal lines", SketchToolKind::ConstraintEqual, {d, m}, {con::Equal{d, m}}, {}},
      {"equal line and circle",
       SketchToolKind::ConstraintEqual,
       {d, c},
       {},
       "Rovnost: vyberte dvě čáry nebo dvě kružnice"},
      {"symmetric lines",
       SketchToolKind::ConstraintSymmetric,
       {d, m, ax},
       {con::Symmetric{p.diagonal.start, p.mirrored.start, ax},
        con::Symmetric{p.diagonal.end, p.mirrored.end, ax}},
       {}},
      {"symmetric points",
       SketchToolKind::ConstraintSymmetric,
       {p.diagonal.start, p.mirrored.start, ax},
       {con::Symmetric{p.diagonal.start, p.mirrored.start, ax}},
       {}},
      {"symmetric without an axis",
       SketchToolKind::ConstraintSymmetric,
       {d, m, pt},
       {},
       "Symetrie: vyberte dva body (nebo dvě čáry) a osu"},
      {"too few picks", SketchToolKind::ConstraintSymmetric, {d, m}, {}, {}, true},
  };
  // One session serves the whole table. That works because each case ends with its snapshot
  // confirmed as unchanged or with its additions undone.
  SketchSession& s = open(p.data);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const SketchSnapshot before = tools::sketch::session_snapshot(s);
    s.message.reset();
    // The picks are set as if the user had clicked them, and a single call then evaluates the rule
    // on the full list.
    s.tool.picks = k.picks;
    const auto outcome = tools::sketch::sketch_constraint_tool_pick(s, k.tool);
    EXPECT_EQ(outcome,
              k.waits ? tools::sketch::PickOutcome::needs_more : tools::sketch::PickOutcome::completed);
    // A finished rule empties the picks even if it ended in an error, so the tool can start over.
    // Picks that are merely too few stay and wait for the next one.
    EXPECT_EQ(s.tool.picks, k.waits ? k.picks : std::vector<sk::SkId>{});
    EXPECT_EQ(s.message, k.error);
    if (k.error) {
      EXPECT_TRUE(s.message_is_error);
    }
    // Must hold before the loop reads the added constraints by index, and it also catches a rule
    // that adds more than expected.
    ASSERT_EQ(s.data.constraints.size(), before.constraints.size() + k.added.size());
    for (std::size_t i = 0; i < k.added.size(); ++i)
      EXPECT_EQ(s.data.constraints[before.constraints.size() + i].constraint, k.added[i]);
    EXPECT_FALSE(s.solve.failed) << s.solve.problem.value_or("");
    if (k.added.empty()) {
      EXPECT_EQ(tools::sketch::session_snapshot(s), before);
    } else {
      ASSERT_TRUE(tools::sketch::sketch_undo(s)); // the next case starts from free geometry
    }
  }
}

// Centre, start and the end's angle: the arc is held without a redundant equation, so a sound
// sketch takes it, and dragging any of its points moves nothing.
TEST_F(SketchConstraintsTest, FixingAnArcHoldsItWhole) {
  sk::SketchData data;
  const sk::CenterArcIds arc = *sk::sketch_add_center_arc(data, {80, 0}, {90, 0}, {80, 10});
  SketchSession& s = open(data);
  ASSERT_FALSE(s.solve.failed);
  ASSERT_TRUE(s.solve.dof_known);
  // Remembered before the arc is fixed, since the test measures how many degrees of freedom the
  // constraint takes away.
  const auto dof = s.solve.dof;
  s.tool.picks = {arc.arc};
  EXPECT_EQ(tools::sketch::sketch_constraint_tool_pick(s, SketchToolKind::ConstraintFix),
            tools::sketch::PickOutcome::completed);
  EXPECT_FALSE(s.message) << *s.message;
  EXPECT_FALSE(s.solve.failed) << s.solve.problem.value_or("");
  EXPECT_FALSE(s.solve.problem) << *s.solve.problem;
  ASSERT_TRUE(s.solve.dof_known);
  // Two coordinates of the centre, two of the start and one angle for the end make 5. The end's
  // distance from the centre already follows from the arc's radius, so holding both of its
  // coordinates would be one equation too many.
  EXPECT_EQ(s.solve.dof + 5, dof);
  const std::pair<sk::SkId, sk::Vec2> at[] = {
      {arc.centre, {80, 0}}, {arc.start, {90, 0}}, {arc.end, {80, 10}}};
  for (const auto& [point, target] :
       {std::pair{arc.centre, sk::Vec2{70, 5}}, std::pair{arc.start, sk::Vec2{95, 3}},
        std::pair{arc.end, sk::Vec2{60, 20}}}) {
    const std::array<std::pair<sk::SkId, sk::Vec2>, 1> drag = {{{point, target}}};
    tools::sketch::session_drag_solve(s, drag);
    // All three points are checked after each drag, not just the dragged one, because an arc could
    // also give way by moving another of its points.
    for (const auto& [id, where] : at) {
      const auto now = sk::sketch_point_pos(s.data, id);
      ASSERT_TRUE(now);
      EXPECT_NEAR(now->x, where.x, 1e-9) << point;
      EXPECT_NEAR(now->y, where.y, 1e-9) << point;
    }
  }
}

TEST_F(SketchConstraintsTest, ARefusedRuleRestoresTheSketchButKeepsItsExplanation) {
  // The first of the two symmetric constraints fits; the second pairs fixed ends that are not
  // mirror images, so the rule as a whole is refused and the first goes too.
  Picks p = pick_sketch();
  // The starts of the two lines stay free, so the first symmetric constraint can be met. The held
  // axis and held ends leave the second one nothing to move.
  for (const sk::SkId fixed : {p.axis.start, p.axis.end, p.diagonal.end, p.mirrored.end})
    EXPECT_TRUE(sk::sketch_add_constraint(p.data, con::Fix{fixed}));
  // The mirror image of (10, 10) about x = 15 is (20, 10). At (21, 10) the held end misses it by
  // one, so the second constraint cannot be met.
  p.data.entities[p.mirrored.end - 1].geom = sk::geom::Point{{21, 10}};
  SketchSession& s = open(p.data);
  ASSERT_FALSE(s.solve.failed);
  const SketchSnapshot before = tools::sketch::session_snapshot(s);
  s.tool.picks = {p.diagonal.line, p.mirrored.line, p.axis.line};
  EXPECT_EQ(tools::sketch::sketch_constraint_tool_pick(s, SketchToolKind::ConstraintSymmetric),
            tools::sketch::PickOutcome::completed);
  EXPECT_EQ(tools::sketch::session_snapshot(s), before);
  EXPECT_EQ(s.message, "Symetrie: vazba by náčrt přeurčila, nepřidaná (koliduje s červeně označenými)");
  EXPECT_TRUE(s.message_is_error);
  EXPECT_FALSE(s.failed_marks.empty());
  // The marks are indices into the restored list. An index at or past its end would refer to one
  // of the constraints that were taken back.
  for (std::size_t mark : s.failed_marks)
    EXPECT_LT(mark, before.constraints.size());
  EXPECT_TRUE(s.undo.empty());
  // The picks are used up even though the rule was refused, so the next click begins a new
  // attempt.
  EXPECT_TRUE(s.tool.picks.empty());
}

TEST_F(SketchConstraintsTest, DimensionKindFromPicksAndLabel) {
  sk::SketchData data;
  const sk::SkId corner = *sk::sketch_add_point(data, {10, 5});
  const sk::LinePointIds base = *sk::sketch_add_line_points(data, {0, -10}, {100, -10});
  // A twentieth of a degree, small enough that the two lines have to be treated as parallel and
  // get a distance instead of an angle.
  const double tilt = 0.05 * std::numbers::pi / 180.0;
  const sk::LinePointIds near =
      *sk::sketch_add_line_points(data, {0, -20}, {100 * std::cos(tilt), -20 + 100 * std::sin(tilt)});
  const sk::LinePointIds steep = *sk::sketch_add_line_points(data, {0, 0}, {1, 10});
  const sk::CircleIds circle = *sk::sketch_add_circle(data, {50, 50}, 5);
  const sk::CenterArcIds arc = *sk::sketch_add_center_arc(data, {80, 50}, {90, 50}, {80, 60});
  SketchSession& s = open(data);
  using Dim = std::optional<sk::SkConstraint>;
  struct Case {
    const char* name;
    std::vector<sk::SkId> picks;
    double x, y;
    Dim want;
  };
  const sk::SkId o = sk::kOriginId;
  // For two points the label decides. The origin and (10, 5) span 0 to 10 in x and 0 to 5 in y. A
  // label at (5, 20) lies within the x span only and gives the horizontal distance, (20, 2) within
  // the y span only and gives the vertical one. Within both or neither it is the direct distance.
  // Parallel lines are measured from the start of the first to the second. The origin with a line
  // gives nothing, unlike the other point.
  const Case cases[] = {
      {"label above", {o, corner}, 5, 20, con::HDistance{o, corner, {}}},
      {"label beside", {o, corner}, 20, 2, con::VDistance{o, corner, {}}},
      {"label outside both", {o, corner}, 20, 20, con::Distance{o, corner, {}}},
      {"label inside both", {o, corner}, 5, 2, con::Distance{o, corner, {}}},
      {"point and line", {corner, base.line}, 0, 0, con::Distance{corner, base.line, {}}},
      {"line and point", {base.line, corner}, 0, 0, con::Distance{corner, base.line, {}}},
      {"lines at 0.05 degrees", {base.line, near.line}, 0, 0, con::Distance{base.start, near.line, {}}},
      {"crossing lines", {base.line, steep.line}, 0, 0, con::Angle{base.line, steep.line, {}}},
      {"a line", {base.line}, 0, 0, con::Length{base.line, {}}},
      {"a circle", {circle.circle}, 0, 0, con::Diameter{circle.circle, {}}},
      {"an arc", {arc.arc}, 0, 0, con::Radius{arc.arc, {}}},
      {"a point", {corner}, 0, 0, std::nullopt},
      {"origin then line", {o, base.line}, 0, 0, std::nullopt},
      {"circle and point", {circle.circle, corner}, 0, 0, std::nullopt},
      {"three picks", {o, corner, base.start}, 0, 0, std::nullopt},
      {"nothing", {}, 0, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tools::sketch::sketch_dimension_from_picks(s, c.picks, c.x, c.y), c.want) << c.name;
}

// Through the frame ---------------------------------------------------------------------------------

TEST_F(SketchConstraintsTest, AConstraintToolChosenWithASelection) {
  test::start(driver, *app);
  const Picks p = pick_sketch();
  open(p.data);
  // Settles first so the frame runs on finished results, then queues the action and runs one
  // frame, which carries it out. The tests read `session()` anew after each frame instead of
  // holding a reference across it.
  const auto frame_with = [&](PanelAction action) {
    settle();
    app->panel_actions.push_back(std::move(action));
    driver.frame(*app);
  };

  session().selection = {SketchItemRef{0, p.point, 0}};
  frame_with(RunCommand{"sk_c_fix"});
  ASSERT_TRUE(app->sketch_session);
  // One point is all this rule needs, so it is applied at once and the session is back in the
  // selection tool.
  EXPECT_EQ(session().tool.kind, SketchToolKind::Select);
  EXPECT_EQ(session().data.constraints.back().constraint, sk::SkConstraint(con::Fix{p.point}));
  EXPECT_EQ(session().undo.size(), 1u);
  EXPECT_TRUE(session().selection.empty());

  session().selection = {SketchItemRef{0, p.flat.line, 0}};
  frame_with(RunCommand{"sk_c_parallel"});
  // A single line is not enough for parallel. The tool stays active with the line as its first
  // pick, and no undo entry appears as nothing was added yet.
  EXPECT_EQ(session().tool.kind, SketchToolKind::ConstraintParallel);
  EXPECT_EQ(session().tool.picks, std::vector<sk::SkId>{p.flat.line});
  EXPECT_EQ(session().undo.size(), 1u);

  // A preselection the rule refuses: the message stays, the tool hands over all the same.
  session().selection = {SketchItemRef{0, p.flat.line, 0}, SketchItemRef{0, p.point, 0}};
  frame_with(RunCommand{"sk_c_equal"});
  EXPECT_EQ(session().tool.kind, SketchToolKind::Select);
  EXPECT_EQ(session().message, "Rovnost: vyberte dvě čáry nebo dvě kružnice");
  EXPECT_EQ(session().undo.size(), 1u);
}

// End to end -----------------------------------------------------------------------------------------

TEST_F(SketchConstraintsTest, ADimensionedRectangleSurvivesSavingAndDrivesASolid) {
  test::start(driver, *app);
  const DimensionedRect r = rect(false);
  SketchSession& s = open(r.data);
  const ConstraintAdded width =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[0], 0.0}, {20, -5});
  ASSERT_TRUE(width.added);
  // Replaces the measured text "40 mm" by a bare "40". The geometry stays the same, and the text
  // is stored as typed.
  ASSERT_TRUE(tools::sketch::session_edit_dimension(s, width.index, "40"));
  const ConstraintAdded height =
      tools::sketch::session_add_measured_dimension(s, con::Length{r.ids.lines[1], 0.0}, {45, 10});
  ASSERT_TRUE(height.added);
  ASSERT_TRUE(tools::sketch::session_edit_dimension(s, height.index, "d1 / 2"));
  EXPECT_EQ(s.dims, (std::vector<sk::SketchDim>{{"d1", sk::kUnitMm, "40"}, {"d2", sk::kUnitMm, "d1 / 2"}}));
  EXPECT_TRUE(s.solve.dof_known);
  // The corner on the origin, the directions of the sides and the two lengths leave nothing free.
  EXPECT_EQ(s.solve.dof, 0);
  // The sketch is closed and the document settled before saving. `s` must not be used from here
  // on, which is why the later edit goes through `session()`.
  tools::sketch::close_sketch_session(*app);
  settle();

  // The clock count makes the name differ between runs, so runs sharing a temporary directory do
  // not overwrite each other's file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kovra_sketch_constraints_test_" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".kovra");
  ASSERT_TRUE(save_document_file(document(), path));
  auto reopened = open_document_file(path, eval::make_step_evaluator(0.05));
  // Removed before the result is checked, so that a failed opening does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(reopened) << reopened.error();
  app->set_document(std::move(*reopened));
  settle();
  // The step id still finds the sketch in the reopened document, so it is used for the region, for
  // editing and for the solid.
  const auto extent = region_extent(document(), step);
  EXPECT_NEAR(extent[0], 40.0, 1e-9);
  EXPECT_NEAR(extent[1], 20.0, 1e-9);

  ASSERT_TRUE(tools::sketch::open_sketch_session(*app, step));
  // The constraint index taken before saving is used again, so the order of the constraints has to
  // survive the file as well.
  ASSERT_TRUE(tools::sketch::session_edit_dimension(session(), width.index, "60"));
  tools::sketch::close_sketch_session(*app);
  settle();
  const auto wider = region_extent(document(), step);
  EXPECT_NEAR(wider[0], 60.0, 1e-9);
  // Only the width was edited. A height of 60 / 2 = 30 shows that the formula itself was saved,
  // not just its value of 20.
  EXPECT_NEAR(wider[1], 30.0, 1e-9);
  const doc::StepId solid = add(test::extrude_of(step, "10 mm"));
  // 60 × 30 × 10 = 18000 cubic millimetres, so the solid is built from the edited sketch; the
  // saved one would give 8000.
  EXPECT_NEAR(test::body_volume(document(), solid), 18000.0, 1e-6);
}

} // namespace
} // namespace kovra::app
