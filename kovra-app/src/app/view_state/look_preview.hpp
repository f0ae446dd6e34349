#pragma once

// What the view draws on some bodies and faces in place of the document's own looks while the
// appearance or the material tool is open: the chosen appearance on the picks, or the look of the
// chosen material on the picked bodies. Drawn without a recompute; none draws the document.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-doc/src/describe.hpp"

namespace kovra::app {

// A picked face: the packed body id (step << 16 | body index) and the face number.
struct FacePick {
  std::uint64_t body = 0;
  std::uint32_t face = 0;
  friend bool operator==(const FacePick&, const FacePick&) = default;
};

struct AppearanceLookPreview {
  std::vector<doc::BodyId> bodies;
  std::vector<FacePick> faces;
  std::optional<std::string> preset; // none: the look without an override
  friend bool operator==(const AppearanceLookPreview&, const AppearanceLookPreview&) = default;
};

struct MaterialLookPreview {
  std::vector<doc::BodyId> bodies;
  std::string material;
  friend bool operator==(const MaterialLookPreview&, const MaterialLookPreview&) = default;
};

using LookPreview = std::variant<std::monostate, AppearanceLookPreview, MaterialLookPreview>;

} // namespace kovra::app
