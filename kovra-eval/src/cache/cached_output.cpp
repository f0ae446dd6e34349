// Cache entries of step outputs: encoding, strict decoding and the checks between the two.

#include "kovra-eval/src/cache/cached_output.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/cache/element_map.hpp"
#include "kovra-eval/src/cache/json_rules.hpp"
#include "kovra-eval/src/cache/sketch_record.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/pattern_engine.hpp"
#include "kovra-eval/src/steps/canvas.hpp"
#include "kovra-eval/src/steps/joint.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-mesh/src/topology.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval::cache {

namespace {

// Writing ----------------------------------------------------------------------------------------

// Thrown while writing when the output turns out not to be cacheable.
struct NotCacheable {};

// What writing an entry takes from the output on the thread that owns its solids, before a later
// step may change them in place: the kernel text of each exact solid as first written (bodies in
// their order, then a feature's tool), and each exact body's display as it stood then. The rest of
// the output is plain data written from `rest`, a copy without the solids, on any thread: a thread
// that let go of the last copy of a solid it does not own would have to leave it allocated.
struct TakenDisplay {
  double tolerance = 0;
  std::shared_ptr<const features::BodyDisplay> made;
};
struct TakenBody {
  bool exact = false;
  TakenDisplay display;
};
struct TakenOutput {
  doc::COut rest; // exact bodies without geometry, no feature tool
  std::vector<TakenBody> bodies;
  std::vector<std::string> texts;
  std::optional<std::uint8_t> tool_operation; // a feature's exact tool, its text the last one
  std::size_t next_text = 0;                  // the next text to write
};

// The kernel texts of the solids, in their order. Writing a text only reads its solid, so the
// texts of an output's several solids (a cut's body and its tool) are written side by side while
// the owner thread waits for them: no other work touches the solids meanwhile.
std::vector<std::string> take_solid_texts(std::span<const ExactSolid* const> solids,
                                          std::span<const std::size_t> sizes) {
  // Not the fatal check of the evaluation side: a solid lent to a running recompute is simply
  // not saved.
  for (const ExactSolid* solid : solids)
    if (!solid->owned_here())
      throw NotCacheable{};
  std::vector<std::optional<std::string>> texts(solids.size());
  const std::size_t threads =
      std::min<std::size_t>(solids.size(), std::max(1u, std::thread::hardware_concurrency()));
  core::share_out_largest_first(sizes, threads, [&](std::size_t, std::size_t i) {
    try {
      if (auto text = occt::shape_brep_write_unsettled(solids[i]->shape_unchecked()))
        texts[i] = std::move(*text);
    } catch (...) {
      // left without a text: the output is not cacheable
    }
  });
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::optional<std::string>& text : texts) {
    if (!text)
      throw NotCacheable{};
    out.push_back(std::move(*text));
  }
  return out;
}

// The next taken text in the form shape_brep_write gives.
std::string settled_text(TakenOutput& taken) {
  if (taken.next_text >= taken.texts.size())
    throw NotCacheable{};
  auto text = occt::shape_brep_settle(std::move(taken.texts[taken.next_text++]));
  if (!text)
    throw NotCacheable{};
  return std::move(*text);
}

// An array of `count` numbers, number i appended to a text by `append(text, i)`, written into an
// entry's compact text: the text of begin_array, one value per element and end_array. In the
// compact layout an array is its elements between the brackets, separated by commas, so they go
// straight into the sink; a long array is laid out in chunks side by side (a mesh's numbers are
// most of its entry), and `append` must be safe on several threads at once. The chunks are laid
// out one a thread at a time and appended before the next ones begin, so that beside the sink
// only those few are held, not a second copy of the whole array. Each chunk goes in as one run of
// elements, which the writer separates from the previous one as it would an element, and which
// lets a writer that drains its sink hand on what it holds before the chunk is added.
void write_number_array(core::JsonTextWriter& w, std::size_t count,
                        const std::function<void(std::string& text, std::size_t i)>& append) {
  // Numbers per chunk: enough that a chunk outweighs starting its thread (about a millisecond of
  // work), and few enough that a wave's chunks, one a thread, stay small beside the sink (some
  // 300 KB each; they grew to 2 MB each, 30 MB on a machine of 15 threads, at four times this).
  constexpr std::size_t kChunkNumbers = std::size_t{1} << 14;
  const auto lay_out = [&](std::string& text, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      if (i != first)
        text.push_back(',');
      append(text, i);
    }
  };
  w.begin_array();
  if (count < 2 * kChunkNumbers) {
    lay_out(w.sink(), 0, count);
    w.end_array();
    return;
  }
  const std::size_t chunks = (count + kChunkNumbers - 1) / kChunkNumbers;
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wave = threads;
  std::vector<std::string> texts(std::min(chunks, wave));
  for (std::size_t first = 0; first < chunks; first += wave) {
    const std::size_t n = std::min(wave, chunks - first);
    std::atomic<bool> failed{false};
    const std::vector<std::size_t> sizes(n, kChunkNumbers);
    core::share_out_largest_first(sizes, threads, [&](std::size_t, std::size_t k) {
      try {
        const std::size_t chunk = first + k;
        lay_out(texts[k], chunk * kChunkNumbers, std::min(count, (chunk + 1) * kChunkNumbers));
      } catch (const std::bad_alloc&) {
        failed = true; // thrown again on the calling thread
      }
    });
    if (failed)
      throw std::bad_alloc();
    for (std::size_t k = 0; k < n; ++k) {
      w.value_text(texts[k]);
      texts[k].clear(); // its room is reused by the next wave's chunk
    }
  }
  w.end_array();
}

