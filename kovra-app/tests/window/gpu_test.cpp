// The 3D view's GPU side on Mesa's software renderer: small offscreen images rendered through the
// real pipelines, read back and probed with a tolerance, and the wrapper's upload counts.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/view/gpu.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;

// A hidden window whose 3.3 core context stays current for the whole test binary.
class GpuTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    ASSERT_TRUE(glfwInit());
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window_ = glfwCreateWindow(64, 64, "kovra gpu test", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
  }
  static void TearDownTestSuite() {
    glfwDestroyWindow(window_);
    glfwTerminate();
  }
  void SetUp() override {
    res_ = create_viewport_pipelines();
    ASSERT_NE(res_, nullptr);
  }
  void TearDown() override { res_.reset(); }

  // Renders the callback and answers the image, rows top first.
  std::vector<std::uint8_t> render(const ViewportPaintCallback& cb) {
    viewport_prepare(res_.get(), cb);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return viewport_read_back(*res_);
  }

  static inline GLFWwindow* window_ = nullptr;
  std::shared_ptr<ViewportGpuResources> res_;
};

Rgb at(const std::vector<std::uint8_t>& im, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
  return {im[i], im[i + 1], im[i + 2]};
}

bool near(const Rgb& a, const Rgb& b, int tol) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > tol)
      return false;
  return true;
}

