// Scene assembly: the scene, section and overlay records behind their three triggers, and the
// frame's uniform values.

#include "kovra-app/src/app/view_state/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/view/overlay.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app {

namespace {

// Turns the App's state into what the viewport draws in one frame. The App's side gathers the
// inputs and decides whether a changed scene is built at once or on a worker; the inner
// scene_frame then renews the scene, the section cap and the overlay, each only when its own
// trigger fires, and computes the uniforms afresh. All three records take their versions from the
// one counter in SceneState, and the cap and the overlay are keyed on the scene's version, so the
// scene has to be settled first. A body's slot is its index in the body list, hidden bodies
// included, and the pick numbers and the uniform masks both rely on it.
bool hidden_in_view(std::span<const std::uint64_t> hidden, std::uint64_t id) {
  return !hidden.empty() && std::find(hidden.begin(), hidden.end(), id) != hidden.end();
}

bool shown(const BodyView& b, std::span<const std::uint64_t> hidden) {
  return b.visible == 1 && !hidden_in_view(hidden, b.id);
}

std::uint32_t default_look() {
  return static_cast<std::uint32_t>(
      doc::appearance_preset_index(doc::appearance_or_default(doc::material_default()).key));
}

// A look number past the preset table counts as opaque.
bool is_transparent(std::uint32_t look) {
  return look < doc::APPEARANCES.size() && doc::APPEARANCES[look].opacity < 1.0f;
}

// Both ends carry the same clip value: callers here pass 1 for body edges, 0 for the grid and
// axes, and 2 for the cut lines of a section.
void push_segment(std::vector<LineVertex>& out, const Vec3f& a, const Vec3f& b, float clip_it,
                  const Vec4f& c) {
  out.push_back(LineVertex{a, clip_it, c});
  out.push_back(LineVertex{b, clip_it, c});
}

// Starting at 1 makes n points give n - 1 segments, and an empty or one-point line give none.
void push_polyline(std::vector<LineVertex>& out, const Polyline& line, float clip_it, const Vec4f& c) {
  for (std::size_t i = 1; i < line.size(); ++i)
    push_segment(out, line[i - 1], line[i], clip_it, c);
}

constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();

// A build on the worker looks at its stop request every this many triangles.
constexpr std::size_t kSceneStopCheckTriangles = std::size_t{1} << 16;

// The body's own arrays as its indexed list, when they are what the list would copy: every corner
// the body's own number, the vertices first seen in order, each with one face, and the whole body
// in one opaque look. None otherwise (also when stopped: the build is thrown away then).
std::optional<IndexedMeshList> lent_indexed_list(const BodyView& b, std::uint32_t slot,
                                                 const BodyLooks& looks, const std::stop_token& stop) {
  const std::size_t triangles = b.triangles.size() / 3;
  // A glass body belongs in the transparent list, a leftover index would not form a triangle, and
  // each position needs a normal at the same index.
  if (is_transparent(looks.body) || b.triangles.size() != triangles * 3 ||
      b.normals.size() < b.positions.size())
    return std::nullopt;
  // The pick number of each vertex seen, listed only from the first one that differs: until then
  // the `seen` vertices all have `one` (0 is no body's number, so it stands for none seen yet).
  std::vector<std::uint32_t> gids;
  std::size_t seen = 0;
  std::uint32_t one = 0;
  std::uint32_t last_face = 0;
  bool face_look = looks.faces.empty(); // whether the last face's look is the body's
  for (std::size_t t = 0; t < triangles; ++t) {
    if (t % kSceneStopCheckTriangles == 0 && t > 0 && stop.stop_requested())
      return std::nullopt;
    const std::uint32_t face = t < b.face_ids.size() ? b.face_ids[t] : 0;
    // Triangles of one face usually follow each other, so the look is searched again only when the
    // face number changes.
    if (!looks.faces.empty() && (t == 0 || face != last_face)) {
      const auto own = looks.faces.find(face);
      face_look = own == looks.faces.end() || own->second == looks.body;
      last_face = face;
    }
    if (!face_look)
      return std::nullopt;
    const std::uint32_t gid = pack_gid(slot, face);
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t i = b.triangles[3 * t + k];
      // A vertex may appear for the first time only when its number equals the count seen so far.
      // Corners 0,1,2, 2,1,3 pass and leave seen at 4; corners 0,2,1 fail at the 2, because seen
      // is then 1.
      if (i == seen && i < b.positions.size()) {
        one = seen == 0 ? gid : one;
        // The first vertex with another pick number starts the list: after three vertices of face
        // A, a vertex of face B makes it A,A,A and then B.
        if (gids.empty() && gid != one) {
          gids.reserve(b.positions.size());
          gids.assign(seen, one);
        }
        if (!gids.empty())
          gids.push_back(gid);
        ++seen;
      } else if (i >= seen || (gids.empty() ? one : gids[i]) != gid) {
        // A vertex holds one pick number, so a vertex shared by two faces ends the attempt, as
        // does an index out of order or past the positions.
        return std::nullopt;
      }
    }
  }
  if (seen == 0)
    return std::nullopt;
  IndexedMeshList list;
  list.corners = b.triangles;
  list.positions = b.positions;
  list.normals = b.normals;
  // A single number serves the whole list only if every position was used; otherwise there is one
  // entry for each vertex seen.
  if (gids.empty() && seen == b.positions.size())
    list.gid = one;
  else if (gids.empty())
    gids.assign(seen, one);
  list.gids = std::move(gids);
  list.look = looks.body;
  return list;
}

