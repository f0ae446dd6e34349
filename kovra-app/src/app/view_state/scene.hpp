#pragma once

// Scene assembly: turns what the App keeps for the view (the displayed bodies, sketch curves,
// the section, the masks of the live preview, the switches and the camera) into the draw
// records of the renderer. Three caches with three triggers keep an idle frame cheap: the scene
// is rebuilt only when it is marked dirty, the section geometry only when its plane or the scene
// changed, the overlay only when the hash of its inputs changed; only `Globals` is new every
// frame. All records take their versions from one counter, so no two share one.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/render.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/lib/interference.hpp"

namespace kovra::app {

class App;

// The current section of the view.
struct SectionView {
  doc::SectionPlaneData plane;
  float offset = 0.0f;
  bool enabled = false;
  bool flip = false;
  bool hatch = true;
  friend bool operator==(const SectionView&, const SectionView&) = default;
};

// One section analysis as the view holds it beside the document's: its name, plane and options,
// and whether it is the one shown (at most one is); then the browser's state of its row, which
// starts unset (255) and never goes into the document, and the face or construction plane its
// custom plane was taken from (the empty item when none), which the section tool shows again
// when the entry is edited and which is not stored either.
struct SectionEntry {
  std::string name;
  doc::SectionPlaneData plane;
  float offset = 0.0f;
  bool enabled = false;
  bool flip = false;
  bool hatch = false;
  std::uint8_t row_state = 255;
  SelectionItem picked{};
  friend bool operator==(const SectionEntry&, const SectionEntry&) = default;
};

// The plane of a section: unit normal n (zero when a custom normal cannot be normalised) and d;
// the part where n·p > d is removed.
struct SectionPlane {
  Vec3f n{0.0f, 0.0f, 1.0f};
  float d = 0.0f;
};
[[nodiscard]] SectionPlane section_plane(const SectionView& s) noexcept;

struct Segment3 {
  Vec3f a, b;
  friend bool operator==(const Segment3&, const Segment3&) = default;
};
// Where the triangles of the visible bodies cross the plane.
[[nodiscard]] std::vector<Segment3> section_crossing_segments(std::span<const BodyView> bodies,
                                                              std::span<const std::uint64_t> hidden,
                                                              const SectionPlane& plane);

// The appearance rows one body is drawn with: its own row and the rows of faces that have one.
struct BodyLooks {
  std::uint32_t body = 0;
  std::map<std::uint32_t, std::uint32_t> faces;
};
using BodyLooksFn = std::function<BodyLooks(std::uint64_t body_id)>;

// The overlap volumes the interference tool found, as the view draws them: volume i in colour
// i mod 4 while the stamp is fresh. `changes` goes up whenever the list is replaced or cleared,
// so the overlay is rebuilt only then and not in every frame the tool renews the stamp.
struct InterferenceVolumes {
  std::vector<eval::InterferenceHit> volumes;
  std::uint64_t changes = 0;
  std::uint64_t stamp = 0;
};
inline constexpr std::array<Vec4f, 4> kOverlapColours{{{0.9f, 0.12f, 0.1f, 0.85f},
                                                       {0.95f, 0.55f, 0.05f, 0.85f},
                                                       {0.8f, 0.1f, 0.7f, 0.85f},
                                                       {0.45f, 0.2f, 0.85f, 0.85f}}};

// The highlighted item and the hovered one, as far as the overlay key needs them.
struct OverlayItem {
  std::uint8_t kind = 255;
  std::uint8_t sub_kind = 0;
  std::uint32_t index = 0;
  std::uint64_t id = 0;
  std::uint64_t second = 0;
  friend bool operator==(const OverlayItem&, const OverlayItem&) = default;
};

// Above about this many triangles a body's own vertices, drawn by index, take a third of the
// memory its corners one by one would.
inline constexpr std::size_t kIndexedSceneTriangles = 50'000;

// Everything one frame of the scene assembly reads.
struct SceneInputs {
  std::span<const BodyView> bodies;         // displayed list; the slot is the position here
  std::span<const BodyView> overlay_bodies; // the second list (picking, overlay)
  std::span<const SketchCurves> sketch_curves;
  std::span<const std::uint64_t> view_hidden;
  std::span<const std::uint32_t> tinted;      // body slots of the preview
  std::span<const std::uint32_t> hole_marked; // body slots of the preview
  std::span<const OverlayItem> highlighted;
  std::optional<OverlayItem> hovered;
  // What the overlay draws besides the bodies: the view cache, the construction elements and the
  // cosmetic thread lines.
  const DocViewCache* view_cache = nullptr;
  std::span<const ConstructDisplayItem> constructions;
  std::span<const Polyline> thread_lines;
  // The interference tool's overlap volumes; empty unless fresh.
  std::span<const eval::InterferenceHit> interference;
  std::uint64_t interference_changes = 0;
  bool show_grid = true;
  bool show_edges = true;
  bool origin_shown = false;
  SectionView section;
  OrbitCamera camera;
  float viewport_w = 0.0f, viewport_h = 0.0f; // points
  float pixels_per_point = 1.0f;
  std::array<std::uint32_t, 4> ghost{};
  BodyLooksFn looks; // none: every body in the default material's appearance
  // A body of more triangles than this is drawn by index (its opaque part).
  std::size_t indexed_triangles = kIndexedSceneTriangles;
};

// The section state and scene version the section geometry was built from; kind −1: none.
struct SectionKey {
  int kind = -1;
  SectionView section;
  std::uint64_t scene_version = 0;
};

struct SceneBuild;

// What the App keeps of the scene between frames, and what was rebuilt (counted). The App's frame
// builds a scene of more triangles than `inline_triangles` on a worker thread and shows the scene
// before it until the new one is ready, so the frame in which a large body arrives stays short.
struct SceneState {
  std::uint64_t scene_version = 0;
  std::shared_ptr<const SceneGeometry> scene = std::make_shared<const SceneGeometry>();
  std::shared_ptr<const SectionCapGeometry> section_cap;
  SectionKey section_key;
  std::shared_ptr<const OverlayGeometry> overlay = std::make_shared<const OverlayGeometry>();
  std::uint64_t overlay_key = 0; // 0 forces a rebuild
  std::shared_ptr<const CanvasDrawList> canvases = std::make_shared<const CanvasDrawList>();
  std::uint64_t scene_builds = 0, section_builds = 0, overlay_builds = 0;
  // About what one frame expands into draw lists well within its budget.
  std::size_t inline_triangles = 500'000;
  // The worker's build of the scene asked for last, while it runs.
  std::shared_ptr<SceneBuild> building;
};
// Whether a worker is building a scene that no frame has taken yet.
[[nodiscard]] bool scene_building(const SceneState& state) noexcept;

// Colours of the scene lines.
inline constexpr Vec4f kEdgeColour{0.10f, 0.11f, 0.13f, 1.0f};
inline constexpr Vec4f kGridColour{0.5f, 0.55f, 0.6f, 0.22f};
inline constexpr Vec4f kGridMajorColour{0.42f, 0.46f, 0.52f, 0.45f};
inline constexpr Vec4f kAxisXColour{0.85f, 0.2f, 0.2f, 0.9f};
inline constexpr Vec4f kAxisYColour{0.2f, 0.62f, 0.2f, 0.9f};
inline constexpr Vec4f kAxisZColour{0.2f, 0.4f, 0.9f, 0.9f};
inline constexpr Vec4f kSketchColour{0.12f, 0.36f, 0.86f, 1.0f};
inline constexpr Vec4f kCutColour{0.12f, 0.08f, 0.04f, 1.0f};

// One frame: rebuilds what its trigger asks for (clearing `scene_dirty`) and answers the paint
// request with this frame's `Globals`.
[[nodiscard]] ViewportPaintCallback scene_frame(SceneState& state, bool& scene_dirty, const SceneInputs& in);

// The frame's uniform values alone.
[[nodiscard]] Globals scene_globals(const SceneInputs& in);

// The App's side: the appearance rows of a body, the ghost mask, and the frame step over the
// App's own lists.
[[nodiscard]] BodyLooks body_looks(const App& app, std::uint64_t body_id);
[[nodiscard]] std::array<std::uint32_t, 4> ghost_mask(const App& app);
[[nodiscard]] ViewportPaintCallback scene_frame(App& app, float pixels_per_point);

} // namespace kovra::app
