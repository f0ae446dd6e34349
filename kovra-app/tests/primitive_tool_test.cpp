// The primitive tool on a real document: its build's checks in their order, the hand-over of a
// drawn rectangle or circle, the handles of each shape as plain functions of the tool state, the
// editor of stored primitives; then end to end through the tool driver as a user runs it: a
// sphere and a torus typed and confirmed, a box drawn in its temporary sketch, a box joined at the
// clicked point of a face, a handle drag, Escape, Ctrl+Z, a double click on the timeline, and a
// save and a reopen. Volumes are checked against the closed forms.

#include <algorithm>
#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/model/create_demo.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using m::PrimitiveTool;
using m::PrimKind;

using kovra::core::kPi;

// Null means either that no tool session runs or that its tool is of another type. The session
// owns the tool, so the pointer dies with the session; the tests fetch it again after steps that
// may end or replace it.
const PrimitiveTool* running(App& app) {
  return app.tool_session ? dynamic_cast<const PrimitiveTool*>(app.tool_session->tool.get()) : nullptr;
}
// The same lookup for calls that change the tool, such as `handles`, which records the diagonal
// ratio, or direct writes to `sizes`.
PrimitiveTool* running_mut(App& app) {
  return app.tool_session ? dynamic_cast<PrimitiveTool*>(app.tool_session->tool.get()) : nullptr;
}

// The raw field texts, not evaluated, sizes first and then the three position fields. A box
// therefore gives six entries, a cylinder or torus five and a sphere four; the expected lists
// below rely on this order.
std::vector<std::string> texts(const PrimitiveTool& tool) {
  std::vector<std::string> out;
  for (const ui::ValueField& f : tool.sizes)
    out.push_back(f.text);
  for (const ui::ValueField& f : tool.position)
    out.push_back(f.text);
  return out;
}

// The outcome must hold a new step or a replacement; with an error or nothing in it `std::get`
// throws. The result refers into `outcome`, so the outcome has to outlive it.
const doc::Primitive& primitive_of(const ToolOutcome& outcome) {
  if (const auto* add = std::get_if<ToolNewStep>(&outcome))
    return std::get<doc::Primitive>(add->kind);
  return std::get<doc::Primitive>(std::get<ToolReplace>(outcome).kind);
}

// Whether the panel drew the text, a wrapped one over several lines too.
bool drawn(std::string_view text) {
  // A line break counts as one space here, so a sentence wrapped between two words is still found
  // by its unwrapped text.
  std::string all = test::all_drawn_text();
  std::ranges::replace(all, '\n', ' ');
  return all.find(text) != std::string::npos;
}

using test::temp_kovra_file;