std::shared_ptr<SceneGeometry> build_scene(std::uint64_t version, const SceneInputs& in,
                                           const std::stop_token& stop = {}) {
  // A default stop token never reports a stop, so a build in the frame itself runs to its end. A
  // stopped build returns a partly filled scene that the worker must not hand over.
  auto scene = std::make_shared<SceneGeometry>();
  scene->version = version;
  const std::uint32_t fallback = default_look();
  // Hidden bodies are skipped but still use up their slot, so the slot packed into a pick number
  // stays the body's index in the list.
  for (std::size_t slot = 0; slot < in.bodies.size(); ++slot) {
    const BodyView& b = in.bodies[slot];
    if (!shown(b, in.view_hidden))
      continue;
    if (stop.stop_requested())
      return scene;
    // Edges go in before the triangles because the lent path below leaves the loop early.
    if (in.show_edges)
      for (const Polyline& e : b.edges)
        push_polyline(scene->lines, e, 1.0f, kEdgeColour);
    const BodyLooks looks = in.looks ? in.looks(b.id) : BodyLooks{fallback, {}};
    std::vector<MeshVertex> opaque, glass;
    const std::size_t triangles = b.triangles.size() / 3;
    const bool by_index = triangles > in.indexed_triangles;
    if (by_index) {
      // An empty result means either that the arrays do not fit or that a stop came in, so the
      // stop is asked again before the slower path.
      if (auto lent = lent_indexed_list(b, static_cast<std::uint32_t>(slot), looks, stop)) {
        scene->indexed.push_back(std::move(*lent));
        continue;
      }
      if (stop.stop_requested())
        return scene; // thrown away
    }
    IndexedMeshList indexed;
    // By index: the vertex made for a position with the face it was first seen in, and those made
    // for it with other faces.
    std::vector<std::uint32_t> first, first_face;
    std::unordered_map<std::uint64_t, std::uint32_t> more;
    // While every corner so far is the body's own number (each position drawn once, with one
    // face, numbered as it first appears: what a display mesh is), the body's own list is the
    // corner list, and no copy of it is made; the copy begins at the first corner that differs.
    bool own_corners = by_index && b.triangles.size() == triangles * 3;
    const auto copy_own_corners = [&](std::size_t count) {
      std::vector<std::uint32_t> corners;
      corners.reserve(triangles * 3);
      corners.assign(b.triangles.begin(), b.triangles.begin() + count);
      indexed.corners = std::move(corners);
      own_corners = false;
    };
    if (by_index) {
      // Sized by position, so the first vertex made for a position is found without hashing; only
      // positions shared between faces reach the map.
      first.assign(b.positions.size(), kNoVertex);
      first_face.assign(b.positions.size(), 0);
      indexed.vertices.reserve(b.positions.size());
      if (!own_corners)
        copy_own_corners(0);
    } else {
      opaque.reserve(triangles * 3);
    }
    for (std::size_t t = 0; t < triangles; ++t) {
      if (t % kSceneStopCheckTriangles == 0 && t > 0 && stop.stop_requested())
        return scene; // thrown away
      const std::uint32_t face = t < b.face_ids.size() ? b.face_ids[t] : 0;
      const auto own = looks.faces.find(face);
      const std::uint32_t look = own != looks.faces.end() ? own->second : looks.body;
      const std::uint32_t gid = pack_gid(static_cast<std::uint32_t>(slot), face);
      if (by_index && !is_transparent(look)) {
        for (int k = 0; k < 3; ++k) {
          const std::uint32_t i = b.triangles[3 * t + k];
          const auto next = static_cast<std::uint32_t>(indexed.vertices.size());
          std::uint32_t v = first[i];
          if (v == kNoVertex) {
            v = first[i] = next;
            first_face[i] = face;
          } else if (first_face[i] != face) {
            // Position 7 met first in face 3 is found through `first`; met again in face 4 it gets
            // a second vertex under the key 7 << 32 | 4. A repeated key returns the number stored
            // earlier, so each pair of position and face yields one vertex.
            v = more.try_emplace((std::uint64_t{i} << 32) | face, next).first->second;
          }
          // `next` was read before the lookup, so equality means the number was just handed out
          // and its vertex has to be added now.
          if (v == next)
            indexed.vertices.push_back(MeshVertex{b.positions[i], b.normals[i], gid, look});
          if (own_corners && v == i)
            continue;
          // The 3 * t + k corners before this one all matched the body's numbers, so they are
          // copied as they are, and this corner is then appended with its new number.
          if (own_corners)
            copy_own_corners(3 * t + k);
          indexed.corners.push_back(v);
        }
        continue;
      }
      // A glass triangle drops out of the indexed list, so from here on that list can no longer be
      // the body's own.
      if (own_corners)
        copy_own_corners(3 * t);
      // Glass is stored with three vertices to a triangle even in a body drawn by index, and so
      // are all triangles of smaller bodies.
      std::vector<MeshVertex>& into = is_transparent(look) ? glass : opaque;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t i = b.triangles[3 * t + k];
        into.push_back(MeshVertex{b.positions[i], b.normals[i], gid, look});
      }
    }
    // Reached with the numbering intact when, for instance, faces have different opaque looks: the
    // lent list carries one look for the whole body, while the vertices made here carry their own.
    if (own_corners)
      indexed.corners = b.triangles;
    if (by_index)
      scene->indexed.push_back(std::move(indexed));
    else
      scene->opaque.push_back(std::move(opaque));
    if (!glass.empty()) {
      // All glass triangles of a body form one item with one centre, the kind of point
      // far_to_near_order sorts by.
      const Vec3f centre = vertices_centre(glass);
      scene->transparent.push_back(TransparentItem{std::move(glass), centre});
    }
  }
  if (in.show_grid) {
    // 41 lines each way, 10 units apart, reach from -200 to 200; every fifth one, 50 units apart,
    // takes the major colour.
    for (int k = -20; k <= 20; ++k) {
      const float v = 10.0f * static_cast<float>(k);
      const Vec4f& c = k % 5 == 0 ? kGridMajorColour : kGridColour;
      push_segment(scene->lines, {v, -200.0f, 0.0f}, {v, 200.0f, 0.0f}, 0.0f, c);
      push_segment(scene->lines, {-200.0f, v, 0.0f}, {200.0f, v, 0.0f}, 0.0f, c);
    }
  }
  if (in.origin_shown) {
    push_segment(scene->lines, {-200, 0, 0}, {200, 0, 0}, 0.0f, kAxisXColour);
    push_segment(scene->lines, {0, -200, 0}, {0, 200, 0}, 0.0f, kAxisYColour);
    push_segment(scene->lines, {0, 0, 0}, {0, 0, 80}, 0.0f, kAxisZColour);
  }
  for (const SketchCurves& sketch : in.sketch_curves)
    if (sketch.size() > 0)
      scene->strips.push_back(LineStrips{sketch.points, sketch.starts, 1.0f, kSketchColour});
  return scene;
}

