#pragma once

// What the 3D view hands its GPU side each frame: the uniform block of per-frame values, the
// five vertex record formats, the line strips, the shared draw records (immutable once built,
// each with a version that changes whenever it is built anew) and the paint callback that carries
// them. The records are plain bytes laid out as the shaders read them, so the GPU side copies
// them unchanged. Also here: the one sort the renderer performs, transparent items far to near.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

// The per-frame uniform block, 1248 bytes, every vector 16-byte aligned (std140).
struct Globals {
  Mat4 view_proj{};                         // column-major, depth 0 near to 1 far
  Vec4f eye{0.0f, 0.0f, 0.0f, 1.0f};        // xyz camera position
  Vec4f clip_plane{0.0f, 0.0f, 1.0f, 0.0f}; // removed where dot(xyz, p) > w
  Vec4f light_dir{0.0f, 0.0f, 1.0f, 0.0f};  // towards the light
  Vec4f plane_u{1.0f, 0.0f, 0.0f, 2.0f};    // hatch axis, w = spacing in mm
  Vec4f plane_v{0.0f, 1.0f, 0.0f, 1.0f};    // hatch axis, w = 1 hatch on, 0 plain
  std::array<std::uint32_t, 4> flags{};     // x = section on
  Vec4f viewport{};                         // xy = image size in physical pixels
  std::array<std::uint32_t, 4> tint{};      // 128-bit body-slot masks
  std::array<std::uint32_t, 4> ghost{};
  std::array<std::uint32_t, 4> hole{};
  std::array<Vec4f, 64> looks{}; // [2i] = rgb, opacity; [2i + 1] = roughness, metallic
};
static_assert(sizeof(Globals) == 1248);
static_assert(offsetof(Globals, eye) == 64 && offsetof(Globals, flags) == 144 &&
              offsetof(Globals, viewport) == 160 && offsetof(Globals, tint) == 176 &&
              offsetof(Globals, hole) == 208 && offsetof(Globals, looks) == 224);

inline constexpr std::size_t kMaskSlots = 128;
// Sets the bit of body slot b (slots from 128 on have no bit).
constexpr void mask_set(std::array<std::uint32_t, 4>& mask, std::uint32_t slot) noexcept {
  if (slot < kMaskSlots)
    mask[slot / 32] |= 1u << (slot % 32);
}

// Rows 0 to 17 from the appearance table, the rest zero.
[[nodiscard]] std::array<Vec4f, 64> looks_table() noexcept;

// Vertex records, tightly packed, little-endian.
struct MeshVertex {
  Vec3f pos;
  Vec3f normal;
  std::uint32_t gid; // ((body slot + 1) << 20) | face number; top part 0 = no body
  std::uint32_t look;
  friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};
struct LineVertex {
  Vec3f pos;
  float clip_it; // 0 where it lies, never cut; 1 pulled towards the eye and cut; 2 pulled, never cut
  Vec4f color;
  friend bool operator==(const LineVertex&, const LineVertex&) = default;
};
struct OverlayVertex {
  Vec3f pos;
  Vec4f color;
  friend bool operator==(const OverlayVertex&, const OverlayVertex&) = default;
};
struct WideInstance {
  Vec3f a;
  Vec3f b;
  Vec4f color;
  std::array<float, 2> wk; // full width in physical pixels; kind 0 segment, 1 dot
  friend bool operator==(const WideInstance&, const WideInstance&) = default;
};
struct CanvasVertex {
  Vec3f pos;
  std::array<float, 2> uv;
  float alpha;
  friend bool operator==(const CanvasVertex&, const CanvasVertex&) = default;
};
static_assert(sizeof(MeshVertex) == 32 && sizeof(LineVertex) == 32 && sizeof(OverlayVertex) == 28 &&
              sizeof(WideInstance) == 48 && sizeof(CanvasVertex) == 24);

inline constexpr std::uint32_t kCapGid = 0xFFFFFFFFu;
[[nodiscard]] constexpr std::uint32_t pack_gid(std::uint32_t slot, std::uint32_t face) noexcept {
  return ((slot + 1) << 20) | (face & 0xFFFFFu);
}

// The largest version: never uploaded.
inline constexpr std::uint64_t kNeverUploaded = std::numeric_limits<std::uint64_t>::max();

struct TransparentItem {
  std::vector<MeshVertex> vertices;
  Vec3f centre{0.0f, 0.0f, 0.0f}; // midpoint of the vertices' bounding box
};

