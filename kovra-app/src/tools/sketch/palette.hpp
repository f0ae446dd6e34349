#pragma once

// The sketch palette: the drawing, modifying and constraint tools of an open sketch, in the
// order the palette shows them. The command table registers one command per row, and the
// shared palette command handler finds the tool of the running command here. `tool` is the
// SketchToolKind byte the row selects: constraint tools 0 to 10, drawing and modify tools 12 to
// 35; Select (11) has no row.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kovra::app::tools::sketch {

struct PaletteRow {
  std::string_view icon; // icon-pack image; empty: the row's command id
  std::uint8_t painted_icon;
  std::string_view id;
  std::string_view label;
  bool primary;
  std::uint8_t toolbar_group; // a CommandGroup value
  std::uint8_t tool;          // a SketchToolKind value
  std::uint8_t subgroup;      // the cluster of the row inside its tool bar group
  std::optional<std::string_view> family;
};

inline constexpr std::array<PaletteRow, 35> kSketchPalette = {{
    {"sk_line", 33, "sk_line", "Čára (L)", true, 9, 12, 0, std::nullopt},
    {"", 0, "sk_rect2", "Obdélník dvěma body (R)", true, 9, 13, 0, "Obdélník"},
    {"", 1, "sk_rect3", "Obdélník třemi body", false, 9, 14, 0, "Obdélník"},
    {"", 2, "sk_rectc", "Obdélník ze středu", false, 9, 15, 0, "Obdélník"},
    {"", 3, "sk_circle", "Kružnice střed a průměr (C)", true, 9, 16, 1, "Kružnice"},
    {"", 4, "sk_circle2", "Kružnice dvěma body", false, 9, 17, 1, "Kružnice"},
    {"", 5, "sk_circle3", "Kružnice třemi body", false, 9, 18, 1, "Kružnice"},
    {"", 6, "sk_arc3", "Oblouk třemi body", true, 9, 19, 2, "Oblouk"},
    {"", 7, "sk_arcc", "Oblouk ze středu", false, 9, 20, 2, "Oblouk"},
    {"", 8, "sk_arct", "Tečný oblouk", false, 9, 21, 2, "Oblouk"},
    {"sk_polygon", 33, "sk_polygon", "Mnohoúhelník", true, 9, 22, 3, std::nullopt},
    {"sk_slot", 33, "sk_slot", "Drážka", false, 9, 23, 3, std::nullopt},
    {"sk_spline", 33, "sk_spline", "Spline", false, 9, 24, 3, std::nullopt},
    {"sk_point", 33, "sk_point", "Bod", false, 9, 25, 4, std::nullopt},
    {"sk_text", 33, "sk_text", "Text", false, 9, 26, 4, std::nullopt},
    {"sk_mirror", 33, "sk_mirror", "Zrcadlit", false, 9, 31, 5, std::nullopt},
    {"", 33, "sk_patrect", "Obdélníkové pole", false, 9, 32, 5, std::nullopt},
    {"", 33, "sk_patcirc", "Kruhové pole", false, 9, 33, 5, std::nullopt},
    {"sk_project", 33, "sk_project", "Promítnout (P)", false, 9, 34, 6, std::nullopt},
    {"sk_dimension", 33, "sk_dimension", "Kóta náčrtu (D)", true, 9, 35, 7, std::nullopt},
    {"sk_fillet", 33, "sk_fillet", "Zaoblení", true, 10, 27, 0, std::nullopt},
    {"sk_trim", 33, "sk_trim", "Oříznout (T)", true, 10, 28, 0, std::nullopt},
    {"sk_extend", 33, "sk_extend", "Prodloužit", true, 10, 29, 0, std::nullopt},
    {"sk_offset", 33, "sk_offset", "Odsadit (O)", true, 10, 30, 1, std::nullopt},
    {"c_coincident", 33, "sk_c_coincident", "Shodnost", true, 11, 0, 0, std::nullopt},
    {"c_collinear", 33, "sk_c_collinear", "Kolinearita", true, 11, 1, 0, std::nullopt},
    {"c_concentric", 33, "sk_c_concentric", "Soustřednost", true, 11, 2, 0, std::nullopt},
    {"c_midpoint", 33, "sk_c_midpoint", "Střed", true, 11, 3, 0, std::nullopt},
    {"c_fix", 33, "sk_c_fix", "Pevné", true, 11, 4, 0, std::nullopt},
    {"c_parallel", 33, "sk_c_parallel", "Rovnoběžnost", true, 11, 5, 0, std::nullopt},
    {"c_perpendicular", 33, "sk_c_perpendicular", "Kolmost", true, 11, 6, 0, std::nullopt},
    {"c_horizontal", 33, "sk_c_horver", "Vodorovně/svisle", true, 11, 7, 0, std::nullopt},
    {"c_tangent", 33, "sk_c_tangent", "Tečnost", true, 11, 8, 0, std::nullopt},
    {"c_equal", 33, "sk_c_equal", "Rovnost", true, 11, 9, 0, std::nullopt},
    {"c_symmetric", 33, "sk_c_symmetric", "Symetrie", true, 11, 10, 0, std::nullopt},
}};

} // namespace kovra::app::tools::sketch
