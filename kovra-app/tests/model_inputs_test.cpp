// The model tools' shared inputs on a real document: picks into planes, points, extents, paths
// and targets; stored face lists reloaded with their unresolvable references carried; the number
// texts; and the profile pick cache of real sketches with the profile slot's checks, the regions
// that follow their geometry through a sketch edit and the command's default pick.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <variant>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/panel_driver.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

using test::origin;
using test::region;
// The fourth value is the id, here the sketch step itself, and the fifth is the index within it,
// which a whole sketch does not use.
SelectionItem whole(doc::StepId sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}

// The sketch lies on the XY plane of the origin, so sketch coordinates are also model x and y. The
// data goes in as JSON, the form in which the document stores it.
doc::Sketch sketch_of(const sketch::SketchData& data) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Separate squares of 10 mm, 20 mm apart.
doc::Sketch squares(int n) {
  sketch::SketchData data;
  // Corners are 20 mm apart and sides are 10 mm, so n = 2 gives x from 0 to 10 and from 20 to 30.
  // The squares never touch, which makes n separate regions of 100 mm2.
  for (int i = 0; i < n; ++i)
    EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {20.0 * i, 0}, {20.0 * i + 10, 10}));
  return sketch_of(data);
}

// A single line encloses nothing, so this sketch has curves but no region.
doc::Sketch open_line() {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {0, 0}, {10, 5}));
  return sketch_of(data);
}

// Two overlapping circles: a lens and two crescents, all three bounded by both circles.
// After them a separate square with its corner at (square_x, -5).
doc::Sketch two_circles(double second_x, double square_x) {
  // Both radii are 10, so the circles overlap while second_x lies between 0 and 20. For 12 the
  // lens spans x from 2 to 10 on the axis and the right crescent from 10 to 22.
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_circle(data, {0, 0}, 10));
  EXPECT_TRUE(sketch::sketch_add_circle(data, {second_x, 0}, 10));
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {square_x, -5}, {square_x + 10, 5}));
  return sketch_of(data);
}

// A tool that only holds slots and makes nothing.
class ScriptedSlots final : public Tool {
public:
  [[nodiscard]] std::string title() const override { return "Profil"; }
  [[nodiscard]] ToolId id() const override { return ToolId{"extrude", 34}; }
};

