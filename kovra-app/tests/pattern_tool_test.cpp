// The pattern and mirror tools on a real document: the suppressed-instance text, the click
// targets of the instances, both builds' checks in their order (the first failure is the one
// reported) and the payloads they write, the panels' rules (object type, axis, mesh mode), the
// editors of stored steps; then end to end through the tool driver as a user runs them: a hole
// repeated round a disc with one instance clicked away, a cube in two rows, a cube mirrored,
// Escape, Ctrl+Z, reopening, a save and a reopen. Volumes are checked against closed forms.

#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/mirror.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using ui::ObjectTypeChoice;
using ui::PatternAxisChoice;
using ui::PatternKindChoice;

using kovra::core::kPi;

// A text that fails to parse comes back as the single number 999, which no check here expects. The
// comparison then fails with both lists printed, instead of the helper reading the value of a
// failed result.
std::vector<std::uint32_t> parsed(std::string_view text) {
  return m::parse_suppressed_instances(text).value_or(std::vector<std::uint32_t>{999});
}

// The user counts instances from 1 and the parser returns them from 0, so "3; 2,,3 " gives {1, 2}:
// each number less one, sorted, the repeated 3 kept once and the empty part between the commas
// skipped. Commas, semicolons and spaces separate the parts.
TEST(PatternSuppressed, TextsOfInstanceNumbers) {
  // A row with an error leaves its want list empty, and that list is not compared.
  struct Case {
    const char* text;
    std::vector<std::uint32_t> want;
    const char* error; // nullptr: accepted
  };
  // The rows pin the edges of the accepted form. A tab does not separate, so "2\t5" is one bad
  // part. One leading plus is allowed, two are not. 4294967295 is the largest number a 32-bit
  // value holds and becomes 4294967294, while one more no longer fits and gets the same message as
  // text that is no number. Zero has its own message, because taking one from it would leave the
  // range.
  const Case cases[] = {
      {"3; 2,,3 ", {1, 2}, nullptr},
      {"", {}, nullptr},
      {" , ;", {}, nullptr},
      {"+4", {3}, nullptr},
      {"1", {0}, nullptr}, // the evaluation refuses it, not the tool
      {"10, 2 5", {1, 4, 9}, nullptr},
      {"2\t5", {}, "Potlačené instance: '2\t5' není číslo"},
      {"4294967295", {4294967294u}, nullptr},
      {"0", {}, "Potlačené instance se číslují od 1"},
      {"2a", {}, "Potlačené instance: '2a' není číslo"},
      {"3, x", {}, "Potlačené instance: 'x' není číslo"},
      {"+", {}, "Potlačené instance: '+' není číslo"},
      {"-2", {}, "Potlačené instance: '-2' není číslo"},
      {"++2", {}, "Potlačené instance: '++2' není číslo"},
      {"2.5", {}, "Potlačené instance: '2.5' není číslo"},
      {"4294967296", {}, "Potlačené instance: '4294967296' není číslo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto out = m::parse_suppressed_instances(c.text);
    if (c.error) {
      // This has to stop the case: reading error() of a result that holds a value is not allowed.
      // The accepting branch guards its dereference in the same way.
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), c.error);
    } else {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, c.want);
    }
  }
}

// click_point takes the index of a click target, not an instance number. The original has no
// target, so target 0 stands for the shown number 2 and target 5 for 7; the shown number is the
// index plus two.
TEST(PatternSuppressed, ClickingAnInstanceTogglesItsNumberInTheText) {
  // The tool runs here without a session or a document, because toggling a number works on the
  // suppressed text and the error message alone.
  m::PatternTool tool;
  tool.suppressed = "3";
  tool.click_point(0); // instance 2
  // The click writes the whole list anew, in rising order and joined by a comma and a space, so
  // the added 2 stands before the 3 that was typed first.
  EXPECT_EQ(tool.suppressed, "2, 3");
  EXPECT_FALSE(tool.click_error);
  tool.click_point(0);
  EXPECT_EQ(tool.suppressed, "3");
  tool.click_point(5);
  EXPECT_EQ(tool.suppressed, "3, 7");
  // The text written by the clicks must also parse: the shown 3 and 7 come back as the stored 2
  // and 6.
  EXPECT_EQ(parsed(tool.suppressed), (std::vector<std::uint32_t>{2, 6}));

  // A text that does not read: the click is not used and says why; the text stays as typed.
  tool.suppressed = "x";
  // Had the click rewritten an unreadable text, it would have thrown away what the user typed. So
  // the text must stay "x", and the message carries the parser's own reason followed by what
  // became of the click.
  tool.click_point(0);
  EXPECT_EQ(tool.suppressed, "x");
  EXPECT_EQ(tool.click_error,
            "Potlačené instance: 'x' není číslo. Klik na instanci se nepoužil, opravte nejdřív text.");
  // Once the text reads again, a click succeeds and the message goes.
  tool.suppressed = "2";
  tool.click_point(1);
  EXPECT_EQ(tool.suppressed, "2, 3");
  EXPECT_FALSE(tool.click_error);
}

// A 10 mm cube at the origin, and apart from it a disc Ø80 × 8 centred (100, 0) with one hole
// feature of two Ø8 through holes at x = 70 and x = 130; a construction axis along Y.
doc::Sketch circle_sketch(double x, double y, double r) {
  // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. A
  // circle that could not be added is reported here and the sketch is still returned.
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_circle(data, {x, y}, r));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Every hole is 8 mm wide and goes through the whole body. The value of top serves both as the
// height of the face plane and as the z of each point, so the points lie on that plane. All points
// go into one hole step, which is how the fixture gets two holes that belong to a single feature.
doc::Hole through_holes(double top, std::vector<std::array<double, 2>> at, doc::BodyId target) {
  doc::Hole h;
  const std::string z = std::to_string(top);
  h.face = doc::PlaneExplicit{{"0", "0", z}, {"0", "0", "1"}};
  for (const auto& p : at)
    h.points.push_back(doc::ExprVec3{std::to_string(p[0]), std::to_string(p[1]), z});
  h.kind = doc::HoleSimple{};
  h.diameter = "8";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {target};
  return h;
}

// The faces of the body that the step made, in face order.
std::vector<SelectionItem> faces_made_by(const App& app, doc::BodyId body, doc::StepId step) {
  // The result is empty when the body is missing, has no element list or has no face from that
  // step, so callers assert on the size before they index it. A face whose name is not a FaceName
  // is passed over.
  std::vector<SelectionItem> out;
  const std::uint64_t packed = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  if (!entry || !entry->body.elements)
    return out;
  const auto& faces = entry->body.elements->faces;
  // The index i is the position in the body's own face list, and that is what a face pick stores.
  // The origin in the name tells which step made the face, so the flat faces and rim of the disc
  // are left out when the hole step is asked for.
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (const auto* n = std::get_if<doc::FaceName>(&faces[i].name); n && n->origin.id == step)
      out.push_back(SelectionItem{kSelectionFace, 0, static_cast<std::uint32_t>(i), packed, 0});
  return out;
}

// An origin item is told apart by its sub kind alone; its index and body id stay zero.
SelectionItem origin_item(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}