// The variant's index is the kind: 0 to 2 are the fixed planes, 3 the custom one. SectionKey uses
// -1 for no section, which never equals an index.
int section_kind(const SectionView& s) {
  return static_cast<int>(s.plane.index());
}

// The scene version is part of the match because the cap's size and the cut lines come from the
// bodies.
bool same_section(const SectionKey& key, const SectionView& s, std::uint64_t scene_version) {
  if (key.kind != section_kind(s) || key.scene_version != scene_version)
    return false;
  const SectionView& k = key.section;
  if (k.offset != s.offset || k.enabled != s.enabled || k.flip != s.flip || k.hatch != s.hatch)
    return false;
  const auto* a = std::get_if<doc::SectionCustom>(&k.plane);
  const auto* b = std::get_if<doc::SectionCustom>(&s.plane);
  // Kinds are equal by now, so either both planes are custom and their vectors are compared, or
  // neither is and nothing is left to compare.
  return !a || !b || (a->origin == b->origin && a->normal == b->normal && a->u == b->u);
}

Vec3f to_vec(const doc::Vec3f& v) {
  return {v[0], v[1], v[2]};
}

// Two unit vectors perpendicular to n and to each other.
std::pair<Vec3f, Vec3f> plane_axes(const Vec3f& n) {
  // The cross product shrinks to nothing when the helper is parallel to n, so a normal close to Z
  // uses X instead. For n = (0,0,1) the axes come out as (0,-1,0) and (1,0,0).
  const Vec3f helper = std::abs(n[2]) < 0.9f ? Vec3f{0, 0, 1} : Vec3f{1, 0, 0};
  const Vec3f a = vnormalize(vcross(helper, n));
  return {a, vcross(n, a)};
}

