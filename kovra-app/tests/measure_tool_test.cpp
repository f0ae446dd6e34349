// The measure tool on real boxes of the real evaluator: the panel's rows for picks of faces,
// edges, vertices, bodies, construction and origin elements as a table against the boxes'
// closed-form areas, distances, angles, volumes and masses; the number formats; the cache while
// a recompute runs; and end to end through the tool driver: I, two faces clicked, the rows read
// off the panel, the measure line drawn only while the tool runs, Enter and Escape leaving the
// recipe as it was.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using Rows = std::vector<e::MeasureRow>;

using test::recipe_text;

// Checks the measure tool at two levels. The row tests fill its two input slots by hand with items
// made here or looked up on evaluated boxes, then compare what frame_rows returns; two of them
// keep one tool alive and count its computations to pin down caching, one with GatedEvaluator
// holding a recompute open. The end-to-end tests start the command, click faces or preselect a
// body, and read the values off the drawn panel. Origin elements differ by sub-kind: the tables
// use 0 for the point, 1 and 3 for the X and Z axes and 5 for the XZ plane.
SelectionItem origin_item(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}
// The step id goes into the field that holds the packed body id in a vertex item.
SelectionItem construction_item(doc::StepId step) {
  return SelectionItem{kSelectionConstruction, 0, 0, step, 0};
}

// The vertex of the body's view list at the point.
SelectionItem vertex_at(const App& app, std::uint64_t packed, const Vec3f& p) {
  // The view cache must already hold the evaluated body. Positions are matched within 1e-4 on each
  // axis, and the index in the body's vertex list becomes the item's index.
  for (const SnapBody& body : app.caches.view_cache->bodies) {
    if (body.id != packed)
      continue;
    for (std::uint32_t i = 0; i < body.vertices.size(); ++i)
      if (std::abs(body.vertices[i][0] - p[0]) < 1e-4f && std::abs(body.vertices[i][1] - p[1]) < 1e-4f &&
          std::abs(body.vertices[i][2] - p[2]) < 1e-4f)
        return SelectionItem{kSelectionVertex, 0, i, packed, 0};
  }
  // No match gives a default item, which the fixture catches by asserting the kind of the corner.
  return {};
}

