// The OpenGL 3.3 core back end of the 3D view: pipelines as a program plus the fixed-function
// state they fix (set whole before each use, so no pipeline inherits another's state), vertex
// buffers made from their data at once, the offscreen targets, and the one pass per frame.

#include "kovra-app/src/view/gpu.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include <epoxy/gl.h>

#include "kovra-app/src/view/gpu_shaders.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kGpuLog = "kovra_app::view";
constexpr int kSamples = 4;

// Mesa's software renderer shades every corner of a draw call before it rasterises any, and bins
// every triangle of a frame before it rasterises the frame: a body of a million triangles held some
// 300 MB of its working memory in one frame, ten million three gigabytes. The view draws in calls
// of a bounded size and, on that renderer alone, waits for what it has binned to be rasterised now
// and then, which lets it go (the wait costs it a little time a frame: every wait stores and loads
// the samples of the whole view; a hardware GPU would only stall on it).
constexpr std::size_t kTrianglesPerDraw = std::size_t{1} << 15;
constexpr std::size_t kTrianglesPerWait = std::size_t{1} << 18;
bool g_wait_while_drawing = false;      // set for a software renderer when the view is made
std::size_t g_unfinished_triangles = 0; // drawn since the last wait (one context, one thread)

// `draw(first, count)` over the corners [0, corners) in whole triangles, a batch a call.
template <class Draw> void draw_in_batches(std::size_t corners, const Draw& draw) {
  constexpr std::size_t batch = 3 * kTrianglesPerDraw;
  for (std::size_t first = 0; first < corners; first += batch) {
    const std::size_t count = std::min(batch, corners - first);
    draw(static_cast<GLint>(first), static_cast<GLsizei>(count));
    g_unfinished_triangles += count / 3;
    if (g_wait_while_drawing && g_unfinished_triangles >= kTrianglesPerWait) {
      glFinish();
      g_unfinished_triangles = 0;
    }
  }
}

// An indexed draw of 32-bit corners in batches.
void draw_elements_in_batches(std::size_t corners) {
  draw_in_batches(corners, [](GLint first, GLsizei count) {
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(std::uint32_t)));
  });
}

// Runs of whole triangles (first, count) of the bound 32-bit corners, as few calls as the batches
// allow; `counts` and `offsets` are the caller's scratch.
void draw_element_runs_in_batches(std::span<const std::array<std::uint32_t, 2>> runs,
                                  std::vector<GLsizei>& counts, std::vector<const void*>& offsets) {
  counts.clear();
  offsets.clear();
  std::size_t in_call = 0;
  auto call = [&] {
    if (counts.empty())
      return;
    glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(),
                        static_cast<GLsizei>(counts.size()));
    g_unfinished_triangles += in_call;
    counts.clear();
    offsets.clear();
    in_call = 0;
    if (g_wait_while_drawing && g_unfinished_triangles >= kTrianglesPerWait) {
      glFinish();
      g_unfinished_triangles = 0;
    }
  };
  for (const auto& [first, count] : runs) {
    std::size_t at = first;
    std::size_t left = count;
    while (left > 0) {
      const std::size_t take = std::min(left, kTrianglesPerDraw - in_call);
      counts.push_back(static_cast<GLsizei>(3 * take));
      offsets.push_back(
          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(3 * at) * sizeof(std::uint32_t)));
      in_call += take;
      at += take;
      left -= take;
      if (in_call >= kTrianglesPerDraw)
        call();
    }
  }
  call();
}

// Fill: positions alone with one colour for all of them, the corners from an element buffer.
// Strip: positions alone with one clip value and one colour for all of them, drawn as line strips.
enum class VertexFormat { None, Mesh, Line, Overlay, Wide, Canvas, Fill, Strip };
enum class Cull { None, Front, Back };
enum class Stencil { None, Count, NotZero };

struct PipelineDesc {
  const char* label;
  std::string_view module;
  const char* vs;
  const char* fs;
  VertexFormat format;
  Cull cull = Cull::None;
  bool blend = false;
  bool color_writes = true;
  bool depth_test = false; // false: compare always, no writes
  GLenum depth_func = GL_LESS;
  bool depth_write = false;
  bool bias = false; // constant 2, slope 1.5
  Stencil stencil = Stencil::None;
  bool multisampled = true;
};

enum PipelineId {
  Bg,
  Mesh,
  ClearBack,
  ClearFront,
  StencilP,
  Cap,
  Lines,
  Strips,
  Overlay,
  Wide,
  Canvas,
  Blit,
  kPipelines
};