// The builds are called directly on picks made by hand, so a case can hold picks that the panel
// would refuse. The ids come from SetUp, which adds real steps to a document; the bodies, edges
// and faces that the picks point at are therefore evaluated geometry.
class PatternBuild : public ::testing::Test {
protected:
  void SetUp() override {
    // The order matters: each extrusion needs its sketch, and the hole needs the disc body as its
    // target. The cube and the disc stay two separate bodies, so a test can tell picks of
    // different bodies apart.
    const doc::StepId cube_sketch = t.add("Náčrt1", test::rect_sketch(10, 10));
    cube = t.add("Vysunutí1", test::extrude_of(cube_sketch, "10"));
    const doc::StepId disc_sketch = t.add("Náčrt2", circle_sketch(100, 0, 40));
    disc = t.add("Vysunutí2", test::extrude_of(disc_sketch, "8"));
    // The height 8 is the top of the disc, which is 8 mm thick. The disc reaches from x = 60 to x
    // = 140, so holes of radius 4 at 70 and 130 lie wholly inside it, each 30 mm from its centre.
    hole = t.add("Díra1", through_holes(8, {{70, 0}, {130, 0}}, {disc, 0}));
    axis_step = t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    // The walls can be collected once the hole step has been evaluated. The tests read walls[0]
    // and walls[1] without asking, hence the check for at least two; a fatal failure in SetUp
    // keeps the test body from running.
    walls = faces_made_by(app(), {disc, 0}, hole);
    ASSERT_GE(walls.size(), 2u);
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slot list and then sets the picks straight into it, without asking
  // tool_input_accepts. That lets a case put a body where a face is wanted, or an origin plane
  // where an axis is wanted.
  std::vector<ToolInput> slots(std::vector<SelectionItem> objects, std::vector<SelectionItem> dir1 = {},
                               std::vector<SelectionItem> dir2 = {}) {
    auto s = m::pattern_slots();
    s[m::kPatternObjectSlot].picks = std::move(objects);
    s[m::kPatternDirSlot].picks = std::move(dir1);
    s[m::kPatternDir2Slot].picks = std::move(dir2);
    return s;
  }
  SelectionItem cube_item() const { return test::body_item({cube, 0}); }
  // The index is not checked against the body, and the check for an edge without a name makes use
  // of the same form with an index that is far too high.
  SelectionItem cube_edge(std::uint32_t index) const {
    return SelectionItem{kSelectionEdge, 0, index, pack_body_id(cube, 0), 0};
  }
  SelectionItem axis_item() const { return SelectionItem{kSelectionConstruction, 0, 0, axis_step, 0}; }

  test::ToolDriver t;
  doc::StepId cube = 0, disc = 0, hole = 0, axis_step = 0;
  std::vector<SelectionItem> walls;
};

using PatternSet = std::function<void(m::PatternTool&)>;

// build stops at the first rule that fails and returns its message. A case that breaks two rules
// at once therefore fixes their order, while a case that breaks one rule fixes its text.
TEST_F(PatternBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    PatternSet set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  // An untouched tool patterns bodies in a row along X, so a case needs to set just what it wants
  // to break.
  const auto none = [](m::PatternTool&) {};
  const auto features = [](m::PatternTool& tool) { tool.object = ObjectTypeChoice::features; };
  const auto path = [](m::PatternTool& tool) { tool.kind = PatternKindChoice::path; };
  // The circle has no axis choice of its own; it reads the one of the first direction. Setting Z
  // there means that no pick is needed for the circle to be valid.
  const auto circular = [](m::PatternTool& tool) {
    tool.kind = PatternKindChoice::circular;
    tool.dir1.axis = PatternAxisChoice::z;
  };
  // The body is real but has no edge 999, so the pick counts as an edge and then fails when its
  // name is looked up. This is the step after "Vyberte hranu cesty", which covers a missing edge
  // or a pick of another kind.
  const SelectionItem unnamed_edge{kSelectionEdge, 0, 999, pack_body_id(cube, 0), 0};
  const Case cases[] = {
      {"nothing picked", slots({}), none, "Vyberte tělesa"},
      {"features without a face, before a bad count", slots({}),
       [](m::PatternTool& tool) {
         // Two faults at once: nothing is picked and the count cannot be read. The message about
         // the face must win, which shows that the objects are checked before the counts.
         tool.object = ObjectTypeChoice::features;
         tool.dir1.count.text = "abc";
       },
       "Vyberte plochu prvku"},
      {"faces without a face", slots({}), [](m::PatternTool& tool) { tool.object = ObjectTypeChoice::faces; },
       "Vyberte plochy"},
      {"a count that does not resolve", slots({cube_item()}),
       [](m::PatternTool& tool) { tool.dir1.count.text = "abc"; }, "Počet 1: "},
      {"a distance that does not resolve", slots({cube_item()}),
       [](m::PatternTool& tool) { tool.dir1.distance.text = "abc"; }, "Vzdálenost 1: "},
      {"the picked axis with an empty slot", slots({cube_item()}),
       [](m::PatternTool& tool) { tool.dir1.axis = PatternAxisChoice::selected; },
       "Vyberte přímkovou hranu nebo konstrukční osu"},
      {"the picked axis given an origin plane", slots({cube_item()}, {origin_item(m::kOriginPlaneXY)}),
       [](m::PatternTool& tool) { tool.dir1.axis = PatternAxisChoice::selected; },
       "Vyberte přímkovou hranu nebo konstrukční osu"},
      {"the second direction's count", slots({cube_item()}),
       [](m::PatternTool& tool) {
         // The second direction must be switched on, as its values play no part while it is off.
         // Its labels carry the number 2, so the user can see which row is at fault.
         tool.second = true;
         tool.dir2.count.text = "abc";
       },
       "Počet 2: "},
      {"the second direction's picked axis missing", slots({cube_item()}),
       [](m::PatternTool& tool) {
         // The first direction is still the X axis and valid here, so the missing pick can only be
         // that of the second slot.
         tool.second = true;
         tool.dir2.axis = PatternAxisChoice::selected;
       },
       "Vyberte přímkovou hranu nebo konstrukční osu"},
      {"a path count", slots({cube_item()}),
       [](m::PatternTool& tool) {
         tool.kind = PatternKindChoice::path;
         tool.path_count.text = "abc";
       },
       "Počet: "},
      {"a path start", slots({cube_item()}),
       [](m::PatternTool& tool) {
         tool.kind = PatternKindChoice::path;
         tool.path_start.text = "abc";
       },
       "Začátek (0 až 1): "},
      {"a path without an edge", slots({cube_item()}), path, "Vyberte hranu cesty"},
      {"a construction axis as path", slots({cube_item()}, {axis_item()}), path, "Vyberte hranu cesty"},
      {"a path edge without a name", slots({cube_item()}, {unnamed_edge}), path, "Hrana cesty nenalezena"},
      {"a circular count", slots({cube_item()}),
       [](m::PatternTool& tool) {
         tool.kind = PatternKindChoice::circular;
         tool.circular_count.text = "abc";
       },
       "Počet: "},
      {"a circular angle, shown", slots({cube_item()}),
       [](m::PatternTool& tool) {
         // The angle is checked when the extent uses one, as the symmetric extent does. With a
         // full circle the same unreadable angle is accepted; the payload cases cover that.
         tool.kind = PatternKindChoice::circular;
         tool.extent = ui::CircularExtentChoice::symmetric;
         tool.circular_angle.text = "abc";
       },
       "Úhel: "},
      {"the circle's picked axis missing", slots({cube_item()}),
       [](m::PatternTool& tool) {
         tool.kind = PatternKindChoice::circular;
         tool.dir1.axis = PatternAxisChoice::selected;
       },
       "Vyberte přímkovou hranu nebo konstrukční osu"},
      {"a suppressed part that is no number", slots({cube_item()}),
       [](m::PatternTool& tool) { tool.suppressed = "2a"; }, "Potlačené instance: '2a' není číslo"},
      {"suppressed number zero, after a good circle", slots({cube_item()}),
       [&](m::PatternTool& tool) {
         // The circle is valid, so the zero in the suppressed text is the one fault left to
         // report.
         circular(tool);
         tool.suppressed = "0";
       },
       "Potlačené instance se číslují od 1"},
      {"features picked as bodies", slots({cube_item()}), features, "Vyberte plochu prvku"},
  };
  // A fresh tool for each case, so nothing set by one case can change the outcome of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::PatternTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    // The evaluator's wording after the label is left open, so the case holds when that wording
    // changes; the label in front must match exactly.
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(PatternBuild, PayloadsOfObjectsDirectionsAxesAndPaths) {
  // The references are taken from the evaluated document by the same lookup for each kind of pick.
  // The expected payload thus names the edge or wall itself and not its index, which is what a
  // stored step must hold.
  const doc::TopoRef edge_ref = *doc_edge_ref(app(), pack_body_id(cube, 0), 0);
  const doc::TopoRef wall0 = *doc_face_ref(app(), walls[0].id, walls[0].index);
  const doc::TopoRef wall1 = *doc_face_ref(app(), walls[1].id, walls[1].index);
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    PatternSet set;
    std::function<void(const doc::Pattern&)> check;
  };
  const auto none = [](m::PatternTool&) {};
  // std::get throws when the pattern is of another kind, so a case that builds the wrong kind
  // fails here rather than comparing nothing. It returns a copy, so the checks may call it as
  // often as they like.
  const auto rect = [](const doc::Pattern& p) { return std::get<doc::PatternRectangular>(p.kind); };
  const Case cases[] = {
      {"the defaults: three at 20 mm along X, spacing", slots({cube_item(), cube_edge(2)}), none,
       [&](const doc::Pattern& p) {
         // The cube's edge was picked next to its body and must not show up: for bodies an edge is
         // no object.
         EXPECT_EQ(p.objects, (doc::PatternObjects{std::vector<doc::BodyId>{{cube, 0}}}));
         EXPECT_EQ(rect(p).first.axis, doc::AxisRef{doc::OriginAxis::x});
         EXPECT_EQ(rect(p).first.count.text, "3");
         EXPECT_EQ(rect(p).first.distance.text, "20 mm");
         EXPECT_EQ(rect(p).first.distribution, doc::PatternDistribution::spacing);
         // Whole bodies need no target. Features and faces are cut into an existing body, so those
         // cases expect the disc in this list.
         EXPECT_TRUE(p.targets.empty());
         EXPECT_TRUE(p.suppressed.empty());
       }},
      {"second direction off keeps no second even with a pick", slots({cube_item()}, {}, {cube_edge(1)}),
       [](m::PatternTool& tool) { tool.dir2.axis = PatternAxisChoice::selected; },
       [&](const doc::Pattern& p) { EXPECT_FALSE(rect(p).second); }},
      {"second direction on: Y by default, symmetric and flipped", slots({cube_item()}),
       [](m::PatternTool& tool) {
         // The axis and the count are left alone here, which is how the case shows their defaults,
         // Y and 3.
         tool.second = true;
         tool.dir2.symmetric = true;
         tool.dir2.flip = true;
         tool.dir2.distribution = doc::PatternDistribution::extent;
       },
       [&](const doc::Pattern& p) {
         // A fatal assertion inside the lambda leaves the lambda alone, which is enough to keep
         // the lines below from reading an empty second direction.
         ASSERT_TRUE(rect(p).second);
         EXPECT_EQ(rect(p).second->axis, doc::AxisRef{doc::OriginAxis::y});
         EXPECT_EQ(rect(p).second->count.text, "3");
         EXPECT_TRUE(rect(p).second->symmetric);
         EXPECT_TRUE(rect(p).second->flip);
         EXPECT_EQ(rect(p).second->distribution, doc::PatternDistribution::extent);
       }},
      {"Osa Z ignores the pick", slots({cube_item()}, {cube_edge(0)}),
       [](m::PatternTool& tool) { tool.dir1.axis = PatternAxisChoice::z; },
       [&](const doc::Pattern& p) { EXPECT_EQ(rect(p).first.axis, doc::AxisRef{doc::OriginAxis::z}); }},
      {"a picked edge as direction", slots({cube_item()}, {cube_edge(0)}),
       [](m::PatternTool& tool) { tool.dir1.axis = PatternAxisChoice::selected; },
       [&](const doc::Pattern& p) { EXPECT_EQ(rect(p).first.axis, doc::AxisRef{edge_ref}); }},
      {"a circle about a construction axis, by a symmetric angle", slots({cube_item()}, {axis_item()}),
       [](m::PatternTool& tool) {
         // The axis comes from the pick in the first direction's slot. A construction axis is
         // stored as a reference to its step, whereas a picked edge is stored by its topological
         // name.
         tool.kind = PatternKindChoice::circular;
         tool.dir1.axis = PatternAxisChoice::selected;
         tool.extent = ui::CircularExtentChoice::symmetric;
         tool.circular_angle.text = "90 deg";
         tool.circular_count.text = "4";
       },
       [&](const doc::Pattern& p) {
         const auto& c = std::get<doc::PatternCircular>(p.kind);
         EXPECT_EQ(c.axis, doc::AxisRef{doc::StepRef{axis_step}});
         EXPECT_EQ(c.count.text, "4");
         EXPECT_EQ(c.extent, doc::circular_symmetric(doc::ExprText{"90 deg"}));
       }},
      {"a full circle about Z stores no angle", slots({cube_item()}),
       [](m::PatternTool& tool) {
         tool.kind = PatternKindChoice::circular;
         tool.dir1.axis = PatternAxisChoice::z;
         tool.circular_angle.text = "abc"; // not shown, not checked
       },
       [&](const doc::Pattern& p) {
         const auto& c = std::get<doc::PatternCircular>(p.kind);
         EXPECT_EQ(c.extent, doc::CircularExtent{doc::CircularFull{}});
       }},
      {"along an edge, spacing, flipped, along the path", slots({cube_item()}, {cube_edge(0)}),
       [](m::PatternTool& tool) {
         // The count and the distance are not set, so the check also fixes the path's own defaults
         // of 3 and 50 mm; the rows of the rectangular pattern start at 20 mm instead.
         tool.kind = PatternKindChoice::path;
         tool.path_distribution = doc::PatternDistribution::spacing;
         tool.path_flip = true;
         tool.along_path = true;
         tool.path_start.text = "0.25";
       },
       [&](const doc::Pattern& p) {
         const auto& path = std::get<doc::PatternPath>(p.kind);
         EXPECT_EQ(path.path, edge_ref);
         EXPECT_EQ(path.count.text, "3");
         EXPECT_EQ(path.distance.text, "50 mm");
         EXPECT_EQ(path.start.text, "0.25");
         EXPECT_EQ(path.distribution, doc::PatternDistribution::spacing);
         EXPECT_TRUE(path.flip);
         EXPECT_TRUE(path.along_path);
       }},
      {"two faces of one feature: one feature, one target", slots({walls[0], walls[1]}),
       [](m::PatternTool& tool) { tool.object = ObjectTypeChoice::features; },
       [&](const doc::Pattern& p) {
         // Both walls were made by the hole step, so the two picks fold into one feature. The
         // target is the body on which the faces were picked, and it too is listed once.
         EXPECT_EQ(p.objects, (doc::PatternObjects{std::vector<doc::StepRef>{{hole}}}));
         EXPECT_EQ(p.targets, (std::vector<doc::BodyId>{{disc, 0}}));
       }},
      {"faces keep their references in pick order; join is for bodies only",
       slots({walls[1], cube_item(), walls[0]}),
       [](m::PatternTool& tool) {
         // The join flag is set on purpose although it has no meaning for faces; the payload must
         // come out with it off.
         tool.join = true;
         tool.object = ObjectTypeChoice::faces;
       },
       [&](const doc::Pattern& p) {
         // wall1 was picked first and stays first. The cube between the two is no face and is
         // skipped, and the feature both walls come from is listed once beside them.
         EXPECT_EQ(p.objects, (doc::PatternObjects{doc::PatternFaces{{wall1, wall0}, {doc::StepRef{hole}}}}));
         EXPECT_EQ(p.targets, (std::vector<doc::BodyId>{{disc, 0}}));
         EXPECT_FALSE(p.join);
       }},
      {"bodies joined, instances left out", slots({cube_item(), walls[0]}),
       [](m::PatternTool& tool) {
         tool.join = true;
         tool.suppressed = "3; 2,,3 ";
       },
       [&](const doc::Pattern& p) {
         // With bodies as the object type, a picked face stands for the body it lies on, so the
         // wall brings in the disc. The shown numbers 3, 2 and 3 are stored as 1 and 2.
         EXPECT_EQ(p.objects, (doc::PatternObjects{std::vector<doc::BodyId>{{cube, 0}, {disc, 0}}}));
         EXPECT_TRUE(p.join);
         EXPECT_EQ(p.suppressed, (std::vector<std::uint32_t>{1, 2}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::PatternTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    // On failure this prints the tool's own message, since a refused build returns a ToolError in
    // place of the step.
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Pole");
    c.check(std::get<doc::Pattern>(step->kind));
  }
}

TEST_F(PatternBuild, ThePanelsRules) {
  // Changing the object type drops the picks of "Objekty" and makes it take faces.
  app().selection = {cube_item()};
  // The command takes the current selection into the object slot, which is why the selection is
  // set before it starts.
  t.command("pattern");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Pole");
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{cube_item()}));
  ASSERT_TRUE(t.choose("Typ objektu", "Prvky")) << test::all_drawn_text();
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  // Emptying the slot is not enough. Its filter has to change as well, or the next click on a body
  // would put back a pick that features cannot use.
  EXPECT_TRUE(tool_input_accepts(app().tool_session->inputs[0], walls[0]));
  EXPECT_FALSE(tool_input_accepts(app().tool_session->inputs[0], cube_item()));
  // No "Operace" for features.
  EXPECT_FALSE(test::find_text("Operace"));

  // A new circular pattern turns about a picked axis.
  auto* tool = dynamic_cast<m::PatternTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  // Read before and after the change of type, so the test shows that the switch itself moved the
  // axis from X to the picked one.
  EXPECT_EQ(tool->dir1.axis, PatternAxisChoice::x);
  ASSERT_TRUE(t.choose("Typ pole", "Kruhové"));
  EXPECT_EQ(tool->dir1.axis, PatternAxisChoice::selected);
  t.escape();

  // Mesh mode: no object type, the operation shown, its own title; the step is still "Pole".
  app().selection = {cube_item()};
  t.command("stl_pattern");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Pole STL");
  // The panel has to be drawn before its text can be searched; without these frames the missing
  // "Typ objektu" would prove nothing.
  t.frames(2);
  EXPECT_FALSE(test::find_text("Typ objektu"));
  EXPECT_TRUE(test::find_text("Operace"));
  // The defaults must already make a valid step from one picked body, as no field was touched.
  const ToolOutcome out = app().tool_session->tool->build(app().tool_session->inputs, app());
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out));
  EXPECT_EQ(std::get<ToolNewStep>(out).label, "Pole");
  t.escape();

  // Reopened, switching to a circle keeps the stored axis choice.
  doc::Pattern p;
  // The stored axis is Y, which is neither the default X nor the picked axis that a new circle
  // would switch to, so the check at the end can tell all three apart.
  p.objects = std::vector<doc::BodyId>{{cube, 0}};
  p.kind = doc::PatternRectangular{doc::PatternDir{doc::OriginAxis::y, {"2"}, {"30 mm"}}, std::nullopt};
  t.add("Pole1", p);
  ASSERT_TRUE(m::pattern_edit_handler(app(), t.document().recipe.steps.back().id));
  // The tool is fetched again, as the old pointer belonged to the session that Escape ended.
  tool = dynamic_cast<m::PatternTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit pole");
  ASSERT_TRUE(t.choose("Typ pole", "Kruhové"));
  EXPECT_EQ(tool->dir1.axis, PatternAxisChoice::y);
}

// A stored step must fill the panel in such a way that building it unchanged gives the same step.
// A step holding something the panel has no row for must be declined instead, because showing it
// in part would change it on Enter.
TEST_F(PatternBuild, ReopeningShowsEachStoredStepOrDeclines) {
  const doc::TopoRef edge_ref = *doc_edge_ref(app(), pack_body_id(cube, 0), 0);
  const doc::TopoRef wall0 = *doc_face_ref(app(), walls[0].id, walls[0].index);
  doc::TopoRef lost = wall0;
  // A face of a step that no longer makes it, without a hint to find it by.
  std::get<doc::FaceName>(lost.name).role = "no_such_face";
  // With the role, the number and the hint all gone there is nothing left to match, so the
  // reference cannot be turned into a pick and has to travel in the slot's carried list.
  std::get<doc::FaceName>(lost.name).nth = 99;
  lost.hint.reset();
  // Every stored pattern leaves out instances 1 and 4, which the panel must show as "2, 5".
  const auto pattern = [](doc::PatternObjects objects, doc::PatternKind kind,
                          std::vector<doc::BodyId> targets) {
    doc::Pattern p;
    p.objects = std::move(objects);
    p.kind = std::move(kind);
    p.targets = std::move(targets);
    p.suppressed = {1, 4};
    return p;
  };
  const doc::PatternDir along_x{doc::OriginAxis::x, {"3"}, {"15 mm"}, doc::PatternDistribution::spacing};
  // Where opens is false the remaining fields stay empty, since the loop leaves the case before it
  // reads them. For a path the axis is expected at X, the default, because a path stores no axis.
  struct Case {
    const char* name;
    doc::Pattern stored;
    bool opens;
    ObjectTypeChoice object;
    PatternKindChoice kind;
    PatternAxisChoice axis;
    // A stored feature is just a step reference, so the slot shows it by a face that the step
    // made: the first wall in face order.
    std::vector<SelectionItem> objects;
    std::vector<doc::TopoRef> carried;
    // Counts the first direction's slot alone. In the two-row case the edge belongs to the second
    // direction, so zero is right here, and the build at the end shows whether that edge was kept.
    std::size_t dir_picks;
  };
  const Case cases[] = {
      {"bodies in two rows",
       pattern(std::vector<doc::BodyId>{{cube, 0}},
               doc::PatternRectangular{along_x, doc::PatternDir{edge_ref, {"2"}, {"20 mm"}}}, {}),
       true,
       ObjectTypeChoice::bodies,
       PatternKindChoice::rectangular,
       PatternAxisChoice::x,
       {cube_item()},
       {},
       0},
      {"a feature round a construction axis",
       pattern(std::vector<doc::StepRef>{{hole}},
               doc::PatternCircular{doc::StepRef{axis_step}, {"6"}, doc::circular_partial({"90 deg"})},
               {{disc, 0}}),
       true,
       ObjectTypeChoice::features,
       PatternKindChoice::circular,
       PatternAxisChoice::selected,
       {walls[0]},
       {},
       1},
      {"faces, one of them lost, along an edge",
       pattern(doc::PatternFaces{{wall0, lost}, {doc::StepRef{hole}}},
               doc::PatternPath{edge_ref, {"3"}, {"50 mm"}, doc::PatternDistribution::extent, {"0"}},
               {{disc, 0}}),
       true,
       ObjectTypeChoice::faces,
       PatternKindChoice::path,
       PatternAxisChoice::x,
       {walls[0]},
       {lost},
       1},
      {"an explicit axis has no row",
       pattern(std::vector<doc::BodyId>{{cube, 0}},
               doc::PatternCircular{doc::AxisExplicit{{"0", "0", "0"}, {"0", "0", "1"}}, {"6"}, {}}, {}),
       false,
       {},
       {},
       {},
       {},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session of the case before must be closed first, or the tool read below could be the old
    // one.
    end_tool_session(app(), false);
    // Steps pile up over the cases and are not removed, so the step under test is the last in the
    // recipe. The edit handler takes its id, while edit_step takes its position.
    const doc::StepId step = t.add("Pole9", c.stored);
    ASSERT_EQ(m::pattern_edit_handler(app(), step), c.opens);
    if (!c.opens) {
      edit_step(app(), t.document().recipe.steps.size() - 1);
      ASSERT_TRUE(app().tool_session);
      // A declined step can still be edited: the general editor of step values opens in place of
      // the pattern panel.
      EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
      continue;
    }
    const auto* tool = dynamic_cast<const m::PatternTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit pole");
    EXPECT_EQ(tool->object, c.object);
    EXPECT_EQ(tool->kind, c.kind);
    EXPECT_EQ(tool->dir1.axis, c.axis);
    EXPECT_EQ(tool->suppressed, "2, 5");
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[m::kPatternObjectSlot].picks, c.objects);
    // The lost face is kept as a reference beside the picks. If it were dropped, pressing Enter on
    // an unchanged step would quietly remove a face from the pattern.
    EXPECT_EQ(inputs[m::kPatternObjectSlot].carried, c.carried);
    // The axis and the path edge share one slot, so a circle about a construction axis and a path
    // along an edge each show one pick here.
    EXPECT_EQ(inputs[m::kPatternDirSlot].picks.size(), c.dir_picks);
    // Shown as stored, it builds the stored step again: nothing to do.
    EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
  }
}

// Mirror -------------------------------------------------------------------------------------------

TEST_F(PatternBuild, MirrorChecksPayloadsAndReopening) {
  const doc::TopoRef wall0 = *doc_face_ref(app(), walls[0].id, walls[0].index);
  // As with the pattern, the picks go in without being filtered, which is how an edge can end up
  // in the plane slot.
  const auto mirror_slots = [](std::vector<SelectionItem> objects, std::vector<SelectionItem> plane = {}) {
    auto s = m::mirror_slots();
    s[m::kMirrorObjectSlot].picks = std::move(objects);
    s[m::kMirrorPlaneSlot].picks = std::move(plane);
    return s;
  };
  // The type held in want selects the check: a string is the exact error text, a Mirror is the
  // whole payload.
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::MirrorTool&)> set;
    std::variant<std::string, doc::Mirror> want;
  };
  // The same two payloads serve twice: as what the builds must return, and further down as stored
  // steps, one reopened as it is and one with its plane replaced.
  doc::Mirror cube_yz{std::vector<doc::BodyId>{{cube, 0}}, doc::OriginPlane::yz, true, {}};
  doc::Mirror faces_xz{
      doc::PatternFaces{{wall0}, {doc::StepRef{hole}}}, doc::OriginPlane::xz, false, {{disc, 0}}};
  const Case cases[] = {
      {"no objects", mirror_slots({}), [](m::MirrorTool&) {}, std::string("Vyberte tělesa")},
      {"features after bodies", mirror_slots({cube_item()}),
       [](m::MirrorTool& tool) { tool.object = ObjectTypeChoice::features; },
       std::string("Vyberte plochu prvku")},
      {"no plane", mirror_slots({cube_item()}), [](m::MirrorTool&) {},
       std::string("Vyberte rovinnou plochu nebo konstrukční rovinu")},
      {"an edge is no plane", mirror_slots({cube_item()}, {cube_edge(0)}), [](m::MirrorTool&) {},
       std::string("Vyberte rovinnou plochu nebo konstrukční rovinu")},
      {"the YZ plane, joined", mirror_slots({cube_item()}),
       [](m::MirrorTool& tool) {
         // The plane choice is a number: 3 gives YZ, and the faces case uses 2 for XZ. Left alone,
         // the choice asks for a picked plane, which is why the cases that do not set it end with
         // that message.
         tool.plane = 3;
         tool.join = true;
       },
       cube_yz},
      {"faces are never joined", mirror_slots({walls[0]}),
       [](m::MirrorTool& tool) {
         // Join is switched on and must be dropped, as faces_xz holds false. The target comes from
         // the body that carries the picked wall.
         tool.join = true;
         tool.object = ObjectTypeChoice::faces;
         tool.plane = 2;
       },
       faces_xz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::MirrorTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      ASSERT_TRUE(std::holds_alternative<ToolError>(out));
      // The whole text is compared, as these messages have no evaluator part after them.
      EXPECT_EQ(std::get<ToolError>(out).text, *text);
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label, "Zrcadlit");
    EXPECT_EQ(std::get<doc::Mirror>(step->kind), std::get<doc::Mirror>(c.want));
  }

  // Reopened: a stored face mirror shows its faces and plane and builds nothing new; a plane the
  // slot cannot show goes to the step-parameter editor.
  const doc::StepId faces = t.add("Zrcadlit1", faces_xz);
  // Choosing the mirror tool for this step is the handler's decision; true means that a session
  // with the tool is now open.
  ASSERT_TRUE(m::mirror_edit_handler(app(), faces));
  const auto* tool = dynamic_cast<const m::MirrorTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit zrcadlení");
  EXPECT_EQ(tool->object, ObjectTypeChoice::faces);
  EXPECT_EQ(tool->plane, 2);
  // The stored join flag, target, plane and wall must all come back from the panel, or this would
  // return a changed step.
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  end_tool_session(app(), false);
  // This plane passes through the origin with its normal along X, so it is the same place as YZ.
  // It is declined all the same, because the panel would write it back in another form.
  doc::Mirror explicit_plane = cube_yz;
  explicit_plane.plane = doc::PlaneExplicit{{"0", "0", "0"}, {"1", "0", "0"}};
  const doc::StepId odd = t.add("Zrcadlit2", explicit_plane);
  EXPECT_FALSE(m::mirror_edit_handler(app(), odd));
  edit_step(app(), t.document().recipe.steps.size() - 1);
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
}