TEST(MeasureNumbers, FixedDecimalsWithAPointAndNoNegativeZero) {
  struct Case {
    double value;
    unsigned decimals;
    const char* want;
  };
  // 12.5 is exact in binary, so with no decimals it is a true tie and goes to the even 12. A
  // negative value that rounds to zero loses its minus: -0.001 with two decimals is "0.00", not
  // "-0.00".
  const Case cases[] = {
      {12.5, 0, "12"},      {12.5, 5, "12.50000"},  {10.0, 2, "10.00"},
      {-10.0, 2, "-10.00"}, {-0.001, 2, "0.00"},    {-0.4, 0, "0"},
      {1.24, 2, "1.24"},    {6000.0, 2, "6000.00"}, {0.000004, 5, "0.00000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(e::measure_number(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
}

// A 30 × 20 × 10 box at the origin, a second 10 mm cube beside it at x = 50 and a construction
// plane parallel to XY at z = 25.
class MeasureRowsOnABox : public ::testing::Test {
protected:
  void SetUp() override {
    // The solids come first because the lookups below search evaluated geometry for faces, edges
    // and vertices.
    box = t.add("Kvádr1", test::box_step(30, 20, 10));
    cube = t.add("Kvádr2", test::box_step(10, 10, 10, {50, 0, 0}));
    construction = t.add(
        "Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {"25 mm"}}});
    top = doc_face_by_normal(app(), box, 0, {0, 0, 1}, true, 10);
    bottom = doc_face_by_normal(app(), box, 0, {0, 0, -1}, true, 0);
    // The points given are the midpoints of the wanted edges: (15, 20, 10) on the 30 mm edge at
    // the back of the top, and (30, 20, 5) on the 10 mm upright one.
    along_x = doc_nearest_edge(app(), box, 0, {15, 20, 10});
    upright = doc_nearest_edge(app(), box, 0, {30, 20, 5});
    corner = vertex_at(app(), pack_body_id(box, 0), {30, 20, 10});
    // A failed lookup stops here, rather than surfacing later as puzzling rows in a table case.
    ASSERT_EQ(top.kind, kSelectionFace);
    ASSERT_EQ(bottom.kind, kSelectionFace);
    ASSERT_EQ(along_x.kind, kSelectionEdge);
    ASSERT_EQ(upright.kind, kSelectionEdge);
    ASSERT_EQ(corner.kind, kSelectionVertex);
    // Only the box gets a material; the cube is left alone so that the table also covers the
    // default, steel.
    ASSERT_TRUE(doc::doc_set_material(t.document(), {doc::BodyId{box, 0}}, "pla"));
    t.settle();
  }
  App& app() { return t.app(); }
  // A new tool for each call, so no case can be answered from values measured for the case before
  // it. The slots come from the tool's own definition and just their picks are filled in.
  Rows rows(std::vector<SelectionItem> first, std::vector<SelectionItem> second, unsigned decimals = 2) {
    e::MeasureTool tool;
    tool.decimals = decimals;
    std::vector<ToolInput> slots = e::measure_slots();
    slots[0].picks = std::move(first);
    slots[1].picks = std::move(second);
    return tool.frame_rows(slots, app());
  }

  test::ToolDriver t;
  doc::StepId box = 0, cube = 0, construction = 0;
  SelectionItem top, bottom, along_x, upright, corner;
};

TEST_F(MeasureRowsOnABox, RowsOfPicksAgainstTheBoxesClosedForms) {
  const SelectionItem box_body = test::body_item({box, 0});
  const SelectionItem cube_body = test::body_item({cube, 0});
  // Box: 2·(30·20 + 30·10 + 20·10) = 2200 mm², 6000 mm³, PLA 1.24 g/cm³ → 7.44 g. The cube is
  // steel: 600 mm², 1000 mm³, 7.85 g/cm³ → 7.85 g.
  struct Case {
    const char* name;
    std::vector<SelectionItem> first, second;
    // Applies to lengths, areas, volumes, masses and angles, but not to the density, which keeps
    // two decimals.
    unsigned decimals;
    Rows want;
  };
  // Deltas run from the first pick to the second: top at z = 10 to bottom at z = 0 gives -10.
  // Distances follow from the layout: the cube starts 50 - 30 = 20 from the box, the plane lies 25
  // - 10 = 15 above the top, and the corner is √(30² + 20²) = 36.06 from the Z axis and √(30² +
  // 20² + 10²) = 37.42 from the origin. An edge is measured against the face itself, not its
  // normal, so an upright edge gives 90°. Numbered labels appear once both slots are filled,
  // material rows needing two bodies.
  const Case cases[] = {
      {"top and bottom face",
       {top},
       {bottom},
       2,
       {{"Vzdálenost", "10.00 mm"},
        {"Delta X", "0.00 mm"},
        {"Delta Y", "0.00 mm"},
        {"Delta Z", "-10.00 mm"},
        {"Úhel", "0.00 deg"},
        {"Plocha 1", "600.00 mm2"},
        {"Plocha 2", "600.00 mm2"}}},
      {"one face", {top}, {}, 2, {{"Plocha", "600.00 mm2"}}},
      {"one face in the second slot", {}, {top}, 2, {{"Plocha", "600.00 mm2"}}},
      {"an edge parallel to the face",
       {along_x},
       {top},
       2,
       {{"Vzdálenost", "0.00 mm"},
        {"Delta X", "0.00 mm"},
        {"Delta Y", "0.00 mm"},
        {"Delta Z", "0.00 mm"},
        {"Úhel", "0.00 deg"},
        {"Délka 1", "30.00 mm"},
        {"Plocha 2", "600.00 mm2"}}},
      {"an edge along the face's normal, one decimal",
       {upright},
       {bottom},
       1,
       {{"Vzdálenost", "0.0 mm"},
        {"Delta X", "0.0 mm"},
        {"Delta Y", "0.0 mm"},
        {"Delta Z", "0.0 mm"},
        {"Úhel", "90.0 deg"},
        {"Délka 1", "10.0 mm"},
        {"Plocha 2", "600.0 mm2"}}},
      {"a vertex", {corner}, {}, 2, {{"Poloha", "30.00, 20.00, 10.00"}}},
      {"a body of PLA",
       {box_body},
       {},
       2,
       {{"Plocha", "2200.00 mm2"},
        {"Materiál", "PLA"},
        {"Hustota", "1.24 g/cm3"},
        {"Hmotnost", "7.44 g"},
        {"Objem", "6000.00 mm3"}}},
      {"a body with no decimals keeps the density's two",
       {box_body},
       {},
       0,
       {{"Plocha", "2200 mm2"},
        {"Materiál", "PLA"},
        {"Hustota", "1.24 g/cm3"},
        {"Hmotnost", "7 g"},
        {"Objem", "6000 mm3"}}},
      {"two bodies 20 mm apart",
       {box_body},
       {cube_body},
       5,
       {{"Vzdálenost", "20.00000 mm"},
        {"Delta X", "20.00000 mm"},
        {"Delta Y", "0.00000 mm"},
        {"Delta Z", "0.00000 mm"},
        {"Plocha 1", "2200.00000 mm2"},
        {"Plocha 2", "600.00000 mm2"},
        {"Materiál 1", "PLA"},
        {"Hustota 1", "1.24 g/cm3"},
        {"Hmotnost 1", "7.44000 g"},
        {"Objem 1", "6000.00000 mm3"},
        {"Materiál 2", "Ocel"},
        {"Hustota 2", "7.85 g/cm3"},
        {"Hmotnost 2", "7.85000 g"},
        {"Objem 2", "1000.00000 mm3"}}},
      {"a body and a face: body rows without a suffix",
       {top},
       {cube_body},
       2,
       {{"Vzdálenost", "20.00 mm"},
        {"Delta X", "20.00 mm"},
        {"Delta Y", "0.00 mm"},
        {"Delta Z", "0.00 mm"},
        {"Plocha 1", "600.00 mm2"},
        {"Plocha 2", "600.00 mm2"},
        {"Materiál", "Ocel"},
        {"Hustota", "7.85 g/cm3"},
        {"Hmotnost", "7.85 g"},
        {"Objem", "1000.00 mm3"}}},
      {"a construction plane takes part without rows of its own",
       {top},
       {construction_item(construction)},
       2,
       {{"Vzdálenost", "15.00 mm"},
        {"Delta X", "0.00 mm"},
        {"Delta Y", "0.00 mm"},
        {"Delta Z", "15.00 mm"},
        {"Úhel", "0.00 deg"},
        {"Plocha 1", "600.00 mm2"}}},
      {"the origin plane XZ against the top face",
       {origin_item(5)},
       {top},
       2,
       {{"Vzdálenost", "0.00 mm"},
        {"Delta X", "0.00 mm"},
        {"Delta Y", "0.00 mm"},
        {"Delta Z", "0.00 mm"},
        {"Úhel", "90.00 deg"},
        {"Plocha 2", "600.00 mm2"}}},
      {"the Z axis against the corner",
       {origin_item(3)},
       {corner},
       2,
       {{"Vzdálenost", "36.06 mm"},
        {"Delta X", "30.00 mm"},
        {"Delta Y", "20.00 mm"},
        {"Delta Z", "0.00 mm"},
        {"Poloha 2", "30.00, 20.00, 10.00"}}},
      {"the X axis across the upright edge",
       {origin_item(1)},
       {upright},
       2,
       {{"Vzdálenost", "20.00 mm"},
        {"Delta X", "0.00 mm"},
        {"Delta Y", "20.00 mm"},
        {"Delta Z", "0.00 mm"},
        {"Úhel", "90.00 deg"},
        {"Délka 2", "10.00 mm"}}},
      {"the origin point against the vertex",
       {origin_item(0)},
       {corner},
       2,
       {{"Vzdálenost", "37.42 mm"},
        {"Delta X", "30.00 mm"},
        {"Delta Y", "20.00 mm"},
        {"Delta Z", "10.00 mm"},
        {"Poloha 1", "0.00, 0.00, 0.00"},
        {"Poloha 2", "30.00, 20.00, 10.00"}}},
      {"nothing picked", {}, {}, 2, {}},
      {"a body the document does not have", {test::body_item({999, 0})}, {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so a missing, extra or reordered row fails as well as a wrong
    // value.
    EXPECT_EQ(rows(c.first, c.second, c.decimals), c.want);
  }
}

TEST_F(MeasureRowsOnABox, UnchangedPicksAreMeasuredOnceAndAChangedResultAgain) {
  // One tool serves the entire test, since its cache and its computation counter live in it.
  e::MeasureTool tool;
  std::vector<ToolInput> slots = e::measure_slots();
  slots[0].picks = {test::body_item({box, 0})};
  slots[1].picks = {top};
  const Rows first = tool.frame_rows(slots, app());
  // One computation per pick; the rows that combine both picks add none to the count.
  EXPECT_EQ(tool.computations, 2u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tool.frame_rows(slots, app()), first);
  EXPECT_EQ(tool.computations, 2u);
  // A precision change reformats the kept values.
  tool.decimals = 0;
  // The top face belongs to the picked body, so their distance is zero. The new text with an
  // unchanged count shows that formatting happens after the cache.
  EXPECT_EQ(tool.frame_rows(slots, app()).front(), (e::MeasureRow{"Vzdálenost", "0 mm"}));
  EXPECT_EQ(tool.computations, 2u);
  // A new result of the document measures again.
  ASSERT_TRUE(doc::doc_set_material(t.document(), {doc::BodyId{cube, 0}}, "abs"));
  t.settle();
  (void)tool.frame_rows(slots, app());
  // Both picks were measured afresh: 2 + 2 = 4.
  EXPECT_EQ(tool.computations, 4u);
}

// The real evaluator behind a gate: every step evaluation waits until the test opens it, so a
// recompute stays running for as long as the test needs.
class GatedEvaluator final : public doc::StepEvaluator {
public:
  // Takes over the real evaluator, while the flag stays shared with the test, which opens the gate
  // later.
  GatedEvaluator(std::unique_ptr<doc::StepEvaluator> real, std::shared_ptr<std::atomic<bool>> open)
      : real_(std::move(real)), open_(std::move(open)) {}
  // Version and fingerprint come from the real evaluator, so the wrapper does not change how
  // results are identified.
  std::uint64_t cache_version() const override { return real_->cache_version(); }
  std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override {
    return real_->plugin_fingerprint(kind);
  }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    // Polls every 2 ms. The flag is atomic because the test's thread sets it while a worker reads
    // it.
    while (!open_->load())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return real_->evaluate(ctx);
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override {
    return real_->store_output(out);
  }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    return real_->load_output(bytes);
  }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    // A fork has to be wrapped too, with the same flag; a bare fork would evaluate at once on its
    // thread and the recompute would not stay open. A null fork is passed on as null.
    auto fork = real_->fork_for_thread();
    return fork ? std::make_unique<GatedEvaluator>(std::move(fork), open_) : nullptr;
  }
  // Thread ids concern the solids held by the real evaluator, so both calls go straight to it.
  void adopt_thread_id() override { real_->adopt_thread_id(); }
  void release_thread_id() override { real_->release_thread_id(); }

private:
  std::unique_ptr<doc::StepEvaluator> real_;
  // Shared ownership keeps the flag alive for a fork even after the test has let go of its own
  // pointer.
  std::shared_ptr<std::atomic<bool>> open_;
};

TEST_F(MeasureRowsOnABox, WhileARecomputeRunsUnchangedPicksKeepTheirGeometryAndTheCacheStays) {
  e::MeasureTool tool;
  std::vector<ToolInput> slots = e::measure_slots();
  slots[0].picks = {top};
  slots[1].picks = {bottom};
  const Rows before = tool.frame_rows(slots, app());
  ASSERT_EQ(tool.computations, 2u);
  // Remembered so that the test can tell an untouched cache entry from one measured again with the
  // same values.
  const std::uint64_t generation = tool.cache[0].generation;

  doc::Document& d = t.document();
  // Recomputes run in the background here; in the calling thread the gate would never open.
  ASSERT_TRUE(d.recompute_hook && *d.recompute_hook);
  auto open = std::make_shared<std::atomic<bool>>(false);
  // The old evaluator is moved into the wrapper before the assignment puts the wrapper in its
  // place. This has to precede the inserted step, whose recompute must meet the closed gate.
  d.evaluator = std::make_unique<GatedEvaluator>(std::move(d.evaluator), open);
  (void)doc::doc_insert_new_step(d, "Náčrt9", doc::Sketch{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}});
  ASSERT_TRUE(app().recompute_running());
  // Unchanged picks: nothing computed, the rows as they were, the cache untouched.
  EXPECT_EQ(tool.frame_rows(slots, app()), before);
  tool.decimals = 1;
  // 10.0 comes from the kept values: new precision is honoured during a recompute without
  // measuring.
  EXPECT_EQ(tool.frame_rows(slots, app()).front(), (e::MeasureRow{"Vzdálenost", "10.0 mm"}));
  EXPECT_EQ(tool.computations, 2u);
  // A new pick is measured, but not kept while the recompute runs.
  slots[1].picks = {corner};
  // The corner (30, 20, 10) lies on the top face, hence the zero distance. It replaces the bottom
  // face in the second slot, and that one pick accounts for the count going from 2 to 3.
  EXPECT_EQ(tool.frame_rows(slots, app()).front(), (e::MeasureRow{"Vzdálenost", "0.0 mm"}));
  EXPECT_EQ(tool.computations, 3u);
  // The entry still belongs to the bottom face. Storing the corner now would tie a value measured
  // mid-recompute to a result about to be replaced.
  EXPECT_EQ(tool.cache[1].item, bottom);
  EXPECT_EQ(tool.cache[0].generation, generation);
  // Makes sure the checks above really ran during the recompute; had it ended early, they would
  // prove nothing.
  ASSERT_TRUE(app().recompute_running());

  // The gate must open before settling, which would otherwise wait for an evaluation that cannot
  // finish.
  open->store(true);
  t.settle();
  ASSERT_FALSE(app().recompute_running());
  (void)tool.frame_rows(slots, app());
  // 3 + 2 = 5: the finished recompute is a new result, so both picks are measured again, and this
  // time the corner is stored.
  EXPECT_EQ(tool.computations, 5u);
  EXPECT_EQ(tool.cache[1].item, corner);
  EXPECT_NE(tool.cache[0].generation, generation);
}

TEST(MeasureTool, RefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  tools::edit::measure_command(*app);
  // The command gives up before any session exists, and the status line carries the reason.
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Měření: jen ve skutečném dokumentu");
}

// End to end ----------------------------------------------------------------------------------

class MeasureEndToEnd : public ::testing::Test {
protected:
  // A block of 40 × 20 × 10 has top and bottom faces of 800 mm², and its three chosen faces give
  // both a parallel pair and a perpendicular one.
  void SetUp() override {
    block = t.add("Kvádr1", test::box_step(40, 20, 10));
    top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
    bottom = doc_face_by_normal(t.app(), block, 0, {0, 0, -1}, true, 0);
    front = doc_face_by_normal(t.app(), block, 0, {0, -1, 0}, false, 0);
    ASSERT_EQ(top.kind, kSelectionFace);
    ASSERT_EQ(bottom.kind, kSelectionFace);
    ASSERT_EQ(front.kind, kSelectionFace);
  }
  // The value drawn on the panel's row with that label, or none.
  static std::optional<test::DrawnText> value_of(std::string_view label) {
    // The panel is read as a user would: find the label, then a text in the same draw list to the
    // right of it whose centre is less than 3 points higher or lower. Without the list check, text
    // drawn elsewhere at the same height could be taken for the value.
    const auto l = test::find_text(label);
    if (!l)
      return std::nullopt;
    for (const test::DrawnText& d : test::drawn_texts())
      if (d.list == l->list && d.rect.min.x > l->rect.max.x &&
          std::abs(d.rect.centre().y - l->rect.centre().y) < 3)
        return d;
    return std::nullopt;
  }
  // Points alone are not enough, because the last result may stay in the App after the tool has
  // gone; its stamp must also be recent by the frame counter.
  bool line_fresh() {
    return t.app().measure_result.points && stamp_fresh(t.app().measure_result.stamp, t.app().frame_counter);
  }

  test::ToolDriver t;
  doc::StepId block = 0;
  SelectionItem top, bottom, front;
};

TEST_F(MeasureEndToEnd, TwoFacesClickedReadTheirDistanceAndNothingIsStored) {
  // Recipe text and undo depth are noted before the tool starts and compared after both ways of
  // leaving it, since measuring must not change the document.
  const std::string before = recipe_text(t.document().recipe);
  const std::size_t undo_depth = t.document().undo.size();
  t.command("measure");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Měření");
  t.frames();
  const auto hint = test::find_text("Vyberte prvky k měření");
  ASSERT_TRUE(hint) << test::all_drawn_text();
  EXPECT_EQ(hint->colour, ui::kGreyText);
  EXPECT_TRUE(test::find_text("Přesnost"));
  // Before anything is picked the panel shows the hint and the precision but no result rows.
  EXPECT_FALSE(test::find_text("Vzdálenost"));

  // The top face, then the bottom one seen from below.
  ASSERT_TRUE(t.click_item(top));
  // The bottom face is hidden from the default view, so the camera goes below the block to make it
  // clickable.
  t.app().view.camera.pitch = -0.6f;
  // The new camera needs frames to take effect before the click is aimed with it.
  t.frames(2);
  ASSERT_TRUE(t.click_item(bottom));
  t.frames();
  // Clicks filled the slots in turn, the first face in slot 0 and the second in slot 1, which
  // fixes the sign of Delta Z below.
  ASSERT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  ASSERT_EQ(t.app().tool_session->inputs[1].picks, (std::vector{bottom}));
  struct Want {
    const char* label;
    const char* value;
  };
  for (const Want& w : {Want{"Vzdálenost", "10.00 mm"}, Want{"Delta X", "0.00 mm"},
                        Want{"Delta Y", "0.00 mm"}, Want{"Delta Z", "-10.00 mm"}, Want{"Úhel", "0.00 deg"},
                        Want{"Plocha 1", "800.00 mm2"}, Want{"Plocha 2", "800.00 mm2"}}) {
    SCOPED_TRACE(w.label);
    const auto label = test::find_text(w.label);
    ASSERT_TRUE(label) << test::all_drawn_text();
    EXPECT_EQ(label->colour, ui::kGreyText);
    const auto value = value_of(w.label);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, w.value);
    EXPECT_EQ(value->colour, ui::kTextColour);
  }
  // The measure line joins the two faces while the tool runs.
  ASSERT_TRUE(line_fresh());
  // The ends of the line follow the order of picking: the first on the top at z = 10, the second
  // on the bottom at z = 0.
  EXPECT_NEAR(t.app().measure_result.points->first[2], 10.0, 1e-9);
  EXPECT_NEAR(t.app().measure_result.points->second[2], 0.0, 1e-9);

  // A precision of 0 from the drop-down.
  ASSERT_TRUE(t.choose("Přesnost", "0")) << test::all_drawn_text();
  t.frames();
  // Asserted first because the next line dereferences the optional.
  ASSERT_TRUE(value_of("Vzdálenost"));
  EXPECT_EQ(value_of("Vzdálenost")->text, "10 mm");

  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(recipe_text(t.document().recipe), before);
  EXPECT_EQ(t.document().undo.size(), undo_depth);
  // The line goes by itself within two frames.
  t.frames(3);
  EXPECT_FALSE(line_fresh());

  // Escape after picking the front face and the top: the angle of 90° and nothing stored.
  t.app().view.camera = new_tab_state().camera;
  t.frames(2);
  t.command("measure");
  ASSERT_TRUE(t.click_item(front));
  ASSERT_TRUE(t.click_item(top));
  t.frames();
  ASSERT_TRUE(value_of("Úhel")) << test::all_drawn_text();
  // Front and top are perpendicular, so this run also reads an angle other than the zero of the
  // parallel pair.
  EXPECT_EQ(value_of("Úhel")->text, "90.00 deg");
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(recipe_text(t.document().recipe), before);
  EXPECT_EQ(t.document().undo.size(), undo_depth);
}

TEST_F(MeasureEndToEnd, ABodyFromTheSelectionReadsVolumeAndMassOfItsMaterial) {
  ASSERT_TRUE(doc::doc_set_material(t.document(), {doc::BodyId{block, 0}}, "aluminum"));
  t.settle();
  // The body is selected before the command starts, and the tool takes the selection over as the
  // picks of its first slot without any click.
  t.app().selection = {test::body_item({block, 0})};
  t.command("measure");
  t.frames();
  ASSERT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{test::body_item({block, 0})}));
  ASSERT_TRUE(value_of("Objem")) << test::all_drawn_text();
  // 40 · 20 · 10 = 8000 mm³, which is 8 cm³; at 2.70 g/cm³ that makes the 21.60 g expected below.
  // With a single pick the labels carry no number.
  EXPECT_EQ(value_of("Objem")->text, "8000.00 mm3");
  EXPECT_EQ(value_of("Materiál")->text, "Hliník");
  EXPECT_EQ(value_of("Hustota")->text, "2.70 g/cm3");
  // 8 cm³ of aluminium.
  EXPECT_EQ(value_of("Hmotnost")->text, "21.60 g");
  t.escape();
}

} // namespace
} // namespace kovra::app