const std::array<PipelineDesc, kPipelines> kPipelineDescs = {{
    {"kovra bg", kViewportModule, "vs_bg", "fs_bg", VertexFormat::None},
    {"kovra mesh", kViewportModule, "vs_mesh", "fs_mesh", VertexFormat::Mesh, Cull::None, false, true, true,
     GL_LESS, true, true},
    {"kovra clear back", kViewportModule, "vs_mesh", "fs_mesh", VertexFormat::Mesh, Cull::Front, true, true,
     true, GL_LESS, false, true},
    {"kovra clear front", kViewportModule, "vs_mesh", "fs_mesh", VertexFormat::Mesh, Cull::Back, true, true,
     true, GL_LESS, false, true},
    {"kovra stencil", kViewportModule, "vs_mesh", "fs_stencil", VertexFormat::Mesh, Cull::None, false, false,
     false, GL_ALWAYS, false, false, Stencil::Count},
    {"kovra cap", kViewportModule, "vs_mesh", "fs_cap", VertexFormat::Mesh, Cull::None, false, true, true,
     GL_LEQUAL, true, true, Stencil::NotZero},
    {"kovra lines", kViewportModule, "vs_line", "fs_line", VertexFormat::Line, Cull::None, true, true, true,
     GL_LEQUAL},
    {"kovra line strips", kViewportModule, "vs_line", "fs_line", VertexFormat::Strip, Cull::None, true, true,
     true, GL_LEQUAL},
    {"kovra overlay", kViewportModule, "vs_ovl", "fs_ovl", VertexFormat::Overlay, Cull::None, true, true,
     true, GL_LEQUAL},
    {"kovra wide", kViewportModule, "vs_wide", "fs_wide", VertexFormat::Wide, Cull::None, true, true, true,
     GL_LEQUAL},
    {"kovra canvas", kViewportModule, "vs_canvas", "fs_canvas", VertexFormat::Canvas, Cull::None, true, true,
     true, GL_LEQUAL},
    {"kovra blit", kBlitModule, "vs_blit", "fs_blit", VertexFormat::None, Cull::None, false, true, false,
     GL_ALWAYS, false, false, Stencil::None, false},
}};

bool g_labels = false;

// What one frame copies of a large scene: on a software renderer about a few milliseconds.
constexpr std::size_t kSceneUploadBytesPerFrame = std::size_t{16} << 20;

std::size_t scene_bytes(const SceneGeometry& s) {
  std::size_t n = s.lines.size() * sizeof(LineVertex);
  for (const LineStrips& list : s.strips)
    n += list.points.size() * sizeof(Vec3f);
  for (const auto& list : s.opaque)
    n += list.size() * sizeof(MeshVertex);
  for (const IndexedMeshList& list : s.indexed)
    n += (list.lent() ? list.size() * 2 * sizeof(Vec3f) + list.gids.size() * sizeof(std::uint32_t)
                      : list.vertices.size() * sizeof(MeshVertex)) +
         list.corners.size() * sizeof(std::uint32_t);
  for (const TransparentItem& t : s.transparent)
    n += t.vertices.size() * sizeof(MeshVertex);
  return n;
}

void label(GLenum kind, GLuint name, std::string_view text) {
  if (g_labels && name != 0)
    glObjectLabel(kind, name, static_cast<GLsizei>(text.size()), text.data());
}

} // namespace

// The parts the GPU resources hold: outside the private namespace, as the class is (a private
// field type of a class with linkage is a warning wherever the unit is included).
struct GpuBuffer {
  GLuint id = 0;
  std::uint32_t count = 0; // vertices (instances for wide lines)
};

// A mesh fill: its corners and the positions it is drawn over (each shared by fills of one body),
// and the runs of triangles it draws of those corners (all of them when none).
struct GpuFill {
  std::size_t corners = 0;   // into the resources' fill corners
  std::size_t positions = 0; // into the resources' fill positions
  Vec4f colour{};
  std::vector<std::array<std::uint32_t, 2>> runs;
};
template <class T> struct GpuFillList {
  SharedList<T> source; // kept, so the numbers uploaded stay the ones it names
  GpuBuffer buffer;
};
using GpuFillPositions = GpuFillList<Vec3f>;
using GpuFillCorners = GpuFillList<std::uint32_t>;

struct GpuTransparentBuffer {
  GpuBuffer buffer;
  Vec3f centre{};
};

// A body drawn by index: its vertices and its corners; for a body that lends its arrays
// (IndexedMeshList) its positions, normals and pick numbers instead of the vertices, and the
// look of them all.
struct GpuIndexed {
  GpuBuffer vertices;
  GpuBuffer corners;
  GpuBuffer positions, normals, gids; // no pick numbers when all vertices have `gid`
  std::uint32_t gid = 0;
  std::uint32_t look = 0;
};

// The buffers of a list drawn by index, each made by `make` (a list, its label: the buffer).
template <class Make> GpuIndexed indexed_buffers(const IndexedMeshList& list, Make&& make) {
  GpuIndexed b;
  if (list.lent()) {
    b.positions = *make(list.positions.span().first(list.size()), "kovra mesh positions");
    b.normals = *make(list.normals.span().first(list.size()), "kovra mesh normals");
    if (!list.gids.empty())
      b.gids = *make(list.gids, "kovra mesh numbers");
    b.gid = list.gid;
    b.look = list.look;
  } else {
    b.vertices = *make(list.vertices, "kovra mesh");
  }
  b.corners = *make(list.corners, "kovra mesh corners");
  return b;
}

// Line strips: their points, where each strip of two points or more begins and how many it has,
// and the clip value and colour of them all.
struct GpuStrips {
  GpuBuffer points;
  std::vector<GLint> firsts;
  std::vector<GLsizei> counts;
  float clip_it = 0.0f;
  Vec4f color{};
};

// A scene too large to upload in one frame, copied into its buffers a part a frame while the
// scene before it is still drawn. The scene is held so that the numbers stay where they are.
struct GpuSceneUpload {
  std::shared_ptr<const SceneGeometry> scene;
  std::vector<GpuBuffer> opaque;
  std::vector<GpuIndexed> indexed;
  std::vector<GpuTransparentBuffer> transparent;
  std::optional<GpuBuffer> lines;
  std::vector<GpuStrips> strips;
  struct Part {
    const void* data = nullptr;
    std::size_t bytes = 0;
    GLuint buffer = 0;
  };
  std::vector<Part> parts;
  std::size_t part = 0, offset = 0; // where the copy goes on
};