// The most a mesh's numbers take in an entry's text: every position at the longest shortest
// round-trip form of a double, every index at the digits of the largest, each with its comma.
// An entry written whole reserves it for its meshes before they are written, so the text grows
// without copying itself; room never written to is never touched, so the system does not back it
// with memory.
std::size_t mesh_text_bound(const mesh::MeshData& data, std::size_t faces) {
  const auto digits = [](std::size_t v) {
    std::size_t n = 1;
    for (; v >= 10; v /= 10)
      ++n;
    return n;
  };
  constexpr std::size_t kDoubleChars = 25; // "-2.2250738585072014e-308" and a comma
  return data.positions.size() * 3 * kDoubleChars +
         data.triangles.size() * 3 * (digits(data.positions.size()) + 1) +
         data.triangles.size() * (digits(faces) + 1) + faces * 8 * kDoubleChars + 256;
}

void write_mesh_geom(core::JsonTextWriter& w, const mesh::MeshBody& body) {
  const mesh::MeshData& data = mesh::mesh_body_data(body);
  const mesh::FaceGroupsView groups = mesh::mesh_data_face_groups(data);
  w.member_string("kind", "mesh");
  // A large mesh's numbers are most of the entry: they are laid out side by side.
  w.key("pos");
  write_number_array(w, data.positions.size() * 3, [&](std::string& text, std::size_t i) {
    core::append_f64(text, data.positions[i / 3][i % 3]);
  });
  w.key("tri");
  write_number_array(w, data.triangles.size() * 3, [&](std::string& text, std::size_t i) {
    core::append_u64(text, data.triangles[i / 3][i % 3]);
  });
  // Storing the groups spares the opening of the document the pass that finds them.
  w.key("faces");
  w.begin_object();
  w.member_u64("fp", mesh::mesh_fingerprint(data));
  w.key("of");
  write_number_array(w, groups.triangle_face.size(), [&](std::string& text, std::size_t i) {
    core::append_u64(text, groups.triangle_face[i]);
  });
  w.key("info");
  w.begin_array();
  for (const mesh::MeshFace& f : groups.faces) {
    const bool planar = f.kind == mesh::FaceKind::Plane;
    w.f64(planar ? 0.0 : 1.0);
    w.f64(f.area);
    for (double c : f.centroid)
      w.f64(c);
    for (double c : f.normal)
      w.f64(planar ? c : 0.0);
  }
  w.end_array();
  w.end_object();
}

