// The scripted demo documents, each run by its word through start-up on a real document without
// a window: the steps the word adds, the numbers of the bodies they make, the selection, hover,
// camera and tool it leaves; then the slow recompute on a clock the test holds, cancelled, run
// through, and quit while it runs.

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/demos/slow_evaluator.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/platform/quit_signals.hpp"
#include "kovra-app/src/shell/scripts/demo_documents.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using ::testing::ElementsAre;

using kovra::core::kPi;

// The program's start with `--demo WORD`: frames until start-up has run the word's start action
// and its recomputes have ended.
struct DemoRun {
  FakeFrameDriver driver;
  std::unique_ptr<App> app;

  void start(std::string_view word) {
    StartupArgs args;
    args.demo = *demo_mode_from_word(word);
    args.iconpack = "-";
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, std::move(args));
    test::start(driver, *app);
    frames(3);
  }
  void frames(int n) {
    for (int i = 0; i < n || app->recompute_running(); ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  }
  [[nodiscard]] doc::Document& document() const { return *app->real_document(); }
  [[nodiscard]] std::string tool() const {
    return app->tool_session ? std::string(app->tool_session->tool->id().command) : std::string();
  }
};

// The recipe without the running tool's preview step.
const doc::Recipe& committed(const doc::Document& d) {
  return d.preview_base ? *d.preview_base : d.recipe;
}

std::vector<std::string> step_names(const doc::Document& d) {
  std::vector<std::string> out;
  for (const doc::Step& s : committed(d).steps)
    out.push_back(s.name);
  return out;
}

template <class Kind> const Kind& last_of(const doc::Document& d) {
  for (auto it = d.recipe.steps.rbegin(); it != d.recipe.steps.rend(); ++it)
    if (const auto* k = std::get_if<Kind>(&it->kind))
      return *k;
  ADD_FAILURE() << "no such step";
  static const Kind none{};
  return none;
}

// The extent of the displayed bodies, from their display meshes.
struct Extent {
  std::array<float, 3> min{}, max{};
};
Extent display_extent(const App& app) {
  Extent e{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::max()},
           {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()}};
  for (const BodyView& b : *app.caches.bodies)
    for (const auto& p : b.positions)
      for (int i = 0; i < 3; ++i) {
        e.min[i] = std::min(e.min[i], p[i]);
        e.max[i] = std::max(e.max[i], p[i]);
      }
  return e;
}