struct GpuTargets {
  std::uint32_t width = 0, height = 0;
  GLuint msaa = 0, depth = 0, resolve = 0;
  GLuint pass_fbo = 0, resolve_fbo = 0;
};

struct GpuCanvasTexture {
  GLuint texture = 0;
};

class ViewportGpuResources {
public:
  ~ViewportGpuResources();

  std::array<GLuint, kPipelines> programs{};
  std::array<GLuint, 8> vaos{}; // one per vertex format
  GLuint globals = 0;
  GLuint canvas_sampler = 0;
  int samples = kSamples;
  bool labelled = false;
  bool bodies_drawn = false; // once any body has been drawn (logged once, for start-up timing)

  std::vector<GpuBuffer> opaque;
  std::vector<GpuIndexed> indexed;
  std::vector<GpuTransparentBuffer> transparent;
  std::optional<GpuTargets> targets;
  std::map<std::string, GpuCanvasTexture, std::less<>> canvas_cache;
  std::uint64_t scene_version = kNeverUploaded;
  std::optional<GpuBuffer> lines;
  std::vector<GpuStrips> strips;
  std::optional<GpuSceneUpload> scene_upload;
  std::uint64_t cap_version = kNeverUploaded;
  std::optional<GpuBuffer> cap, cut;
  std::uint64_t overlay_version = kNeverUploaded;
  std::optional<GpuBuffer> overlay, wide;
  std::vector<GpuFill> fills;
  std::vector<GpuFillPositions> fill_positions;
  std::vector<GpuFillCorners> fill_corners;
  std::vector<GLsizei> run_counts; // a draw's runs, kept from frame to frame
  std::vector<const void*> run_offsets;
  std::uint64_t canvas_version = kNeverUploaded;
  std::optional<GpuBuffer> canvas;

  GpuCounters counters;
  std::vector<std::string_view> last_draws;

  GpuBuffer make_buffer(const void* data, std::size_t bytes, std::uint32_t count, std::string_view name);
  template <class T>
  std::size_t fill_list_buffer(const SharedList<T>& source, std::vector<GpuFillList<T>>& kept,
                               std::vector<GpuFillList<T>>& held, const char* label);
  void release(GpuBuffer& b);
  void release(std::optional<GpuBuffer>& b) {
    if (b)
      release(*b);
    b.reset();
  }
  void release(GpuIndexed& b) {
    for (GpuBuffer* each : {&b.vertices, &b.corners, &b.positions, &b.normals, &b.gids})
      release(*each);
  }
  void release_targets();
  void make_targets(std::uint32_t w, std::uint32_t h);
  void use(PipelineId p);
  void bind_vertices(VertexFormat f, GLuint buffer);
  void draw(PipelineId p, const GpuBuffer& b);
  void draw(PipelineId p, const GpuIndexed& b);
  void upload_fills(const std::vector<OverlayMeshFill>& list);
  void release_scene();
  void drop_scene_upload();
  void begin_scene_upload(const std::shared_ptr<const SceneGeometry>& scene);
  void continue_scene_upload();
  void draw_fills();
  void draw_strips();
};