// The triangulation an exact body was displayed with, one record per face of the solid in face
// order: {"tol": tolerance, "faces": [{"pos": [x, y, z, ...], "nrm": [...], "tri": [i, j, k, ...]},
// ...]}, positions and normals in the display's 32-bit form, triangle corners counted from the
// face's first position. Opening the document then shows the body without meshing it again.
// Written only when the display has been made, at a known tolerance, and lists the triangles face
// by face as the kernel's display mesh does; otherwise the member is left out.
void write_display(core::JsonTextWriter& w, const TakenDisplay& taken, std::size_t face_count) {
  const double tolerance = taken.tolerance;
  const std::shared_ptr<const features::BodyDisplay>& display = taken.made;
  if (!display || !(tolerance > 0))
    return;
  const occt::RenderMesh& m = display->mesh;
  const std::size_t triangles = m.triangle_faces.size();
  if (m.normals.size() != m.positions.size() || m.indices.size() != 3 * triangles)
    return;
  // Where each face's triangles start; faces in ascending order, every vertex index in range.
  std::vector<std::size_t> first_triangle(face_count + 1, triangles);
  for (std::size_t t = triangles; t-- > 0;) {
    const std::uint32_t f = m.triangle_faces[t];
    if (f >= face_count || (t + 1 < triangles && f > m.triangle_faces[t + 1]))
      return;
    first_triangle[f] = t;
  }
  for (std::size_t f = face_count; f-- > 0;)
    first_triangle[f] = std::min(first_triangle[f], first_triangle[f + 1]);
  for (std::uint32_t i : m.indices)
    if (i >= m.positions.size())
      return;
  // Each face's positions run from where the previous face's end to just past the highest one
  // its triangles use (the last face takes the rest), so that its corners count from zero and
  // the faces laid end to end give the display's own lists again.
  std::vector<std::size_t> first_vertex(face_count + 1, 0);
  first_vertex[face_count] = m.positions.size();
  for (std::size_t f = 0; f + 1 < face_count; ++f) {
    std::size_t end = first_vertex[f];
    for (std::size_t k = 3 * first_triangle[f]; k < 3 * first_triangle[f + 1]; ++k)
      end = std::max<std::size_t>(end, m.indices[k] + std::size_t{1});
    first_vertex[f + 1] = end;
  }
  for (std::size_t f = 0; f < face_count; ++f)
    for (std::size_t k = 3 * first_triangle[f]; k < 3 * first_triangle[f + 1]; ++k)
      if (m.indices[k] < first_vertex[f] || m.indices[k] >= first_vertex[f + 1])
        return;
  w.key("display");
  w.begin_object();
  w.member_f64("tol", tolerance);
  w.key("faces");
  w.begin_array();
  for (std::size_t f = 0; f < face_count; ++f) {
    w.begin_object();
    for (const auto& [name, list] : {std::pair{"pos", &m.positions}, std::pair{"nrm", &m.normals}}) {
      w.key(name);
      w.begin_array();
      for (std::size_t v = first_vertex[f]; v < first_vertex[f + 1]; ++v)
        for (float c : (*list)[v])
          w.f32(c);
      w.end_array();
    }
    w.key("tri");
    w.begin_array();
    for (std::size_t k = 3 * first_triangle[f]; k < 3 * first_triangle[f + 1]; ++k)
      w.u64(m.indices[k] - first_vertex[f]);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_body(core::JsonTextWriter& w, const doc::CBody& body, const TakenBody& kind, TakenOutput& taken) {
  w.begin_object();
  w.key("key");
  write_body_id(w, body.key);
  w.member_string("name", body.name);
  w.key("geom");
  w.begin_object();
  if (kind.exact) {
    w.member_string("kind", "brep");
    w.member_string("data", settled_text(taken));
  } else {
    const BodyGeom* geom = body_geom_ref(body);
    const auto* mesh = geom ? std::get_if<mesh::MeshBody>(geom) : nullptr;
    if (!mesh)
      throw NotCacheable{};
    write_mesh_geom(w, *mesh);
  }
  w.end_object();
  w.key("elements");
  write_element_map(w, body.elements ? *body.elements : doc::ElementMap{});
  // The body this one was made from (its material follows it); older readers skip the member.
  if (body.source) {
    w.key("source");
    write_body_id(w, *body.source);
  }
  if (kind.exact && body.elements)
    write_display(w, kind.display, body.elements->faces.size());
  w.end_object();
}

// A thread step's description: its views and the later moves of its faces need it after the
// document is opened again.
void write_thread_info(core::JsonTextWriter& w, const ThreadInfo& info) {
  const ThreadGeom& g = info.geometry;
  w.begin_object();
  w.member_string("designation", info.designation);
  w.key("offsets");
  write_f64_array(w, g.edge_offsets);
  w.key("origin");
  write_f64_array(w, g.origin);
  w.key("axis");
  write_f64_array(w, g.axis);
  // start, end, diameter, pitch, height, pitch diameter, minor diameter, face radius
  w.key("sizes");
  const double sizes[] = {g.start,          g.end,        g.diameter, g.pitch, g.height, g.pitch_diameter,
                          g.minor_diameter, g.face_radius};
  write_f64_array(w, sizes);
  w.member_bool("internal", g.internal);
  w.member_bool("left_hand", g.left_hand);
  w.key("unthreaded");
  if (info.unthreaded)
    w.string(*info.unthreaded);
  else
    w.null();
  w.member_bool("modeled", info.modeled);
  w.end_object();
}

// The instance markers of a pattern or mirror: {"pos": [[x, y, z], ...], "off": [0 | 1, ...]}.
void write_pattern_info(core::JsonTextWriter& w, const PatternInfo& info) {
  w.begin_object();
  w.key("pos");
  w.begin_array();
  for (const doc::Vec3d& p : info.positions) {
    w.begin_array();
    for (double c : p)
      w.f64(c);
    w.end_array();
  }
  w.end_array();
  w.key("off");
  w.begin_array();
  for (std::uint8_t f : info.suppressed)
    w.u64(f);
  w.end_array();
  w.end_object();
}

// The tool a feature applied: {"op": operation, "brep": kernel text}. A pattern of the feature
// moves this tool to every instance, so without it a reopened design could not repeat the
// feature once the pattern itself is evaluated again.
const ExactSolid* tool_solid(const ToolBodyInfo& info) {
  return info.tool ? std::get_if<ExactSolid>(&info.tool->geom) : nullptr;
}

void write_tool(core::JsonTextWriter& w, TakenOutput& taken) {
  if (!taken.tool_operation)
    return;
  w.key("tool");
  w.begin_object();
  w.member_u64("op", *taken.tool_operation);
  w.member_string("brep", settled_text(taken));
  w.end_object();
}

// Reading ----------------------------------------------------------------------------------------

// A body as read from the text, before any geometry is built from it.
struct BrepRecord {
  std::string data;
};
struct MeshRecord {
  std::vector<mesh::Vec3> positions;
  std::vector<mesh::Tri32> triangles;
  std::optional<mesh::CachedFaces> faces;
};
// A stored display triangulation as read, still to be checked against the solid. `usable` is
// false when the member was there but did not read (a wrong type, a list that does not fill
// whole vertices or triangles, an index past its face's positions, a number that is not finite
// in 32 bits, a count past the caps): the body is then tessellated as if it had none.
struct DisplayRecord {
  bool usable = false;
  double tolerance = 0;
  std::vector<std::size_t> face_vertices; // positions of each face
  occt::RenderMesh mesh;                  // the faces laid end to end, as the display holds them
};
struct BodyRecord {
  doc::BodyId key;
  std::string name;
  std::variant<BrepRecord, MeshRecord> geom;
  std::shared_ptr<const doc::ElementMap> elements;
  std::optional<doc::BodyId> source;
  std::optional<DisplayRecord> display;
};
struct OutputRecord {
  std::vector<BodyRecord> bodies;
  std::vector<doc::BodyId> removed;
  std::shared_ptr<const doc::ExtraResult> sketch;
  std::shared_ptr<const doc::ExtraResult> construct;
  std::shared_ptr<const doc::ExtraResult> thread;
  std::shared_ptr<const doc::ExtraResult> pattern;
  std::optional<std::pair<std::uint8_t, std::string>> tool; // operation, kernel text
};

constexpr std::string_view kGeomKinds[] = {"brep", "mesh"};
constexpr std::string_view kBrepFields[] = {"kind", "data"};
constexpr std::string_view kMeshFields[] = {"kind", "pos", "tri", "faces"};
constexpr std::string_view kFacesFields[] = {"fp", "of", "info"};
constexpr std::string_view kBodyFields[] = {"key", "name", "geom", "elements", "source", "display"};
constexpr std::string_view kDisplayFields[] = {"tol", "faces"};
constexpr std::string_view kDisplayFaceFields[] = {"pos", "nrm", "tri"};
constexpr std::string_view kOutputFields[] = {"bodies", "removed", "sketch", "construct",
                                              "thread", "pattern", "tool"};
constexpr std::string_view kToolFields[] = {"op", "brep"};
constexpr std::string_view kPatternFields[] = {"pos", "off"};
constexpr std::string_view kThreadFields[] = {"designation", "offsets",   "origin",     "axis",   "sizes",
                                              "internal",    "left_hand", "unthreaded", "modeled"};
constexpr std::size_t kInfoPerGroup = 8;

mesh::CachedFaces read_faces(const Json& v) {
  mesh::CachedFaces faces;
  read_record_fields(v, "struct CFaces", kFacesFields, std::bitset<32>(0b111),
                     [&](std::size_t i, const Json& f) {
                       if (i == 0) {
                         faces.fingerprint = read_u64(f);
                       } else if (i == 1) {
                         const auto& list = read_sequence_capped(f, kMeshMaxTriangles);
                         faces.triangle_face.reserve(list.size());
                         for (const Json& e : list)
                           faces.triangle_face.push_back(read_u32(e));
                       } else {
                         const auto& list = read_sequence_capped(f, kInfoPerGroup * kMeshMaxTriangles);
                         std::vector<double> info;
                         info.reserve(list.size());
                         for (const Json& e : list)
                           info.push_back(read_f64(e));
                         for (std::size_t g = 0; g + kInfoPerGroup <= info.size(); g += kInfoPerGroup) {
                           mesh::MeshFace face;
                           face.kind = info[g] == 0.0 ? mesh::FaceKind::Plane : mesh::FaceKind::Curved;
                           face.area = info[g + 1];
                           face.centroid = {info[g + 2], info[g + 3], info[g + 4]};
                           face.normal = {info[g + 5], info[g + 6], info[g + 7]};
                           faces.faces.push_back(std::move(face));
                         }
                       }
                     });
  return faces;
}

MeshRecord read_mesh(const Json& v) {
  MeshRecord m;
  read_record_fields(
      v, "struct variant CGeom::Mesh", kMeshFields, std::bitset<32>(0b0111),
      [&](std::size_t i, const Json& f) {
        if (i == 1) {
          // Numbers that do not fill a whole vertex are dropped.
          const auto& list = read_sequence_capped(f, 3 * kMeshMaxVertices + 2);
          m.positions.reserve(list.size() / 3);
          for (std::size_t k = 0; k + 3 <= list.size(); k += 3)
            m.positions.push_back({read_f64(list[k]), read_f64(list[k + 1]), read_f64(list[k + 2])});
          for (std::size_t k = list.size() / 3 * 3; k < list.size(); ++k)
            (void)read_f64(list[k]);
        } else if (i == 2) {
          const auto& list = read_sequence_capped(f, 3 * kMeshMaxTriangles + 2);
          m.triangles.reserve(list.size() / 3);
          for (std::size_t k = 0; k + 3 <= list.size(); k += 3)
            m.triangles.push_back({read_u32(list[k]), read_u32(list[k + 1]), read_u32(list[k + 2])});
          for (std::size_t k = list.size() / 3 * 3; k < list.size(); ++k)
            (void)read_u32(list[k]);
        } else if (i == 3) {
          m.faces = read_faces(f);
        }
      });
  return m;
}

std::variant<BrepRecord, MeshRecord> read_geom(Json& v) {
  if (!v.is_object())
    fail_type(v, "internally tagged enum CGeom");
  if (read_internal_tag(v, "kind", kGeomKinds) == 1)
    return read_mesh(v);
  BrepRecord b;
  read_record_fields(v, "struct variant CGeom::Brep", kBrepFields, std::bitset<32>(0b11),
                     [&](std::size_t i, Json& f) {
                       if (i != 1)
                         return;
                       b.data = take_string(f);
                       if (b.data.size() > kBrepMaxBytes)
                         fail("BRep text is too long");
                     });
  return b;
}

// One 32-bit display number: finite, and still finite once narrowed.
float read_display_f32(const Json& v) {
  const double d = read_f64(v);
  const auto f = static_cast<float>(d);
  if (!std::isfinite(d) || !std::isfinite(f))
    fail("a display number is not finite");
  return f;
}

void read_display_face(const Json& v, DisplayRecord& d, std::size_t face, std::size_t& vertex_budget,
                       std::size_t& triangle_budget) {
  const Json* lists[3] = {};
  read_record_fields(v, "struct DisplayFace", kDisplayFaceFields, std::bitset<32>(0b111),
                     [&](std::size_t i, const Json& f) { lists[i] = &f; });
  const auto& positions = read_sequence_capped(*lists[0], 3 * vertex_budget);
  const auto& normals = read_sequence_capped(*lists[1], 3 * vertex_budget);
  if (positions.size() % 3 != 0 || normals.size() % 3 != 0)
    fail("a display list does not hold whole vectors");
  if (normals.size() != positions.size())
    fail("a display face has another count of normals than of positions");
  const std::size_t count = positions.size() / 3;
  for (std::size_t k = 0; k < positions.size(); k += 3) {
    d.mesh.positions.push_back({read_display_f32(positions[k]), read_display_f32(positions[k + 1]),
                                read_display_f32(positions[k + 2])});
    const occt::Vec3f n{read_display_f32(normals[k]), read_display_f32(normals[k + 1]),
                        read_display_f32(normals[k + 2])};
    // The display's normals are unit vectors; anything far from one is not a display's.
    const double length2 = double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2];
    if (!(length2 > 0.99 && length2 < 1.01))
      fail("a display normal is not a unit vector");
    d.mesh.normals.push_back(n);
  }
  vertex_budget -= count;
  const auto& corners = read_sequence_capped(*lists[2], 3 * triangle_budget);
  if (corners.size() % 3 != 0)
    fail("a display face does not hold whole triangles");
  triangle_budget -= corners.size() / 3;
  const auto base = static_cast<std::uint32_t>(d.mesh.positions.size() - count);
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const std::uint32_t i = read_u32(corners[k]);
    if (i >= count)
      fail("a display triangle names a position past its face's");
    d.mesh.indices.push_back(base + i);
    if (k % 3 == 0)
      d.mesh.triangle_faces.push_back(static_cast<std::uint32_t>(face));
  }
  d.face_vertices.push_back(count);
}

