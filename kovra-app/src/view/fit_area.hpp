#pragma once

// Fitting bodies into a part of the view: the panels that float over the view (the model
// browser, the command panel, the sketch palette) cover some of it, and what a fit frames must
// lie in the part they leave free.

#include "kovra-app/src/view/camera.hpp"

namespace kovra::app {

// A part of the view, as fractions of its width and height from its top left corner.
struct ViewPart {
  float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
  friend bool operator==(const ViewPart&, const ViewPart&) = default;
};

// `camera_fit_box` for the part of the view: the box fills the part with the 5 % margin, and
// refined its perspective image is centred in it. The whole view gives `camera_fit_box`'s camera.
[[nodiscard]] OrbitCamera camera_fit_box_in(const OrbitCamera& cam, const Box3& box, float aspect,
                                            bool refine, const ViewPart& part) noexcept;
// `camera_fit_bodies` for the part of the view.
[[nodiscard]] OrbitCamera camera_fit_bodies_in(const OrbitCamera& cam, std::span<const BodyView> bodies,
                                               std::span<const std::uint64_t> hidden, float aspect,
                                               const ViewPart& part);

} // namespace kovra::app