TEST_F(PatternBuild, MirrorPanelDropsBodyPicksForFeaturesAndMeshModeStartsOnYZ) {
  app().selection = {cube_item()};
  t.command("mirror");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Zrcadlit");
  ASSERT_TRUE(t.choose("Typ objektu", "Prvky")) << test::all_drawn_text();
  // A body cannot stand for a feature, so the old pick is dropped with the change of type.
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  const ToolOutcome out = app().tool_session->tool->build(app().tool_session->inputs, app());
  ASSERT_TRUE(std::holds_alternative<ToolError>(out));
  // No plane is chosen either, so the message also shows that the objects are checked before the
  // plane.
  EXPECT_EQ(std::get<ToolError>(out).text, "Vyberte plochu prvku");
  t.escape();

  app().selection = {cube_item()};
  t.command("stl_mirror");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Zrcadlit STL");
  t.frames(2);
  EXPECT_FALSE(test::find_text("Typ objektu"));
  EXPECT_TRUE(test::find_text("Operace"));
  const ToolOutcome mesh = app().tool_session->tool->build(app().tool_session->inputs, app());
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(mesh));
  // The mesh command changes the title of the panel but not the step: the label and the payload
  // are those of the ordinary mirror, so both reopen in the same editor.
  EXPECT_EQ(std::get<ToolNewStep>(mesh).label, "Zrcadlit");
  // No plane was chosen by the test. Starting on YZ lets the mesh mirror be finished with Enter
  // straight away.
  EXPECT_EQ(std::get<doc::Mirror>(std::get<ToolNewStep>(mesh).kind).plane,
            doc::PlaneRef{doc::OriginPlane::yz});
}