namespace {

GLuint compile(GLenum stage, const std::string& source, std::string& log) {
  const GLuint s = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
    log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint build_program(const PipelineDesc& d, std::string& log) {
  const GLuint vs = compile(GL_VERTEX_SHADER, shader_source(d.module, ShaderStage::Vertex, d.vs), log);
  if (!vs)
    return 0;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, shader_source(d.module, ShaderStage::Fragment, d.fs), log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDetachShader(p, vs);
  glDetachShader(p, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
    log = buf;
    glDeleteProgram(p);
    return 0;
  }
  // Group 0 binding 0 is the uniform block; the one sampled texture of a program is on unit 0.
  if (const GLuint block = glGetUniformBlockIndex(p, "Globals"); block != GL_INVALID_INDEX)
    glUniformBlockBinding(p, block, 0);
  glUseProgram(p);
  for (const char* sampler : {"canvas_tex", "img"})
    if (const GLint loc = glGetUniformLocation(p, sampler); loc >= 0)
      glUniform1i(loc, 0);
  glUseProgram(0);
  label(GL_PROGRAM, p, d.label);
  return p;
}

// Leaves the context in its default state, as the GUI's renderer and anyone else expect it.
void reset_state() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glDepthFunc(GL_LESS);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttrib4f(1, 0.0f, 0.0f, 0.0f, 1.0f); // the fills' colour, the strips' clip value
  glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f); // the strips' colour
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindSampler(0, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void attrib(GLuint loc, GLint n, GLsizei stride, std::size_t offset, bool integer = false) {
  glEnableVertexAttribArray(loc);
  if (integer)
    glVertexAttribIPointer(loc, n, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(offset));
  else
    glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

// The draw ranges of the strips (a strip of fewer than two points draws nothing), no buffer yet.
GpuStrips strips_of(const LineStrips& list) {
  GpuStrips s;
  s.clip_it = list.clip_it;
  s.color = list.color;
  for (std::size_t i = 0; i + 1 < list.starts.size(); ++i) {
    const std::uint32_t first = list.starts[i], count = list.starts[i + 1] - first;
    if (count < 2)
      continue;
    s.firsts.push_back(static_cast<GLint>(first));
    s.counts.push_back(static_cast<GLsizei>(count));
  }
  return s;
}

} // namespace

ViewportGpuResources::~ViewportGpuResources() {
  // The window layer drops the resources while its context is still current.
  release_scene();
  drop_scene_upload();
  for (auto* b : {&cap, &cut, &overlay, &wide, &canvas})
    release(*b);
  for (GpuFillCorners& c : fill_corners)
    release(c.buffer);
  for (GpuFillPositions& p : fill_positions)
    release(p.buffer);
  for (auto& [key, tex] : canvas_cache)
    glDeleteTextures(1, &tex.texture);
  release_targets();
  for (GLuint p : programs)
    if (p)
      glDeleteProgram(p);
  glDeleteVertexArrays(static_cast<GLsizei>(vaos.size()), vaos.data());
  glDeleteBuffers(1, &globals);
  glDeleteSamplers(1, &canvas_sampler);
}

GpuBuffer ViewportGpuResources::make_buffer(const void* data, std::size_t bytes, std::uint32_t count,
                                            std::string_view name) {
  GpuBuffer b;
  glGenBuffers(1, &b.id);
  glBindBuffer(GL_ARRAY_BUFFER, b.id);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
  label(GL_BUFFER, b.id, name);
  b.count = count;
  ++counters.buffers_created;
  if (data) // else the bytes are counted as they are copied in
    counters.vertex_bytes += bytes;
  return b;
}

void ViewportGpuResources::release(GpuBuffer& b) {
  if (b.id) {
    glDeleteBuffers(1, &b.id);
    ++counters.buffers_released;
  }
  b = GpuBuffer{};
}

void ViewportGpuResources::release_targets() {
  if (!targets)
    return;
  glDeleteFramebuffers(1, &targets->pass_fbo);
  glDeleteFramebuffers(1, &targets->resolve_fbo);
  const GLuint textures[] = {targets->msaa, targets->depth, targets->resolve};
  glDeleteTextures(3, textures);
  targets.reset();
}

void ViewportGpuResources::make_targets(std::uint32_t w, std::uint32_t h) {
  release_targets();
  GpuTargets t;
  t.width = w;
  t.height = h;
  const GLsizei gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
  glGenTextures(1, &t.msaa);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t.msaa);
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, gw, gh, GL_TRUE);
  label(GL_TEXTURE, t.msaa, "kovra msaa");
  glGenTextures(1, &t.depth);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t.depth);
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_DEPTH24_STENCIL8, gw, gh, GL_TRUE);
  label(GL_TEXTURE, t.depth, "kovra depth");
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  glGenTextures(1, &t.resolve);
  glBindTexture(GL_TEXTURE_2D, t.resolve);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  label(GL_TEXTURE, t.resolve, "kovra resolve");
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &t.pass_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.pass_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, t.msaa, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, t.depth, 0);
  label(GL_FRAMEBUFFER, t.pass_fbo, "kovra viewport");
  glGenFramebuffers(1, &t.resolve_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.resolve_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.resolve, 0);
  label(GL_FRAMEBUFFER, t.resolve_fbo, "kovra blit");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  targets = t;
  ++counters.targets_created;
}

void ViewportGpuResources::use(PipelineId id) {
  const PipelineDesc& d = kPipelineDescs[id];
  glUseProgram(programs[id]);
  if (d.cull == Cull::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cull == Cull::Front ? GL_FRONT : GL_BACK);
  }
  glFrontFace(GL_CCW);
  if (d.blend) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  const GLboolean c = d.color_writes ? GL_TRUE : GL_FALSE;
  glColorMask(c, c, c, c);
  // A compare of "always" without writes is no depth test at all; OpenGL then skips the
  // depth buffer entirely, which is the same picture.
  if (d.depth_test) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(d.depth_func);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(d.depth_write ? GL_TRUE : GL_FALSE);
  if (d.bias) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  switch (d.stencil) {
  case Stencil::None:
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0);
    break;
  case Stencil::Count:
    // Front faces that survive the cut count down, back faces up: inside a solid the count
    // is not zero where the plane passes.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilMask(0xFF);
    break;
  case Stencil::NotZero:
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0);
    break;
  }
  glBindVertexArray(vaos[static_cast<std::size_t>(d.format)]);
}

// Points the attributes of the format at the buffer ("bind as vertex buffer 0").
void ViewportGpuResources::bind_vertices(VertexFormat f, GLuint buffer) {
  glBindVertexArray(vaos[static_cast<std::size_t>(f)]);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  switch (f) {
  case VertexFormat::None:
    break;
  case VertexFormat::Mesh:
    attrib(0, 3, 32, 0);
    attrib(1, 3, 32, 12);
    attrib(2, 1, 32, 24, true);
    attrib(3, 1, 32, 28, true);
    break;
  case VertexFormat::Line:
    attrib(0, 3, 32, 0);
    attrib(1, 1, 32, 12);
    attrib(2, 4, 32, 16);
    break;
  case VertexFormat::Overlay:
    attrib(0, 3, 28, 0);
    attrib(1, 4, 28, 12);
    break;
  case VertexFormat::Wide:
    for (GLuint loc = 0; loc < 4; ++loc)
      glVertexAttribDivisor(loc, 1);
    attrib(0, 3, 48, 0);
    attrib(1, 3, 48, 12);
    attrib(2, 4, 48, 24);
    attrib(3, 2, 48, 40);
    break;
  case VertexFormat::Canvas:
    attrib(0, 3, 24, 0);
    attrib(1, 2, 24, 12);
    attrib(2, 1, 24, 20);
    break;
  case VertexFormat::Fill:
    attrib(0, 3, 12, 0);
    glDisableVertexAttribArray(1);
    break;
  case VertexFormat::Strip:
    attrib(0, 3, 12, 0);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    break;
  }
}