std::shared_ptr<const SectionCapGeometry> build_section(std::uint64_t version, const SceneInputs& in) {
  const SectionPlane p = section_plane(in.section);
  const auto [A, B] = plane_axes(p.n);
  // The same box as framing: a body far out would make the cap too large for f32.
  const Box3 box = visible_bodies_bounds(in.bodies, in.view_hidden);
  const Vec3f diag = vsub(box.max, box.min);
  // Half the box diagonal already reaches every corner from the centre; three quarters plus 10
  // leaves a margin and keeps the cap from vanishing for an empty extent. A diagonal of 50 gives s
  // = 47.5, a square 95 wide.
  const float s = 0.75f * std::sqrt(vdot(diag, diag)) + 10.0f;
  Vec3f c = vscale(vadd(box.min, box.max), 0.5f);
  // Moves the box centre along the normal onto the plane. This needs a unit normal, which
  // section_plane provides.
  c = vsub(c, vscale(p.n, vdot(p.n, c) - p.d));
  auto corner = [&](float a, float b) {
    return MeshVertex{vadd(c, vadd(vscale(A, a * s), vscale(B, b * s))), p.n, kCapGid, 0};
  };
  auto cap = std::make_shared<SectionCapGeometry>();
  // Two triangles, counter-clockwise when seen from the side the normal points to, since A x B
  // equals n.
  cap->cap = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)};
  for (const Segment3& seg : section_crossing_segments(in.bodies, in.view_hidden, p))
    push_segment(cap->cut, seg.a, seg.b, 2.0f, kCutColour);
  cap->version = version;
  return cap;
}

void hash_item(core::Fnv1a64& h, const OverlayItem& item) {
  h.update_u64_le(item.kind);
  h.update_u64_le(item.sub_kind);
  h.update_u64_le(item.index);
  h.update_u64_le(item.id);
  h.update_u64_le(item.second);
}

// Digests what the overlay is drawn from, so an unchanged key lets the last overlay stand.
// Anything new that build_overlay comes to depend on must be hashed here too, or its changes will
// not show.
std::uint64_t overlay_key(const SceneInputs& in, std::uint64_t scene_version) {
  core::Fnv1a64 h;
  h.update_u64_le(in.hovered ? 1 : 0);
  if (in.hovered)
    hash_item(h, *in.hovered);
  // Hashing the count first keeps the list's end distinct from the values that follow it.
  h.update_u64_le(in.highlighted.size());
  for (const OverlayItem& item : in.highlighted)
    hash_item(h, item);
  h.update_u64_le(scene_version);
  h.update_u32_le(std::bit_cast<std::uint32_t>(in.pixels_per_point));
  // Origin elements are sized from the camera, so zooming must redraw them while one shows.
  const auto is_origin = [](const OverlayItem& i) { return i.kind == kSelectionOrigin; };
  if ((in.hovered && is_origin(*in.hovered)) || std::ranges::any_of(in.highlighted, is_origin)) {
    h.update_u32_le(std::bit_cast<std::uint32_t>(in.camera.distance));
    h.update_u32_le(std::bit_cast<std::uint32_t>(in.camera.fov));
  }
  // A vertex is highlighted once its body's snap points are there.
  std::uint32_t snaps_ready = 0;
  if (in.view_cache)
    for (const SnapBody& body : in.view_cache->bodies)
      snaps_ready += body.vertices.ready() ? 1u : 0u;
  h.update_u32_le(snaps_ready);
  h.update_u64_le(in.interference_changes);
  h.update_u32_le(in.interference.empty() ? 0u : 1u); // fresh ones are drawn, stale ones not
  // The low bit keeps the key from being 0, the value scene_frame stores to force a rebuild.
  return h.value() | 1u;
}