::testing::AssertionResult looks_like(const Rgb& got, const Rgb& want, int tol) {
  if (near(got, want, tol))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not within " << tol << " of ("
         << want[0] << ", " << want[1] << ", " << want[2] << ")";
}

OrbitCamera camera(float yaw, float pitch, float distance = 100.0f) {
  OrbitCamera c;
  c.yaw = yaw;
  c.pitch = pitch;
  c.distance = distance;
  c.fov = 30.0f * std::numbers::pi_v<float> / 180.0f;
  return c;
}

const OrbitCamera kDefault = camera(-0.9599311f, 0.4886922f);
const OrbitCamera kFront = camera(-std::numbers::pi_v<float> / 2, 0.0f);
const OrbitCamera kTop = camera(-std::numbers::pi_v<float> / 2, kPitchLimit);

ViewportPaintCallback frame(const OrbitCamera& cam, std::uint32_t w, std::uint32_t h) {
  ViewportPaintCallback cb;
  cb.width = w;
  cb.height = h;
  Globals& g = cb.globals;
  g.view_proj = camera_view_proj(cam, static_cast<float>(w) / static_cast<float>(h));
  const Vec3f eye = camera_eye(cam);
  g.eye = {eye[0], eye[1], eye[2], 1.0f};
  const CameraBasis b = camera_basis(cam);
  const Vec3f l = vnormalize(vsub(vsub(vscale(b.up, 0.6f), b.forward), vscale(b.right, 0.4f)));
  g.light_dir = {l[0], l[1], l[2], 0.0f};
  g.viewport = {static_cast<float>(w), static_cast<float>(h), 0.0f, 0.0f};
  g.looks = looks_table();
  auto scene = std::make_shared<SceneGeometry>();
  scene->version = 1;
  cb.scene = scene;
  auto overlay = std::make_shared<OverlayGeometry>();
  overlay->version = 2;
  cb.overlay = overlay;
  auto canvases = std::make_shared<CanvasDrawList>();
  canvases->version = 3;
  cb.canvases = canvases;
  return cb;
}

// The twelve triangles of an axis-aligned box, counter-clockwise seen from outside.
std::vector<MeshVertex> box(Vec3f lo, Vec3f hi, std::uint32_t gid, std::uint32_t look) {
  struct Face {
    Vec3f n, u, v;
  };
  static constexpr Face kFaces[] = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                                    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                                    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
  const Vec3f c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const Vec3f e{(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
  std::vector<MeshVertex> out;
  for (const Face& f : kFaces) {
    auto corner = [&](float a, float b) {
      Vec3f p;
      for (int k = 0; k < 3; ++k)
        p[k] = c[k] + (f.n[k] + a * f.u[k] + b * f.v[k]) * e[k];
      return MeshVertex{p, f.n, gid, look};
    };
    const MeshVertex q[4] = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    for (int i : {0, 1, 2, 0, 2, 3})
      out.push_back(q[i]);
  }
  return out;
}

std::shared_ptr<SceneGeometry> scene_of(std::vector<std::vector<MeshVertex>> opaque,
                                        std::vector<TransparentItem> transparent = {},
                                        std::vector<LineVertex> lines = {}, std::uint64_t version = 10) {
  auto s = std::make_shared<SceneGeometry>();
  s->opaque = std::move(opaque);
  s->transparent = std::move(transparent);
  s->lines = std::move(lines);
  s->version = version;
  return s;
}

TEST_F(GpuTest, BackgroundIsAVerticalGradientLightAtTheTop) {
  const auto im = render(frame(kDefault, 24, 40));
  for (std::uint32_t x : {0u, 12u, 23u}) {
    EXPECT_TRUE(looks_like(at(im, 24, x, 0), {254, 254, 255}, 3));
    EXPECT_TRUE(looks_like(at(im, 24, x, 39), {204, 212, 222}, 3));
  }
  EXPECT_TRUE(viewport_gpu_labelled(*res_)); // Mesa has KHR_debug
}

TEST_F(GpuTest, AWhiteCubeShadesNearWhiteAndItsMasksChangeIt) {
  struct Case {
    const char* what;
    int mask; // 0 none, 1 tint, 2 hole, 3 ghost, 4 tint and hole
    std::uint32_t slot;
  };
  const Case cases[] = {{"plain", 0, 0}, {"tinted", 1, 0},          {"hole", 2, 0},
                        {"ghost", 3, 0}, {"tinted and hole", 4, 0}, {"slot 128 is never tinted", 1, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cb = frame(kDefault, 48, 48);
    cb.scene = scene_of({box({-20, -20, -20}, {20, 20, 20}, pack_gid(c.slot, 1), 0)});
    if (c.mask == 1 || c.mask == 4)
      mask_set(cb.globals.tint, c.slot);
    if (c.mask == 2 || c.mask == 4)
      mask_set(cb.globals.hole, c.slot);
    if (c.mask == 3)
      mask_set(cb.globals.ghost, c.slot);
    const auto im = render(cb);
    const Rgb mid = at(im, 48, 24, 20);
    if (c.mask == 0 || c.slot >= 128) {
      EXPECT_GT(mid[0], 200);
      EXPECT_GT(mid[2], 200);
      EXPECT_TRUE(looks_like(mid, {mid[0], mid[0], mid[0]}, 12)); // neutral
    } else if (c.mask == 1) {
      EXPECT_GT(mid[2], mid[0] + 40); // the preview blue
    } else {
      // Screen-door: of two neighbouring pixels one shows the body, the other what lies behind
      // (the white-ish background gradient); a hole body's pixels are neutral greys.
      const Rgb a = at(im, 48, 24, 20), b = at(im, 48, 25, 20);
      EXPECT_GT(std::abs(a[0] - b[0]) + std::abs(a[2] - b[2]), 20) << "no checkerboard";
      if (c.mask != 3) {
        const Rgb body = a[0] < b[0] ? a : b;
        EXPECT_TRUE(looks_like(body, {body[1], body[1], body[1]}, 10)) << "hole stripes are grey";
      }
    }
  }
}

TEST_F(GpuTest, ASectionThroughACubeSeenFromAboveShowsTheHatchedCap) {
  for (const bool hatch : {true, false}) {
    SCOPED_TRACE(hatch ? "hatch" : "plain");
    // About 3 px to the millimetre: hatch lines 1.4 mm apart are 4 px apart.
    auto cb = frame(camera(kTop.yaw, kTop.pitch, 40.0f), 64, 64);
    cb.scene = scene_of({box({-6, -6, -6}, {6, 6, 6}, pack_gid(0, 1), 0)});
    cb.globals.flags[0] = 1;
    cb.globals.clip_plane = {0.0f, 0.0f, 1.0f, 0.0f}; // the upper half is removed
    cb.globals.plane_u = {1.0f, 0.0f, 0.0f, 2.0f};
    cb.globals.plane_v = {0.0f, 1.0f, 0.0f, hatch ? 1.0f : 0.0f};
    auto cap = std::make_shared<SectionCapGeometry>();
    for (const Vec3f& p : {Vec3f{-60, -60, 0}, Vec3f{60, -60, 0}, Vec3f{60, 60, 0}, Vec3f{-60, -60, 0},
                           Vec3f{60, 60, 0}, Vec3f{-60, 60, 0}})
      cap->cap.push_back(MeshVertex{p, {0, 0, 1}, kCapGid, 0});
    cap->version = 20;
    cb.cap = cap;
    const auto im = render(cb);
    int light = 0, dark = 0, other = 0;
    for (std::uint32_t y = 26; y < 38; ++y)
      for (std::uint32_t x = 26; x < 38; ++x) {
        const Rgb p = at(im, 64, x, y);
        if (near(p, {219, 179, 128}, 6))
          ++light;
        else if (near(p, {140, 97, 56}, 30))
          ++dark;
        else
          ++other;
      }
    if (hatch) {
      EXPECT_GT(light, 16);
      EXPECT_GT(dark, 10); // lines at 45°
      if (std::getenv("KOVRA_GPU_TEST_DUMP"))
        (void)platform::write_image_file("/tmp/kovra_gpu_cap.png", platform::Image{64, 64, im});
    } else {
      EXPECT_EQ(light, 144);
    }
    // Outside the cube the cap is not drawn: the background shows.
    EXPECT_TRUE(looks_like(at(im, 64, 2, 2), {253, 253, 254}, 4));
    EXPECT_EQ(viewport_last_draws(*res_),
              (std::vector<std::string_view>{"kovra bg", "kovra mesh", "kovra stencil", "kovra cap"}));
  }
}

TEST_F(GpuTest, GlassBlendsAndEdgesShowThroughIt) {
  // A glass slab in front of a black block; a red edge runs behind the glass over the block.
  auto cb = frame(kFront, 48, 48);
  auto glass = box({-20, -30, -20}, {20, -25, 20}, pack_gid(1, 1), 17);
  const Vec3f centre = vertices_centre(glass);
  std::vector<LineVertex> lines;
  for (float z : {-0.2f, 0.0f, 0.2f}) {
    lines.push_back(LineVertex{{-15, -21, z}, 1.0f, {1, 0, 0, 1}});
    lines.push_back(LineVertex{{15, -21, z}, 1.0f, {1, 0, 0, 1}});
  }
  cb.scene = scene_of({box({-20, -20, -20}, {20, 20, 20}, pack_gid(0, 1), 1)}, {{glass, centre}}, lines);
  const auto im = render(cb);
  const Rgb black = at(im, 48, 24, 14), edge = at(im, 48, 24, 24);
  EXPECT_GT(black[0], 40) << "the glass brightens the black block behind it";
  EXPECT_LT(black[0], 160);
  EXPECT_GT(edge[0], black[0] + 50) << "the edge behind the glass is seen";
  const auto& draws = viewport_last_draws(*res_);
  EXPECT_EQ(draws, (std::vector<std::string_view>{"kovra bg", "kovra mesh", "kovra clear back",
                                                  "kovra clear front", "kovra lines"}));
}

TEST_F(GpuTest, AWideDotIsADiscOfItsPixelWidthAndAnEndBehindTheCameraDrawsNothing) {
  auto cb = frame(kFront, 48, 48);
  auto overlay = std::make_shared<OverlayGeometry>();
  overlay->wide.push_back(WideInstance{{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}, {16.0f, 1.0f}});
  // From the target through the eye to far behind the camera.
  overlay->wide.push_back(WideInstance{{0, 0, 10}, {0, -1000, 10}, {1, 0, 0, 1}, {6.0f, 0.0f}});
  overlay->version = 30;
  cb.overlay = overlay;
  const auto im = render(cb);
  double covered = 0;
  int red = 0;
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 48; ++x) {
      const Rgb p = at(im, 48, x, y);
      const Rgb bg = at(im, 48, 0, y);
      covered += (bg[1] - p[1]) / static_cast<double>(bg[1]);
      red += p[0] > p[1] + 60;
    }
  EXPECT_NEAR(covered, std::numbers::pi * 8 * 8, 8.0); // a square would cover 256
  EXPECT_EQ(red, 0);
}

TEST_F(GpuTest, CanvasesShareTexturesByKeyAndBadPixelDataDrawsTransparent) {
  auto quad = [](float x0, float x1) {
    std::array<CanvasVertex, 6> v{};
    const Vec3f p[4] = {{x0, 0, -10}, {x1, 0, -10}, {x1, 0, 10}, {x0, 0, 10}};
    const std::array<float, 2> uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    int k = 0;
    for (int i : {0, 1, 2, 0, 2, 3})
      v[k++] = CanvasVertex{p[i], uv[i], 1.0f};
    return v;
  };
  auto red = std::make_shared<CanvasImage>(CanvasImage{"red", std::vector<std::uint8_t>(2 * 2 * 4), 2, 2});
  for (std::size_t i = 0; i < red->pixels.size(); i += 4)
    red->pixels[i] = red->pixels[i + 3] = 255;
  auto broken = std::make_shared<CanvasImage>(CanvasImage{"broken", std::vector<std::uint8_t>(5, 255), 2, 2});

  auto cb = frame(kFront, 48, 48);
  auto list = std::make_shared<CanvasDrawList>();
  list->canvases = {{red, quad(-12, -2)}, {red, quad(2, 12)}, {broken, quad(-30, -20)}};
  list->version = 40;
  cb.canvases = list;
  const auto im = render(cb);
  EXPECT_EQ(viewport_gpu_state(*res_).canvas_textures, 2u);
  EXPECT_EQ(viewport_gpu_counters(*res_).textures_created, 2u);
  const Rgb left = at(im, 48, 24 - 6, 24), right = at(im, 48, 24 + 6, 24);
  EXPECT_TRUE(looks_like(left, {255, 0, 0}, 2));
  EXPECT_TRUE(looks_like(right, {255, 0, 0}, 2));

  // One red canvas and the broken one go: the texture stays for the other, the broken one is dropped.
  auto fewer = std::make_shared<CanvasDrawList>();
  fewer->canvases = {{red, quad(2, 12)}};
  fewer->version = 41;
  cb.canvases = fewer;
  render(cb);
  EXPECT_EQ(viewport_gpu_state(*res_).canvas_textures, 1u);
  EXPECT_EQ(viewport_gpu_counters(*res_).textures_created, 2u);
}

TEST_F(GpuTest, UploadsFollowTheVersionsOfTheRecords) {
  auto cb = frame(kDefault, 40, 30);
  cb.scene = scene_of({box({-5, -5, -5}, {5, 5, 5}, pack_gid(0, 1), 0), {}},
                      {{box({8, 8, 8}, {9, 9, 9}, pack_gid(1, 1), 17), {8.5f, 8.5f, 8.5f}}},
                      {LineVertex{{0, 0, 0}, 0, {0, 0, 0, 1}}, LineVertex{{1, 0, 0}, 0, {0, 0, 0, 1}}});
  render(cb);
  const GpuCounters first = viewport_gpu_counters(*res_);
  EXPECT_EQ(first.buffers_created, 3u); // the empty opaque list makes no buffer
  EXPECT_EQ(first.targets_created, 1u);
  EXPECT_EQ(viewport_gpu_state(*res_).scene_version, 10u);

  // An unchanged frame writes the uniform block and nothing else.
  render(cb);
  const GpuCounters idle = viewport_gpu_counters(*res_);
  EXPECT_EQ(idle.buffers_created, first.buffers_created);
  EXPECT_EQ(idle.vertex_bytes, first.vertex_bytes);
  EXPECT_EQ(idle.targets_created, 1u);
  EXPECT_EQ(idle.uniform_writes, first.uniform_writes + 1);

  // A new overlay alone re-uploads only the overlay lists.
  auto overlay = std::make_shared<OverlayGeometry>();
  overlay->triangles = {OverlayVertex{{0, 0, 0}, {1, 0, 0, 0.5f}}, OverlayVertex{{1, 0, 0}, {1, 0, 0, 0.5f}},
                        OverlayVertex{{0, 1, 0}, {1, 0, 0, 0.5f}}};
  overlay->version = 11;
  cb.overlay = overlay;
  render(cb);
  EXPECT_EQ(viewport_gpu_counters(*res_).buffers_created, first.buffers_created + 1);
  EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes, first.vertex_bytes + 3 * sizeof(OverlayVertex));

  // One pixel wider recreates the targets; the same size again does not.
  cb.width = 41;
  render(cb);
  render(cb);
  EXPECT_EQ(viewport_gpu_counters(*res_).targets_created, 2u);
  EXPECT_EQ(viewport_gpu_state(*res_).target_width, 41u);
  cb.width = 0; // a zero-wide view draws into one pixel
  render(cb);
  EXPECT_EQ(viewport_gpu_state(*res_).target_width, 1u);
  cb.width = 41;

  // A section with an empty cap but an outline: no stencil or cap, the cut is drawn with the lines.
  auto cap = std::make_shared<SectionCapGeometry>();
  cap->cut = {LineVertex{{0, 0, 0}, 2, {0, 0, 0, 1}}, LineVertex{{0, 1, 0}, 2, {0, 0, 0, 1}}};
  cap->version = 12;
  cb.cap = cap;
  render(cb);
  auto state = viewport_gpu_state(*res_);
  EXPECT_FALSE(state.cap);
  EXPECT_TRUE(state.cut);
  const auto& draws = viewport_last_draws(*res_);
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "kovra stencil"), 0);
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "kovra lines"), 2);
  // Switching the section off releases its buffers in that frame.
  const std::uint64_t released = viewport_gpu_counters(*res_).buffers_released;
  cb.cap.reset();
  render(cb);
  state = viewport_gpu_state(*res_);
  EXPECT_FALSE(state.cut);
  EXPECT_EQ(state.cap_version, kNeverUploaded);
  EXPECT_EQ(viewport_gpu_counters(*res_).buffers_released, released + 1);

  // Without transparent items the sort and both clear pipelines are skipped.
  cb.scene = scene_of({box({-5, -5, -5}, {5, 5, 5}, pack_gid(0, 1), 0)}, {}, {}, 13);
  render(cb);
  const auto& plain = viewport_last_draws(*res_);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "kovra clear back"), 0);
}