TEST(PatternDemo, TheCommandsRefuseTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  // Each mesh command gives the same text as its ordinary counterpart, so a message cannot tell
  // which of the two was called.
  const std::pair<void (*)(App&), const char*> commands[] = {
      {m::pattern_command, "Pole: jen ve skutečném dokumentu"},
      {m::stl_pattern_command, "Pole: jen ve skutečném dokumentu"},
      {m::mirror_command, "Zrcadlit: jen ve skutečném dokumentu"},
      {m::stl_mirror_command, "Zrcadlit: jen ve skutečném dokumentu"},
  };
  for (const auto& [command, text] : commands) {
    command(*app);
    EXPECT_FALSE(app->tool_session);
    // A refusal must leave a status behind, or the user would see a command that does nothing. The
    // assertion also guards the read of the text below.
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, text);
  }
  // The handlers report false rather than open a session, whatever step id they are given here.
  EXPECT_FALSE(m::pattern_edit_handler(*app, 1));
  EXPECT_FALSE(m::mirror_edit_handler(*app, 1));
  // No click points without a real document.
  EXPECT_TRUE(m::PatternTool{}.click_points(*app).empty());
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

using test::recipe_text;

// Reopens the step at the timeline index and presses Enter without changing anything: no undo
// entry, no recompute.
void unchanged_enter_changes_nothing(test::ToolDriver& t, std::size_t index, std::string_view title) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), title);
  // Reopening may still have work under way. It is left to finish before the generation and the
  // undo depth are read, so a later difference can only come from Enter.
  t.settle();
  doc::Document& d = t.document();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  // An unchanged step ends the session through ToolNothing, so neither number may move. An extra
  // undo entry would make the next Ctrl+Z appear to do nothing.
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