// Room for the whole display at once, from the lengths of its lists as far as they stay within
// the caps (the lists are checked as they are read).
void reserve_display(const Json::array_t& faces, DisplayRecord& d, const DisplayCaps& caps) {
  std::size_t vertices = 0, corners = 0;
  for (const Json& face : faces) {
    if (!face.is_object())
      return;
    const auto pos = face.find("pos");
    const auto tri = face.find("tri");
    if (pos == face.end() || tri == face.end() || !pos->is_array() || !tri->is_array())
      return;
    vertices += pos->size() / 3;
    corners += tri->size();
    if (vertices > caps.vertices || corners / 3 > caps.triangles)
      return;
  }
  d.mesh.positions.reserve(vertices);
  d.mesh.normals.reserve(vertices);
  d.mesh.indices.reserve(corners);
  d.mesh.triangle_faces.reserve(corners / 3);
  d.face_vertices.reserve(faces.size());
}

// The display member; what does not read leaves it unusable without failing the entry, since the
// body can always be tessellated again.
DisplayRecord read_display(const Json& v, const DisplayCaps& caps) {
  DisplayRecord d;
  try {
    std::size_t vertex_budget = caps.vertices, triangle_budget = caps.triangles;
    read_record_fields(v, "struct Display", kDisplayFields, std::bitset<32>(0b11),
                       [&](std::size_t i, const Json& f) {
                         if (i == 0) {
                           d.tolerance = read_f64(f);
                           return;
                         }
                         const auto& faces = read_sequence_capped(f, kMeshMaxVertices);
                         reserve_display(faces, d, caps);
                         for (std::size_t k = 0; k < faces.size(); ++k)
                           read_display_face(faces[k], d, k, vertex_budget, triangle_budget);
                       });
    d.usable = true;
  } catch (const ReadError&) {
    d = DisplayRecord{};
  }
  return d;
}

