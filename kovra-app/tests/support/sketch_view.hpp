#pragma once

// The plane and the view rectangle the sketch tests draw and pick on, named once: the XY plane
// through the origin and an 800 × 600 view at the window's corner.

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-core/src/geom.hpp"

namespace kovra::app::test {

inline constexpr core::PlaneFrame kXY{0, 0, 0, 0, 0, 1, 1, 0, 0};
inline constexpr ViewportRect kView{0, 0, 800, 600};

} // namespace kovra::app::test