// Returns null when no session is open or another tool is running, so callers assert on it. The
// pointer belongs to the session and has to be fetched again after the tool is reopened.
m::PatternTool* pattern_tool(test::ToolDriver& t) {
  return t.app().tool_session ? dynamic_cast<m::PatternTool*>(t.app().tool_session->tool.get()) : nullptr;
}

TEST(PatternEndToEnd, AHoleRoundADiscWithTheFourthClickedAway) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", circle_sketch(0, 0, 40));
  const doc::StepId disc = t.add("Vysunutí1", test::extrude_of(sketch, "8"));
  const doc::StepId hole = t.add("Díra1", through_holes(8, {{30, 0}}, {disc, 0}));
  doc::Document& d = t.document();
  // A hole of radius 4 through 8 mm takes π · 16 · 8, about 402 mm³, from a disc of π · 1600 · 8.
  const double one_hole = kPi * 16 * 8;
  ASSERT_NEAR(test::total_volume(d), kPi * 1600 * 8 - one_hole, 1e-4);
  const std::vector<SelectionItem> walls = faces_made_by(t.app(), {disc, 0}, hole);
  // The wall is what the test clicks in the view, and front() on an empty list is not allowed.
  ASSERT_FALSE(walls.empty());

  t.command("pattern");
  ASSERT_TRUE(t.choose("Typ objektu", "Prvky")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(walls.front()));
  ASSERT_EQ(t.app().tool_session->inputs[0].picks.size(), 1u);
  ASSERT_TRUE(t.choose("Typ pole", "Kruhové"));
  ASSERT_TRUE(t.choose("Osa", "Osa Z"));
  ASSERT_TRUE(t.type_into("Počet", "8"));
  t.settle();
  // The click targets are read from the evaluated preview, so the preview has to exist before they
  // are asked for.
  ASSERT_TRUE(d.preview_step);
  m::PatternTool* tool = pattern_tool(t);
  ASSERT_TRUE(tool);
  // One target per instance after the first, where the evaluation put it: every 45° at r = 30.
  const std::vector<ClickPoint> points = tool->click_points(t.app());
  // Eight instances, and the original has no target because it cannot be left out.
  ASSERT_EQ(points.size(), 7u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Target i belongs to instance i + 1 counted from zero. Target 0 sits at 45°, about (21.2,
    // 21.2), and target 2 at 135°.
    const double a = kPi / 4 * static_cast<double>(i + 1);
    EXPECT_NEAR(points[i].position[0], 30 * std::cos(a), 1e-3) << i;
    EXPECT_NEAR(points[i].position[1], 30 * std::sin(a), 1e-3) << i;
    // State 1 marks an instance that is present. After the click below the same target reads 0,
    // for one that is left out.
    EXPECT_EQ(points[i].state, 1u);
  }
  // The fourth hole is the third click target.
  ASSERT_TRUE(t.click_at(Vec3f{points[2].position[0], points[2].position[1], points[2].position[2]}));
  EXPECT_EQ(tool->suppressed, "4");
  EXPECT_EQ(t.app().tool_session->inputs[0].picks.size(), 1u); // the click picked nothing
  t.settle();
  // The target must stay in the list after its instance is gone, or the user could not click it
  // back.
  EXPECT_EQ(tool->click_points(t.app())[2].state, 0u);

  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  EXPECT_EQ(d.recipe.steps[3].name, "Pole1");
  const auto& p = std::get<doc::Pattern>(d.recipe.steps[3].kind);
  EXPECT_EQ(p.objects, (doc::PatternObjects{std::vector<doc::StepRef>{{hole}}}));
  // The panel showed 4 and the step stores 3, as stored numbers count from zero with the original
  // as 0.
  EXPECT_EQ(p.suppressed, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(doc::doc_step_status(d, d.recipe.steps[3].id).kind, doc::StepStatus::Kind::Done);
  // Eight holes less the one left out make seven: π · 8 · (1600 − 112) is about 37397.5 mm³. The
  // allowance is one part in ten thousand, some 3.7 mm³, far below the 402 mm³ that one hole too
  // many or too few would make.
  EXPECT_NEAR(test::total_volume(d), kPi * 8 * (1600 - 7 * 16), 37397.5 * 1e-4);

  // Reopened, the targets come from the edited step; the stored values and picks are shown.
  ASSERT_TRUE(t.double_click_timeline(3));
  tool = pattern_tool(t);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit pole");
  EXPECT_EQ(tool->object, ObjectTypeChoice::features);
  EXPECT_EQ(tool->kind, PatternKindChoice::circular);
  EXPECT_EQ(tool->dir1.axis, PatternAxisChoice::z);
  EXPECT_EQ(tool->circular_count.text, "8");
  EXPECT_EQ(tool->suppressed, "4");
  t.settle();
  // The count includes the suppressed instance, so there are seven targets as before.
  EXPECT_EQ(tool->click_points(t.app()).size(), 7u);
  // A text that does not read stops the clicks until it is mended; typing clears the message.
  ASSERT_TRUE(t.type_into("Potlačit instance", "x"));
  // The targets are still shown while the text cannot be read. That is why the click needs an
  // answer of its own instead of simply hitting nothing.
  const std::vector<ClickPoint> shown = tool->click_points(t.app());
  ASSERT_EQ(shown.size(), 7u);
  ASSERT_TRUE(t.click_at(Vec3f{shown[0].position[0], shown[0].position[1], shown[0].position[2]}));
  EXPECT_EQ(tool->suppressed, "x");
  EXPECT_EQ(tool->click_error,
            "Potlačené instance: 'x' není číslo. Klik na instanci se nepoužil, opravte nejdřív text.");
  // Shown in red below the text box, wrapped to the panel.
  t.frames();
  // The message is broken over several lines, so the search looks for its last part. Finding it
  // shows that the end of the text is drawn too.
  const auto last_line = test::find_text("nepoužil, opravte nejdřív text.");
  ASSERT_TRUE(last_line) << test::all_drawn_text();
  EXPECT_EQ(last_line->colour, ui::kErrorRed);
  ASSERT_TRUE(t.type_into("Potlačit instance", "4"));
  EXPECT_FALSE(tool->click_error);
  t.escape();
  // Escape drops the edits made in the panel, so the committed step still gives seven holes.
  EXPECT_NEAR(test::total_volume(d), kPi * 8 * (1600 - 7 * 16), 37397.5 * 1e-4);
  unchanged_enter_changes_nothing(t, 3, "Upravit pole");
}

TEST(PatternEndToEnd, ACubeInTwoRowsThenMirrored) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(10, 10));
  const doc::StepId cube = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  doc::Document& d = t.document();

  // Escape first: the recipe is as it was, byte for byte.
  const std::string before = recipe_text(d.recipe);
  // The selection is set again before each command, as the command takes its object from there.
  t.app().selection = {test::body_item({cube, 0})};
  t.command("pattern");
  t.settle();
  // A preview must really have been made, or the check that Escape leaves no trace would prove
  // little.
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(recipe_text(d.recipe), before);

  // Three along X at 15 mm (typed with a decimal comma), two along Y.
  t.app().selection = {test::body_item({cube, 0})};
  t.command("pattern");
  ASSERT_TRUE(t.choose("Směr 1", "Osa X"));
  ASSERT_TRUE(t.type_into("Počet 1", "3"));
  ASSERT_TRUE(t.type_into("Vzdálenost 1", "15,0"));
  ASSERT_TRUE(t.tick("Druhý směr"));
  // This row appears once the second direction is ticked, so typing into it also shows that the
  // tick took effect.
  ASSERT_TRUE(t.type_into("Počet 2", "2")) << test::all_drawn_text();
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Pole1");
  const auto& rect = std::get<doc::PatternRectangular>(std::get<doc::Pattern>(d.recipe.steps[2].kind).kind);
  // The decimal comma is turned into a point before the text is stored, so "15,0" is kept as
  // "15.0" with its zero.
  EXPECT_EQ(rect.first.distance.text, "15.0");
  ASSERT_TRUE(rect.second);
  EXPECT_EQ(rect.second->axis, doc::AxisRef{doc::OriginAxis::y});
  // The preview and the typing leave no undo entries of their own; the whole pattern is one entry,
  // and one undo below relies on that.
  EXPECT_EQ(d.undo.size(), undo_before + 1);
  // Three by two instances with the original among them. Each stays a body of its own, since
  // joining was not asked for.
  ASSERT_EQ(d.bodies.size(), 6u);
  for (const auto& [key, entry] : d.bodies)
    EXPECT_NEAR(test::any_body_volume(d, key), 1000, 1e-6);

  unchanged_enter_changes_nothing(t, 2, "Upravit pole");

  // Saved and opened again: the same six cubes, and it reopens unchanged.
  const auto path = temp_kovra_file("kovra_pattern_");
  t.save(path);
  {
    // The inner block ends the reopened program before the file is deleted.
    auto reopened = test::ToolDriver::reopened(path);
    doc::Document& r = reopened->document();
    ASSERT_EQ(r.recipe.steps.size(), 3u);
    // The stored step is compared in full, so a field lost in saving would show even if the volume
    // came out right.
    EXPECT_EQ(r.recipe.steps[2].kind, d.recipe.steps[2].kind);
    EXPECT_NEAR(test::total_volume(r), 6000, 1e-5);
    unchanged_enter_changes_nothing(*reopened, 2, "Upravit pole");
  }
  std::filesystem::remove(path);

  // One Ctrl+Z takes the pattern out.
  t.undo();
  // Both the step and its five extra bodies must go, which leaves the sketch, the cube and one
  // body for the mirror below.
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.bodies.size(), 1u);

  // The cube mirrored across YZ as a new body: two cubes.
  t.app().selection = {test::body_item({cube, 0})};
  t.command("mirror");
  ASSERT_TRUE(t.choose("Rovina", "YZ")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Zrcadlit1");
  // Without joining, the original and its mirror image stay two bodies of 1000 mm³ each.
  EXPECT_EQ(d.bodies.size(), 2u);
  EXPECT_NEAR(test::total_volume(d), 2000, 1e-5);
  unchanged_enter_changes_nothing(t, 2, "Upravit zrcadlení");

  // Reopened and joined: one body of both.
  ASSERT_TRUE(t.double_click_timeline(2));
  // The same step is changed in place, so the recipe index stays 2 and no fourth step is added.
  ASSERT_TRUE(t.choose("Operace", "Spojit"));
  t.enter();
  t.settle();
  EXPECT_TRUE(std::get<doc::Mirror>(d.recipe.steps[2].kind).join);
  EXPECT_EQ(d.bodies.size(), 1u);
  // The total is still 2000 although there is now one body: the two cubes share no volume, so
  // joining them takes nothing away.
  EXPECT_NEAR(test::total_volume(d), 2000, 1e-5);

  const auto mirror_path = temp_kovra_file("kovra_mirror_");
  t.save(mirror_path);
  auto reopened = test::ToolDriver::reopened(mirror_path);
  // The file may go at once, as the checks below use the document that has already been read in.
  std::filesystem::remove(mirror_path);
  EXPECT_EQ(reopened->document().recipe.steps[2].kind, d.recipe.steps[2].kind);
  EXPECT_NEAR(test::total_volume(reopened->document()), 2000, 1e-5);
  unchanged_enter_changes_nothing(*reopened, 2, "Upravit zrcadlení");
}