void ViewportGpuResources::release_scene() {
  for (GpuBuffer& b : opaque)
    release(b);
  for (GpuIndexed& b : indexed)
    release(b);
  indexed.clear();
  for (GpuTransparentBuffer& t : transparent)
    release(t.buffer);
  opaque.clear();
  transparent.clear();
  release(lines);
  for (GpuStrips& s : strips)
    release(s.points);
  strips.clear();
}

void ViewportGpuResources::drop_scene_upload() {
  if (!scene_upload)
    return;
  for (GpuBuffer& b : scene_upload->opaque)
    release(b);
  for (GpuIndexed& b : scene_upload->indexed)
    release(b);
  for (GpuTransparentBuffer& t : scene_upload->transparent)
    release(t.buffer);
  release(scene_upload->lines);
  for (GpuStrips& s : scene_upload->strips)
    release(s.points);
  scene_upload.reset();
}

void ViewportGpuResources::begin_scene_upload(const std::shared_ptr<const SceneGeometry>& scene) {
  drop_scene_upload(); // a newer scene replaces one still on its way
  GpuSceneUpload u;
  u.scene = scene;
  auto empty_buffer = [&](const auto& list, std::string_view name) -> std::optional<GpuBuffer> {
    using V = std::remove_cvref_t<decltype(*list.data())>;
    if (list.empty())
      return std::nullopt;
    GpuBuffer b =
        make_buffer(nullptr, list.size() * sizeof(V), static_cast<std::uint32_t>(list.size()), name);
    u.parts.push_back({list.data(), list.size() * sizeof(V), b.id});
    return b;
  };
  for (const auto& list : scene->opaque)
    if (auto b = empty_buffer(list, "kovra mesh"))
      u.opaque.push_back(*b);
  for (const IndexedMeshList& list : scene->indexed)
    if (!list.corners.empty())
      u.indexed.push_back(indexed_buffers(list, empty_buffer));
  for (const TransparentItem& item : scene->transparent)
    if (auto b = empty_buffer(item.vertices, "kovra clear"))
      u.transparent.push_back(GpuTransparentBuffer{*b, item.centre});
  u.lines = empty_buffer(scene->lines, "kovra lines");
  for (const LineStrips& list : scene->strips)
    if (GpuStrips s = strips_of(list); !s.firsts.empty()) {
      s.points = *empty_buffer(list.points, "kovra line strips");
      u.strips.push_back(std::move(s));
    }
  scene_upload = std::move(u);
}

// Copies up to a frame's share of the scene on its way; once all of it is in place the scene
// before it goes.
void ViewportGpuResources::continue_scene_upload() {
  if (!scene_upload)
    return;
  GpuSceneUpload& u = *scene_upload;
  std::size_t budget = kSceneUploadBytesPerFrame;
  while (budget > 0 && u.part < u.parts.size()) {
    const GpuSceneUpload::Part& p = u.parts[u.part];
    const std::size_t n = std::min(budget, p.bytes - u.offset);
    glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(u.offset), static_cast<GLsizeiptr>(n),
                    static_cast<const std::uint8_t*>(p.data) + u.offset);
    counters.vertex_bytes += n;
    budget -= n;
    u.offset += n;
    if (u.offset == p.bytes) {
      ++u.part;
      u.offset = 0;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (u.part < u.parts.size())
    return;
  release_scene();
  opaque = std::move(u.opaque);
  indexed = std::move(u.indexed);
  transparent = std::move(u.transparent);
  lines = std::move(u.lines);
  strips = std::move(u.strips);
  scene_version = u.scene->version;
  scene_upload.reset();
}

// Positions already on the GPU for the same list stay there: hovering face after face of one large
// body uploads only the corners of each.
// The index in `kept` of the buffer of `source`: one already there, one taken over from `held` (the
// lists of the fills before), or a new upload.
template <class T>
std::size_t ViewportGpuResources::fill_list_buffer(const SharedList<T>& source,
                                                   std::vector<GpuFillList<T>>& kept,
                                                   std::vector<GpuFillList<T>>& held, const char* label) {
  auto same = [&](const GpuFillList<T>& p) { return p.source.shares(source); };
  if (auto at = std::ranges::find_if(kept, same); at != kept.end())
    return static_cast<std::size_t>(at - kept.begin());
  if (auto old = std::ranges::find_if(held, same); old != held.end()) {
    kept.push_back(std::move(*old));
    held.erase(old);
  } else {
    kept.push_back(GpuFillList<T>{source, make_buffer(source.data(), source.size() * sizeof(T),
                                                      static_cast<std::uint32_t>(source.size()), label)});
  }
  return kept.size() - 1;
}

// Lists already on the GPU for the same list stay there: hovering face after face of one large
// body uploads only the corners of each, or nothing where the faces are runs of the body's own.
void ViewportGpuResources::upload_fills(const std::vector<OverlayMeshFill>& list) {
  fills.clear();
  std::vector<GpuFillPositions> kept;
  std::vector<GpuFillCorners> kept_corners;
  for (const OverlayMeshFill& f : list) {
    if (f.corners.empty() || f.positions.empty())
      continue;
    const std::size_t p = fill_list_buffer(f.positions, kept, fill_positions, "kovra fill");
    const std::size_t c = fill_list_buffer(f.corners, kept_corners, fill_corners, "kovra fill corners");
    fills.push_back(GpuFill{c, p, f.colour, f.runs});
  }
  for (GpuFillPositions& p : fill_positions)
    release(p.buffer);
  for (GpuFillCorners& c : fill_corners)
    release(c.buffer);
  fill_positions = std::move(kept);
  fill_corners = std::move(kept_corners);
}

void ViewportGpuResources::draw_fills() {
  for (const GpuFill& f : fills) {
    use(Overlay);
    bind_vertices(VertexFormat::Fill, fill_positions[f.positions].buffer.id);
    glVertexAttrib4fv(1, f.colour.data());
    const GpuBuffer& corners = fill_corners[f.corners].buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, corners.id); // held by the fill's vertex array
    if (f.runs.empty())
      draw_elements_in_batches(corners.count);
    else
      draw_element_runs_in_batches(f.runs, run_counts, run_offsets);
    last_draws.push_back(kPipelineDescs[Overlay].label);
  }
}