// A block extruded by 10 mm from a 40 by 20 rectangle, with its top face at hand both as a pick
// and as a stored reference.
class ModelInputs : public ::testing::Test {
protected:
  void SetUp() override {
    sketch_id = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch_id, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    // A fatal failure in SetUp keeps the test body from running, so the tests and top_ref can rely
    // on a real face here.
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // The stored form of the picked top face, made anew from the current document on each call. The
  // result is dereferenced unchecked, so it needs the face found in SetUp.
  doc::TopoRef top_ref() { return *doc_face_ref(app(), top.id, top.index); }

  test::ToolDriver t;
  doc::StepId sketch_id = 0;
  doc::StepId block = 0;
  SelectionItem top;
};

TEST_F(ModelInputs, PlanesFromSlotsByChoice) {
  ToolInput faces = tool_input("Rovina", {PickClass::Face, PickClass::Construction}, false);
  faces.picks = {top};
  // The X axis is a construction pick, so the slot accepts its class, but it is not a plane.
  ToolInput axis = faces;
  axis.picks = {origin(m::kOriginAxisX)};
  // Nothing is picked here and only the stored reference remains, as after loading a reference
  // that did not resolve to a pick.
  ToolInput carried = faces;
  carried.picks.clear();
  carried.carried = {top_ref()};
  const ToolInput empty = tool_input("Rovina", {PickClass::Face}, false);
  const std::string none = "Vyberte rovinnou plochu nebo konstrukční rovinu";
  // Choices 1 and 2 name origin planes and need no slot, so the pointer may be null for them.
  // Choice 0 reads the slot.
  struct Case {
    std::uint8_t choice;
    const ToolInput* slot;
    std::expected<doc::PlaneRef, std::string> want;
  };
  // The first case has a face in its slot and still gives XZ, so a named plane wins over the
  // picks. An axis and an empty slot end in the same message.
  const Case cases[] = {
      {2, &faces, doc::PlaneRef{doc::OriginPlane::xz}},
      {1, nullptr, doc::PlaneRef{doc::OriginPlane::xy}},
      {0, &faces, doc::PlaneRef{top_ref()}},
      {0, &carried, doc::PlaneRef{top_ref()}},
      {0, &axis, std::unexpected(none)},
      {0, &empty, std::unexpected(none)},
  };
  for (const Case& c : cases) {
    // The cast makes the trace print a number, as an 8-bit value would be streamed as a character.
    SCOPED_TRACE(int(c.choice));
    EXPECT_EQ(m::plane_ref_from_slot(app(), c.choice, c.slot), c.want);
  }
}

TEST_F(ModelInputs, StoredFaceListsReloadWithCarriedReferences) {
  doc::TopoRef lost = top_ref();
  // Only the body is changed, to one of step 999, which the document does not have. The reference
  // therefore cannot be resolved to a face.
  lost.body = doc::BodyId{999, 0};
  ToolInput slot = tool_input("Plochy", {PickClass::Face}, true);
  const std::vector<doc::TopoRef> stored{top_ref(), lost};
  m::face_slot_load_refs(app(), slot, stored);
  EXPECT_EQ(slot.picks, (std::vector<SelectionItem>{top}));
  EXPECT_EQ(slot.carried, (std::vector<doc::TopoRef>{lost}));
  // Writing back gives the picks first and then the carried references. That equals the stored
  // list here because the face that resolves was stored first.
  EXPECT_EQ(m::face_slot_to_refs(app(), slot), stored);

  // A carried reference equal to a picked face is written once.
  slot.carried = {top_ref(), lost};
  // The top face is now both picked and carried, so the slot holds three entries, but only two
  // references are written.
  EXPECT_EQ(m::face_slot_to_refs(app(), slot), stored);

  // Back to picks: what resolves, in order.
  EXPECT_EQ(m::topo_refs_to_selection(app(), stored), (std::vector<SelectionItem>{top}));
}

TEST_F(ModelInputs, ExtentsFromPicksAndBack) {
  // The text is not a valid length. Only choice 0 reads the field, so the cases with choices 1 and
  // 2 must succeed in spite of it.
  const ui::ValueField field("Vzdálenost", "abc", doc::Unit::mm);
  ToolInput slot = tool_input("Objekt", {PickClass::Face, PickClass::Construction}, false);
  const auto extent = [&](std::uint8_t choice, std::vector<SelectionItem> picks) {
    slot.picks = std::move(picks);
    return m::resolve_extent_input(app(), choice, field, &slot, "rozsah");
  };
  // A pick that is no plane and a missing pick have separate messages, and both end with the
  // context text passed in.
  EXPECT_EQ(extent(1, {origin(m::kOriginAxisX)}),
            std::unexpected(std::string("Vybraný konstrukční prvek není rovina (rozsah)")));
  EXPECT_EQ(extent(1, {}), std::unexpected(std::string("Vyberte plochu nebo konstrukční rovinu (rozsah)")));
  EXPECT_EQ(extent(1, {origin(5)}), doc::Extent{doc::PlaneRef{doc::OriginPlane::xz}});
  EXPECT_EQ(extent(1, {top}), doc::Extent{top_ref()});
  EXPECT_EQ(extent(2, {}), doc::Extent{doc::ExtentAll{}});
  // Only the start of the message is compared: the label of the field, which tells the user which
  // value is wrong. The reason after it is left open.
  const auto bad = extent(0, {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Vzdálenost: ")) << bad.error();

  struct Back {
    doc::Extent stored;
    std::optional<m::ExtentInput> want;
  };
  // The input holds the choice, the text and the pick. A typed distance returns as its own text,
  // here 12.5 without a unit, and a plane made by step 7 becomes a construction pick with 7 as its
  // id.
  const Back backs[] = {
      {doc::ExprText{"12.5"}, m::ExtentInput{0, "12.5", std::nullopt}},
      {top_ref(), m::ExtentInput{1, "", top}},
      {doc::PlaneRef{doc::OriginPlane::yz}, m::ExtentInput{1, "", origin(6)}},
      {doc::PlaneRef{doc::StepRef{7}},
       m::ExtentInput{1, "", SelectionItem{kSelectionConstruction, 0, 0, 7, 0}}},
      {doc::PlaneRef{top_ref()}, std::nullopt}, // a face plane cannot be shown
      {doc::ExtentAll{}, m::ExtentInput{2, "", std::nullopt}},
  };
  for (const Back& b : backs)
    EXPECT_EQ(m::extent_to_input(app(), b.stored), b.want);
}

TEST_F(ModelInputs, TargetsAndPaths) {
  // The cube is placed at 100, far from the 40 mm block, so it forms a body of its own.
  const doc::StepId other = t.add("Kvádr1", test::cube_step(5, 100));
  const SelectionItem other_face = doc_face_by_normal(app(), other, 0, {0, 0, 1}, false, 0);
  const std::vector<SelectionItem> picks{top, other_face, test::body_item({block, 0})};
  // The top face and the last pick both belong to the block, so three picks give two bodies, in
  // the order in which each was first met.
  EXPECT_EQ(m::target_bodies_from_slot(picks, true), (std::vector<doc::BodyId>{{block, 0}, {other, 0}}));
  // The flag says whether a target is required: without picks, true gives the message and false an
  // empty list.
  EXPECT_EQ(m::target_bodies_from_slot({}, true), std::unexpected(std::string("Vyberte cílové těleso")));
  EXPECT_EQ(m::target_bodies_from_slot({}, false), std::vector<doc::BodyId>{});

  ToolInput path = tool_input("Cesta", {PickClass::Sketch, PickClass::Edge}, true);
  EXPECT_EQ(m::path_ref_from_slot(app(), path, nullptr),
            std::unexpected(std::string("Vyberte cestu (náčrt nebo hrany)")));
  path.picks = {whole(sketch_id)};
  // The pick names only the sketch, so the list {3, 4} can come from the stored path alone. It is
  // kept as long as the stored path refers to the picked sketch.
  const doc::PathSketch carried{doc::StepRef{sketch_id}, {3, 4}};
  EXPECT_EQ(m::path_ref_from_slot(app(), path, &carried), doc::PathRef{carried});
  // A stored path of another sketch must not lend its list to the picked one, so the result names
  // the picked sketch with an empty list.
  const doc::PathSketch elsewhere{doc::StepRef{99}, {3}};
  EXPECT_EQ(m::path_ref_from_slot(app(), path, &elsewhere),
            (doc::PathRef{doc::PathSketch{doc::StepRef{sketch_id}, {}}}));
  // The slot asks for sketches and edges, yet a picked face is accepted as a path and stands for
  // the edges around it.
  path.picks = {top};
  const auto edges = m::path_ref_from_slot(app(), path, nullptr);
  ASSERT_TRUE(edges);
  EXPECT_EQ(std::get<std::vector<doc::TopoRef>>(*edges).size(), 4u); // the top face's edges
}

TEST(NumberTexts, TrimmedAndCoordinates) {
  // Three decimals with trailing zeros removed: 1.2346 becomes 1.235, and 0.1 + 0.2 loses its
  // rounding noise. Zeros before the decimal point stay, as in 100, and a small negative value
  // gives 0 without a minus sign.
  const std::pair<double, const char*> trims[] = {{2.5, "2.5"},   {10, "10"},        {0.0004, "0"},
                                                  {-0.0004, "0"}, {1.2346, "1.235"}, {0.1 + 0.2, "0.3"},
                                                  {100, "100"},   {-0.0001, "0"},    {-2.5, "-2.5"}};
  for (const auto& [value, want] : trims)
    EXPECT_EQ(m::format_number_trim(value), want) << value;
  // Coordinates keep four decimals and carry their unit, so 1.23456 gives 1.2346 mm. The rule
  // about minus zero holds here too.
  const std::pair<double, const char*> coords[] = {
      {1.23456, "1.2346 mm"}, {0, "0 mm"}, {-2, "-2 mm"}, {-0.00001, "0 mm"}, {0.00005, "0.0001 mm"}};
  for (const auto& [value, want] : coords)
    EXPECT_EQ(m::format_coordinate_mm(value), want) << value;
}

TEST_F(ModelInputs, PointsFromVerticesAndOriginElements) {
  // A named vertex of the block at its corner.
  const auto& bodies = app().caches.view_cache->bodies;
  const auto block_body = std::ranges::find(bodies, pack_body_id(block, 0), &SnapBody::id);
  ASSERT_NE(block_body, bodies.end());
  // A vertex is picked by the packed id of its body and its index in that body, here the first.
  const SelectionItem vertex{kSelectionVertex, 0, 0, block_body->id, 0};
  const auto named = m::point_ref_from_selection(app(), vertex);
  ASSERT_TRUE(named);
  // The vertex of a modelled block is stored by name and not as coordinates, so the reference can
  // follow the block when its size changes.
  EXPECT_TRUE(std::holds_alternative<doc::TopoRef>(*named));
  EXPECT_EQ(m::point_ref_from_selection(app(), origin(m::kOriginPoint)), doc::PointRef{doc::PointOrigin{}});
  // An axis has no single point, so the result is empty.
  EXPECT_FALSE(m::point_ref_from_selection(app(), origin(m::kOriginAxisX)));
  EXPECT_EQ(m::axis_ref_from_selection(app(), origin(3)), doc::AxisRef{doc::OriginAxis::z});
}

TEST(MeshVertexPoints, GiveTheirCoordinates) {
  test::ToolDriver t;
  // A mesh body has no vertex names: its picked vertex is written as coordinates.
  SnapBody mesh_body{pack_body_id(42, 0), {{1.23456f, 0.0f, -2.0f}}};
  // The cache is copied, extended and put back as a whole, so the shared one is not changed in
  // place.
  auto cache = std::make_shared<DocViewCache>(*t.app().caches.view_cache);
  cache->bodies.push_back(mesh_body);
  t.app().caches.view_cache = cache;
  const SelectionItem vertex{kSelectionVertex, 0, 0, mesh_body.id, 0};
  const auto point = m::point_ref_from_selection_or_xyz(t.app(), vertex);
  ASSERT_TRUE(point);
  // The coordinates are written as expressions with units, rounded to four decimals: 1.23456
  // becomes 1.2346 mm and the exact zero stays 0 mm.
  EXPECT_EQ(*point, (doc::PointRef{doc::ExprVec3{"1.2346 mm", "0 mm", "-2 mm"}}));
}

TEST(InputRows, ThePlaneChoiceAndTheCheckBoxAsClicked) {
  std::uint8_t choice = m::kPlaneChoiceSelected;
  bool closed = false;
  // The rows are drawn anew in each frame and write through the captured references, so a click
  // shows up directly in choice and closed.
  test::PanelDriver panel([&] {
    m::plane_choice_row(panel.fonts(), "Rovina", choice);
    m::checkbox_row(panel.fonts(), "Uzavřené", closed);
  });
  panel.frames(2);
  // The row shows its current choice, so clicking that text opens the list whose entries are
  // looked up next.
  panel.click_text("Vybraná");
  for (const char* entry : {"XY", "XZ", "YZ"})
    EXPECT_TRUE(test::find_text(entry)) << entry;
  const auto xz = test::find_text("XZ");
  ASSERT_TRUE(xz);
  panel.hover(xz->rect.centre());
  panel.frames(40); // the hover text waits a little
  EXPECT_TRUE(test::find_text("Rovina XZ")) << test::all_drawn_text();
  panel.click(xz->rect.centre());
  // The number 2 is the one plane_ref_from_slot reads as the XZ plane, so the row and the resolver
  // must keep the same numbering.
  EXPECT_EQ(choice, 2);

  const auto label = test::find_text("Uzavřené");
  ASSERT_TRUE(label);
  // The box sits in the row's second column, right of the label.
  const ImVec2 box(label->rect.min.x + 120.0f + 10.0f + 8.0f, label->rect.centre().y);
  panel.click(box);
  EXPECT_TRUE(closed);
  panel.click(box);
  EXPECT_FALSE(closed);
}

// Profiles on real sketches ---------------------------------------------------------------------

class Profiles : public ::testing::Test {
protected:
  App& app() { return t.app(); }
  // Counts in the cache held by the app, so it shows what the last refresh produced. A step that
  // is not a sketch simply gives 0.
  [[nodiscard]] std::size_t regions_of(doc::StepId sketch) {
    const auto& r = app().caches.profile_picks->regions;
    return static_cast<std::size_t>(
        std::ranges::count_if(r, [&](const m::ProfilePickRegion& p) { return p.sketch == sketch; }));
  }

  test::ToolDriver t;
};

TEST_F(Profiles, TheSlotTurnsIntoOneSketchsProfile) {
  const doc::StepId a = t.add("Náčrt1", squares(2));
  const doc::StepId b = t.add("Náčrt2", squares(1));
  const doc::StepId box = t.add("Kvádr1", test::cube_step(5, 100));
  ASSERT_EQ(regions_of(a), 2u);
  // A pick holds an index, while the document stores a reference to the region. Each call converts
  // a single pick, and front is valid because squares(2) has regions 0 and 1.
  const doc::RegionRef a0 = m::profile_region_still_valid(app(), a, std::vector{region(a, 0)})->front();
  const doc::RegionRef a1 = m::profile_region_still_valid(app(), a, std::vector{region(a, 1)})->front();
  // If the two references were equal, the case about pick order below could not fail.
  EXPECT_NE(a0, a1);
  const m::ProfileError mixed{"Profily musí být z jednoho náčrtu (vybrané oblasti jsou z více náčrtů)"};
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    m::ProfileInput want;
  };
  // Picks that are not profiles are ignored, so a lone face counts as nothing picked. Returning to
  // the first sketch after another one is still a mix. Regions are numbered from 0, so index 2 is
  // the first one past the two squares.
  const Case cases[] = {
      {"nothing", {}, m::NoProfilePicked{}},
      {"only a face", {SelectionItem{kSelectionFace, 0, 0, pack_body_id(box, 0), 0}}, m::NoProfilePicked{}},
      {"whole sketch beats its regions", {region(a, 0), whole(a), region(a, 1)}, m::SketchProfile{a, {}}},
      {"regions in pick order", {region(a, 1), region(a, 0)}, m::SketchProfile{a, {a1, a0}}},
      {"two sketches", {region(a, 0), region(b, 0)}, mixed},
      {"alternating sketches", {region(a, 0), region(b, 0), region(a, 1)}, mixed},
      {"index past the regions",
       {region(a, 2)},
       m::ProfileError{"Vybraná oblast náčrtu už neexistuje, vyberte ji znovu"}},
      {"not a sketch", {region(box, 0)}, m::ProfileError{"Náčrt vybrané oblasti není spočítaný"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m::resolve_profile_input(app(), c.picks), c.want) << c.name;

  // Reopening: stored references back to picks; none matching, or none stored, is the whole sketch.
  EXPECT_EQ(m::profile_sel_to_picks(app(), a, std::vector{a1, a0}),
            (std::vector{region(a, 1), region(a, 0)}));
  // An empty list is how a whole sketch is stored, as in the case above where the whole sketch
  // beats its regions, so it must come back as the sketch pick.
  EXPECT_EQ(m::profile_sel_to_picks(app(), a, {}), std::vector{whole(a)});
  EXPECT_EQ(m::profile_sel_to_picks(app(), a, std::vector{doc::RegionRef{{999}, std::nullopt}}),
            std::vector{whole(a)});
}

TEST_F(Profiles, CacheRecordsMapTheRegionsIntoTheModel) {
  const doc::StepId a = t.add("Náčrt1", squares(2));
  const auto& regions = app().caches.profile_picks->regions;
  ASSERT_EQ(regions.size(), 2u);
  double area = 0.0;
  for (const m::ProfilePickRegion& r : regions) {
    EXPECT_EQ(r.sketch, a);
    EXPECT_NEAR(r.area, 100.0, 1e-9);
    EXPECT_EQ(r.normal, (m::Vec3f32{0, 0, 1}));
    // The points form a flat list with three for each triangle, so the loop below may read i + 1
    // and i + 2 only if the length divides by three.
    ASSERT_EQ(r.triangles.size() % 3, 0u);
    for (std::size_t i = 0; i < r.triangles.size(); i += 3) {
      const auto& p = r.triangles[i];
      const auto& q = r.triangles[i + 1];
      const auto& s = r.triangles[i + 2];
      // Half the cross product of two sides is the area of the triangle. The absolute value makes
      // the winding irrelevant, and x and y are enough because the sketch lies at z = 0.
      area += std::abs((q[0] - p[0]) * (s[1] - p[1]) - (s[0] - p[0]) * (q[1] - p[1])) / 2.0;
      EXPECT_EQ(p[2], 0.0f);
    }
  }
  EXPECT_NEAR(area, 200.0, 1e-3); // the triangles cover both squares
  // The view picks the same regions in the same order.
  const auto& view = app().caches.view_cache->regions;
  ASSERT_EQ(view.size(), regions.size());
  for (std::size_t i = 0; i < view.size(); ++i) {
    // Step and index together identify a pick, so a region hit in the view leads to the same
    // region in the profile cache.
    EXPECT_EQ(view[i].step, regions[i].sketch);
    EXPECT_EQ(view[i].index, regions[i].index);
  }
  // Points of the picked regions only.
  EXPECT_EQ(m::picked_region_points(*app().caches.profile_picks, std::vector{region(a, 1)}),
            regions[1].triangles);
}

TEST_F(Profiles, HiddenSketchesAndComponentsOfferNoRegions) {
  const doc::StepId a = t.add("Náčrt1", squares(1));
  const doc::StepId b = t.add("Náčrt2", squares(2));
  // The cache is built directly at each stage, so the changes to the overlays and the recipe below
  // count at once, without a refresh of the app.
  ASSERT_EQ(m::build_profile_pick_cache(app()).regions.size(), 3u);
  app().hidden_overlays.insert(a);
  EXPECT_EQ(m::build_profile_pick_cache(app()).regions.size(), 2u);
  app().hidden_overlays.clear();
  doc::Recipe& recipe = t.document().recipe;
  // Component 3 lies inside component 2, and only the outer one is hidden below. The second
  // sketch, steps[1], sits in the inner one, so it disappears only if hiding is followed up
  // through the parents.
  recipe.components.push_back(doc::Component{2, "Díl", std::nullopt});
  recipe.components.push_back(doc::Component{3, "Vnořený", 2});
  recipe.steps[1].component = 3;
  recipe.hidden_comps.insert(2);
  const auto cache = m::build_profile_pick_cache(app());
  ASSERT_EQ(cache.regions.size(), 1u);
  EXPECT_EQ(cache.regions[0].sketch, a);
  (void)b;
}

TEST(ProfilesDemo, TheDemoDocumentHasNoRegions) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  EXPECT_TRUE(m::build_profile_pick_cache(*app).regions.empty());
  EXPECT_FALSE(m::default_profile_pick(*app));
}

TEST_F(Profiles, DefaultPickOfTheLastSketch) {
  struct Case {
    const char* name;
    doc::Sketch sketch;
    std::optional<std::uint8_t> kind;
  };
  // A single region can be picked without asking. With three the choice is ambiguous, so nothing
  // is picked, and with no region at all the whole sketch is taken.
  const Case cases[] = {
      {"one region", squares(1), kSelectionRegion},
      {"three regions", squares(3), std::nullopt},
      {"open curves only", open_line(), kSelectionSketch},
  };
  EXPECT_FALSE(m::default_profile_pick(app())); // no sketch yet
  // The sketches stay in the document, so each round adds a newer one after those before it. The
  // id check then proves that the last sketch decides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const doc::StepId s = t.add(c.name, c.sketch);
    const auto pick = m::default_profile_pick(app());
    // This stops the test when only one side has a value, so c.kind may be dereferenced below.
    ASSERT_EQ(pick.has_value(), c.kind.has_value());
    if (pick) {
      EXPECT_EQ(pick->kind, *c.kind);
      EXPECT_EQ(pick->id, s);
    }
  }
}

TEST_F(Profiles, APickedRegionFollowsItsGeometryThroughASketchEdit) {
  const doc::StepId s = t.add("Náčrt1", two_circles(12, 60));
  const auto regions = app().caches.profile_picks->regions;
  // The two circles make three regions and the separate square the fourth.
  ASSERT_EQ(regions.size(), 4u);
  // The crescent on the right (the square lies beyond x = 40): the lens and both crescents share
  // both circles as their boundary.
  std::vector<m::ProfilePickRegion> round;
  // The label is a point inside its region. Regions without one are skipped before it is read, and
  // the limit of 40 drops the square, which spans x from 60 to 70.
  std::ranges::copy_if(regions, std::back_inserter(round),
                       [](const auto& r) { return r.label && (*r.label)[0] < 40.0; });
  ASSERT_EQ(round.size(), 3u);
  const auto right =
      std::ranges::max_element(round, {}, [](const m::ProfilePickRegion& r) { return (*r.label)[0]; });
  // All three regions have the same boundary ids, so the ids cannot tell the crescents apart after
  // an edit. Only the label point can.
  EXPECT_TRUE(std::ranges::all_of(round, [&](const auto& r) { return r.ids == right->ids; }));
  // The same pick in the selection and in a running tool's slot.
  ToolInput slot = tool_input("Profil", {PickClass::SketchRegion}, true);
  slot.picks = {region(s, right->index)};
  start_tool(app(), std::make_unique<ScriptedSlots>(), {slot});
  app().selection = {region(s, right->index), whole(s)};
  // The label is kept from before the edit, as the new sketch result will have labels of its own.
  const eval::RegionPoint old_label = *right->label;

  // The second circle and the square move.
  doc_update_step(app(), s, two_circles(13, -60), false);
  // The square jumps from the right of the circles to the left, so the old index need not name the
  // same region any more. The picks are read only once the new result has been computed and the
  // caches refreshed.
  t.settle();
  ASSERT_EQ(app().selection.size(), 2u);
  const SelectionItem moved = app().selection[0];
  ASSERT_EQ(moved.kind, kSelectionRegion);
  EXPECT_EQ(app().selection[1], whole(s));
  ASSERT_TRUE(app().tool_session);
  // The slot of the running tool was remapped to the same region as the selection, so the two
  // cannot drift apart.
  EXPECT_EQ(app().tool_session->inputs[0].picks, std::vector{moved});
  // The region now picked holds the old label point: it is the right crescent again.
  const doc::COutPtr out = doc::doc_step_result(t.document(), s);
  const auto* sketch = eval::step_output_sketch(*out);
  // The index is checked against the new profiles before it is used to read one of them.
  ASSERT_LT(moved.index, sketch->profiles.size());
  EXPECT_TRUE(
      eval::region_contains_point(eval::region_loops_polylines(sketch->profiles[moved.index]), old_label));
  // Hidden, the sketch offers no regions: its region picks leave the selection and the slot.
  app().hidden_overlays.insert(s);
  refresh_doc_caches(app());
  // The whole sketch stays selected although it is hidden, as only region picks depend on the
  // offered regions.
  EXPECT_EQ(app().selection, std::vector{whole(s)});
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  app().hidden_overlays.clear();
  end_tool_session(app(), false);

  // A region the sketch no longer has is dropped.
  app().selection = {region(s, 1)};
  // The new sketch has a single region with index 0. The pick of region 1 must vanish and not move
  // to the square that is left.
  doc_update_step(app(), s, squares(1), false);
  t.settle();
  EXPECT_TRUE(app().selection.empty());
}

} // namespace
} // namespace kovra::app