// What the tool leaves to the evaluation: the step is committed and its refusal shown on it.
TEST(PatternEndToEnd, TheEvaluationsRefusalsShowOnTheCommittedStepAndUndoInOne) {
  // The row is the label of the field to type into, the text is what is typed, and the refusal is
  // the full text expected on the step.
  struct Case {
    const char* row;
    const char* text;
    const char* refusal;
  };
  // The counts lie just outside the two ends of the allowed range 1 to 10000. The suppressed
  // number 1 is the original, stored as 0; the tool lets it pass because its own check refuses
  // only numbers below 1.
  const Case cases[] = {
      {"Potlačit instance", "1", "original (instance 0) nejde potlačit"},
      {"Počet 1", "0", "počet instanci musí být 1 až 10000"},
      {"Počet 1", "10001", "počet instanci musí být 1 až 10000"},
  };
  // One document serves all the cases, so each has to undo its step; the step count at the end of
  // the loop guards the next case.
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(10, 10));
  const doc::StepId cube = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  doc::Document& d = t.document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t.app().selection = {test::body_item({cube, 0})};
    t.command("pattern");
    ASSERT_TRUE(t.type_into(c.row, c.text));
    t.enter();
    t.settle();
    EXPECT_FALSE(t.app().tool_session);
    // The step is in the recipe although it cannot be evaluated. The user keeps what was typed and
    // can open the step again to correct it.
    ASSERT_EQ(d.recipe.steps.size(), 3u);
    const auto& stored = std::get<doc::Pattern>(d.recipe.steps[2].kind);
    // The value must be stored as entered, not moved into the allowed range.
    if (std::string_view(c.row) == "Potlačit instance")
      EXPECT_EQ(stored.suppressed, (std::vector<std::uint32_t>{0}));
    else
      EXPECT_EQ(std::get<doc::PatternRectangular>(stored.kind).first.count.text, c.text);
    const doc::StepStatus status = doc::doc_step_status(d, d.recipe.steps[2].id);
    EXPECT_NE(status.kind, doc::StepStatus::Kind::Done);
    EXPECT_EQ(status.text, c.refusal);
    t.undo();
    t.settle();
    EXPECT_EQ(d.recipe.steps.size(), 2u);
  }
}

