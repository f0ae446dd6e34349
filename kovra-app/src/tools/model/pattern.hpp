#pragma once

// The pattern tool: bodies, features or faces repeated along one or two straight directions,
// around an axis or along an edge. The tool only fills the `pattern` step; where each instance
// lands and which ones are left out is the evaluation's, and the tool reads it back from the
// evaluated step to offer one click target per instance, so the user can leave instances out by
// clicking them as well as by typing their numbers. The same tool serves mesh bodies (the mesh
// command only changes its title and keeps the objects to bodies). It also supplies the object
// resolution the mirror tool shares.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the commands and the edit handler make them.
inline constexpr std::size_t kPatternObjectSlot = 0;
inline constexpr std::size_t kPatternDirSlot = 1; // direction 1, the axis, or the path
inline constexpr std::size_t kPatternDir2Slot = 2;

// What the objects of a pattern or mirror step are, and the bodies a feature or face is
// repeated on.
struct PatternObjectsResult {
  doc::PatternObjects objects;
  std::vector<doc::BodyId> targets;
};
// The picks of the objects slot by the object type; faces of a reopened step that no longer name
// a current face come as `carried` and are kept.
[[nodiscard]] std::expected<PatternObjectsResult, std::string>
pattern_objects_from_slot(const App& app, ui::ObjectTypeChoice type, std::span<const SelectionItem> picks,
                          std::span<const doc::TopoRef> carried = {});
// The objects of a stored step back into the objects slot: bodies as body picks, faces through
// the face loader (unresolved ones carried), features as the first face of each target body the
// feature made. Returns the object type they stand for.
[[nodiscard]] ui::ObjectTypeChoice pattern_objects_to_slot(const App& app, const doc::PatternObjects& objects,
                                                           std::span<const doc::BodyId> targets,
                                                           ToolInput& slot);
// The accepted kinds of the objects slot for the type: bodies, or faces.
void pattern_objects_slot_accepts(ToolInput& slot, ui::ObjectTypeChoice type);

// "2, 5" → {1, 4}: instance numbers (from 1, blanks, commas and semicolons between them) as
// ascending 0-based indices without duplicates.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string>
parse_suppressed_instances(std::string_view text);

// The panel state of one straight direction (1 or 2).
struct PatternDirFields {
  ui::ValueField count;
  ui::ValueField distance;
  doc::PatternDistribution distribution = doc::PatternDistribution::spacing;
  bool symmetric = false;
  bool flip = false;
  ui::PatternAxisChoice axis = ui::PatternAxisChoice::x;
  explicit PatternDirFields(int n);
  friend bool operator==(const PatternDirFields&, const PatternDirFields&) = default;
};

class PatternTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  PatternDirFields dir1{1};
  PatternDirFields dir2{2}; // dir1.axis is also the circular pattern's axis
  ui::ValueField circular_angle{"Úhel", "180 deg", doc::Unit::deg};
  ui::ValueField circular_count{"Počet", "6", doc::Unit::none};
  ui::ValueField path_count{"Počet", "3", doc::Unit::none};
  ui::ValueField path_distance{"Vzdálenost", "50 mm", doc::Unit::mm};
  ui::ValueField path_start{"Začátek (0 až 1)", "0", doc::Unit::none};
  std::string suppressed;
  std::optional<std::string> click_error;
  bool second = false;
  doc::PatternDistribution path_distribution = doc::PatternDistribution::extent;
  bool path_flip = false;
  bool along_path = false;
  bool join = false;
  bool mesh = false;
  ui::ObjectTypeChoice object = ui::ObjectTypeChoice::bodies;
  ui::PatternKindChoice kind = ui::PatternKindChoice::rectangular;
  ui::CircularExtentChoice extent = ui::CircularExtentChoice::full;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ClickPoint> click_points(const App& app) const override;
  void click_point(std::size_t index) override;
};

// The three slots of the tool, empty; the objects slot takes bodies.
[[nodiscard]] std::vector<ToolInput> pattern_slots();

// The commands: normal mode, and mesh mode ("Pole STL").
void pattern_command(App& app);
void stl_pattern_command(App& app);
[[nodiscard]] bool pattern_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