void ViewportGpuResources::draw_strips() {
  for (const GpuStrips& s : strips) {
    use(Strips);
    bind_vertices(VertexFormat::Strip, s.points.id);
    glVertexAttrib1f(1, s.clip_it);
    glVertexAttrib4fv(2, s.color.data());
    glMultiDrawArrays(GL_LINE_STRIP, s.firsts.data(), s.counts.data(), static_cast<GLsizei>(s.firsts.size()));
    last_draws.push_back(kPipelineDescs[Strips].label);
  }
}

void ViewportGpuResources::draw(PipelineId p, const GpuBuffer& b) {
  use(p);
  bind_vertices(kPipelineDescs[p].format, b.id);
  draw_in_batches(b.count, [](GLint first, GLsizei count) { glDrawArrays(GL_TRIANGLES, first, count); });
  last_draws.push_back(kPipelineDescs[p].label);
}

void ViewportGpuResources::draw(PipelineId p, const GpuIndexed& b) {
  use(p);
  if (b.vertices.id != 0) {
    bind_vertices(kPipelineDescs[p].format, b.vertices.id);
  } else {
    // The mesh format's attributes, each from its own list; the look is the same for all.
    glBindVertexArray(vaos[static_cast<std::size_t>(VertexFormat::Mesh)]);
    glBindBuffer(GL_ARRAY_BUFFER, b.positions.id);
    attrib(0, 3, 12, 0);
    glBindBuffer(GL_ARRAY_BUFFER, b.normals.id);
    attrib(1, 3, 12, 0);
    if (b.gids.id != 0) {
      glBindBuffer(GL_ARRAY_BUFFER, b.gids.id);
      attrib(2, 1, 4, 0, true);
    } else {
      glDisableVertexAttribArray(2);
      glVertexAttribI4ui(2, b.gid, 0, 0, 0);
    }
    glDisableVertexAttribArray(3);
    glVertexAttribI4ui(3, b.look, 0, 0, 0);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.corners.id); // held by the format's vertex array
  draw_elements_in_batches(b.corners.count);
  last_draws.push_back(kPipelineDescs[p].label);
}

std::shared_ptr<ViewportGpuResources> create_viewport_pipelines() {
  // The caller holds a current context; anything but desktop OpenGL 3.3 or later gets no view.
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
    core::log_error(kGpuLog, "3D pohled potrebuje OpenGL 3.3 core, nebude se kreslit");
    return nullptr;
  }
  g_labels = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string_view name = renderer ? renderer : "";
  g_wait_while_drawing =
      name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos;
  auto res = std::make_shared<ViewportGpuResources>();
  res->labelled = g_labels;
  GLint max_samples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  res->samples = std::clamp(max_samples, 1, kSamples);

  for (std::size_t i = 0; i < kPipelines; ++i) {
    std::string log;
    res->programs[i] = build_program(kPipelineDescs[i], log);
    if (!res->programs[i]) {
      core::log_error(kGpuLog, "shader {} se nepodarilo sestavit: {}", kPipelineDescs[i].label, log);
      reset_state();
      return nullptr;
    }
  }
  glGenVertexArrays(static_cast<GLsizei>(res->vaos.size()), res->vaos.data());
  for (GLuint vao : res->vaos) {
    glBindVertexArray(vao);
    label(GL_VERTEX_ARRAY, vao, "kovra vertices");
  }
  glGenBuffers(1, &res->globals);
  glBindBuffer(GL_UNIFORM_BUFFER, res->globals);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(Globals), nullptr, GL_DYNAMIC_DRAW);
  label(GL_BUFFER, res->globals, "kovra globals");
  glBindBuffer(GL_UNIFORM_BUFFER, 0);

  glGenSamplers(1, &res->canvas_sampler);
  const GLuint s = res->canvas_sampler;
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  label(GL_SAMPLER, s, "kovra canvas");
  reset_state();
  return res;
}