BodyRecord read_body(Json& v, const DisplayCaps& caps) {
  BodyRecord b;
  read_record_fields(v, "struct CBody", kBodyFields, std::bitset<32>(0b01111), [&](std::size_t i, Json& f) {
    switch (i) {
    case 0:
      b.key = read_body_id(f);
      break;
    case 1:
      b.name = take_string(f);
      break;
    case 2:
      b.geom = read_geom(f);
      break;
    case 3:
      b.elements = std::make_shared<const doc::ElementMap>(read_element_map(f));
      break;
    case 4:
      if (!f.is_null())
        b.source = read_body_id(f);
      break;
    default:
      b.display = read_display(f, caps);
    }
  });
  return b;
}

std::shared_ptr<const ThreadInfo> read_thread_info(Json& v) {
  auto info = std::make_shared<ThreadInfo>();
  ThreadGeom& g = info->geometry;
  read_record_fields(
      v, "struct ThreadInfo", kThreadFields, std::bitset<32>(0b111111111), [&](std::size_t i, Json& f) {
        switch (i) {
        case 0:
          info->designation = take_string(f);
          break;
        case 1:
          g.edge_offsets = read_f64_array<4>(f);
          break;
        case 2:
          g.origin = read_f64_array<3>(f);
          break;
        case 3:
          g.axis = read_f64_array<3>(f);
          break;
        case 4: {
          const auto s = read_f64_array<8>(f);
          g.start = s[0], g.end = s[1], g.diameter = s[2], g.pitch = s[3];
          g.height = s[4], g.pitch_diameter = s[5], g.minor_diameter = s[6], g.face_radius = s[7];
          break;
        }
        case 5:
          g.internal = read_bool(f);
          break;
        case 6:
          g.left_hand = read_bool(f);
          break;
        case 7:
          if (!f.is_null()) {
            std::string text = take_string(f);
            if (text.size() > kBrepMaxBytes)
              fail("BRep text is too long");
            info->unthreaded = std::make_shared<const std::string>(std::move(text));
          }
          break;
        default:
          info->modeled = read_bool(f);
        }
      });
  return info;
}