// A body drawn by index shows what its corners drawn one by one show, also under a section's cap,
// whether its vertices are listed whole or lent as the body's positions and normals with a pick
// number each (the look, 3, is not the default of a vertex array that is switched off).
TEST_F(GpuTest, ABodyByIndexDrawsWhatItsCornersDraw) {
  const std::vector<MeshVertex> corners = box({-6, -6, -6}, {6, 6, 6}, pack_gid(0, 1), 3);
  IndexedMeshList whole;
  for (const MeshVertex& v : corners) {
    const auto at = std::ranges::find(whole.vertices, v);
    whole.corners.push_back(static_cast<std::uint32_t>(at - whole.vertices.begin()));
    if (at == whole.vertices.end())
      whole.vertices.push_back(v);
  }
  ASSERT_EQ(whole.vertices.size(), 24u);
  IndexedMeshList lent;
  lent.corners = whole.corners;
  std::vector<Vec3f> positions, normals;
  for (const MeshVertex& v : whole.vertices) {
    positions.push_back(v.pos);
    normals.push_back(v.normal);
    lent.gids.push_back(v.gid);
  }
  lent.positions = positions;
  lent.normals = normals;
  lent.look = 3;
  ASSERT_TRUE(lent.lent());
  for (const auto& [what, list, section] :
       {std::tuple{"whole", whole, false}, std::tuple{"whole, section", whole, true},
        std::tuple{"lent", lent, false}, std::tuple{"lent, section", lent, true}}) {
    SCOPED_TRACE(what);
    auto cb = frame(camera(kTop.yaw, kTop.pitch, 40.0f), 48, 48);
    if (section) {
      cb.globals.flags[0] = 1;
      cb.globals.clip_plane = {0.0f, 0.0f, 1.0f, 0.0f};
      auto cap = std::make_shared<SectionCapGeometry>();
      for (const Vec3f& p : {Vec3f{-60, -60, 0}, Vec3f{60, -60, 0}, Vec3f{60, 60, 0}, Vec3f{-60, -60, 0},
                             Vec3f{60, 60, 0}, Vec3f{-60, 60, 0}})
        cap->cap.push_back(MeshVertex{p, {0, 0, 1}, kCapGid, 0});
      cap->version = 70;
      cb.cap = cap;
    }
    cb.scene = scene_of({corners}, {}, {}, 71);
    const auto want = render(cb);
    auto indexed = scene_of({}, {}, {}, 72);
    indexed->indexed.push_back(list);
    cb.scene = indexed;
    EXPECT_EQ(render(cb), want);
    EXPECT_EQ(viewport_gpu_state(*res_).indexed_buffers, 1u);
    EXPECT_EQ(viewport_gpu_state(*res_).opaque_buffers, 0u);
  }
}