TEST(PatternEndToEnd, ABadSuppressedTextKeepsTheToolOpenAndIsLoggedOnOneLine) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(10, 10));
  const doc::StepId cube = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  t.app().selection = {test::body_item({cube, 0})};
  t.command("pattern");
  m::PatternTool* tool = pattern_tool(t);
  ASSERT_TRUE(tool);
  // What a pasted text may hold; the box itself takes no control characters from the keyboard.
  tool->suppressed = "2\x01";
  ::testing::internal::CaptureStderr();
  // The error output is captured round this one key press, so the log holds what the refusal wrote
  // and nothing from the setup.
  t.enter();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  // The status keeps the control character as it was typed, while the log line must spell it out
  // as the four characters \x01. A raw control character in the log could break the line or upset
  // a terminal.
  EXPECT_EQ(t.app().status->text, "Pole: Potlačené instance: '2\x01' není číslo");
  EXPECT_NE(log.find("Pole: Potlačené instance: '2\\x01' není číslo"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x01'), std::string::npos);
  // Still the sketch and the extrusion: a text the tool itself refuses never reaches the recipe,
  // unlike the values refused by the evaluation.
  EXPECT_EQ(t.document().recipe.steps.size(), 2u);
}

TEST(PatternEndToEnd, AMeshCubeInARowThenMirroredByTheMeshCommands) {
  test::ToolDriver t;
  doc::Document& d = t.document();
  // The mesh is stored in the document first, and the import step then refers to it by the
  // returned key. Without a key there is nothing to import, so the test stops there.
  auto key =
      doc::doc_store_stl_file(d, eval::test::binary_stl(eval::test::box_mesh({0, 0, 0}, {10, 10, 10})));
  ASSERT_TRUE(key) << key.error();
  const doc::StepId cube = t.add("STL1", eval::test::stl_import(*key));
  ASSERT_EQ(d.bodies.size(), 1u);
  // The allowance for mesh volumes is wider than the one used for the solid cubes, 1e-3 against
  // 1e-6 and 1e-5.
  ASSERT_NEAR(test::total_volume(d), 1000, 1e-3);

  t.app().selection = {test::body_item({cube, 0})};
  t.command("stl_pattern");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Pole STL");
  ASSERT_TRUE(t.type_into("Počet 1", "3"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Pole1");
  // Here too the copies stay separate bodies: three cubes of 1000 mm³.
  EXPECT_EQ(d.bodies.size(), 3u);
  EXPECT_NEAR(test::total_volume(d), 3000, 1e-3);
  // Reopened by the timeline it is the ordinary pattern tool.
  unchanged_enter_changes_nothing(t, 1, "Upravit pole");
  // Takes the pattern out again, so the mirror starts from the imported cube alone and its step
  // lands at index 1.
  t.undo();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 1u);

  t.app().selection = {test::body_item({cube, 0})};
  t.command("stl_mirror");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Zrcadlit STL");
  // Enter comes right after the command: the selection supplies the object, and mesh mode starts
  // with a plane already chosen.
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Zrcadlit1");
  EXPECT_EQ(std::get<doc::Mirror>(d.recipe.steps[1].kind).plane, doc::PlaneRef{doc::OriginPlane::yz});
  EXPECT_EQ(d.bodies.size(), 2u);
  EXPECT_NEAR(test::total_volume(d), 2000, 1e-3);
}

} // namespace
} // namespace kovra::app