std::shared_ptr<const PatternInfo> read_pattern_info(const Json& v) {
  auto info = std::make_shared<PatternInfo>();
  read_record_fields(v, "struct PatternInfo", kPatternFields, std::bitset<32>(0b11),
                     [&](std::size_t i, const Json& f) {
                       const auto& list = read_sequence_capped(f, kMaxPatternBodies + 1);
                       for (const Json& e : list) {
                         if (i == 0)
                           info->positions.push_back(read_f64_array<3>(e));
                         else
                           info->suppressed.push_back(read_u8(e));
                       }
                     });
  if (info->positions.size() != info->suppressed.size())
    fail("pattern markers and flags differ in count");
  return info;
}

std::pair<std::uint8_t, std::string> read_tool(Json& v) {
  std::pair<std::uint8_t, std::string> tool;
  read_record_fields(v, "struct ToolBodyInfo", kToolFields, std::bitset<32>(0b11),
                     [&](std::size_t i, Json& f) {
                       if (i == 0) {
                         tool.first = read_u8(f);
                         if (tool.first > static_cast<std::uint8_t>(doc::Operation::intersect))
                           fail("unknown operation of a tool");
                       } else {
                         tool.second = take_string(f);
                         if (tool.second.size() > kBrepMaxBytes)
                           fail("BRep text is too long");
                       }
                     });
  return tool;
}

OutputRecord read_output(Json& v, const DisplayCaps& caps) {
  OutputRecord out;
  read_record_fields(v, "struct COut", kOutputFields, std::bitset<32>(0b0011), [&](std::size_t i, Json& f) {
    if (i == 0) {
      if (!f.is_array())
        fail_type(f, "a sequence");
      for (Json& b : f.get_ref<Json::array_t&>())
        out.bodies.push_back(read_body(b, caps));
    } else if (i == 1) {
      for (const Json& id : read_sequence(f))
        out.removed.push_back(read_body_id(id));
    } else if (i == 2) {
      if (!f.is_null())
        out.sketch = std::make_shared<const CSketch>(read_sketch_result(f));
    } else if (i == 3) {
      if (!f.is_null())
        out.construct = std::make_shared<const ConstructElem>(read_construct_result(f));
    } else if (i == 4) {
      out.thread = read_thread_info(f);
    } else if (i == 5) {
      out.pattern = read_pattern_info(f);
    } else {
      out.tool = read_tool(f);
    }
  });
  return out;
}

// Building ---------------------------------------------------------------------------------------

// The stored display of an exact body when it fits the solid read and the document: made at the
// document's tolerance, one triangulation per face of the solid. Its edge lines are sampled from
// the solid now, which is cheap next to meshing it. Null otherwise: the body is tessellated when
// it is first shown.
std::shared_ptr<const features::BodyDisplay> stored_display(BodyRecord& r, occt::ShapeRef shape,
                                                            std::size_t faces, double tolerance) {
  if (!r.display || !r.display->usable || r.display->tolerance != tolerance ||
      r.display->face_vertices.size() != faces)
    return nullptr;
  auto edges = occt::shape_edge_polylines(shape, tolerance);
  if (!edges)
    return nullptr;
  auto display = std::make_shared<const features::BodyDisplay>(
      features::BodyDisplay{std::move(r.display->mesh), std::move(*edges)});
  r.display.reset();
  return display;
}

// The kernel's reading of an entry's solid text, analysed now or left for the check.
occt::KernelResult<occt::ShapeHandle> read_entry_solid(std::string_view text, doc::SolidChecks checks) {
  return checks == doc::SolidChecks::now ? occt::shape_brep_read(text)
                                         : occt::shape_brep_read_validity_later(text);
}