// A lent body with one pick number for all its vertices (no list of them) draws what its corners
// drawn one by one draw, and the number reaches the shader: tinting its body tints it.
TEST_F(GpuTest, ALentBodyOfOnePickNumberDrawsWhatItsCornersDraw) {
  const std::vector<MeshVertex> corners = box({-6, -6, -6}, {6, 6, 6}, pack_gid(0, 1), 3);
  IndexedMeshList lent;
  std::vector<Vec3f> positions, normals;
  for (const MeshVertex& v : corners) {
    lent.corners.push_back(static_cast<std::uint32_t>(positions.size()));
    positions.push_back(v.pos);
    normals.push_back(v.normal);
  }
  lent.positions = positions;
  lent.normals = normals;
  lent.gid = pack_gid(0, 1);
  lent.look = 3;
  ASSERT_TRUE(lent.lent());
  std::vector<std::vector<std::uint8_t>> drawn;
  for (const bool tinted : {false, true}) {
    SCOPED_TRACE(tinted ? "tinted" : "plain");
    auto cb = frame(camera(kTop.yaw, kTop.pitch, 40.0f), 48, 48);
    if (tinted)
      mask_set(cb.globals.tint, 0);
    cb.scene = scene_of({corners}, {}, {}, tinted ? 81 : 80);
    const auto want = render(cb);
    auto indexed = scene_of({}, {}, {}, tinted ? 83 : 82);
    indexed->indexed.push_back(lent);
    cb.scene = indexed;
    drawn.push_back(render(cb));
    EXPECT_EQ(drawn.back(), want);
    EXPECT_EQ(viewport_gpu_state(*res_).indexed_buffers, 1u);
  }
  EXPECT_NE(drawn[0], drawn[1]); // the tint took
}