std::uint32_t physical(float points, float ppp) {
  // Multiplied as double to keep precision, then rounded half away from zero: 800.5 points at 1.5
  // pixels each is 1200.75, so 1201.
  const double v = std::round(static_cast<double>(points) * ppp);
  // Written as a negated comparison so that NaN gives 0 as well as zero and negative sizes; the
  // upper bound below keeps the cast in range.
  if (!(v > 0.0))
    return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

} // namespace

// The plane is the set of points x with dot(n, x) = d, where n is a unit vector and the offset
// moves the plane along it.
SectionPlane section_plane(const SectionView& s) noexcept {
  SectionPlane p;
  switch (s.plane.index()) {
  case 0:
    p.n = {0, 0, 1};
    p.d = s.offset;
    break;
  case 1:
    p.n = {0, 1, 0};
    p.d = s.offset;
    break;
  case 2:
    p.n = {1, 0, 0};
    p.d = s.offset;
    break;
  default: {
    const auto& c = std::get<doc::SectionCustom>(s.plane);
    p.n = vnormalize(to_vec(c.normal));
    p.d = vdot(p.n, to_vec(c.origin)) + s.offset;
  }
  }
  // Negating both keeps the same plane and swaps its sides: z = 10 becomes n = (0,0,-1) with d =
  // -10.
  if (s.flip) {
    p.n = vscale(p.n, -1.0f);
    p.d = -p.d;
  }
  return p;
}

// Walks the triangles of the shown bodies and returns one segment for each that the plane crosses,
// in no joined order. Normals and face numbers play no part.
std::vector<Segment3> section_crossing_segments(std::span<const BodyView> bodies,
                                                std::span<const std::uint64_t> hidden,
                                                const SectionPlane& plane) {
  std::vector<Segment3> out;
  for (const BodyView& b : bodies) {
    if (!shown(b, hidden))
      continue;
    for (std::size_t t = 0; t + 2 < b.triangles.size(); t += 3) {
      Vec3f p[3];
      float d[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = b.positions[b.triangles[t + k]];
        d[k] = vdot(plane.n, p[k]) - plane.d;
      }
      Vec3f hits[3];
      int n = 0;
      for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        // A point exactly on the plane counts with the negative side, so going round a triangle
        // the side changes either twice or not at all. Differing sides also keep the divisor from
        // being 0: distances 3 and -1 put the hit at 3 / 4 of the edge.
        if ((d[k] > 0.0f) != (d[j] > 0.0f))
          hits[n++] = vadd(p[k], vscale(vsub(p[j], p[k]), d[k] / (d[k] - d[j])));
      }
      // A triangle lying in the plane gives nothing; one that touches it with a single corner from
      // the positive side gives a segment of no length.
      if (n == 2)
        out.push_back({hits[0], hits[1]});
    }
  }
  return out;
}

Globals scene_globals(const SceneInputs& in) {
  Globals g;
  const OrbitCamera& cam = in.camera;
  // The height is held at 1 or more, so a collapsed viewport does not divide by zero.
  g.view_proj = camera_view_proj(cam, in.viewport_w / std::max(in.viewport_h, 1.0f));
  const Vec3f eye = camera_eye(cam);
  g.eye = {eye[0], eye[1], eye[2], 1.0f};
  const SectionPlane p = section_plane(in.section);
  g.clip_plane = {p.n[0], p.n[1], p.n[2], p.d};
  const CameraBasis b = camera_basis(cam);
  // Built from the camera's own axes, so the light turns with the view: it leans up, towards the
  // viewer and to the left.
  const Vec3f l = vnormalize(vsub(vsub(vscale(b.up, 0.6f), b.forward), vscale(b.right, 0.4f)));
  g.light_dir = {l[0], l[1], l[2], 0.0f};
  // In-plane axes for the section, X and Y unless the plane's kind says otherwise. The flip is not
  // applied here, so turning the section round leaves these axes as they were.
  Vec3f u{1, 0, 0}, v{0, 1, 0};
  switch (in.section.plane.index()) {
  case 1:
    v = {0, 0, 1};
    break;
  case 2:
    u = {0, 1, 0};
    v = {0, 0, 1};
    break;
  case 3: {
    const auto& c = std::get<doc::SectionCustom>(in.section.plane);
    u = vnormalize(to_vec(c.u));
    v = vcross(vnormalize(to_vec(c.normal)), u);
    break;
  }
  default:
    break;
  }
  g.plane_u = {u[0], u[1], u[2], 2.0f};
  g.plane_v = {v[0], v[1], v[2], in.section.hatch ? 1.0f : 0.0f};
  g.flags = {in.section.enabled ? 1u : 0u, 0u, 0u, 0u};
  g.viewport = {static_cast<float>(physical(in.viewport_w, in.pixels_per_point)),
                static_cast<float>(physical(in.viewport_h, in.pixels_per_point)), 0.0f, 0.0f};
  for (std::uint32_t slot : in.tinted)
    mask_set(g.tint, slot);
  g.ghost = in.ghost;
  // Marks for slots beyond the body list or beyond the mask's size are dropped.
  const std::size_t hole_limit = std::min<std::size_t>(in.bodies.size(), kMaskSlots);
  for (std::uint32_t slot : in.hole_marked)
    if (slot < hole_limit)
      mask_set(g.hole, slot);
  g.looks = looks_table();
  return g;
}

