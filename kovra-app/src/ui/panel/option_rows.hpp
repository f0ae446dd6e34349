#pragma once

// Option rows: every discrete option of a tool panel (direction, extent, kind, operation, unit,
// axis, plane …) is a labelled drop-down row of the panel's two-column grid, described by a
// table of (value, text) rows. One template draws them all; the tables are data (option_tables.cpp).
// Beside them, the entry lists that other panels put into drop-downs they build themselves.
//
// A row's drop-down is known to the GUI by its combo id, which also keeps its popup's open state,
// so two drop-downs of one frame need different ids. A value that no row describes shows "?"
// and stays as it is until the user picks a row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kovra-app/src/app/settings.hpp"
#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {
struct Document;
}
namespace kovra::app::platform {
struct Fonts;
}

namespace kovra::app::ui {

template <class T> struct OptionRow {
  T value;
  std::string_view text;
};

// The text of the first row holding the value; "?" when none does.
template <class T>
[[nodiscard]] std::string_view option_text(std::span<const OptionRow<std::type_identity_t<T>>> rows,
                                           const T& value) {
  for (const auto& row : rows)
    if (row.value == value)
      return row.text;
  return "?";
}

namespace detail {
using RowText = std::function<std::string_view(std::size_t)>;
using RowMarked = std::function<bool(std::size_t)>;
// One grid row with a 150 px drop-down; the index of the entry clicked this frame.
[[nodiscard]] std::optional<std::size_t> combo_row(const platform::Fonts* fonts, std::string_view combo_id,
                                                   std::string_view label, std::string_view selected_text,
                                                   std::size_t count, const RowText& text,
                                                   const RowMarked& marked);
// Selectable entries in an open popup; the index of the entry clicked this frame.
[[nodiscard]] std::optional<std::size_t> entries(std::size_t count, const RowText& text,
                                                 const RowMarked& marked);
} // namespace detail

// A grid row whose right cell is plain text (a file name, a measured value).
void grid_text_row(const platform::Fonts* fonts, std::string_view label, std::string_view text);

// One grid row: the label, then a drop-down showing the value's text; picking an entry stores
// its value.
template <class T>
void option_combo(const platform::Fonts* fonts, std::string_view combo_id, std::string_view label, T& value,
                  std::span<const OptionRow<std::type_identity_t<T>>> rows) {
  const auto picked = detail::combo_row(
      fonts, combo_id, label, option_text<T>(rows, value), rows.size(),
      [&](std::size_t i) { return rows[i].text; }, [&](std::size_t i) { return rows[i].value == value; });
  if (picked)
    value = rows[*picked].value;
}

// The entries of a drop-down that the calling panel opened itself, one per row.
template <class T> void choice_items(T& value, std::span<const OptionRow<std::type_identity_t<T>>> rows) {
  const auto picked = detail::entries(
      rows.size(), [&](std::size_t i) { return rows[i].text; },
      [&](std::size_t i) { return rows[i].value == value; });
  if (picked)
    value = rows[*picked].value;
}

// Option values that live only in the tools' state.
enum class ExtentChoice : std::uint8_t { distance, to_object, all };
enum class HoleKindChoice : std::uint8_t { simple, counterbore, countersink };
enum class EdgeKindChoice : std::uint8_t { equal_distance, two_distances, distance_angle };
enum class ExtrudeDirectionChoice : std::uint8_t { one_side, symmetric, two_sides };
enum class PatternAxisChoice : std::uint8_t { x, y, z, selected };
enum class PatternKindChoice : std::uint8_t { rectangular, circular, path };
enum class CircularExtentChoice : std::uint8_t { full, angle, symmetric };
enum class ObjectTypeChoice : std::uint8_t { bodies, features, faces };
enum class MoveAxisChoice : std::uint8_t { selected, x, y, z };
enum class MoveKindChoice : std::uint8_t { free, rotate, point_to_point };
enum class SplitKindChoice : std::uint8_t { selected, xy, xz, yz };
enum class SweepTypeChoice : std::uint8_t { one_path, path_and_guide_curve, path_and_guide_surface };

// The revolve axis: a picked edge or axis, an origin axis, or a line of the profile's sketch.
struct RevolveAxisChoice {
  enum class Kind : std::uint8_t { selected, x, y, z, sketch_line };
  Kind kind = Kind::selected;
  std::uint64_t line = 0; // the sketch line's entity id, for sketch_line only
  friend bool operator==(const RevolveAxisChoice& a, const RevolveAxisChoice& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::sketch_line || a.line == b.line);
  }
};