std::optional<doc::CBody> build_exact_body(BodyRecord& r, double tolerance, doc::SolidChecks checks) {
  auto& brep = std::get<BrepRecord>(r.geom);
  occt::KernelResult<occt::ShapeHandle> shape = std::unexpected(std::string());
  try {
    shape = read_entry_solid(brep.data, checks);
  } catch (...) {
    return std::nullopt; // whatever the kernel throws, the entry is only unusable
  }
  if (!shape || !*shape)
    return std::nullopt;
  std::string().swap(brep.data);
  // The names are positional: a solid with another count of faces or edges would carry them
  // on the wrong elements.
  const auto faces = occt::shape_face_count(*shape);
  const auto edges = occt::shape_edge_count(*shape);
  if (faces < 0 || edges < 0 || static_cast<std::size_t>(faces) != r.elements->faces.size() ||
      static_cast<std::size_t>(edges) != r.elements->edges.size()) {
    occt::shape_handle_drop(std::move(*shape));
    return std::nullopt;
  }
  // Read from the solid before it is handed over: arguments of one call are evaluated in no fixed
  // order, so the display cannot be made in the same call that moves the solid.
  auto display = stored_display(r, *shape, static_cast<std::size_t>(faces), tolerance);
  return new_exact_body_deferred(tolerance, std::move(*shape), r.key, std::move(r.name), r.elements,
                                 std::move(display));
}

std::optional<doc::CBody> build_mesh_body(BodyRecord& r) {
  auto& m = std::get<MeshRecord>(r.geom);
  auto body = mesh::mesh_body_from_arrays(m.positions, m.triangles);
  if (!body)
    return std::nullopt;
  mesh::MeshBody built = std::move(*body);
  if (m.faces)
    built = mesh::mesh_body_with_cached_faces(std::move(built), std::move(*m.faces));
  // Its names come from its face groups again, as for a mesh a step has just made.
  return update_output_bodies(r.key.step, r.key.index, std::move(r.name), std::move(built));
}

} // namespace

std::uint64_t cached_output_displays_written(const doc::COut& out) {
  std::uint64_t n = 0;
  for (const doc::CBody& body : out.bodies) {
    const GeomHolder* holder = body_geom_holder(body);
    if (holder && body.elements && std::holds_alternative<ExactSolid>(holder->geom) &&
        holder->display.made() && holder->display.tolerance() > 0)
      ++n;
  }
  return n;
}

namespace {

// Throws NotCacheable for an output that cannot be cached.
TakenOutput take_output(const doc::COut& out) {
  // A canvas's placement is read only by the views and is cheap to find again; a joint's frames
  // and values are read by the joint tools and must come from a fresh evaluation.
  if (step_output_canvas_info(out) || step_output_joint_info(out))
    throw NotCacheable{};
  TakenOutput taken;
  taken.rest.removed = out.removed;
  taken.rest.bodies.reserve(out.bodies.size());
  taken.bodies.reserve(out.bodies.size());
  // The solids whose texts are taken, and their sizes in faces (the largest is begun first).
  std::vector<const ExactSolid*> solids;
  std::vector<std::size_t> sizes;
  for (const doc::CBody& body : out.bodies) {
    const GeomHolder* holder = body_geom_holder(body);
    if (!holder)
      throw NotCacheable{};
    TakenBody kind;
    doc::CBody copy = body;
    if (const auto* solid = std::get_if<ExactSolid>(&holder->geom)) {
      solids.push_back(solid);
      sizes.push_back(body.elements ? body.elements->faces.size() : 0);
      kind = TakenBody{true, TakenDisplay{holder->display.tolerance(), holder->display.made()}};
      copy.geom = nullptr;
    }
    taken.bodies.push_back(std::move(kind));
    taken.rest.bodies.push_back(std::move(copy));
  }
  if (const ToolBodyInfo* tool = step_output_extra_kind_a(out)) {
    if (const ExactSolid* solid = tool_solid(*tool)) {
      solids.push_back(solid);
      sizes.push_back(0);
      taken.tool_operation = tool->operation;
    }
  } else {
    taken.rest.extra = out.extra; // plain data
  }
  taken.texts = take_solid_texts(solids, sizes);
  return taken;
}

// The entry's text from what was taken of the output, into `w`; throws NotCacheable.
void write_output(core::JsonTextWriter& w, TakenOutput& taken) {
  const doc::COut& out = taken.rest;
  w.begin_object();
  w.key("bodies");
  w.begin_array();
  for (std::size_t i = 0; i < out.bodies.size(); ++i)
    write_body(w, out.bodies[i], taken.bodies[i], taken);
  w.end_array();
  w.key("removed");
  w.begin_array();
  for (const doc::BodyId& id : out.removed)
    write_body_id(w, id);
  w.end_array();
  w.key("sketch");
  if (const CSketch* sketch = step_output_sketch(out))
    write_sketch_result(w, *sketch);
  else
    w.null();
  w.key("construct");
  if (const ConstructElem* elem = step_output_construct(out))
    write_construct_result(w, *elem);
  else
    w.null();
  // Appended and only when present, so entries of other steps keep their form.
  if (const ThreadInfo* thread = step_output_thread_info(out)) {
    w.key("thread");
    write_thread_info(w, *thread);
  }
  if (const PatternInfo* info = step_output_pattern_info(out)) {
    w.key("pattern");
    write_pattern_info(w, *info);
  }
  write_tool(w, taken);
  w.end_object();
}

// Room for the meshes' numbers of an entry written whole.
std::size_t meshes_text_bound(const doc::COut& out) {
  std::size_t bound = 0;
  for (const doc::CBody& body : out.bodies) {
    const BodyGeom* geom = body_geom_ref(body);
    if (const auto* mesh = geom ? std::get_if<mesh::MeshBody>(geom) : nullptr) {
      const mesh::MeshData& data = mesh::mesh_body_data(*mesh);
      bound += mesh_text_bound(data, mesh::mesh_data_face_groups(data).faces.size());
    }
  }
  return bound;
}

// How much of an entry's text is handed on at a time when it is written in chunks: small beside
// the entry, large beside the cost of one hand-over.
constexpr std::size_t kEntryChunkBytes = std::size_t{256} << 10;

// Thrown from the drain of an entry written in chunks once its receiver wants no more or the
// writing is stopped.
struct EntryWritingEnded {};

} // namespace