// A lent body of more than a frame's share (its corners after five million that all name one
// vertex, 20 MB) is copied over several frames, each of its lists whole, and then draws what its
// corners drawn one by one draw: the view draws a long list in several calls, and the box lies in
// the last of them. The same for a list of whole vertices after as many that draw nothing.
TEST_F(GpuTest, ALargeLentBodyArrivesOverSeveralFrames) {
  const std::vector<MeshVertex> corners = box({-6, -6, -6}, {6, 6, 6}, pack_gid(0, 1), 3);
  auto cb = frame(camera(kTop.yaw, kTop.pitch, 40.0f), 48, 48);
  cb.scene = scene_of({corners}, {}, {}, 90);
  const auto want = render(cb);
  IndexedMeshList lent;
  std::vector<Vec3f> positions, normals;
  std::vector<std::uint32_t> numbers(corners.size());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    positions.push_back(corners[i].pos);
    normals.push_back(corners[i].normal);
    lent.gids.push_back(corners[i].gid);
    numbers[i] = static_cast<std::uint32_t>(i);
  }
  numbers.insert(numbers.begin(), 5'000'001, 0); // whole triangles
  const std::size_t bytes = numbers.size() * 4 + positions.size() * (12 + 12 + 4);
  lent.corners = std::move(numbers);
  lent.positions = positions;
  lent.normals = normals;
  lent.look = 3;
  auto big = scene_of({}, {}, {}, 91);
  big->indexed.push_back(std::move(lent));
  cb.scene = big;
  const std::uint64_t start = viewport_gpu_counters(*res_).vertex_bytes;
  int frames = 0;
  while (!viewport_scene_uploaded(*res_, 91) && frames < 100) {
    render(cb);
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes - start, bytes);
  EXPECT_EQ(render(cb), want);
  EXPECT_EQ(viewport_gpu_state(*res_).indexed_buffers, 1u);

  std::vector<MeshVertex> padded(300'000, corners.front());
  padded.insert(padded.end(), corners.begin(), corners.end());
  cb.scene = scene_of({padded}, {}, {}, 92);
  for (frames = 0; !viewport_scene_uploaded(*res_, 92) && frames < 100; ++frames)
    render(cb);
  EXPECT_EQ(render(cb), want);
}