ViewportPaintCallback scene_frame(SceneState& st, bool& scene_dirty, const SceneInputs& in) {
  if (scene_dirty) {
    // Done before the section and the overlay because both compare against this scene's version.
    // With the flag clear, st.scene must already hold a scene.
    st.scene = build_scene(++st.scene_version, in);
    scene_dirty = false;
    st.overlay_key = 0;
    ++st.scene_builds;
  }

  if (!in.section.enabled) {
    st.section_cap.reset();
    // Forgetting the kind makes the cap be built again when the section is switched back on, even
    // with the same plane.
    st.section_key.kind = -1;
  } else if (!same_section(st.section_key, in.section, st.scene->version)) {
    st.section_cap = build_section(++st.scene_version, in);
    // Stores the scene's version, not the cap's own number, since that is what same_section
    // compares.
    st.section_key = SectionKey{section_kind(in.section), in.section, st.scene->version};
    ++st.section_builds;
  }

  if (const std::uint64_t key = overlay_key(in, st.scene->version); key != st.overlay_key) {
    OverlaySources sources{in.view_cache, in.constructions, in.camera};
    auto overlay = std::make_shared<OverlayGeometry>(build_overlay(
        in.overlay_bodies, sources, in.thread_lines, in.highlighted, in.hovered, in.pixels_per_point));
    // Appended after build_overlay has filled the triangles, so the overlaps share the overlay's
    // record and version.
    overlap_triangles(overlay->triangles, in.interference);
    overlay->version = ++st.scene_version;
    st.overlay = overlay;
    st.overlay_key = key;
    ++st.overlay_builds;
  }

  ViewportPaintCallback cb;
  cb.scene = st.scene;
  cb.overlay = st.overlay;
  cb.canvases = st.canvases;
  cb.cap = st.section_cap;
  cb.width = physical(in.viewport_w, in.pixels_per_point);
  cb.height = physical(in.viewport_h, in.pixels_per_point);
  // Recomputed for every frame, so moving the camera does not rebuild the scene.
  cb.globals = scene_globals(in);
  return cb;
}

// The App's side -------------------------------------------------------------------------------

BodyLooks body_looks(const App& app, std::uint64_t id) {
  // Starts from the default look, which stands when there is no real document or the id lies above
  // the document's range.
  BodyLooks looks{default_look(), {}};
  const doc::Document* d = app.real_document();
  if (!d || id > kLastDocumentBody)
    return looks;
  // The low 16 bits are the second part of the body's id and the rest the first: 0x50003 becomes
  // {5, 3}.
  const doc::BodyId body{id >> 16, static_cast<std::uint32_t>(id & 0xFFFF)};
  const auto row = [](std::string_view key) {
    return static_cast<std::uint32_t>(doc::appearance_preset_index(key));
  };
  looks.body = row(doc::doc_body_appearance(*d, body).key);
  // Only faces with an appearance of their own enter the map; for the others build_scene falls
  // back to the body's look.
  for (const auto& [face, preset] : doc::doc_body_face_appearances(*d, body))
    looks.faces[face] = row(preset->key);
  // Previews are laid over the document's looks in this result only; the document is taken as
  // const and stays as it is.
  if (const auto* p = std::get_if<AppearanceLookPreview>(&app.look_preview)) {
    // No preset shows what the pick looks like once its override is gone.
    if (std::ranges::find(p->bodies, body) != p->bodies.end())
      looks.body = p->preset ? row(*p->preset) : row(doc::doc_material_appearance(*d, body).key);
    for (const FacePick& f : p->faces)
      if (f.body == id) {
        if (p->preset)
          looks.faces[f.face] = row(*p->preset);
        else
          looks.faces.erase(f.face);
      }
  } else if (const auto* m = std::get_if<MaterialLookPreview>(&app.look_preview)) {
    // The material shows unless the body has an appearance of its own.
    const doc::MaterialPreset* material = doc::material_preset_by_name(m->material);
    if (material && std::ranges::find(m->bodies, body) != m->bodies.end() &&
        !doc::doc_body_appearance_name(*d, body))
      looks.body = row(doc::appearance_or_default(*material).key);
  }
  return looks;
}