// The tables of the option rows (option_tables.cpp), in display order.
extern const std::array<OptionRow<ExtentChoice>, 3> kExtentRows;     // ex_ext, ex_ext2, hole_ext
extern const std::array<OptionRow<HoleKindChoice>, 3> kHoleKindRows; // hole_kind
extern const std::array<OptionRow<EdgeKindChoice>, 3> kEdgeKindRows; // "ch_kind·"
extern const std::array<OptionRow<ExtrudeDirectionChoice>, 3> kExtrudeDirectionRows; // ex_dir
extern const std::array<OptionRow<PatternAxisChoice>, 4> kPatternAxisRows;           // pa_cax, "·_ax"
extern const std::array<OptionRow<PatternKindChoice>, 3> kPatternKindRows;           // pa_kind
extern const std::array<OptionRow<CircularExtentChoice>, 3> kCircularExtentRows;     // pa_cext
extern const std::array<OptionRow<ObjectTypeChoice>, 3> kObjectTypeRows;             // pa_obj, mi_obj
extern const std::array<OptionRow<MoveAxisChoice>, 4> kMoveAxisRows;                 // mv_axis
extern const std::array<OptionRow<MoveKindChoice>, 3> kMoveKindRows;                 // mv_kind
extern const std::array<OptionRow<SplitKindChoice>, 4> kSplitKindRows;               // sp_kind
extern const std::array<OptionRow<doc::CoilPosition>, 3> kCoilSectionPositionRows;   // co_po
extern const std::array<OptionRow<doc::CoilSection>, 4> kCoilSectionRows;            // co_se
extern const std::array<OptionRow<doc::PipeSection>, 3> kPipeSectionRows;            // pi_se
extern const std::array<OptionRow<doc::SweepScaling>, 2> kSweepScaleRows;            // sw_scale
extern const std::array<OptionRow<doc::SweepOrientation>, 2> kSweepOrientationRows;  // sw_or
extern const std::array<OptionRow<doc::RibSide>, 3> kRibSideRows;                    // rb_side
extern const std::array<OptionRow<doc::CoilKind>, 4> kCoilTypeRows;                  // co_ty
extern const std::array<OptionRow<doc::DraftSides>, 3> kDraftSidesRows;              // dr_sides
extern const std::array<OptionRow<doc::JointAxis>, 3> kJointAxisRows;                // joint_axis
extern const std::array<OptionRow<doc::JointMotion>, 6> kJointMotionRows;            // joint_motion
extern const std::array<OptionRow<doc::OriginPlane>, 3>
    kOriginPlaneRows; // co_pl, insert_origin, canvas_origin
extern const std::array<OptionRow<doc::CombineOperation>, 3> kCombineOperationRows;     // cb_op
extern const std::array<OptionRow<doc::PatternDistribution>, 2> kPatternSpacingRows;    // pa_pk
extern const std::array<OptionRow<doc::PatternDistribution>, 2> kPatternDirSpacingRows; // "·_dk"
extern const std::array<OptionRow<doc::EmbossEffect>, 2> kEmbossEffectRows;             // em_eff
extern const std::array<OptionRow<doc::Operation>, 4> kOperationRows;  // every operation_combo
extern const std::array<OptionRow<SweepTypeChoice>, 3> kSweepTypeRows; // sw_type

// The revolve axis rows, built each frame: the four fixed ones, then "Čára náčrtu ·" for each
// line of the profile's sketch.
struct RevolveAxisRows {
  std::vector<std::string> line_texts;
  std::vector<OptionRow<RevolveAxisChoice>> rows; // its texts point into line_texts
  RevolveAxisRows() = default;
  RevolveAxisRows(const RevolveAxisRows&) = delete;
  RevolveAxisRows& operator=(const RevolveAxisRows&) = delete;
};
void revolve_axis_rows(RevolveAxisRows& out, std::span<const std::uint64_t> sketch_lines);

// The yes/no options, each with its combo id, label and two rows in display order.
struct BoolOption {
  std::string_view combo_id;
  std::string_view label;
  std::array<OptionRow<bool>, 2> rows;
};
extern const BoolOption kShellType;     // sh_type
extern const BoolOption kLoftGuide;     // lo_guide
extern const BoolOption kLoftStart;     // lo_s
extern const BoolOption kLoftEnd;       // lo_e
extern const BoolOption kMirrorOp;      // mi_op
extern const BoolOption kRevolveExtent; // rv_ext
extern const BoolOption kPatternOrient; // pa_or
extern const BoolOption kPatternOp;     // pa_op
extern const BoolOption kThickenDir;    // tk_dir
extern const BoolOption kRibExtent;     // rb_ext
extern const BoolOption kScaleType;     // sc_type
extern const BoolOption kThreadDir;     // th_dir
void option_combo(const platform::Fonts* fonts, const BoolOption& option, bool& value);

// The operation of a feature: label "Operace", the four operations in their order.
void operation_combo(const platform::Fonts* fonts, std::string_view combo_id, doc::Operation& value);

