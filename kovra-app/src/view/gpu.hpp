#pragma once

// The GPU side of the 3D view on OpenGL 3.3 core: the two shader modules, the uniform buffer,
// the pipelines, the offscreen targets (4-sample colour and depth-stencil, resolved into a
// single-sample texture) and the vertex buffers of the draw records. The view renders its whole
// image into its own framebuffer before the GUI draws (`viewport_prepare`) and copies it 1:1
// into the window's framebuffer under the GUI (`viewport_paint`); both leave the GL state as
// they found it in its defaults, so nothing is shared with the GUI's renderer.
//
// Without a current 3.3 core context there are no resources and both calls do nothing. Every
// object is labelled "kovra …" where the driver offers KHR_debug. The record counts what it
// uploads, so tests can tell an idle frame (uniforms only) from one that moved geometry.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/view_state/render.hpp"

namespace kovra::app {

struct GpuCounters {
  std::uint64_t buffers_created = 0;  // vertex buffers
  std::uint64_t buffers_released = 0; // vertex buffers
  std::uint64_t vertex_bytes = 0;     // bytes of vertex data uploaded
  std::uint64_t uniform_writes = 0;   // writes of the Globals block
  std::uint64_t targets_created = 0;  // sets of the three offscreen targets
  std::uint64_t textures_created = 0; // canvas textures
  std::uint64_t passes = 0;           // offscreen passes recorded
  std::uint64_t blits = 0;            // copies into the window's framebuffer
};

// What the resources hold now, for tests and the benchmark.
struct ViewportGpuState {
  std::size_t opaque_buffers = 0;
  std::size_t indexed_buffers = 0; // bodies drawn by index
  std::size_t transparent_buffers = 0;
  bool lines = false, cap = false, cut = false, overlay = false, wide = false, canvas = false;
  std::size_t strips = 0; // lists of line strips
  std::size_t canvas_textures = 0;
  std::size_t fills = 0, fill_positions = 0;         // mesh fills of the overlay, the position lists they use
  std::uint32_t target_width = 0, target_height = 0; // 0 before the first prepare
  std::uint64_t scene_version = kNeverUploaded, cap_version = kNeverUploaded;
  std::uint64_t overlay_version = kNeverUploaded, canvas_version = kNeverUploaded;
};

class ViewportGpuResources;

// Builds everything once. Null (and an error in the log) without a current 3.3 core context or
// when a shader does not build.
[[nodiscard]] std::shared_ptr<ViewportGpuResources> create_viewport_pipelines();

// Brings the GPU copies up to date (version-gated) and renders the offscreen pass.
void viewport_prepare(ViewportGpuResources* res, const ViewportPaintCallback& callback);
// Copies the finished image into the bound window framebuffer at the rectangle (x, y, w, h) in
// framebuffer pixels, y from the bottom.
void viewport_paint(const ViewportGpuResources* res, int x, int y, int width, int height);

[[nodiscard]] const GpuCounters& viewport_gpu_counters(const ViewportGpuResources& res) noexcept;
[[nodiscard]] ViewportGpuState viewport_gpu_state(const ViewportGpuResources& res);
// Whether the GPU copies hold the scene of this version; false while a large scene is copied in a
// part a frame (the scene before it is drawn meanwhile) and before it was first prepared.
[[nodiscard]] bool viewport_scene_uploaded(const ViewportGpuResources& res, std::uint64_t version) noexcept;
// Whether a scene of this version is being copied to the GPU a part a frame.
[[nodiscard]] bool viewport_scene_pending(const ViewportGpuResources& res, std::uint64_t version) noexcept;
// The pipelines of the last pass in the order they drew ("kovra mesh", …).
[[nodiscard]] const std::vector<std::string_view>&
viewport_last_draws(const ViewportGpuResources& res) noexcept;
// The resolved image of the last pass, RGBA rows top first; empty before the first pass.
[[nodiscard]] std::vector<std::uint8_t> viewport_read_back(const ViewportGpuResources& res);
// Whether the objects could be labelled (the driver has KHR_debug).
[[nodiscard]] bool viewport_gpu_labelled(const ViewportGpuResources& res) noexcept;

} // namespace kovra::app
