#pragma once

// The active sketch tool's bar in the palette: the variants of its shape as picture tiles, its
// options (polygon sides, fillet radius, offset, pattern counts and spacings) edited in the tool
// state where the tool reads them when it acts, and how far its picking is with the button that
// applies it, as Enter in the view does.

#include <cstdint>
#include <span>
#include <string_view>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// One tile of a shape's variants: the painted tool picture, the tool it selects, its hover text.
struct SketchVariant {
  std::uint8_t icon = 0;
  SketchToolKind kind = SketchToolKind::Select;
  std::string_view label;
};

void sketch_tool_options_bar(const platform::Fonts* fonts, SketchSession& session);
// The label and one tile per variant; a click on a tile other than the active tool's selects its
// tool, which resets the input under way as every tool change does.
void sketch_variant_buttons(const platform::Fonts* fonts, std::string_view label,
                            std::span<const SketchVariant> rows, SketchSession& session);
// The option fields of the active tool.
void sketch_tool_option_rows(const platform::Fonts* fonts, SketchToolState& tool);

} // namespace kovra::app::tools::sketch
