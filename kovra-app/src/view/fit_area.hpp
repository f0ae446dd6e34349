#pragma once

// Fitting bodies into a part of the view: the panels that float over the view (the model
// browser, the command panel, the sketch palette) cover some of it, and what a fit frames must
// lie in a part they leave free.

#include <array>
#include <span>
#include <vector>

#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

// A part of the view, as fractions of its width and height from its top left corner.
struct ViewPart {
  float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
  friend bool operator==(const ViewPart&, const ViewPart&) = default;
};

// The parts of the view that none of the covering rectangles (screen points) overlaps, each as
// large as it can grow, and each at least a third of the view's width and height; largest first.
// The whole view when nothing covers it or no such part is left.
[[nodiscard]] std::vector<ViewPart> free_view_parts(const ViewportRect& view,
                                                    std::span<const ViewportRect> covers);

// The top-left corner for a box of `size` that would stand at `corner`: unchanged when the box
// lies inside one of the parts of the view that the floating panels leave free (as the GUI last
// drew them), else moved the least way into the nearest of them. A field that has the keyboard
// stays where the user sees it.
[[nodiscard]] std::array<float, 2> box_in_free_view(const ViewportRect& view, std::array<float, 2> corner,
                                                    std::array<float, 2> size);

// `camera_fit_box` for the part of the view: the box fills the part with the 5 % margin, and
// refined its perspective image is centred in it. The whole view gives `camera_fit_box`'s camera.
[[nodiscard]] OrbitCamera camera_fit_box_in(const OrbitCamera& cam, const Box3& box, float aspect,
                                            bool refine, const ViewPart& part) noexcept;
// `camera_fit_box_in` for whichever of the parts shows the box largest (the first of equals); no
// parts is the whole view.
[[nodiscard]] OrbitCamera camera_fit_box_in_parts(const OrbitCamera& cam, const Box3& box, float aspect,
                                                  bool refine, std::span<const ViewPart> parts);
// `camera_fit_bodies` for whichever of the parts shows the bodies largest (the first of equals);
// no parts is the whole view.
[[nodiscard]] OrbitCamera camera_fit_bodies_in(const OrbitCamera& cam, std::span<const BodyView> bodies,
                                               std::span<const std::uint64_t> hidden, float aspect,
                                               std::span<const ViewPart> parts);

} // namespace kovra::app