TEST(DemoWords, FeatureAndSketchWordsNameTheirKinds) {
  struct Case {
    const char* word;
    std::optional<DemoKind> kind;
    std::optional<std::uint8_t> sketch;
  };
  const Case cases[] = {
      {"tazeni", DemoKind::sweep, std::nullopt},
      {"sablonovani", DemoKind::loft, std::nullopt},
      {"profilove-tazeni", DemoKind::loft, std::nullopt},
      {"zebro", DemoKind::rib, std::nullopt},
      {"sit-zeber", DemoKind::rib_web, std::nullopt},
      {"sroubovice", DemoKind::coil, std::nullopt},
      {"trubka", DemoKind::pipe, std::nullopt},
      {"skica", std::nullopt, 0},
      {"skica-konflikt", std::nullopt, 4},
      {"skica-text", std::nullopt, 6},
      // Whole words, case-sensitive; other families' words are neither.
      {"Tazeni", std::nullopt, std::nullopt},
      {"tazeni ", std::nullopt, std::nullopt},
      {"skica-", std::nullopt, std::nullopt},
      {"model-plocha", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(demo_kind_from_word(c.word), c.kind) << c.word;
    EXPECT_EQ(sketch_demo_kind_from_word(c.word), c.sketch) << c.word;
  }
}

TEST(DemoSteps, BoxAndExtrusionRecords) {
  const auto box = std::get<doc::Primitive>(demo_box_step("30 mm", "60 mm"));
  EXPECT_EQ(box.shape, (doc::PrimShape{doc::PrimBox{"30 mm", "20 mm", "15 mm"}}));
  EXPECT_EQ(box.plane, doc::PlaneRef{doc::OriginPlane::xy});
  EXPECT_EQ(box.offset, (doc::ExprVec3{"60 mm", "0 mm", "0 mm"}));
  EXPECT_EQ(box.operation, doc::Operation::new_body);
  EXPECT_TRUE(box.targets.empty());
  EXPECT_FALSE(box.click_corner);

  const auto cut =
      std::get<doc::Extrude>(extrude_step_kind(4, "-10", doc::Operation::cut, {doc::BodyId{2, 0}}));
  EXPECT_EQ(cut.profile, (doc::ProfileSel{doc::ProfileSketch{doc::StepRef{4}, {}}}));
  EXPECT_EQ(cut.direction, doc::Direction{doc::DirectionOne{}});
  EXPECT_EQ(cut.extent, doc::Extent{doc::ExprText{"-10"}});
  EXPECT_EQ(cut.taper, doc::ExprText{"0"});
  EXPECT_EQ(cut.start_offset, doc::ExprText{"0"});
  EXPECT_EQ(cut.operation, doc::Operation::cut);
  EXPECT_EQ(cut.targets, (std::vector<doc::BodyId>{{2, 0}}));
}

// Each feature word: its steps, the feature's own numbers, where its body lies, and the editor
// left open (the rib words leave none and an empty selection).
TEST(FeatureDemos, EachWordBuildsItsFeatureAndOpensItsEditor) {
  struct Case {
    const char* word;
    std::vector<std::string> names;
    const char* tool;
    std::function<void(const DemoRun&)> check;
  };
  const Case cases[] = {
      {"tazeni",
       {"Náčrt1", "Náčrt2", "Tažení1"},
       "sweep",
       [](const DemoRun& r) {
         const auto& s = last_of<doc::Sweep>(r.document());
         EXPECT_EQ(s.twist, doc::ExprText{"90 deg"});
         EXPECT_EQ(s.distance, doc::ExprText{"1"});
         EXPECT_EQ(s.orientation, doc::SweepOrientation::perpendicular);
         EXPECT_EQ(s.profile, (doc::ProfileSel{doc::ProfileSketch{doc::StepRef{1}, {}}}));
         EXPECT_EQ(s.path, (doc::PathRef{doc::PathSketch{doc::StepRef{2}, {}}}));
         // The 8 × 8 square starts on YZ about the origin; the path ends at (50, 40).
         const Extent e = display_extent(*r.app);
         EXPECT_NEAR(e.min[0], 0.0f, 0.5f);
         EXPECT_GT(e.max[0], 50.0f);
         EXPECT_GT(e.max[1], 40.0f);
       }},
      {"sablonovani",
       {"Náčrt1", "Náčrt2", "Šablonování1"},
       "loft",
       [](const DemoRun& r) {
         const auto& l = last_of<doc::Loft>(r.document());
         ASSERT_EQ(l.sections.size(), 3u);
         EXPECT_EQ(l.sections[2], (doc::LoftSection{doc::PointRef{doc::ExprVec3{"0", "0", "40"}}}));
         const auto& middle = std::get<doc::Sketch>(r.document().recipe.steps[1].kind);
         EXPECT_EQ(middle.plane, (doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "25"}, {"0", "0", "1"}}}));
         // From the 30 × 20 rectangle on XY (the smooth sides swell a little past it) to the
         // point 40 above it.
         const Extent e = display_extent(*r.app);
         EXPECT_LE(e.min[0], -15.0f + 1e-3f);
         EXPECT_GE(e.max[0], 15.0f - 1e-3f);
         EXPECT_LE(e.min[1], -10.0f + 1e-3f);
         EXPECT_GE(e.max[1], 10.0f - 1e-3f);
         EXPECT_NEAR(e.min[2], 0.0f, 1e-3f);
         EXPECT_NEAR(e.max[2], 40.0f, 1e-3f);
       }},
      {"sroubovice",
       {"Šroubovice1"},
       "coil",
       [](const DemoRun& r) {
         const auto& c = last_of<doc::Coil>(r.document());
         EXPECT_EQ(c.revolutions, doc::ExprText{"6"});
         EXPECT_EQ(c.height, doc::ExprText{"50"});
         EXPECT_EQ(c.diameter, doc::ExprText{"30"});
         EXPECT_EQ(c.size, doc::ExprText{"4"});
         // A Ø4 wire centred on a Ø30 helix 50 high.
         const Extent e = display_extent(*r.app);
         EXPECT_NEAR(e.min[2], -2.0f, 0.05f);
         EXPECT_NEAR(e.max[2], 52.0f, 0.05f);
         EXPECT_NEAR(e.max[0], 17.0f, 0.05f);
         // Six turns of a Ø4 circle along a helix of 6 × π·30 around and 50 up.
         const double length = std::hypot(6.0 * kPi * 30.0, 50.0);
         EXPECT_NEAR(test::body_volume(r.document(), 1), kPi * 4.0 * length, 0.01 * kPi * 4.0 * length);
       }},
      {"trubka",
       {"Náčrt1", "Trubka1"},
       "pipe",
       [](const DemoRun& r) {
         const auto& p = last_of<doc::Pipe>(r.document());
         EXPECT_EQ(p.size, doc::ExprText{"10"});
         EXPECT_TRUE(p.hollow);
         EXPECT_EQ(p.thickness, doc::ExprText{"1.5"});
         EXPECT_EQ(p.path, (doc::PathRef{doc::PathSketch{doc::StepRef{1}, {}}}));
         const Extent e = display_extent(*r.app);
         EXPECT_NEAR(e.min[2], -5.0f, 0.05f);
         EXPECT_NEAR(e.max[2], 5.0f, 0.05f);
       }},
      {"zebro",
       {"Náčrt1", "Vysunutí1", "Náčrt2", "Žebro1"},
       "",
       [](const DemoRun& r) {
         const auto& rib = last_of<doc::Rib>(r.document());
         EXPECT_EQ(rib.extent, doc::RibExtent{doc::RibToNext{}});
         EXPECT_EQ(rib.target, (doc::BodyId{2, 0}));
         // The L wall of 325 mm² by 20, and a rib of 2 across its inner corner on top.
         EXPECT_GT(test::body_volume(r.document(), 2), 325.0 * 20.0 + 50.0);
         EXPECT_TRUE(r.app->selection.empty());
       }},
      {"sit-zeber",
       {"Náčrt1", "Vysunutí1", "Náčrt2", "Síť žeber1"},
       "",
       [](const DemoRun& r) {
         const auto& web = last_of<doc::Web>(r.document());
         EXPECT_EQ(web.extent, doc::RibExtent{doc::ExprText{"20"}});
         EXPECT_TRUE(web.extend);
         EXPECT_TRUE(r.app->selection.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    DemoRun r;
    r.start(c.word);
    EXPECT_EQ(step_names(r.document()), c.names);
    for (const doc::Step& s : r.document().recipe.steps)
      EXPECT_EQ(doc::doc_step_status(r.document(), s.id).kind, doc::StepStatus::Kind::Done)
          << s.name << ": " << doc::doc_step_status(r.document(), s.id).text;
    EXPECT_EQ(r.tool(), c.tool);
    EXPECT_EQ(r.app->hover, SelectionItem{});
    c.check(r);
  }
}

TEST(FeatureDemos, TheProfileSweepWordBuildsTheSameLoft) {
  DemoRun loft, profile;
  loft.start("sablonovani");
  profile.start("profilove-tazeni");
  ASSERT_EQ(loft.document().recipe.steps.size(), profile.document().recipe.steps.size());
  for (std::size_t i = 0; i < loft.document().recipe.steps.size(); ++i)
    EXPECT_EQ(loft.document().recipe.steps[i], profile.document().recipe.steps[i]) << i;
}

// The view words: the camera each sets, the selection and the tool it leaves.
TEST(ViewDemos, CameraSelectionAndToolOfEachWord) {
  struct Case {
    const char* word;
    const char* tool;
    bool sketch_selected;
    float yaw, pitch;
  };
  const Case cases[] = {
      {"e4a-roviny", "sketch", false, kHomeYaw, kHomePitch},
      {"e4a-viewcube", "extrude", true, -0.7853982f, 0.0f},
      // Press-pull on a sketch is its extrusion.
      {"e4a-texty", "extrude", true, kHomeYaw, kHomePitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    DemoRun r;
    r.start(c.word);
    EXPECT_EQ(r.tool(), c.tool);
    const OrbitCamera goal = r.app->view.transition ? r.app->view.transition->to : r.app->view.camera;
    EXPECT_FLOAT_EQ(goal.yaw, c.yaw);
    EXPECT_FLOAT_EQ(goal.pitch, c.pitch);
    if (!c.sketch_selected) {
      EXPECT_TRUE(r.document().recipe.steps.empty());
      EXPECT_EQ(r.app->hovered_origin_plane, 1u);
      continue;
    }
    // The crowded sketch: two rectangles, three circles and eight texts in "Arial", which
    // resolves to an installed font, so the sketch evaluates.
    ASSERT_EQ(committed(r.document()).steps.size(), 1u);
    const doc::Step& sketch = committed(r.document()).steps[0];
    EXPECT_EQ(sketch.name, "Náčrt1");
    EXPECT_EQ(doc::doc_step_status(r.document(), sketch.id).kind, doc::StepStatus::Kind::Done);
    const auto data = sketch::sketch_data_from_json(std::get<doc::Sketch>(sketch.kind).data.value());
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, demo_sketch_shapes());
    const auto& slot = r.app->tool_session->inputs.at(0);
    ASSERT_EQ(slot.picks.size(), 1u);
    EXPECT_EQ(slot.picks[0].kind, kSelectionSketch);
    EXPECT_EQ(slot.picks[0].id, sketch.id);
  }
}

TEST(ViewDemos, TheCrowdedSketchPlacesItsTextsAlongARisingRow) {
  const sketch::SketchData s = demo_sketch_shapes();
  ASSERT_EQ(s.texts.size(), 8u);
  const double ys[] = {-5.0, -3.8, -2.6};
  for (std::size_t i = 0; i < s.texts.size(); ++i) {
    EXPECT_DOUBLE_EQ(s.texts[i].at.x, 1.5 * static_cast<double>(i) - 20.0) << i;
    EXPECT_DOUBLE_EQ(s.texts[i].at.y, ys[i % 3]) << i;
    EXPECT_EQ(s.texts[i].text, "Text");
    EXPECT_EQ(s.texts[i].font, "Arial");
    EXPECT_EQ(s.texts[i].height, 10.0);
  }
}

TEST(RecomputeDemos, InchesDriveTheSketchSidesThroughTheirDimensions) {
  DemoRun r;
  r.start("e4r-jednotky");
  EXPECT_EQ(r.document().recipe.units, doc::Unit::in);
  ASSERT_EQ(r.document().recipe.steps.size(), 1u);
  const auto& sketch = std::get<doc::Sketch>(r.document().recipe.steps[0].kind);
  EXPECT_THAT(sketch.dims, ElementsAre(doc::SketchDim{"d1", doc::Unit::mm, "2 in"},
                                       doc::SketchDim{"d2", doc::Unit::mm, "2 in / 2"}));
  ASSERT_TRUE(r.app->sketch_session);
  const auto& session = *r.app->sketch_session;
  EXPECT_EQ(session.step, r.document().recipe.steps[0].id);
  EXPECT_EQ(session.doc_unit, doc::Unit::in);
  const auto d1 = doc::param_value_in_own_unit(session.params, "d1");
  const auto d2 = doc::param_value_in_own_unit(session.params, "d2");
  ASSERT_TRUE(d1 && *d1);
  ASSERT_TRUE(d2 && *d2);
  EXPECT_NEAR(**d1, 50.8, 1e-9);
  EXPECT_NEAR(**d2, 25.4, 1e-9);
}

TEST(RecomputeDemos, TheSelectionWordSelectsThreeFacesOfTheBoxFromTheCorner) {
  DemoRun r;
  r.start("e4r-vybrano");
  ASSERT_EQ(step_names(r.document()), std::vector<std::string>{"Kvádr1"});
  const std::uint64_t body = pack_body_id(1, 0);
  EXPECT_THAT(r.app->selection, ElementsAre(SelectionItem{kSelectionFace, 0, 0, body, 0},
                                            SelectionItem{kSelectionFace, 0, 1, body, 0},
                                            SelectionItem{kSelectionFace, 0, 2, body, 0}));
  EXPECT_FLOAT_EQ(r.app->view.camera.yaw, -0.7853982f);
  EXPECT_FLOAT_EQ(r.app->view.camera.pitch, 0.514806f);
  EXPECT_FALSE(r.app->view.transition);
  EXPECT_NEAR(test::body_volume(r.document(), 1), 40.0 * 20.0 * 15.0, 1e-6);
}

// The model words on the demo model's block (40 × 20 × 10, marker after it).
TEST(ModelDemos, TheTopFaceUnderEachTool) {
  struct Case {
    const char* word;
    const char* tool;
    std::uint8_t picked; // the kind the first slot holds
  };
  const Case cases[] = {
      {"model-plocha", "extrude", kSelectionFace},
      {"model-dira", "hole", kSelectionFace},
      {"model-skorepina", "shell", kSelectionFace},
      {"model-presun", "move", kSelectionBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    DemoRun r;
    r.start(c.word);
    EXPECT_EQ(committed(r.document()).marker, 2u);
    EXPECT_EQ(r.tool(), c.tool);
    EXPECT_EQ(r.app->hover, SelectionItem{});
    ASSERT_TRUE(r.app->tool_session);
    const auto& picks = r.app->tool_session->inputs.at(0).picks;
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].kind, c.picked);
    EXPECT_EQ(picks[0].id, pack_body_id(2, 0));
    if (c.picked == kSelectionFace) {
      const auto top = doc_face_ref(*r.app, picks[0].id, picks[0].index);
      ASSERT_TRUE(top && top->hint && top->hint->normal);
      EXPECT_EQ(*top->hint->normal, (doc::Vec3d{0, 0, 1}));
      EXPECT_NEAR(top->hint->point[2], 10.0, 1e-9);
    }
  }
}