// A 40 × 20 × 10 block with its top face.
class PrimBlock : public ::testing::Test {
protected:
  // A fatal failure in `SetUp` makes gtest skip the test body, so the tests can use `top` without
  // checking it again. The last argument of the face lookup follows the height of the wanted face:
  // 10 for this block, 20 for the taller box further down.
  void SetUp() override {
    const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // Builds the inputs without a session. Slot 0 takes the plane pick and slot 1 the target bodies,
  // the same order the tests use when they write `tool_session->inputs` directly.
  std::vector<ToolInput> slots(std::vector<SelectionItem> plane = {},
                               std::vector<SelectionItem> targets = {}) {
    auto s = m::primitive_slots();
    s[0].picks = std::move(plane);
    s[1].picks = std::move(targets);
    return s;
  }
  // Uses EXPECT because ASSERT macros need a function returning void. The points in the tests are
  // given in this frame, whose origin the panel calls the centre of the face.
  eval::PlaneFrame top_frame() {
    const doc::BodyEntry* entry = doc_body_by_id(app(), top.id);
    EXPECT_TRUE(entry);
    auto g = eval::body_face_geometry(entry->body, top.index);
    EXPECT_TRUE(g);
    return g.value_or(eval::PlaneFrame{});
  }

  // gtest constructs the fixture anew for each test, so each one starts with its own app and a
  // document holding just the sketch and the block.
  test::ToolDriver t;
  doc::StepId block = 0;
  SelectionItem top;
};

// Calls `build` directly on fresh tools, with no session and no frames, so the outcome depends on
// just the fields, the slots and the document.
TEST_F(PrimBlock, BuildChecksInOrderAndPlacesOnTheRightPlane) {
  // Names the block's body but carries the number 999, for which no face name can be found. It
  // must end in an error and not fall back to the XY plane.
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  const doc::BodyId block_body{block, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> plane;
    std::function<void(PrimitiveTool&)> set;
    std::string error; // empty: a step; a text ending in ": " is a prefix
    doc::PlaneRef want_plane{doc::OriginPlane::xy};
    std::vector<doc::BodyId> want_targets{};
  };
  const auto none = [](PrimitiveTool&) {};
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const Case cases[] = {
      {"zero width", {}, [](auto& tool) { tool.sizes[1].text = "0 mm"; }, "Šířka musí být větší než 0"},
      {"a bad position before a bad size",
       {},
       [](auto& tool) {
         // Both fields are bad, and the position is reported. Together with the next case this
         // fixes the order: the sizes are read, then the positions, and after that the sizes are
         // checked to be above zero.
         tool.sizes[1].text = "0 mm";
         tool.position[1].text = "abc";
       },
       "Poloha Y: "},
      {"a bad size before a bad position",
       {},
       [](auto& tool) {
         // Neither text can be read, so the size is reported first. The zero width above is
         // readable and fails in the later check.
         tool.sizes[2].text = "abc";
         tool.position[0].text = "abc";
       },
       "Výška: "},
      {"negative height", {}, [](auto& tool) { tool.sizes[2].text = "-1"; }, "Výška musí být větší než 0"},
      {"no face: the XY plane", {}, none, ""},
      {"a face without a name", {unnamed}, none, "Plocha nemá jméno"},
      {"a face", {top}, none, "", doc::PlaneRef{top_ref}},
      {"join on a face targets its body",
       {top},
       [](auto& tool) { tool.operation = doc::Operation::join; },
       "",
       doc::PlaneRef{top_ref},
       {block_body}},
      {"join on XY needs a target",
       {},
       [](auto& tool) { tool.operation = doc::Operation::join; },
       "Vyberte cílové těleso"},
      {"a fixed plane wins over the pick",
       {top},
       [](auto& tool) { tool.fixed_plane = m::PlaneChoice{doc::PlaneRef{doc::OriginPlane::yz}}; },
       "",
       doc::PlaneRef{doc::OriginPlane::yz}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimitiveTool tool(PrimKind::box);
    c.set(tool);
    // The target slot stays empty here. The join on a face must therefore find its target from the
    // body that carries the face, while the join on XY has nothing to take it from and fails.
    const ToolOutcome out = tool.build(slots(c.plane), app());
    if (!c.error.empty()) {
      const auto* error = std::get_if<ToolError>(&out);
      ASSERT_TRUE(error);
      // After the field name and colon comes the message of the expression reader, which this test
      // does not pin down.
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error->text.starts_with(c.error)) << error->text;
      else
        EXPECT_EQ(error->text, c.error);
      continue;
    }
    // The streamed `std::get` runs just when the assertion fails, to show the text of the error
    // that came instead.
    ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out)) << std::get<ToolError>(out).text;
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Kvádr");
    const doc::Primitive& p = primitive_of(out);
    EXPECT_EQ(p.plane, c.want_plane);
    EXPECT_EQ(p.targets, c.want_targets);
  }

  // Picked target bodies are taken as they are.
  PrimitiveTool tool(PrimKind::box);
  tool.operation = doc::Operation::cut;
  const ToolOutcome out = tool.build(slots({}, {test::body_item(block_body)}), app());
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out));
  EXPECT_EQ(primitive_of(out).targets, (std::vector{block_body}));
  // With no field touched, the step carries the default texts with their units, not evaluated
  // numbers, so an expression typed into a field would also reach the step as text.
  EXPECT_EQ(primitive_of(out).shape, (doc::PrimShape{doc::PrimBox{"30 mm", "20 mm", "10 mm"}}));
  EXPECT_EQ(primitive_of(out).offset, (doc::ExprVec3{"0 mm", "0 mm", "0 mm"}));
  EXPECT_TRUE(primitive_of(out).click_corner);
}

// Follows one click from the view's record to the tool's held click, the panel text and the plane
// of the built step, then lets go of it in two ways: by the checkbox and by removing the pick.
TEST_F(PrimBlock, AClickOnTheFaceIsHeldRoundedAndShownAndUntickingDropsIt) {
  m::start_primitive_tool(app(), PrimKind::sphere);
  ASSERT_TRUE(running(app()));
  app().tool_session->inputs[0].picks = {top};
  const eval::PlaneFrame frame = top_frame();
  // The view records the clicked item and point; 12.346 mm along the face's x from its centre.
  const std::array<double, 3> at{frame.origin[0] + 12.346 * frame.x_dir[0],
                                 frame.origin[1] + 12.346 * frame.x_dir[1],
                                 frame.origin[2] + 12.346 * frame.x_dir[2]};
  // The hit must name the same item as the pick. Its point is stored in floats, so the offset
  // comes back slightly inexact; rounding to hundredths removes that and allows the exact
  // comparisons below.
  app().last_click =
      PickHit{top, Vec3f{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])}};
  t.frames(2);
  const PrimitiveTool* tool = running(app());
  ASSERT_TRUE(tool && tool->click);
  // 12.346 rounds to 12.35. The step gets this rounded value too, so the panel shows the same
  // position that is built.
  EXPECT_EQ(tool->click->x, 12.35);
  EXPECT_EQ(tool->click->y, 0.0);
  EXPECT_TRUE(drawn("Poloha se počítá od bodu kliku na ploše (12.35; 0.00 mm od středu plochy)"))
      << test::all_drawn_text();

  const doc::TopoRef face = *doc_face_ref(app(), top.id, top.index);
  ToolOutcome out = tool->build(app().tool_session->inputs, app());
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out));
  EXPECT_EQ(primitive_of(out).plane, (doc::PlaneRef{doc::PlaneFacePoint{face, {12.35, 0.0}}}));

  ASSERT_TRUE(t.tick("Na místo kliku"));
  // With the box unticked the pick stays, but the plane becomes the bare face, without a point on
  // it.
  tool = running(app());
  EXPECT_FALSE(tool->use_click);
  out = tool->build(app().tool_session->inputs, app());
  EXPECT_EQ(primitive_of(out).plane, (doc::PlaneRef{face}));

  // Another pick drops the record.
  app().tool_session->inputs[0].picks.clear();
  t.frames();
  EXPECT_FALSE(running(app())->click);
  EXPECT_FALSE(test::find_text("Na místo kliku"));
}