// A fill by index over shared positions looks exactly like the same triangles given corner by
// corner, and a second fill over the same positions uploads only its corners.
TEST_F(GpuTest, AMeshFillDrawsWhatItsTrianglesDrawCornerByCorner) {
  const Vec4f colour{0.4f, 0.7f, 1.0f, 0.35f};
  const std::vector<Vec3f> positions{{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, 0, 15}};
  const std::vector<std::uint32_t> corners{0, 1, 2, 0, 2, 3, 3, 2, 4};
  auto cb = frame(kFront, 48, 48);
  cb.scene = scene_of({box({-20, 5, -20}, {20, 20, 20}, pack_gid(0, 1), 0)});
  const auto plain = render(cb);
  auto by_corner = std::make_shared<OverlayGeometry>();
  for (std::uint32_t i : corners)
    by_corner->triangles.push_back(OverlayVertex{positions[i], colour});
  by_corner->version = 50;
  cb.overlay = by_corner;
  const auto want = render(cb);

  auto fill = std::make_shared<OverlayGeometry>();
  const SharedList<Vec3f> shared(positions);
  fill->fills.push_back(OverlayMeshFill{shared, corners, colour, {}});
  fill->version = 51;
  cb.overlay = fill;
  const auto got = render(cb);
  EXPECT_EQ(got, want);
  EXPECT_EQ(viewport_gpu_state(*res_).fills, 1u);
  EXPECT_FALSE(looks_like(at(got, 48, 24, 24), at(plain, 48, 24, 24), 10)) << "the fill shows";

  const std::uint64_t bytes = viewport_gpu_counters(*res_).vertex_bytes;
  auto other = std::make_shared<OverlayGeometry>();
  other->fills.push_back(OverlayMeshFill{shared, std::vector<std::uint32_t>{0, 1, 2}, colour, {}});
  other->version = 52;
  cb.overlay = other;
  render(cb);
  EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes, bytes + 3 * sizeof(std::uint32_t));
  EXPECT_EQ(viewport_gpu_state(*res_).fill_positions, 1u);
}