std::array<std::uint32_t, 4> ghost_mask(const App& app) {
  std::array<std::uint32_t, 4> mask{};
  const doc::Document* d = app.real_document();
  if (!d)
    return mask;
  // Overlaps lie inside the bodies and share their faces: the bodies go see-through while shown.
  if (!app.interference.volumes.empty() && stamp_fresh(app.interference.stamp, app.frame_counter)) {
    // Slots from kMaskSlots on have no bit in the mask, so bodies there are never drawn as ghosts.
    for (std::size_t slot = 0; slot < app.caches.bodies->size() && slot < kMaskSlots; ++slot)
      mask_set(mask, static_cast<std::uint32_t>(slot));
    return mask;
  }
  // The committed recipe's active component while a preview is shown.
  const doc::Recipe& recipe = d->preview_base ? *d->preview_base : d->recipe;
  if (!recipe.active)
    return mask;
  const auto& bodies = *app.caches.bodies;
  for (std::size_t slot = 0; slot < bodies.size() && slot < kMaskSlots; ++slot) {
    const std::uint64_t id = bodies[slot].id;
    if (id > kLastDocumentBody)
      continue;
    const doc::BodyId body{id >> 16, static_cast<std::uint32_t>(id & 0xFFFF)};
    const auto comp = doc::doc_find_body_comp(*d, body);
    // A body for which no component is found counts as outside the active one and is ghosted.
    const bool inside = comp && doc::component_is_ancestor_or_self(*d, recipe.active, *comp);
    if (!inside)
      mask_set(mask, static_cast<std::uint32_t>(slot));
  }
  return mask;
}

// The worker that builds one large scene; destroying the record stops the worker and waits for
// it (it stops within some ten thousand triangles).
struct SceneBuild {
  // Guards `done`, which the worker writes and the frame takes.
  std::mutex mutex;
  // Null until the worker has finished a whole scene; a stopped build leaves it null.
  std::shared_ptr<SceneGeometry> done;
  std::jthread worker; // last: stopped and joined before the rest goes
};

bool scene_building(const SceneState& state) noexcept {
  return state.building != nullptr;
}

namespace {

std::size_t shown_triangles(std::span<const BodyView> bodies, std::span<const std::uint64_t> hidden) {
  std::size_t n = 0;
  for (const BodyView& b : bodies)
    if (shown(b, hidden))
      n += b.triangles.size() / 3;
  return n;
}

// Begins the build of the scene the inputs ask for on a worker. What the build reads of the App
// is taken here: the body list and the sketch curves by reference count, the looks of every
// shown body, the switches.
void start_scene_build(SceneState& st, const App& app, const SceneInputs& in) {
  auto bodies = app.caches.bodies;
  std::shared_ptr<const std::vector<SketchCurves>> curves =
      app.caches.view_cache ? app.caches.view_cache->sketch_curves : nullptr;
  // Looks are gathered before the thread starts because body_looks reads the App and its document,
  // which the worker must not touch. The filter is the one build_scene uses, so looks.at in the
  // worker finds every id it is asked for.
  std::map<std::uint64_t, BodyLooks> looks;
  if (in.looks)
    for (const BodyView& b : *bodies)
      if (shown(b, in.view_hidden))
        looks.emplace(b.id, in.looks(b.id));
  SceneInputs taken;
  taken.show_grid = in.show_grid;
  taken.show_edges = in.show_edges;
  taken.origin_shown = in.origin_shown;
  taken.indexed_triangles = in.indexed_triangles;
  auto build = std::make_shared<SceneBuild>();
  build->worker =
      std::jthread([record = build.get(), bodies = std::move(bodies), curves = std::move(curves),
                    hidden = std::vector<std::uint64_t>(in.view_hidden.begin(), in.view_hidden.end()),
                    looks = std::move(looks), has_looks = static_cast<bool>(in.looks),
                    taken](std::stop_token stop) mutable {
        // Filled in on the worker, where the captured lists sit at their final place; before the
        // start they would still be moved into the thread.
        taken.bodies = *bodies;
        taken.view_hidden = hidden;
        if (curves)
          taken.sketch_curves = *curves;
        if (has_looks)
          taken.looks = [&looks](std::uint64_t id) { return looks.at(id); };
        // Version 0 is provisional: the counter belongs to the frame's side, and take_scene_build
        // assigns the real number.
        auto made = build_scene(0, taken, stop);
        if (stop.stop_requested())
          return;
        std::lock_guard lock(record->mutex);
        record->done = std::move(made);
      });
  st.building = std::move(build);
}

// Puts the worker's scene in place once it is done, as a rebuild in this frame would.
void take_scene_build(SceneState& st) {
  if (!st.building)
    return;
  std::shared_ptr<SceneGeometry> done;
  {
    // The inner block releases the lock before st.building is reset below, which destroys this
    // mutex.
    std::lock_guard lock(st.building->mutex);
    done = std::move(st.building->done);
  }
  // Still building: the previous scene stays in place and is asked about again next frame.
  if (!done)
    return;
  st.building.reset();
  done->version = ++st.scene_version;
  st.scene = std::move(done);
  // Forces the overlay to be rebuilt; the section cap follows because the scene version in its key
  // no longer matches.
  st.overlay_key = 0;
  ++st.scene_builds;
}

} // namespace