// The sketch hands over two points in the frame of its plane: opposite corners for shape 0, centre
// and rim point for shape 1. The height is not drawn and starts at 1 mm.
TEST_F(PrimBlock, TheDrawnShapeStartsTheToolWithItsSize) {
  // The nine numbers are the origin, the normal and the x direction, three each.
  const core::PlaneFrame xy{0, 0, 0, 0, 0, 1, 1, 0, 0};
  const doc::PlaneRef xy_ref{doc::OriginPlane::xy};
  const eval::PlaneFrame f = top_frame();
  const doc::TopoRef face = *doc_face_ref(app(), top.id, top.index);
  const core::PlaneFrame on_face{f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
                                 f.normal[2], f.x_dir[0],  f.x_dir[1],  f.x_dir[2]};
  // The same plane with its x direction turned: the frames do not agree.
  const core::PlaneFrame turned{f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
                                f.normal[2], -f.x_dir[0], -f.x_dir[1], -f.x_dir[2]};
  struct Case {
    const char* name;
    std::uint8_t shape;
    doc::PlaneRef plane;
    core::PlaneFrame frame;
    sketch::Vec2 p1, p2;
    std::vector<std::string> want;
    doc::PlaneRef want_plane;
    doc::Operation want_op = doc::Operation::new_body;
  };
  // The thin rectangle has sides 30 and 0.05; the second is raised to 0.1, and the position is the
  // smaller corner (0, 20). The circle's radius is hypot(7.5 - 3, 10 - 4) = 7.5, hence the
  // diameter 15 at (3, 4). On the agreeing face the corner (-5, -3) moves into the plane reference
  // and the position fields stay 0; on the turned one it stays in the fields.
  const Case cases[] = {
      {"a thin rectangle",
       0,
       xy_ref,
       xy,
       {30, 20},
       {0, 20.05},
       {"30 mm", "0.1 mm", "1 mm", "0 mm", "20 mm", "0 mm"},
       xy_ref},
      {"a circle of radius 7.5",
       1,
       xy_ref,
       xy,
       {3, 4},
       {7.5, 10},
       {"15 mm", "1 mm", "3 mm", "4 mm", "0 mm"},
       xy_ref},
      {"a rectangle on an agreeing face",
       0,
       doc::PlaneRef{face},
       on_face,
       {-5, -3},
       {5, 4},
       {"10 mm", "7 mm", "1 mm", "0 mm", "0 mm", "0 mm"},
       doc::PlaneRef{doc::PlaneFacePoint{face, {-5, -3}}},
       doc::Operation::join},
      {"a rectangle on a face whose frame is turned",
       0,
       doc::PlaneRef{face},
       turned,
       {-5, -3},
       {5, 4},
       {"10 mm", "7 mm", "1 mm", "-5 mm", "-3 mm", "0 mm"},
       doc::PlaneRef{face},
       doc::Operation::join},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves an old click behind, so the check below proves that the hand-over clears it.
    // Otherwise the tool could take it for a click of its own.
    app().last_click = PickHit{top, {1, 2, 3}};
    m::primitive_from_sketch_shape(app(), c.shape, c.plane, c.frame, c.p1, c.p2);
    const PrimitiveTool* tool = running(app());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->shape, c.shape == 0 ? PrimKind::box : PrimKind::cylinder);
    EXPECT_EQ(texts(*tool), c.want);
    ASSERT_TRUE(tool->fixed_plane);
    EXPECT_EQ(tool->fixed_plane->plane, c.want_plane);
    // A plane on a face of an exact solid preselects join, while an origin plane leaves a new
    // body.
    EXPECT_EQ(tool->operation, c.want_op);
    EXPECT_EQ(app().last_click, PickHit{});
    // The floating field edits the height at its handle.
    EXPECT_EQ(tool->value_anchor({}), (ValueAnchor{HandleAnchor{c.shape == 0 ? 3u : 1u}}));
    ASSERT_EQ(running_mut(app())->value_fields().size(), 1u);
    EXPECT_EQ(running_mut(app())->value_fields()[0]->label, "Výška");
    // Destroys the tool that `tool` points to and leaves the app without a session for the next
    // case.
    end_tool_session(app(), false);
  }
}

// The counterpart of the face cases above: the plane lies on a face again, but the body is an
// imported mesh, so the operation must stay a new body instead of switching to join.
TEST(PrimitiveDrawn, OnAMeshBodysFaceTheBoxIsANewBody) {
  test::ToolDriver t;
  const std::string stl = m::demo_cube_stl();
  auto key = doc::doc_store_stl_file(t.document(), doc::FileBytes(stl.begin(), stl.end()));
  ASSERT_TRUE(key);
  doc::ImportStl import;
  import.file = *key;
  const doc::StepId cube = t.add("Kostka1", import);
  ASSERT_TRUE(doc::doc_body_entry(t.document(), doc::BodyId{cube, 0}));
  // The reference is written by hand, with the name "mesh" and the import step as its origin,
  // instead of being looked up from a selected face as in the block tests.
  doc::TopoRef face;
  face.body = doc::BodyId{cube, 0};
  face.name = doc::FaceName{doc::OriginId{cube}, "mesh", {}, 0};
  const core::PlaneFrame top{5, 5, 10, 0, 0, 1, 1, 0, 0};
  m::primitive_from_sketch_shape(t.app(), 0, doc::PlaneRef{face}, top, {-2, -2}, {2, 2});
  const PrimitiveTool* tool = running(t.app());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->operation, doc::Operation::new_body);
  ASSERT_TRUE(tool->fixed_plane);
  // The plane stays the bare face, with no point on it, and the origin comes from the frame that
  // was handed over.
  EXPECT_EQ(tool->fixed_plane->plane, doc::PlaneRef{face});
  EXPECT_EQ(tool->fixed_plane->origin, (std::array{5.0, 5.0, 10.0}));
}