// A fill of runs of a body's own corners draws those triangles alone, across the draw calls'
// batches, and a fill of other runs of the same corners uploads nothing.
TEST_F(GpuTest, AMeshFillOfRunsDrawsTheirTrianglesAlone) {
  const Vec4f colour{0.4f, 0.7f, 1.0f, 0.35f};
  // Zero-area triangles, and two that show: one past the first call's batch inside a long run,
  // one in a run of its own.
  constexpr std::uint32_t kTriangles = 100'000, kInLongRun = 70'000, kAlone = 90'000;
  std::vector<Vec3f> positions{{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, 0, 15}};
  std::vector<std::uint32_t> corners(3 * std::size_t{kTriangles}, 4);
  for (const auto& [t, tri] : {std::pair{kInLongRun, std::array<std::uint32_t, 3>{0, 1, 2}},
                               std::pair{kAlone, std::array<std::uint32_t, 3>{0, 2, 3}}})
    std::ranges::copy(tri, corners.begin() + 3 * t);
  auto cb = frame(kFront, 48, 48);
  cb.scene = scene_of({box({-20, 5, -20}, {20, 20, 20}, pack_gid(0, 1), 0)});
  const SharedList<Vec3f> shared(positions);
  const SharedList<std::uint32_t> own(corners);
  struct Case {
    const char* what;
    std::vector<std::array<std::uint32_t, 2>> runs;
    std::vector<std::uint32_t> shown;
  };
  const Case cases[] = {
      {"both", {{10, kInLongRun + 5 - 10}, {kAlone, 1}}, {0, 1, 2, 0, 2, 3}},
      {"the one in the long run", {{1, kInLongRun}, {kAlone + 1, 3}}, {0, 1, 2}},
      {"neither", {{0, kInLongRun}, {kInLongRun + 1, kAlone - kInLongRun - 1}}, {}},
  };
  std::uint64_t version = 60;
  std::vector<std::vector<std::uint8_t>> wanted;
  for (const Case& c : cases) {
    auto by_corner = std::make_shared<OverlayGeometry>();
    for (std::uint32_t i : c.shown)
      by_corner->triangles.push_back(OverlayVertex{positions[i], colour});
    by_corner->version = ++version;
    cb.overlay = by_corner;
    wanted.push_back(render(cb));
  }
  std::optional<std::uint64_t> bytes;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    auto fill = std::make_shared<OverlayGeometry>();
    fill->fills.push_back(OverlayMeshFill{shared, own, colour, cases[k].runs});
    fill->version = ++version;
    cb.overlay = fill;
    EXPECT_EQ(render(cb), wanted[k]);
    if (bytes) {
      EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes, *bytes) << "the same lists upload nothing";
    }
    bytes = viewport_gpu_counters(*res_).vertex_bytes;
  }
}

// A scene of more than a frame's share is copied over several frames; the scene before it is drawn
// until all of it is in place, and then it alone.
TEST_F(GpuTest, ALargeSceneArrivesOverSeveralFramesWhileTheOneBeforeIsDrawn) {
  auto cb = frame(kFront, 48, 48);
  cb.scene = scene_of({box({-20, -20, -20}, {20, 20, 20}, pack_gid(0, 1), 1)}, {}, {}, 60); // black
  const auto before = render(cb);
  // A white block in front of it, and a million degenerate corners behind (32 MB).
  std::vector<MeshVertex> big = box({-20, -40, -20}, {20, -30, 20}, pack_gid(0, 1), 0);
  big.resize(big.size() + 1'000'000, MeshVertex{{0, 100, 0}, {0, 0, 1}, pack_gid(0, 1), 0});
  const std::size_t bytes = big.size() * sizeof(MeshVertex);
  cb.scene = scene_of({std::move(big)}, {}, {}, 61);
  const std::uint64_t start = viewport_gpu_counters(*res_).vertex_bytes;
  int frames = 0;
  while (!viewport_scene_uploaded(*res_, 61) && frames < 100) {
    const auto im = render(cb);
    ++frames;
    if (!viewport_scene_uploaded(*res_, 61)) {
      EXPECT_EQ(at(im, 48, 24, 24), at(before, 48, 24, 24)) << "frame " << frames;
    }
  }
  EXPECT_GT(frames, 1);
  EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes - start, bytes);
  const auto after = render(cb);
  EXPECT_GT(at(after, 48, 24, 24)[0], at(before, 48, 24, 24)[0] + 100) << "the white block shows";
  // A small scene replaces a large one still on its way at once.
  cb.scene = scene_of({std::vector<MeshVertex>(1'000'000)}, {}, {}, 62);
  render(cb);
  EXPECT_FALSE(viewport_scene_uploaded(*res_, 62));
  cb.scene = scene_of({box({-20, -20, -20}, {20, 20, 20}, pack_gid(0, 1), 1)}, {}, {}, 63);
  EXPECT_EQ(render(cb), before);
  EXPECT_TRUE(viewport_scene_uploaded(*res_, 63));
  EXPECT_EQ(viewport_gpu_state(*res_).opaque_buffers, 1u);
}