void viewport_prepare(ViewportGpuResources* res, const ViewportPaintCallback& cb) {
  if (!res)
    return;
  ViewportGpuResources& r = *res;
  const std::uint32_t w = std::max<std::uint32_t>(cb.width, 1), h = std::max<std::uint32_t>(cb.height, 1);
  if (!r.targets || r.targets->width != w || r.targets->height != h)
    r.make_targets(w, h);

  glBindBuffer(GL_UNIFORM_BUFFER, r.globals);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(Globals), &cb.globals);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  ++r.counters.uniform_writes;

  auto upload = [&r](const auto& list, std::string_view name) -> std::optional<GpuBuffer> {
    using V = std::remove_cvref_t<decltype(*list.data())>;
    if (list.empty())
      return std::nullopt;
    return r.make_buffer(list.data(), list.size() * sizeof(V), static_cast<std::uint32_t>(list.size()), name);
  };

  const bool on_its_way = r.scene_upload && cb.scene && r.scene_upload->scene->version == cb.scene->version;
  if (cb.scene && cb.scene->version != r.scene_version && !on_its_way &&
      scene_bytes(*cb.scene) > kSceneUploadBytesPerFrame) {
    r.begin_scene_upload(cb.scene);
  } else if (cb.scene && cb.scene->version != r.scene_version && !on_its_way) {
    r.drop_scene_upload();
    r.release_scene();
    for (const auto& list : cb.scene->opaque)
      if (auto b = upload(list, "kovra mesh"))
        r.opaque.push_back(*b);
    for (const IndexedMeshList& list : cb.scene->indexed)
      if (!list.corners.empty())
        r.indexed.push_back(indexed_buffers(list, upload));
    for (const TransparentItem& item : cb.scene->transparent)
      if (auto b = upload(item.vertices, "kovra clear"))
        r.transparent.push_back(GpuTransparentBuffer{*b, item.centre});
    r.lines = upload(cb.scene->lines, "kovra lines");
    for (const LineStrips& list : cb.scene->strips)
      if (GpuStrips s = strips_of(list); !s.firsts.empty()) {
        s.points = *upload(list.points, "kovra line strips");
        r.strips.push_back(std::move(s));
      }
    r.scene_version = cb.scene->version;
  }
  r.continue_scene_upload();

  if (!cb.cap) {
    r.release(r.cap);
    r.release(r.cut);
    r.cap_version = kNeverUploaded;
  } else if (cb.cap->version != r.cap_version) {
    r.release(r.cap);
    r.release(r.cut);
    r.cap = upload(cb.cap->cap, "kovra cap");
    r.cut = upload(cb.cap->cut, "kovra cut");
    r.cap_version = cb.cap->version;
  }

  if (cb.overlay && cb.overlay->version != r.overlay_version) {
    r.release(r.overlay);
    r.release(r.wide);
    r.overlay = upload(cb.overlay->triangles, "kovra overlay");
    r.wide = upload(cb.overlay->wide, "kovra wide");
    r.upload_fills(cb.overlay->fills);
    r.overlay_version = cb.overlay->version;
  }

  if (cb.canvases && cb.canvases->version != r.canvas_version) {
    const auto& list = cb.canvases->canvases;
    auto named = [&list](std::string_view key) {
      return std::any_of(list.begin(), list.end(),
                         [&](const CanvasDraw& c) { return c.image && c.image->key == key; });
    };
    for (auto it = r.canvas_cache.begin(); it != r.canvas_cache.end();) {
      if (named(it->first)) {
        ++it;
      } else {
        glDeleteTextures(1, &it->second.texture);
        it = r.canvas_cache.erase(it);
      }
    }
    std::vector<CanvasVertex> quads;
    for (const CanvasDraw& c : list) {
      quads.insert(quads.end(), c.vertices.begin(), c.vertices.end());
      if (!c.image || r.canvas_cache.contains(c.image->key))
        continue;
      const CanvasImage& im = *c.image;
      const GLsizei tw = static_cast<GLsizei>(std::max<std::uint32_t>(im.width, 1));
      const GLsizei th = static_cast<GLsizei>(std::max<std::uint32_t>(im.height, 1));
      const bool whole =
          static_cast<std::uint64_t>(im.width) * im.height * 4 == im.pixels.size() && !im.pixels.empty();
      GLuint tex = 0;
      glGenTextures(1, &tex);
      glBindTexture(GL_TEXTURE_2D, tex);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Pixel data of the wrong size leaves the texture transparent black; the quad still draws.
      const std::vector<std::uint8_t> clear(whole ? 0 : static_cast<std::size_t>(tw) * th * 4, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   whole ? im.pixels.data() : clear.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      label(GL_TEXTURE, tex, "kovra canvas");
      r.canvas_cache.emplace(im.key, GpuCanvasTexture{tex});
      ++r.counters.textures_created;
    }
    r.release(r.canvas);
    r.canvas = upload(quads, "kovra canvas");
    r.canvas_version = cb.canvases->version;
  }

  // The pass.
  r.last_draws.clear();
  ++r.counters.passes;
  glBindFramebuffer(GL_FRAMEBUFFER, r.targets->pass_fbo);
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, r.globals);

  r.use(Bg);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  r.last_draws.push_back(kPipelineDescs[Bg].label);

  for (const GpuBuffer& b : r.opaque)
    r.draw(Mesh, b);
  for (const GpuIndexed& b : r.indexed)
    r.draw(Mesh, b);

  if (r.cap) {
    for (const GpuBuffer& b : r.opaque)
      r.draw(StencilP, b);
    for (const GpuIndexed& b : r.indexed)
      r.draw(StencilP, b);
    for (const GpuTransparentBuffer& t : r.transparent)
      r.draw(StencilP, t.buffer);
    r.draw(Cap, *r.cap);
  }

  if (r.canvas && cb.canvases) {
    r.use(Canvas);
    r.bind_vertices(VertexFormat::Canvas, r.canvas->id);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, r.canvas_sampler);
    const auto& list = cb.canvases->canvases;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].image)
        continue;
      const auto it = r.canvas_cache.find(list[i].image->key);
      if (it == r.canvas_cache.end())
        continue;
      glBindTexture(GL_TEXTURE_2D, it->second.texture);
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(6 * i), 6);
      r.last_draws.push_back(kPipelineDescs[Canvas].label);
    }
  }

  if (!r.transparent.empty()) {
    std::vector<Vec3f> centres;
    centres.reserve(r.transparent.size());
    for (const GpuTransparentBuffer& t : r.transparent)
      centres.push_back(t.centre);
    const Vec3f eye{cb.globals.eye[0], cb.globals.eye[1], cb.globals.eye[2]};
    for (std::uint32_t i : far_to_near_order(centres, eye)) {
      r.draw(ClearBack, r.transparent[i].buffer);
      r.draw(ClearFront, r.transparent[i].buffer);
    }
  }

  // The sketches' curves come after the other lines and before the cut, as when they were one list.
  const auto draw_lines = [&r](const std::optional<GpuBuffer>& list) {
    if (!list)
      return;
    r.use(Lines);
    r.bind_vertices(VertexFormat::Line, list->id);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(list->count));
    r.last_draws.push_back(kPipelineDescs[Lines].label);
  };
  draw_lines(r.lines);
  r.draw_strips();
  draw_lines(r.cut);

  if (r.overlay)
    r.draw(Overlay, *r.overlay);
  r.draw_fills();

  if (r.wide) {
    r.use(Wide);
    r.bind_vertices(VertexFormat::Wide, r.wide->id);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(r.wide->count));
    r.last_draws.push_back(kPipelineDescs[Wide].label);
  }

  // Resolve the samples into the single-sample texture the copy reads.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, r.targets->pass_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.targets->resolve_fbo);
  glBlitFramebuffer(0, 0, static_cast<GLint>(w), static_cast<GLint>(h), 0, 0, static_cast<GLint>(w),
                    static_cast<GLint>(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  reset_state();
  // How long the program takes until a design is on the screen is read from this line.
  if (!r.bodies_drawn && (!r.opaque.empty() || !r.indexed.empty() || !r.transparent.empty())) {
    r.bodies_drawn = true;
    core::log_debug(kGpuLog, "prvni telesa vykreslena ({})",
                    r.opaque.size() + r.indexed.size() + r.transparent.size());
  }
}

void viewport_paint(const ViewportGpuResources* res, int x, int y, int width, int height) {
  if (!res || !res->targets || width <= 0 || height <= 0)
    return;
  auto& r = const_cast<ViewportGpuResources&>(*res);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(x, y, width, height);
  glDisable(GL_SCISSOR_TEST);
  r.use(Blit);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r.targets->resolve);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++r.counters.blits;
  reset_state();
}