TEST(ModelDemos, TheFlatFaceWordTypesEightMillimetres) {
  DemoRun r;
  r.start("model-plocha");
  const auto* tool = dynamic_cast<const tools::model::ExtrudeTool*>(r.app->tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->distance.text, "8 mm");
}

// Two sets, committed as the user would with Enter: the top long edges by the first set's 2 mm
// and the two bottom end edges by 5 mm, each rounding away (1 − π/4)·r² per millimetre.
TEST(ModelDemos, TheFilletWordRoundsTwoSetsOfEdges) {
  DemoRun r;
  r.start("model-zaobleni");
  ASSERT_EQ(r.tool(), "fillet");
  const auto* tool = dynamic_cast<const tools::edit::EdgesTool*>(r.app->tool_session->tool.get());
  ASSERT_TRUE(tool);
  ASSERT_EQ(tool->sets.size(), 2u);
  EXPECT_EQ(tool->active, 0u);
  EXPECT_EQ(tool->sets[0].value.text, "2 mm");
  EXPECT_EQ(tool->sets[1].value.label, "Poloměr");
  EXPECT_EQ(tool->sets[1].value.text, "5 mm");
  // Where the picked edges lie on the block as committed (the preview has rounded them).
  const auto middles = [&](const std::vector<SelectionItem>& picks) {
    std::vector<doc::Vec3d> out;
    for (const SelectionItem& p : picks) {
      EXPECT_EQ(p.kind, kSelectionEdge);
      const auto ref = doc_edge_ref(*r.app, p.id, p.index);
      if (ref && ref->hint)
        out.push_back(ref->hint->point);
    }
    return out;
  };
  EXPECT_THAT(middles(tool->sets[1].picks), ElementsAre(doc::Vec3d{0, 10, 0}, doc::Vec3d{40, 10, 0}));
  const ToolInput& slot = r.app->tool_session->inputs.at(0);
  EXPECT_EQ(slot.label, "Hrany");
  EXPECT_THAT(middles(slot.picks), ElementsAre(doc::Vec3d{20, 0, 10}, doc::Vec3d{20, 20, 10}));
  EXPECT_EQ(r.app->hover, SelectionItem{});

  r.driver.press(platform::Key::Enter);
  r.frames(3);
  EXPECT_FALSE(r.app->tool_session);
  const double sliver = 1.0 - kPi / 4.0;
  EXPECT_NEAR(test::body_volume(r.document(), 2), 8000.0 - sliver * (2 * 4.0 * 40.0 + 2 * 25.0 * 20.0), 1e-2);
}