// Curves drawn as line strips over their points look exactly like the same curves given segment by
// segment as line vertices, over a block and under a section that cuts them; a lone point draws
// nothing either way. A list of more points than a frame's share arrives over several frames.
TEST_F(GpuTest, LineStripsDrawWhatTheirSegmentsDraw) {
  std::vector<Polyline> curves;
  curves.push_back({{-18, -6, 3}, {16, 4, 3}}); // a line
  Polyline arc, wave, zigzag;
  for (int i = 0; i <= 18; ++i) {
    const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 18.0f;
    arc.push_back({12.0f * std::cos(a), 12.0f * std::sin(a), 6.0f});
  }
  for (int i = 0; i <= 64; ++i) {
    const float t = static_cast<float>(i) / 64.0f;
    wave.push_back({-20.0f + 40.0f * t, -14.0f + 3.0f * std::sin(9.0f * t), 11.0f * t - 4.0f});
  }
  for (int i = 0; i < 9; ++i)
    zigzag.push_back({-15.0f + 3.5f * static_cast<float>(i), i % 2 ? 15.0f : 10.0f, 2.0f});
  curves.push_back(arc);
  curves.push_back(wave);
  curves.push_back(zigzag);
  curves.push_back({{1, 1, 1}});                 // a lone point
  const Vec4f colour{0.12f, 0.36f, 0.86f, 1.0f}; // the sketches' colour
  std::vector<LineVertex> segments;
  LineStrips strips;
  std::vector<Vec3f> points;
  std::vector<std::uint32_t> starts{0};
  for (const Polyline& c : curves) {
    for (std::size_t i = 1; i < c.size(); ++i) {
      segments.push_back(LineVertex{c[i - 1], 1.0f, colour});
      segments.push_back(LineVertex{c[i], 1.0f, colour});
    }
    points.insert(points.end(), c.begin(), c.end());
    starts.push_back(static_cast<std::uint32_t>(points.size()));
  }
  strips.points = points;
  strips.starts = starts;
  strips.clip_it = 1.0f;
  strips.color = colour;
  const auto block = box({-10, -10, -10}, {10, 10, 4}, pack_gid(0, 1), 0);
  for (const bool section : {false, true}) {
    SCOPED_TRACE(section ? "section" : "whole");
    auto cb = frame(kDefault, 64, 64);
    if (section) {
      cb.globals.flags[0] = 1;
      cb.globals.clip_plane = {1.0f, 0.0f, 0.0f, 2.0f};
    }
    cb.scene = scene_of({block}, {}, segments, 80);
    const auto want = render(cb);
    auto by_strips = scene_of({block}, {}, {}, 81);
    by_strips->strips.push_back(strips);
    cb.scene = by_strips;
    const auto got = render(cb);
    EXPECT_EQ(got, want);
    EXPECT_EQ(viewport_gpu_state(*res_).strips, 1u);
    EXPECT_FALSE(viewport_gpu_state(*res_).lines);
    const auto& draws = viewport_last_draws(*res_);
    EXPECT_EQ(draws, (std::vector<std::string_view>{"kovra bg", "kovra mesh", "kovra line strips"}));
    cb.scene = scene_of({block}, {}, {}, 82);
    EXPECT_NE(render(cb), want) << "the curves show";
  }

  // Two million points, 24 MB: more than one frame copies.
  auto cb = frame(kDefault, 16, 16);
  LineStrips big;
  big.points = std::vector<Vec3f>(2'000'000, Vec3f{0, 0, 0});
  big.starts = std::vector<std::uint32_t>{0, 1'000'000, 2'000'000};
  auto large = scene_of({}, {}, {}, 83);
  large->strips.push_back(std::move(big));
  cb.scene = large;
  const std::uint64_t start = viewport_gpu_counters(*res_).vertex_bytes;
  render(cb);
  EXPECT_TRUE(viewport_scene_pending(*res_, 83));
  for (int frames = 0; frames < 10 && !viewport_scene_uploaded(*res_, 83); ++frames)
    render(cb);
  EXPECT_TRUE(viewport_scene_uploaded(*res_, 83));
  EXPECT_EQ(viewport_gpu_counters(*res_).vertex_bytes - start, 2'000'000 * sizeof(Vec3f));
  EXPECT_EQ(viewport_gpu_state(*res_).strips, 1u);
}

TEST_F(GpuTest, WithoutResourcesPrepareAndPaintDoNothing) {
  const auto cb = frame(kDefault, 8, 8);
  viewport_prepare(nullptr, cb);
  viewport_paint(nullptr, 0, 0, 8, 8);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Painting before the first prepare has no image to copy.
  viewport_paint(res_.get(), 0, 0, 8, 8);
  EXPECT_EQ(viewport_gpu_counters(*res_).blits, 0u);
}

} // namespace
} // namespace kovra::app