// What a handle must show: the value it edits, the point it is measured from and the unit
// direction it moves along.
struct Expect {
  double value;
  std::array<float, 3> base, dir;
};

void expect_handles(const std::vector<ToolHandle>& got, const std::vector<Expect>& want) {
  // The loop indexes `want` by the length of `got`, so the lengths must agree first. The assertion
  // leaves just this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].value, want[i].value, 1e-6);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[i].base[k], want[i].base[k], 1e-5);
      EXPECT_NEAR(got[i].direction[k], want[i].dir[k], 1e-6);
    }
  }
}

// Stands in for the evaluation of expressions, so the handles can be computed without a document.
// It reads the leading number and ignores what follows: "10 mm" gives 10, while "abc" gives no
// value.
std::optional<double> plain(const ui::ValueField& f) {
  double v = 0;
  if (std::sscanf(f.text.c_str(), "%lf", &v) != 1)
    return std::nullopt;
  return v;
}

// The handles come in a fixed order that `set_handle_value` and `handle_info` share: length,
// width, diagonal, height and elevation for a box; diameter, height and elevation for a cylinder;
// diameter and elevation for a sphere or torus.
TEST(PrimitiveHandles, EachShapeOverItsFrame) {
  const m::HandleFrame xy;
  const m::HandleFrame xz{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}}; // y = n × x = (0, 0, 1)
  // One over the length of the 30 × 20 diagonal, about 36.06, which makes (30d, 20d, 0) a unit
  // vector of about (0.83, 0.55, 0).
  const float d = static_cast<float>(1.0 / std::hypot(30.0, 20.0));
  struct Case {
    const char* name;
    PrimKind shape;
    std::function<void(PrimitiveTool&)> set;
    m::HandleFrame frame;
    std::vector<Expect> want;
  };
  // The elevation handle starts 10 above the top of the shape and its value is the Z position, so
  // it stays clear of the height handle. The box gives 10 + 10 = 20, the cylinder 30 + 10 = 40
  // along its normal, the sphere 10 + 10 = 20, and the torus, with a tube radius of 5, 5 + 10 =
  // 15. Its base leaves out the Z position, which is why the raised box still has 20 there.
  const Case cases[] = {
      {"box at its corner",
       PrimKind::box,
       [](auto&) {},
       xy,
       {{30, {0, 10, 0}, {1, 0, 0}},
        {20, {15, 0, 0}, {0, 1, 0}},
        {std::hypot(30.0, 20.0), {0, 0, 0}, {30 * d, 20 * d, 0}},
        {10, {15, 10, 0}, {0, 0, 1}},
        {0, {15, 10, 20}, {0, 0, 1}}}},
      {"box centred on the click, raised",
       PrimKind::box,
       [](auto& tool) {
         // A box is centred when a click is held and `click_corner` is off. Length, width and
         // diagonal are then measured from the middle, so their handles carry half values: 15, 10
         // and about 18.03.
         tool.click_corner = false;
         tool.click = m::PrimClick{};
         tool.position = {ui::ValueField{"Poloha X", "5", doc::Unit::mm},
                          ui::ValueField{"Poloha Y", "5", doc::Unit::mm},
                          ui::ValueField{"Poloha Z", "2", doc::Unit::mm}};
       },
       xy,
       {{15, {5, 5, 2}, {1, 0, 0}},
        {10, {5, 5, 2}, {0, 1, 0}},
        {std::hypot(30.0, 20.0) / 2, {5, 5, 2}, {30 * d, 20 * d, 0}},
        {10, {5, 5, 2}, {0, 0, 1}},
        {2, {5, 5, 20}, {0, 0, 1}}}},
      {"box with a held click used as its corner",
       PrimKind::box,
       [](auto& tool) { tool.click = m::PrimClick{}; },
       xy,
       {{30, {0, 10, 0}, {1, 0, 0}},
        {20, {15, 0, 0}, {0, 1, 0}},
        {std::hypot(30.0, 20.0), {0, 0, 0}, {30 * d, 20 * d, 0}},
        {10, {15, 10, 0}, {0, 0, 1}},
        {0, {15, 10, 20}, {0, 0, 1}}}},
      {"cylinder on XZ",
       PrimKind::cylinder,
       [](auto& tool) { tool.position[0].text = "3"; },
       xz,
       {{10, {3, 0, 0}, {1, 0, 0}}, {30, {3, 0, 0}, {0, -1, 0}}, {0, {3, -40, 0}, {0, -1, 0}}}},
      {"sphere with an unresolvable position",
       PrimKind::sphere,
       [](auto& tool) { tool.position[1].text = "abc"; },
       xy,
       {{10, {0, 0, 0}, {1, 0, 0}}, {0, {0, 0, 20}, {0, 0, 1}}}},
      {"torus", PrimKind::torus, [](auto&) {}, xy, {{20, {0, 0, 0}, {1, 0, 0}}, {0, {0, 0, 15}, {0, 0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimitiveTool tool(c.shape);
    c.set(tool);
    expect_handles(m::primitive_handles(tool, c.frame, plain), c.want);
  }
}

// Writing goes the opposite way to the table above: a handle value becomes field text, rounded to
// hundredths, and radii or half sizes are doubled.
TEST(PrimitiveHandles, SetValueWritesTheFieldsAndInfoLabelsThem) {
  struct Case {
    const char* name;
    PrimKind shape;
    std::function<void(PrimitiveTool&)> set;
    std::size_t handle;
    double value;
    std::vector<std::string> want;
  };
  const auto centred = [](PrimitiveTool& tool) {
    tool.click_corner = false;
    tool.click = m::PrimClick{};
  };
  // Normally `handles` fills these two members. The cases call `set_handle_value` without it, so
  // the ratio and the snap step have to be set by hand.
  const auto ratio = [](PrimitiveTool& tool) {
    tool.diag_dir = {30, 20};
    tool.diag_snap = 1.0;
  };
  // The first diagonal case scales 30 × 20 by about 1.506, giving 45.17 × 30.11, which snaps to 45
  // × 30. With a step of 4, a scale of 1.55 gives 46.5 × 31 and then 48 × 32, still 3 : 2.
  // Centred, the value is half the diagonal, so 36.06 means twice the size. A height is held at
  // 0.1 or more, but an elevation may be negative.
  const Case cases[] = {
      {"length", PrimKind::box, [](auto&) {}, 0, 25, {"25 mm", "20 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"centred width doubles",
       PrimKind::box,
       centred,
       1,
       12.5,
       {"30 mm", "25 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"height never below 0.1",
       PrimKind::box,
       [](auto&) {},
       3,
       -4,
       {"30 mm", "20 mm", "0.1 mm", "0 mm", "0 mm", "0 mm"}},
      {"elevation",
       PrimKind::box,
       [](auto&) {},
       4,
       -2.5,
       {"30 mm", "20 mm", "10 mm", "0 mm", "0 mm", "-2.5 mm"}},
      {"diagonal keeps the ratio, snapped",
       PrimKind::box,
       ratio,
       2,
       std::hypot(30.0, 20.0) * 1.5 + 0.2,
       {"45 mm", "30 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"diagonal with a coarse snap",
       PrimKind::box,
       [&](auto& tool) {
         // `ratio` sets the step to 1, so the coarser step has to be written after it.
         ratio(tool);
         tool.diag_snap = 4.0;
       },
       2,
       std::hypot(30.0, 20.0) * 1.55,
       {"48 mm", "32 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"centred diagonal doubles",
       PrimKind::box,
       [&](auto& tool) {
         ratio(tool);
         centred(tool);
       },
       2,
       std::hypot(30.0, 20.0),
       {"60 mm", "40 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"diagonal without a ratio does nothing",
       PrimKind::box,
       [](auto& tool) {
         // A zero direction gives no ratio to scale by, so the sizes must stay as they are.
         tool.diag_dir = {0, 0};
       },
       2,
       50,
       {"30 mm", "20 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"cylinder diameter doubles",
       PrimKind::cylinder,
       [](auto&) {},
       0,
       7,
       {"14 mm", "30 mm", "0 mm", "0 mm", "0 mm"}},
      {"cylinder height",
       PrimKind::cylinder,
       [](auto&) {},
       1,
       12.345,
       {"20 mm", "12.35 mm", "0 mm", "0 mm", "0 mm"}},
      {"sphere diameter", PrimKind::sphere, [](auto&) {}, 0, 4, {"8 mm", "0 mm", "0 mm", "0 mm"}},
      {"torus diameter", PrimKind::torus, [](auto&) {}, 0, 30, {"60 mm", "10 mm", "0 mm", "0 mm", "0 mm"}},
      {"torus elevation", PrimKind::torus, [](auto&) {}, 1, 3, {"40 mm", "10 mm", "0 mm", "0 mm", "3 mm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimitiveTool tool(c.shape);
    c.set(tool);
    tool.set_handle_value(c.handle, c.value);
    EXPECT_EQ(texts(tool), c.want);
  }

  PrimitiveTool box(PrimKind::box);
  EXPECT_EQ(box.handle_info(0).label, "Délka: 30 mm");
  EXPECT_EQ(box.handle_info(2).label, "30 mm x 20 mm");
  EXPECT_EQ(box.handle_info(3).label, "Výška: 10 mm");
  EXPECT_EQ(box.handle_info(0).drag_kind, 0);
  // The elevation has a drag kind of its own, distinct from the plain sizes and from the rotation
  // and planar kinds.
  EXPECT_NE(box.handle_info(4).drag_kind, 0);
  EXPECT_NE(box.handle_info(4).drag_kind, kHandleRotation);
  EXPECT_NE(box.handle_info(4).drag_kind, kHandlePlanar);
  EXPECT_FALSE(box.handle_info(0).locked);
  // A drag would overwrite the expression with a number, so the width handle locks. The diagonal
  // writes the width too and locks with it, while the length stays free.
  box.sizes[1].text = "a*2";
  EXPECT_TRUE(box.handle_info(1).locked);
  EXPECT_TRUE(box.handle_info(2).locked);
  EXPECT_FALSE(box.handle_info(0).locked);

  // The whole text must be one number with an optional known unit. "10 mm * 2" starts like one but
  // is an expression, and "10 xyz" ends in something that is not a unit.
  const std::pair<const char*, bool> plain_texts[] = {
      {"10", true},   {"10 mm", true},      {" -2.5 cm ", true}, {"1e2 mm", true},
      {"a*2", false}, {"10 mm * 2", false}, {"", false},         {"10 xyz", false}};
  for (const auto& [text, want] : plain_texts)
    EXPECT_EQ(m::is_plain_number_text(text), want) << text;
}

// `handles` also records the ratio of the sides and the snap step. During a drag the ratio has to
// hold still: each move writes snapped sizes, and measuring them again would let the proportions
// drift.
TEST(PrimitiveHandles, TheDiagonalRatioFreezesWhileADragRuns) {
  test::ToolDriver t;
  m::start_primitive_tool(t.app(), PrimKind::box);
  PrimitiveTool* tool = running_mut(t.app());
  ASSERT_TRUE(tool);
  t.app().user_settings.snap_step = 0.5;
  (void)tool->handles(t.app().tool_session->inputs, t.app());
  EXPECT_EQ(tool->diag_dir, (std::array{30.0, 20.0}));
  EXPECT_EQ(tool->diag_snap, 0.5);

  // The length changes to 50 while the diagonal is held, so the ratio must remain 30 : 20. Once
  // the drag ends, the next call picks up 50 : 20.
  t.app().drag = DragHandle{2};
  tool->sizes[0].text = "50 mm";
  (void)tool->handles(t.app().tool_session->inputs, t.app());
  EXPECT_EQ(tool->diag_dir, (std::array{30.0, 20.0}));
  t.app().drag = DragNone{};
  (void)tool->handles(t.app().tool_session->inputs, t.app());
  EXPECT_EQ(tool->diag_dir, (std::array{50.0, 20.0}));
}

// Opening a stored step must restore its texts and its plane exactly, because `build` compares
// with the stored step and any difference would turn a mere look into an edit.
TEST_F(PrimBlock, StoredStepsReopenAsTheyWereAndUnchangedGiveNothing) {
  const doc::TopoRef face = *doc_face_ref(app(), top.id, top.index);
  const auto step_with = [&](doc::PrimShape shape, doc::PlaneRef plane, bool corner) {
    doc::Primitive p;
    p.shape = std::move(shape);
    p.plane = std::move(plane);
    // A value with a unit, a bare number and an expression with a parameter: each must come back
    // letter for letter, not normalised or evaluated.
    p.offset = {"1 mm", "2", "sirka/10"};
    p.operation = doc::Operation::new_body;
    p.click_corner = corner;
    return p;
  };
  struct Case {
    const char* name;
    doc::Primitive stored;
    bool opens;
    std::function<void(const PrimitiveTool&, const ToolSession&)> check;
  };
  // An origin plane reopens as a fixed plane, and a point on a face as a pick with a held click.
  // The last three cannot be shown by the tool and must be refused without starting a session;
  // their `check` is empty and is not called.
  const Case cases[] = {
      {"on XZ", step_with(doc::PrimCylinder{"12", "5 mm"}, doc::PlaneRef{doc::OriginPlane::xz}, true), true,
       [](const PrimitiveTool& tool, const ToolSession&) {
         ASSERT_TRUE(tool.fixed_plane);
         // The XZ plane looks along negative Y, so that its y direction n × x is (0, 0, 1),
         // pointing up.
         EXPECT_EQ(tool.fixed_plane->normal, (std::array{0.0, -1.0, 0.0}));
         EXPECT_EQ(tool.fixed_plane->x_dir, (std::array{1.0, 0.0, 0.0}));
         EXPECT_EQ(texts(tool), (std::vector<std::string>{"12", "5 mm", "1 mm", "2", "sirka/10"}));
         EXPECT_EQ(tool.title(), "Upravit: Válec");
       }},
      {"on YZ", step_with(doc::PrimSphere{"8"}, doc::PlaneRef{doc::OriginPlane::yz}, true), true,
       [](const PrimitiveTool& tool, const ToolSession&) {
         ASSERT_TRUE(tool.fixed_plane);
         EXPECT_EQ(tool.fixed_plane->normal, (std::array{1.0, 0.0, 0.0}));
         EXPECT_EQ(tool.fixed_plane->x_dir, (std::array{0.0, 1.0, 0.0}));
       }},
      {"at a point of a face, centred",
       step_with(doc::PrimBox{"4", "6", "2"}, doc::PlaneRef{doc::PlaneFacePoint{face, {3.5, -1.25}}}, false),
       true,
       [&](const PrimitiveTool& tool, const ToolSession& s) {
         // The plane goes back into slot 0 as a pick, so the user can choose another face, and the
         // stored point becomes the held click.
         EXPECT_FALSE(tool.fixed_plane);
         EXPECT_EQ(s.inputs[0].picks, (std::vector{top}));
         ASSERT_TRUE(tool.click);
         EXPECT_EQ(*tool.click, (m::PrimClick{top, 3.5, -1.25}));
         EXPECT_FALSE(tool.click_corner);
         EXPECT_TRUE(tool.centred());
         EXPECT_EQ(tool.title(), "Upravit: Kvádr");
       }},
      {"a cone",
       step_with(doc::PrimCone{"4", "2", "3"}, doc::PlaneRef{doc::OriginPlane::xy}, true),
       false,
       {}},
      {"an explicit plane",
       step_with(doc::PrimSphere{"8"}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "0"}, {"0", "0", "1"}}},
                 true),
       false,
       {}},
      {"a construction step that is no plane",
       step_with(doc::PrimSphere{"8"}, doc::PlaneRef{doc::StepRef{block}}, true),
       false,
       {}},
  };
  (void)doc::doc_add_param(t.document(), doc::UserParam{"sirka", doc::Unit::mm, "40", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const doc::StepId id = t.add("Prvek1", c.stored);
    EXPECT_EQ(m::edit_primitive_step(app(), id), c.opens);
    if (c.opens) {
      const PrimitiveTool* tool = running(app());
      ASSERT_TRUE(tool);
      c.check(*tool, *app().tool_session);
      // Frames run before the build because the tool also updates its click while drawing. A
      // reopened point must survive that although no new click was made in the view.
      t.frames();
      EXPECT_EQ(app().tool_session->tool->build(app().tool_session->inputs, app()),
                ToolOutcome{ToolNothing{}});
      end_tool_session(app(), false);
    } else {
      EXPECT_FALSE(app().tool_session);
    }
  }
}

TEST(PrimitiveEndToEnd, ASphereAndATorusTypedAndConfirmed) {
  test::ToolDriver t;
  doc::Document& d = t.document();
  t.command("sphere");
  ASSERT_TRUE(running(t.app()));
  t.frames();
  EXPECT_TRUE(test::find_text("Koule")) << test::all_drawn_text();
  ASSERT_TRUE(t.type_into("Průměr", "20"));
  t.settle();
  // The preview lives in the document as a step, but the committed recipe leaves it out until
  // Enter.
  ASSERT_TRUE(d.preview_step);
  EXPECT_TRUE(doc::doc_committed_recipe(d).steps.empty());
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.recipe.steps[0].name, "Koule1");
  // Diameter 20 means radius 10, so 4/3 · π · 10³ is about 4188.8.
  const double sphere = 4.0 / 3.0 * kPi * 1000.0;
  EXPECT_NEAR(test::total_volume(d), sphere, sphere * 1e-4);

  t.command("torus");
  ASSERT_TRUE(t.type_into("Průměr", "40"));
  ASSERT_TRUE(t.type_into("Průměr trubky", "10"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  // Names count the steps of the kind: the sphere before it is a primitive step too.
  EXPECT_EQ(d.recipe.steps[1].name, "Torus2");
  const doc::Primitive& torus = std::get<doc::Primitive>(d.recipe.steps[1].kind);
  EXPECT_EQ(torus.shape, (doc::PrimShape{doc::PrimTorus{"40", "10"}}));
  const auto volume = t.volume(doc::BodyId{d.recipe.steps[1].id, 0});
  ASSERT_TRUE(volume);
  // The typed 40 is the diameter of the tube's centre circle and 10 that of the tube, so R = 20
  // and r = 5, and 2π²·R·r² = 2π² · 20 · 25 is about 9869.6.
  const double want = 2.0 * kPi * kPi * 20.0 * 25.0;
  EXPECT_NEAR(*volume, want, want * 1e-4);
}

TEST(PrimitiveEndToEnd, ABoxDrawnOnXYWithATypedHeight) {
  test::ToolDriver t;
  // Without the animation the view does not keep moving while the corners are clicked at their
  // places on screen.
  t.app().user_settings.animate_camera = false;
  // The plane is selected before the command, which therefore opens the temporary sketch on it at
  // once instead of waiting for a pick.
  t.app().selection = {SelectionItem{kSelectionOrigin, m::kOriginPlaneXY, 0, 0, 0}};
  t.command("box");
  t.frames();
  ASSERT_TRUE(t.app().sketch_session);
  // Two opposite corners clicked on the XY plane, snapped to the grid as the palette's switch does.
  t.app().sketch_session->display.snap_to_grid = true;
  ASSERT_TRUE(t.click_at({0, 0, 0}));
  ASSERT_TRUE(t.click_at({30, 20, 0}));
  t.frames();
  // The second corner closes the sketch and starts the tool with the drawn size; nothing has to be
  // confirmed in between.
  EXPECT_FALSE(t.app().sketch_session);
  const PrimitiveTool* tool = running(t.app());
  ASSERT_TRUE(tool);
  EXPECT_EQ(texts(*tool), (std::vector<std::string>{"30 mm", "20 mm", "1 mm", "0 mm", "0 mm", "0 mm"}));
  // The decimal comma is accepted and stored as a point, so the recipe holds "10.0".
  ASSERT_TRUE(t.type_into("Výška", "10,0"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  doc::Document& d = t.document();
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.recipe.steps[0].name, "Kvádr1");
  EXPECT_EQ(std::get<doc::Primitive>(d.recipe.steps[0].kind).shape,
            (doc::PrimShape{doc::PrimBox{"30 mm", "20 mm", "10.0"}}));
  EXPECT_NEAR(test::total_volume(d), 6000.0, 6000.0 * 1e-6);
}

TEST(PrimitiveEndToEnd, AScenarioBoxAndABoxJoinedAtTheClickedPoint) {
  test::ToolDriver t;
  m::scenario_box_in_new_document(t.app());
  ASSERT_TRUE(running(t.app()));
  // The height is an expression, 10 mm * 2 = 20, so the box has 40 · 20 · 20 = 16000.
  EXPECT_EQ(texts(*running(t.app())),
            (std::vector<std::string>{"40 mm", "20 mm", "10 mm * 2", "0 mm", "0 mm", "0 mm"}));
  doc::Document& d = t.document();
  EXPECT_TRUE(d.recipe.steps.empty());

  // Escape leaves the recipe as it was.
  const doc::Recipe empty = d.recipe;
  t.escape();
  EXPECT_EQ(d.recipe, empty);
  m::scenario_box_in_new_document(t.app());
  // The scenario starts a new document, so it is fetched again and `d` is not used from here on.
  doc::Document& fresh = t.document();
  t.enter();
  t.settle();
  ASSERT_EQ(fresh.recipe.steps.size(), 1u);
  EXPECT_NEAR(test::total_volume(fresh), 16000.0, 16000.0 * 1e-6);
  const doc::StepId first = fresh.recipe.steps[0].id;
  const SelectionItem top = doc_face_by_normal(t.app(), first, 0, {0, 0, 1}, true, 20);
  ASSERT_EQ(top.kind, kSelectionFace);

  // A box clicked onto the top face, joined, its height dragged to 25.
  m::start_primitive_tool(t.app(), PrimKind::box);
  ASSERT_TRUE(t.click_item(top));
  t.frames();
  ASSERT_TRUE(running(t.app())->click);
  ASSERT_TRUE(t.choose("Operace", "Spojit"));
  ASSERT_TRUE(t.type_into("Délka", "10"));
  ASSERT_TRUE(t.type_into("Šířka", "8"));
  t.settle();
  // Handle 3 is the height. The box sits at the click on the face, and the drag writes "25 mm"
  // into the same field that typing would.
  ASSERT_TRUE(t.drag_handle(3, 25.0));
  EXPECT_EQ(running(t.app())->sizes[2].text, "25 mm");
  // Taken after the typing and the drag, so the check below shows that confirming adds exactly one
  // undo entry.
  const std::size_t undo_before = fresh.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(fresh.recipe.steps.size(), 2u);
  EXPECT_EQ(fresh.recipe.steps[1].name, "Kvádr2"); // the second primitive step
  EXPECT_EQ(fresh.undo.size(), undo_before + 1);
  const auto& joined = std::get<doc::Primitive>(fresh.recipe.steps[1].kind);
  EXPECT_TRUE(std::holds_alternative<doc::PlaneFacePoint>(joined.plane));
  ASSERT_EQ(fresh.bodies.size(), 1u);
  // The added box stands wholly outside the first one: 16000 + 10 · 8 · 25 = 18000.
  const double want = 16000.0 + 10.0 * 8.0 * 25.0;
  EXPECT_NEAR(test::total_volume(fresh), want, want * 1e-6);

  // Reopened from the timeline; an unchanged Enter changes nothing.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(running(t.app()));
  EXPECT_TRUE(test::find_text("Upravit: Kvádr")) << test::all_drawn_text();
  EXPECT_TRUE(running(t.app())->click);
  t.settle();
  // Read after the preview of the reopened step has settled, so that the comparison covers just
  // the Enter.
  const std::uint64_t generation = fresh.generation;
  const std::size_t depth = fresh.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(fresh.undo.size(), depth);
  EXPECT_EQ(fresh.generation, generation);

  // Saved and opened again: the same volume, and the step opens in the tool.
  const auto path = temp_kovra_file("kovra_prim_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The document is loaded by now, and removing the file here keeps a later failed assertion from
  // leaving it behind.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 2u);
  EXPECT_NEAR(test::total_volume(r), want, want * 1e-6);
  ASSERT_TRUE(reopened->double_click_timeline(1));
  const PrimitiveTool* again = running(reopened->app());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sizes[2].text, "25 mm");
  EXPECT_EQ(again->operation, doc::Operation::join);
  reopened->escape();

  // One undo takes the joined box out.
  t.undo();
  t.settle();
  EXPECT_EQ(fresh.recipe.steps.size(), 1u);
  EXPECT_NEAR(test::total_volume(fresh), 16000.0, 16000.0 * 1e-6);
}

TEST(PrimitiveEndToEnd, TheDemoDocumentRefusesSphereAndTorus) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  for (const char* id : {"sphere", "torus"}) {
    SCOPED_TRACE(id);
    app->running_command = id;
    // `id` is a plain character pointer, so the comparison goes through a string view to compare
    // the text and not the address.
    m::start_primitive_tool(*app, id == std::string_view("sphere") ? PrimKind::sphere : PrimKind::torus);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, "Primitivum: jen ve skutečném dokumentu");
  }
}

} // namespace
} // namespace kovra::app