// The opaque triangles of one large body drawn by index: three corners per triangle (the body's
// own list when its numbers are the vertices', as a display mesh's are) into its vertices, each
// once for every face number it is drawn with. A body numbered so, each vertex on one face and
// all of it in one look, lends its own positions and normals instead, beside the pick number of
// each vertex and that look: the scene then copies none of its vertices, which took 32 bytes
// each beside the 24 the body holds. A body of one face, every one of its positions drawn, has
// one pick number for all, and no list of them.
struct IndexedMeshList {
  std::vector<MeshVertex> vertices; // none when lent
  SharedList<std::uint32_t> corners;
  SharedList<Vec3f> positions; // lent: the body's, as long as it or longer
  SharedList<Vec3f> normals;
  std::vector<std::uint32_t> gids; // lent: one per vertex drawn, or none when all have `gid`
  std::uint32_t gid = 0;           // lent without `gids`: of every position (0 is no body's)
  std::uint32_t look = 0;          // lent: of every vertex

  [[nodiscard]] bool lent() const noexcept { return vertices.empty() && (!gids.empty() || gid != 0); }
  // How many vertices are drawn, and one of them as the GPU reads it.
  [[nodiscard]] std::size_t size() const noexcept {
    return !lent() ? vertices.size() : gids.empty() ? positions.size() : gids.size();
  }
  [[nodiscard]] MeshVertex vertex(std::size_t i) const {
    if (!lent())
      return vertices.at(i);
    return MeshVertex{positions[i], normals[i], gids.empty() ? gid : gids.at(i), look};
  }
};

// Polylines drawn as line strips in one colour and with one clip value (those of `LineVertex`),
// their points shared with the list they were made from: a sketch's curves, whose segments as
// pairs of line vertices took some five times the memory of the points they join.
struct LineStrips {
  SharedList<Vec3f> points;
  SharedList<std::uint32_t> starts; // strip i is points [starts[i], starts[i + 1])
  float clip_it = 0.0f;
  Vec4f color{};
  friend bool operator==(const LineStrips&, const LineStrips&) = default;
};

struct SceneGeometry {
  std::vector<std::vector<MeshVertex>> opaque; // one list per body, but those in `indexed`
  std::vector<IndexedMeshList> indexed;        // one per large body
  std::vector<TransparentItem> transparent;
  std::vector<LineVertex> lines;  // edges, grid, origin axes
  std::vector<LineStrips> strips; // the sketches' curves, drawn after the lines
  std::uint64_t version = 0;
};

struct SectionCapGeometry {
  std::vector<MeshVertex> cap; // the quad over the section plane
  std::vector<LineVertex> cut; // outline of the cut
  std::uint64_t version = 0;
};

// A fill over many triangles of one body, drawn by index from the body's own positions instead of
// copied corner by corner: both lists are shared with the body's display record (the corners are
// the body's own triangles when the fill covers all of them).
struct OverlayMeshFill {
  SharedList<Vec3f> positions;
  SharedList<std::uint32_t> corners; // three per triangle, into positions
  Vec4f colour{};
  // Where not empty, only these runs of the corners' triangles (first triangle, count) are drawn:
  // a face that is most of a large body is drawn from the body's own corners instead of a copy.
  std::vector<std::array<std::uint32_t, 2>> runs;
  friend bool operator==(const OverlayMeshFill&, const OverlayMeshFill&) = default;
};

struct OverlayGeometry {
  std::vector<OverlayVertex> triangles;
  std::vector<OverlayMeshFill> fills; // drawn with the triangles, after them
  std::vector<WideInstance> wide;
  std::uint64_t version = 0;
};

// RGBA, 8 bits a channel, first row at texture row 0. Images of the same key share a texture.
struct CanvasImage {
  std::string key;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};
struct CanvasDraw {
  std::shared_ptr<const CanvasImage> image;
  std::array<CanvasVertex, 6> vertices{};
};
struct CanvasDrawList {
  std::vector<CanvasDraw> canvases;
  std::uint64_t version = 0;
};

// One frame's paint request of the viewport.
struct ViewportPaintCallback {
  std::shared_ptr<const SceneGeometry> scene;
  std::shared_ptr<const OverlayGeometry> overlay;
  std::shared_ptr<const CanvasDrawList> canvases;
  std::uint32_t width = 0, height = 0; // physical pixels
  Globals globals;
  std::shared_ptr<const SectionCapGeometry> cap; // present while a section is shown
};

// Axis-aligned bounding-box midpoint of the vertices (the origin for none).
[[nodiscard]] Vec3f vertices_centre(std::span<const MeshVertex> vertices) noexcept;

// The draw order of transparent items: far to near from the eye by squared distance to each
// centre, compared in the IEEE-754 total order (NaN has a fixed place), stable for equal keys.
[[nodiscard]] std::vector<std::uint32_t> far_to_near_order(std::span<const Vec3f> centres, const Vec3f& eye);

} // namespace kovra::app