const GpuCounters& viewport_gpu_counters(const ViewportGpuResources& res) noexcept {
  return res.counters;
}

bool viewport_scene_uploaded(const ViewportGpuResources& res, std::uint64_t version) noexcept {
  return res.scene_version == version;
}

bool viewport_scene_pending(const ViewportGpuResources& res, std::uint64_t version) noexcept {
  return res.scene_upload && res.scene_upload->scene->version == version;
}

ViewportGpuState viewport_gpu_state(const ViewportGpuResources& r) {
  ViewportGpuState s;
  s.opaque_buffers = r.opaque.size();
  s.indexed_buffers = r.indexed.size();
  s.transparent_buffers = r.transparent.size();
  s.lines = r.lines.has_value();
  s.strips = r.strips.size();
  s.cap = r.cap.has_value();
  s.cut = r.cut.has_value();
  s.overlay = r.overlay.has_value();
  s.fills = r.fills.size();
  s.fill_positions = r.fill_positions.size();
  s.wide = r.wide.has_value();
  s.canvas = r.canvas.has_value();
  s.canvas_textures = r.canvas_cache.size();
  if (r.targets) {
    s.target_width = r.targets->width;
    s.target_height = r.targets->height;
  }
  s.scene_version = r.scene_version;
  s.cap_version = r.cap_version;
  s.overlay_version = r.overlay_version;
  s.canvas_version = r.canvas_version;
  return s;
}

const std::vector<std::string_view>& viewport_last_draws(const ViewportGpuResources& res) noexcept {
  return res.last_draws;
}

std::vector<std::uint8_t> viewport_read_back(const ViewportGpuResources& r) {
  if (!r.targets)
    return {};
  const std::size_t w = r.targets->width, h = r.targets->height;
  std::vector<std::uint8_t> rows(w * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, r.targets->resolve_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
               rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // OpenGL reads bottom row first.
  std::vector<std::uint8_t> top_first(rows.size());
  for (std::size_t y = 0; y < h; ++y)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * w * 4), w * 4,
                top_first.begin() + static_cast<std::ptrdiff_t>(y * w * 4));
  return top_first;
}

bool viewport_gpu_labelled(const ViewportGpuResources& res) noexcept {
  return res.labelled;
}

} // namespace kovra::app