std::optional<doc::FileBytes> store_cached_output(const doc::COut& out) {
  try {
    TakenOutput taken = take_output(out);
    std::string text = compact_buffer();
    text.reserve(text.capacity() + meshes_text_bound(taken.rest));
    core::JsonTextWriter w(text);
    write_output(w, taken);
    return doc::FileBytes(text.begin(), text.end());
  } catch (...) {
    return std::nullopt; // not cacheable, or out of memory: the document saves no entry
  }
}

doc::StepEvaluator::LaterStore store_cached_output_later(const doc::COutPtr& out) {
  if (!out)
    return {};
  try {
    return [taken = take_output(*out)](const std::atomic<bool>& stop,
                                       const doc::StepEvaluator::TextSink& sink) mutable {
      const auto stopped = [&] { return stop.load(std::memory_order_relaxed); };
      if (stopped())
        return false;
      try {
        std::string chunk;
        chunk.reserve(kEntryChunkBytes + kEntryChunkBytes / 4);
        core::JsonTextWriter w(chunk);
        w.drain_into(kEntryChunkBytes, [&](std::string& text) {
          if (stopped() || !sink(text))
            throw EntryWritingEnded{};
          text.clear();
        });
        write_output(w, taken);
        w.drain_rest();
        return true;
      } catch (...) {
        return false; // ended early, not cacheable after all, or out of memory
      }
    };
  } catch (...) {
    return {};
  }
}

std::optional<doc::COutPtr> load_cached_output(std::span<const std::uint8_t> bytes, double tolerance) {
  return load_cached_output(bytes, tolerance, DisplayCaps{});
}

std::optional<doc::COutPtr> load_cached_output(std::span<const std::uint8_t> bytes, double tolerance,
                                               const DisplayCaps& caps, doc::SolidChecks checks) {
  if (bytes.size() > kEntryMaxBytes)
    return std::nullopt;
  try {
    auto record = read_cached_record<OutputRecord>(bytes, [&](Json& v) { return read_output(v, caps); });
    if (!record)
      return std::nullopt;
    auto out = std::make_shared<doc::COut>();
    out->removed = std::move(record->removed);
    // An entry holding both keeps the construction element, as the writer never makes one.
    out->extra = record->construct ? std::move(record->construct) : std::move(record->sketch);
    if (record->thread)
      out->extra = std::move(record->thread);
    if (record->pattern)
      out->extra = std::move(record->pattern);
    if (record->tool && !out->extra) {
      // The bodies as they were before the tool are not kept: only the views read them.
      occt::KernelResult<occt::ShapeHandle> shape = std::unexpected(std::string());
      try {
        shape = read_entry_solid(record->tool->second, checks);
      } catch (...) {
        return std::nullopt;
      }
      if (!shape || !*shape)
        return std::nullopt;
      auto info = std::make_shared<ToolBodyInfo>();
      info->tool = std::make_shared<const GeomHolder>(BodyGeom{exact_solid_here(std::move(*shape))});
      info->operation = record->tool->first;
      out->extra = std::move(info);
    }
    out->bodies.reserve(record->bodies.size());
    for (BodyRecord& r : record->bodies) {
      std::optional<doc::CBody> body = std::holds_alternative<BrepRecord>(r.geom)
                                           ? build_exact_body(r, tolerance, checks)
                                           : build_mesh_body(r);
      if (!body)
        return std::nullopt; // the bodies built so far are released with `out`
      body->source = r.source;
      out->bodies.push_back(std::move(*body));
    }
    return doc::COutPtr(std::move(out));
  } catch (...) {
    return std::nullopt;
  }
}

bool cached_output_solids_valid(const doc::COut& out) {
  const auto valid = [](const GeomHolder* holder) {
    const auto* solid = holder ? std::get_if<ExactSolid>(&holder->geom) : nullptr;
    return !solid || (solid->owned_here() && occt::shape_is_valid(solid->shape_unchecked()));
  };
  for (const doc::CBody& body : out.bodies)
    if (!valid(body_geom_holder(body)))
      return false;
  const ToolBodyInfo* tool = step_output_extra_kind_a(out);
  return !tool || valid(tool->tool.get());
}

std::uint64_t mesh_body_fingerprint(const mesh::MeshBody& body) {
  return mesh::mesh_fingerprint(mesh::mesh_body_data(body));
}

} // namespace kovra::eval::cache