// The joint's axis row: shown only for the motions that move along or about an axis (1 to 4),
// labelled "Normála" for the planar motion.
void joint_axis_combo(const platform::Fonts* fonts, doc::JointMotion motion, doc::JointAxis& axis);

// Entry lists of drop-downs that other panels build -----------------------------------------------

inline constexpr std::string_view kNoIconPackText = "kreslené (bez sady)";
// "kreslené (bez sady)" for the empty pack name, then every listed pack.
void icon_pack_choice_items(std::string& value, std::span<const std::string> packs);
[[nodiscard]] std::string_view icon_pack_selected_text(const std::string& value);

extern const std::array<OptionRow<MousePreset>, 3> kMousePresetRows; // set_mouse
extern const std::array<OptionRow<doc::Unit>, 5> kDocUnitRows;       // doc_units_combo
// The selected text of the document unit row, from the names of all eight units.
[[nodiscard]] std::string_view doc_unit_name(doc::Unit unit);
extern const std::array<OptionRow<doc::Unit>, 8> kParamUnitRows;      // "·/unit", param_new_unit
extern const std::array<OptionRow<doc::Unit>, 5> kMeshUnitRows;       // insert_mesh_unit
extern const std::array<OptionRow<std::uint8_t>, 6> kDrawingUnitRows; // insert_units
// The selected text of the drawing unit row: "Ze souboru (·)" with the file's unit word for 0, or
// "Ze souboru (neuvedeno, mm)" when the file names none; the row's text otherwise.
[[nodiscard]] std::string drawing_unit_selected_text(std::uint8_t value,
                                                     std::optional<std::string_view> file_unit);
extern const std::array<OptionRow<doc::StlMoveMethod>, 2> kRegionMoveModeRows; // stl_reg_m
extern const std::array<OptionRow<std::uint8_t>, 3> kAxisRows;                 // STL feature tools
extern const std::array<OptionRow<bool>, 2> kThreadSideRows;                   // true: inside a hole
extern const std::array<OptionRow<doc::Operation>, 3> kBooleanOpRows;          // no new body
extern const std::array<OptionRow<std::uint8_t>, 6> kMeasureDecimalsRows;      // measure_dec

// The entry without a component (the root) shows `root_text` (the active tab's document name);
// the others their names in the document, empty for an id it does not hold.
void component_choice_items(std::optional<doc::CompId>& value,
                            std::span<const std::optional<doc::CompId>> listed, const doc::Document* doc,
                            std::string_view root_text);

// One entry per joint label, the value being its index.
void joint_choice_items(std::size_t& value, std::span<const std::string> labels);

// The origin of a construction slot, by what the slot takes; the value is clamped to the list.
enum class ConstructSlotKind : std::uint8_t { plane, axis, point };
[[nodiscard]] std::span<const OptionRow<std::uint8_t>> construct_method_rows(ConstructSlotKind kind);
void construct_method_choice_items(std::uint8_t& value, ConstructSlotKind kind);

// Metric threads ------------------------------------------------------------------------------------

// Numbers in thread texts: three decimals, then trailing zeros and the point dropped (1.25, 8,
// 0.35); a negative zero stays "-0".
[[nodiscard]] std::string thread_format_number(double value);

struct ThreadSize {
  double diameter = 0.0; // nominal, mm
  double coarse = 0.0;   // coarse pitch, mm
  bool second_choice = false;
  std::array<double, 2> fine{}; // fine pitches, 0 where there are fewer
};
extern const std::array<ThreadSize, 30> kThreadSizes;

// What the thread tool measured of the face: a hole or a shaft of a diameter (mm).
struct ThreadFace {
  bool hole = true;
  double diameter = 0.0;
};
[[nodiscard]] bool thread_size_fits(const ThreadSize& size, std::optional<ThreadFace> face);
// The rows that fit the face, in table order.
[[nodiscard]] std::vector<const ThreadSize*> thread_sizes_for(std::optional<ThreadFace> face);
// "M12", "M14 (2. volba)".
[[nodiscard]] std::string thread_size_text(const ThreadSize& size);
// The automatic entry (size 0) with the tool's text, then the fitting sizes; picking one sets the
// size and resets the pitch to coarse (0).
void thread_size_choice_items(double& size, double& pitch, std::string_view automatic_text,
                              std::optional<ThreadFace> face);
// The pitch entries of a size: "Hrubé" (0), then "· mm (jemně)" per fine pitch of the size;
// only "Hrubé" when the size is not in the table (the automatic size).
[[nodiscard]] std::vector<std::pair<double, std::string>> thread_pitch_entries(double size);
void thread_pitch_choice_items(double& pitch, double size);

} // namespace kovra::app::ui