ViewportPaintCallback scene_frame(App& app, float pixels_per_point) {
  // While a tool runs, its picks are what is highlighted, slot by slot; else the selection.
  std::vector<OverlayItem> highlighted;
  const auto add = [&](const SelectionItem& s) {
    highlighted.push_back(OverlayItem{s.kind, s.sub_kind, s.index, s.id, s.second});
  };
  if (app.tool_session) {
    for (const ToolInput& input : app.tool_session->inputs)
      std::ranges::for_each(input.picks, add);
  } else {
    std::ranges::for_each(app.selection, add);
  }
  SceneInputs in;
  in.bodies = *app.caches.bodies;
  in.overlay_bodies = *app.caches.pick_bodies;
  in.view_hidden = app.view_hidden;
  in.tinted = app.caches.tinted;
  in.hole_marked = app.caches.hole_marked;
  in.highlighted = highlighted;
  // Kind 255 means nothing is hovered.
  if (app.hover.kind != 255)
    in.hovered =
        OverlayItem{app.hover.kind, app.hover.sub_kind, app.hover.index, app.hover.id, app.hover.second};
  in.view_cache = app.caches.view_cache.get();
  if (in.view_cache && in.view_cache->sketch_curves)
    in.sketch_curves = *in.view_cache->sketch_curves;
  in.constructions = *app.caches.construction;
  in.thread_lines = *app.caches.thread_lines;
  // Stale overlaps are left out here, and overlay_key hashes whether the list is empty, so the
  // overlay is redrawn when they expire.
  if (stamp_fresh(app.interference.stamp, app.frame_counter))
    in.interference = app.interference.volumes;
  in.interference_changes = app.interference.changes;
  in.show_grid = app.user_settings.show_grid;
  in.show_edges = app.user_settings.show_edges;
  in.origin_shown = app.origin_shown;
  in.section = app.section;
  in.camera = app.view.camera;
  in.viewport_w = app.viewport.max_x - app.viewport.min_x;
  in.viewport_h = app.viewport.max_y - app.viewport.min_y;
  in.pixels_per_point = pixels_per_point;
  in.ghost = ghost_mask(app);
  in.looks = [&app](std::uint64_t id) { return body_looks(app, id); };
  // Has to come before the inner scene_frame, which passes these canvases on to the paint
  // callback.
  app.scene.canvases = canvas_texture_cache_update(app);
  if (app.caches.scene_dirty) {
    // Waits until the old worker has noticed the stop, which it looks for between bodies and at
    // intervals within one.
    app.scene.building.reset(); // a build of what is no longer asked for stops
    if (app.caches.bodies && shown_triangles(in.bodies, in.view_hidden) > app.scene.inline_triangles) {
      start_scene_build(app.scene, app, in);
      // Clearing the flag keeps the inner scene_frame from building the same scene at once; it
      // goes on drawing the old one until the worker is done. A smaller scene leaves the flag set
      // and is built there in this frame.
      app.caches.scene_dirty = false;
    }
  } else {
    take_scene_build(app.scene);
  }
  return scene_frame(app.scene, app.caches.scene_dirty, in);
}

} // namespace kovra::app
