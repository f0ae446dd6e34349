#pragma once

// Highlights drawn over the scene: what is picked or selected and what lies under the cursor,
// turned into translucent fill triangles and screen-space wide lines and dots. Widths are given in
// GUI points and scaled to physical pixels, so a highlight keeps its thickness at every zoom;
// origin elements are sized from the camera for the same reason. The builder only appends; the
// scene assembly publishes its two lists as the frame's overlay record.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/render.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"

namespace kovra::app {

// Line and fill colours of a highlight.
struct HighlightColours {
  Vec4f line{};
  Vec4f fill{};
};
inline constexpr HighlightColours kSelectedHighlight{{0.1f, 0.4f, 0.88f, 1.0f}, {0.12f, 0.44f, 0.9f, 0.45f}};
inline constexpr HighlightColours kHoveredHighlight{{0.35f, 0.68f, 1.0f, 1.0f}, {0.4f, 0.7f, 1.0f, 0.35f}};
// Construction elements as they always show, and the cosmetic thread lines.
inline constexpr HighlightColours kConstructionLook{{0.88f, 0.52f, 0.16f, 1.0f},
                                                    {0.96f, 0.66f, 0.30f, 0.16f}};
inline constexpr Vec4f kThreadLineColour{0.22f, 0.25f, 0.30f, 0.85f};

// Widths in GUI points.
inline constexpr float kHighlightLineWidth = 3.5f;
inline constexpr float kHighlightOutlineWidth = 2.1f; // bodies and regions
inline constexpr float kHighlightDotWidth = 9.0f;
inline constexpr float kConstructionWidth = 1.5f;
inline constexpr float kThreadLineWidth = 1.2f;

// What a highlight is looked up in: the view cache's lists, the construction elements and the
// camera (origin elements are sized from it).
struct OverlaySources {
  const DocViewCache* cache = nullptr;
  std::span<const ConstructDisplayItem> constructions;
  OrbitCamera camera;
};

// A body fill of more triangles than this is drawn from the body's mesh by index.
inline constexpr std::size_t kInlineFillTriangles = 50'000;

struct OverlayBuilder {
  std::vector<OverlayVertex> triangles; // three per fill triangle
  std::vector<OverlayMeshFill> fills;
  std::vector<WideInstance> wide;
  std::size_t inline_fill_triangles = kInlineFillTriangles;
  std::span<const BodyView> bodies;
  OverlaySources sources;
  float pixels_per_point = 1.0f;
};

// Half the side of an origin element: about the same size on screen at any zoom.
[[nodiscard]] float origin_element_size(const OrbitCamera& camera) noexcept;

// Appends the highlight of one item; an item whose body, sketch, region or element is not found
// adds nothing.
void highlight_pick(OverlayBuilder& b, const OverlayItem& item, bool hovered);
// The triangles of a body as fill: all of them, or only those of one face. Triangles past the end
// of the face numbers are left out. More of them than the builder's `inline_fill_triangles` become
// one mesh fill over the body's own positions.
void highlight_body_triangles(OverlayBuilder& b, const BodyView& body, bool one_face_only, std::uint32_t face,
                              const Vec4f& fill);
// A construction or origin element: a point is a dot of 9 points (the width factor is not used),
// a plane a translucent fill and a closed outline, an axis its segment.
void highlight_pick_shape(OverlayBuilder& b, const PickShape& shape, const Vec4f& fill, const Vec4f& line,
                          float width);
// Plane coordinates into the model: origin + x·u + y·v, with x and y narrowed to f32 first.
[[nodiscard]] std::vector<Vec3f> sketch_points_to_world(std::span<const std::array<double, 2>> points,
                                                        const Vec3f& origin, const Vec3f& u, const Vec3f& v);

// The whole overlay of one frame: the construction elements, the thread lines, the highlighted
// items, then the hovered one unless it is among them.
[[nodiscard]] OverlayGeometry build_overlay(std::span<const BodyView> bodies, const OverlaySources& sources,
                                            std::span<const Polyline> thread_lines,
                                            std::span<const OverlayItem> highlighted,
                                            const std::optional<OverlayItem>& hovered, float pixels_per_point,
                                            std::size_t inline_fill_triangles = kInlineFillTriangles);

// The overlap volumes as fill triangles, volume i in overlap colour i mod 4; indices that name no
// vertex drop their triangle.
void overlap_triangles(std::vector<OverlayVertex>& out, std::span<const eval::InterferenceHit> volumes);

} // namespace kovra::app
