#pragma once

// The emboss tool: a sketch profile, typically the outlines of a sketch text, placed onto a
// planar or cylindrical face and raised from it or sunk into it by a depth, shifted along the
// face, rotated, with the face normal optionally flipped. Wrapping and the raise or sink are the
// evaluation's; the tool collects the picks and values and reopens stored embossings.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

inline constexpr std::size_t kEmbossProfileSlot = 0;
inline constexpr std::size_t kEmbossFaceSlot = 1;

class EmbossTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::ValueField depth{"Hloubka", "1 mm", doc::Unit::mm};
  ui::ValueField h_distance{"Vodorovný posun", "0 mm", doc::Unit::mm};
  ui::ValueField v_distance{"Svislý posun", "0 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel otočení", "0 deg", doc::Unit::deg};
  doc::EmbossEffect effect = doc::EmbossEffect::emboss;
  bool flip_normal = false;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] std::unique_ptr<EmbossTool> emboss_tool_new();
[[nodiscard]] std::vector<ToolInput> emboss_slots();

void emboss_command(App& app);
[[nodiscard]] bool emboss_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