// Two rectangles overlapping and a circle inside the first: each point picks the smallest region
// around it.
TEST(ModelDemos, OverlappingProfilesSelectTheSmallestRegions) {
  DemoRun r;
  r.start("e4m-profily");
  ASSERT_EQ(step_names(r.document()), std::vector<std::string>{"Náčrt1"});
  ASSERT_EQ(r.tool(), "extrude");
  const auto& picks = r.app->tool_session->inputs.at(0).picks;
  std::map<std::uint32_t, double> area;
  for (const ProfileRegionEntry& e : r.app->caches.view_cache->regions)
    area[e.index] = e.area;
  const auto area_of = [&](const SelectionItem& item) {
    EXPECT_EQ(item.kind, kSelectionRegion);
    EXPECT_EQ(item.id, 1u);
    return area.at(item.index);
  };
  ASSERT_EQ(picks.size(), 2u);
  // The Ø20 circle (as its polygon of 64 sides), then the 20 × 15 overlap.
  EXPECT_NEAR(area_of(picks[0]), 100.0 * kPi, 0.01 * 100.0 * kPi);
  EXPECT_NEAR(area_of(picks[1]), 300.0, 1e-6);
  // The first rectangle less the circle and the overlap.
  EXPECT_NEAR(area_of(r.app->hover), 2400.0 - 100.0 * kPi - 300.0, 0.01 * 2400.0);
}

// A clock that runs only when the slow step sleeps, and stops at `hold` until the test lets the
// step go on; no real time is ever waited.
class HeldClock final : public SlowStepClock {
public:
  explicit HeldClock(std::chrono::milliseconds hold) : hold_(hold) {}
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(elapsed_.load());
  }
  void sleep(std::chrono::milliseconds pause) override {
    if (elapsed_.load() + pause.count() <= hold_.count()) {
      elapsed_ += pause.count();
      return;
    }
    // Held: the step goes back to polling its cancel flag at once, giving way to the test's
    // thread instead of waiting out any real time.
    held_ = true;
    std::this_thread::yield();
  }
  [[nodiscard]] bool held() const { return held_.load(); }
  [[nodiscard]] std::int64_t elapsed_ms() const { return elapsed_.load(); }

private:
  std::chrono::milliseconds hold_;
  std::atomic<std::int64_t> elapsed_{0};
  std::atomic<bool> held_{false};
};

TEST(SlowEvaluator, OnlyStepsNamedSlowWaitAndACancelledWaitFailsInterrupted) {
  struct Case {
    const char* name;
    bool cancelled;
    std::optional<std::string> error; // none: the wrapped evaluator's box
    std::int64_t waited_ms;
  };
  const Case cases[] = {
      {"Kvádr1", true, std::nullopt, 0},   {"Pomalý", false, std::nullopt, 30000},
      {"Pomalý2", true, "přerušeno", 0},   {"Pomaly2", true, std::nullopt, 0},
      {"pomalý2", false, std::nullopt, 0}, {"Pomal", true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<HeldClock>(std::chrono::hours(1));
    SlowStepEvaluator slow(eval::make_step_evaluator(kDocumentTolerance), clock);
    const doc::Step step{1, c.name, false, demo_box_step("30 mm", "0 mm"), std::nullopt};
    const doc::ParamTable params;
    const std::map<doc::StepId, doc::COutPtr> outputs;
    const std::map<doc::BodyId, doc::BodyEntry> bodies;
    const doc::FileStore files;
    doc::RecomputeProgress progress;
    progress.cancel = c.cancelled ? 1 : 0;
    const doc::EvalContext ctx{step, params, outputs, bodies, files, {}, {}, {}, &progress};
    const auto out = slow.evaluate(ctx);
    EXPECT_EQ(clock->elapsed_ms(), c.waited_ms);
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ((*out)->bodies.size(), 1u);
    // Nothing of it is ever stored for a file, so nothing comes back from one.
    EXPECT_FALSE(slow.store_output(*out));
    EXPECT_EQ(slow.plugin_fingerprint(step.kind), 0u);
  }
}

// The slow recompute on a held clock: cancelled at 2 s by Esc or by the close button, run through
// its 30 s, or the program quit while it waits.
TEST(RecomputeDemos, TheSlowStepCancelledRunThroughOrQuit) {
  enum class End { cancel, close, run_through, quit };
  struct Case {
    End end;
    std::chrono::milliseconds hold;
  };
  for (const Case& c :
       {Case{End::cancel, std::chrono::seconds(2)}, Case{End::close, std::chrono::seconds(2)},
        Case{End::run_through, std::chrono::hours(1)}, Case{End::quit, std::chrono::seconds(2)}}) {
    SCOPED_TRACE(static_cast<int>(c.end));
    FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    auto clock = std::make_shared<HeldClock>(c.hold);
    build_recompute_demo(*app, 0, clock);
    ASSERT_EQ(step_names(*app->real_document()), (std::vector<std::string>{"Kvádr1", "Pomalý2"}));
    EXPECT_TRUE(app->view.fit_request);
    const auto frame = [&] {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    };
    if (c.end != End::run_through) {
      while (!clock->held())
        frame();
      EXPECT_EQ(clock->elapsed_ms(), 2000);
      // The recompute runs on its worker, and the frame shows its progress.
      EXPECT_TRUE(app->recompute_running());
      frame();
      EXPECT_TRUE(app->recompute_running());
      if (c.end == End::quit) {
        // Closing the program cancels the job and joins its worker.
        app.reset();
        continue;
      }
      // Esc, or the window's close button.
      if (c.end == End::close)
        driver.request_close();
      else
        driver.press(platform::Key::Escape);
    }
    while (app->recompute_running())
      frame();
    frame();
    doc::Document& d = *app->real_document();
    // The first box keeps its 40 × 20 × 15 body whatever became of the slow one.
    EXPECT_NEAR(test::body_volume(d, 1), 12000.0, 1e-6);
    const doc::StepStatus slow = doc::doc_step_status(d, 2);
    ASSERT_TRUE(app->status);
    // A closed window ends the program once the job has stopped; the demo's design counts as
    // untouched, so nothing is asked.
    EXPECT_EQ(driver.closed(), c.end == End::close);
    if (c.end == End::cancel || c.end == End::close) {
      // The document marks a step whose job was cancelled under it as cancelled.
      EXPECT_EQ(slow, doc::StepStatus::error(std::string(doc::kCancelledText)));
      EXPECT_EQ(app->status->text, "Pomalý2: chyba: Přepočet zrušen");
      EXPECT_EQ(test::body_volume(d, 2), -1.0);
    } else {
      EXPECT_EQ(slow, doc::StepStatus::done());
      EXPECT_EQ(clock->elapsed_ms(), 30000);
      EXPECT_NEAR(test::body_volume(d, 2), 9000.0, 1e-6);
    }
    // No output went into the file's cache: opened again, every step is computed anew.
    auto bytes = doc::save_document_snapshot(d);
    ASSERT_TRUE(bytes) << bytes.error();
    auto opened = doc::open_document(*bytes, eval::make_step_evaluator(kDocumentTolerance));
    ASSERT_TRUE(opened) << opened.error();
    doc::doc_wait_recompute(**opened);
    EXPECT_TRUE((*opened)->reused_steps.empty());
    EXPECT_EQ((*opened)->evaluated_steps.size(), 2u);
  }
}

// A shutdown's quit signal during the slow step: the recompute is cancelled, so the design goes
// into the recovery session at once instead of after the wait; restored, it has both boxes.
TEST(RecomputeDemos, AQuitSignalDuringTheSlowStepWritesTheRecoveryAtOnce) {
  const test::TempDir folder;
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  release_session(app->files.workspace);
  app->files.workspace = start_session_in(folder.path);
  auto clock = std::make_shared<HeldClock>(std::chrono::seconds(2));
  build_recompute_demo(*app, 0, clock);
  while (!clock->held())
    driver.frame(*app);
  const std::filesystem::path recovery = *recovery_file_path(app->files.workspace, 1);

  auto woken = std::make_shared<std::atomic<int>>(0);
  app->quit_signals = platform::QuitSignals::install([woken] { ++*woken; });
  ASSERT_TRUE(app->quit_signals);
  ASSERT_EQ(::raise(SIGTERM), 0);
  while (woken->load() == 0)
    std::this_thread::yield();
  driver.frame(*app);
  EXPECT_TRUE(driver.closed());
  EXPECT_FALSE(app->recompute_running());
  EXPECT_EQ(clock->elapsed_ms(), 2000);
  app.reset();

  FakeFrameDriver next_driver;
  auto next = test::make_app(next_driver);
  test::start(next_driver, *next);
  release_session(next->files.workspace);
  next->files.workspace = start_session_in(folder.path);
  ASSERT_EQ(next->files.workspace.recovery_entries.size(), 1u);
  EXPECT_EQ(next->files.workspace.recovery_entries[0].autosaved_file, recovery);
  restore_recovery_entries(*next, next->files.workspace.recovery_entries);
  doc::Document& d = *next->real_document();
  doc::doc_wait_recompute(d);
  EXPECT_EQ(step_names(d), (std::vector<std::string>{"Kvádr1", "Pomalý2"}));
  EXPECT_NEAR(test::body_volume(d, 1), 12000.0, 1e-6);
  EXPECT_NEAR(test::body_volume(d, 2), 9000.0, 1e-6);
  release_session(next->files.workspace);
}

} // namespace
} // namespace kovra::app
