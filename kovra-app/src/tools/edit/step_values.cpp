// The generic step editor and the table of editable numbers per step kind.

#include "kovra-app/src/tools/edit/step_values.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// Edits a step through one table: for a step payload it lists labelled pointers to the expression
// texts inside that payload. The editor walks the table once when it opens, to create its rows,
// and again on build, over a fresh copy, to write the row texts back. Rows and items are paired by
// index alone, so the table must give the same order for the same payload. Name and suppression
// are not part of the payload; they are applied in finish, after a commit.
void add_value_item(std::vector<StepValueItem>& items, std::string label, doc::ExprText& expr) {
  items.push_back(StepValueItem{std::move(label), &expr, std::nullopt});
}

void extrude_items(std::vector<StepValueItem>& items, doc::Extrude& e) {
  // The extent is a variant, and only its expression alternative has a number to edit; an extrude
  // with another kind of extent simply gets no row here.
  if (auto* distance = std::get_if<doc::ExprText>(&e.extent))
    add_value_item(items, "Vzdálenost", *distance);
  // Two conditions must hold for this row: the direction is two-sided, and the second side's
  // extent is itself an expression.
  if (auto* two = std::get_if<doc::DirectionTwo>(&e.direction))
    if (auto* second = std::get_if<doc::ExprText>(&two->second))
      add_value_item(items, "Druhá vzdálenost", *second);
  // The label's first word matters: step_value_row_unit picks degrees by the prefix "Úhel",
  // because items outside sketches carry no unit.
  add_value_item(items, "Úhel zkosení", e.taper);
  add_value_item(items, "Odsazení začátku", e.start_offset);
}

void primitive_items(std::vector<StepValueItem>& items, doc::Primitive& p) {
  std::visit(
      [&](auto& shape) {
        using S = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<S, doc::PrimBox>) {
          add_value_item(items, "Délka", shape.length);
          add_value_item(items, "Šířka", shape.width);
          add_value_item(items, "Výška", shape.height);
        } else if constexpr (std::is_same_v<S, doc::PrimCylinder>) {
          add_value_item(items, "Průměr", shape.diameter);
          add_value_item(items, "Výška", shape.height);
        } else if constexpr (std::is_same_v<S, doc::PrimSphere>) {
          add_value_item(items, "Průměr", shape.diameter);
        } else if constexpr (std::is_same_v<S, doc::PrimTorus>) {
          add_value_item(items, "Velký průměr", shape.major_diameter);
          add_value_item(items, "Malý průměr", shape.minor_diameter);
        } else if constexpr (std::is_same_v<S, doc::PrimCone>) {
          add_value_item(items, "Dolní průměr", shape.bottom_diameter);
          add_value_item(items, "Horní průměr", shape.top_diameter);
          add_value_item(items, "Výška", shape.height);
        }
      },
      p.shape);
  // The position rows follow the shape's own sizes for every shape, so a box has six rows and a
  // sphere four.
  add_value_item(items, "Poloha X", p.offset[0]);
  add_value_item(items, "Poloha Y", p.offset[1]);
  add_value_item(items, "Poloha Z", p.offset[2]);
}

void chamfer_items(std::vector<StepValueItem>& items, doc::Chamfer& c) {
  for (std::size_t i = 0; i < c.sets.size(); ++i) {
    // Labels count sets from 1. If the second set has two distances, its rows read "Vzdálenost 1
    // (2)" and "Vzdálenost 2 (2)"; an equal second set reads "Vzdálenost 2".
    const std::size_t n = i + 1;
    std::visit(
        [&](auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, doc::ChamferEqual>) {
            add_value_item(items, fmt::format("Vzdálenost {}", n), kind.distance);
          } else if constexpr (std::is_same_v<K, doc::ChamferTwoDistances>) {
            add_value_item(items, fmt::format("Vzdálenost 1 ({})", n), kind.d1);
            add_value_item(items, fmt::format("Vzdálenost 2 ({})", n), kind.d2);
          } else {
            add_value_item(items, fmt::format("Vzdálenost {}", n), kind.distance);
            add_value_item(items, fmt::format("Úhel {}", n), kind.angle);
          }
        },
        c.sets[i].kind);
  }
}

} // namespace

// Dispatches on the payload's type; a kind without a branch falls through and yields an empty
// list, which the editor shows as a step without numeric parameters. The items point into the
// argument, so a caller that wants to keep its payload untouched passes a copy.
std::vector<StepValueItem> step_value_field_labels(doc::StepKind& kind) {
  std::vector<StepValueItem> items;
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, doc::Sketch>) {
          for (doc::SketchDim& d : k.dims) {
            add_value_item(items, fmt::format("Kóta {}", d.name), d.expr);
            // The item just added is the last one, and only dimensions set its unit.
            items.back().unit = d.unit;
          }
        } else if constexpr (std::is_same_v<K, doc::Extrude>) {
          extrude_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::Primitive>) {
          primitive_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::Fillet>) {
          for (std::size_t i = 0; i < k.sets.size(); ++i)
            add_value_item(items, fmt::format("Poloměr {}", i + 1), k.sets[i].radius);
        } else if constexpr (std::is_same_v<K, doc::Chamfer>) {
          chamfer_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::StlMoveRegion>) {
          add_value_item(items, "Vzdálenost", k.distance);
        } else if constexpr (std::is_same_v<K, doc::Stick>) {
          add_value_item(items, "Zanoření", k.overlap);
        }
      },
      kind);
  return items;
}

doc::Unit step_value_row_unit(const StepValueItem& item) {
  // A dimension knows its own unit; an angle dimension typed as "30" in a cm document must stay
  // 30 degrees, not become "30 cm".
  if (item.unit)
    return doc::unit_kind(*item.unit) == doc::UnitKind::angle ? doc::Unit::deg : doc::Unit::mm;
  // Decided by the label text: "Úhel zkosení" and "Úhel 1" give degrees, "Poloměr 1" gives
  // millimetres. Rewording an angle label so that it starts differently would change the unit of
  // its row.
  return item.label.starts_with("Úhel") ? doc::Unit::deg : doc::Unit::mm;
}

// The name parameter is moved into name_ first, and name_edit_ is then copied from the member, not
// from the emptied parameter. This relies on name_ being declared before name_edit_ in the class.
StepValueTool::StepValueTool(std::uint64_t step, doc::StepKind kind, std::string name,
                             std::string_view command, std::uint8_t painted_icon, bool suppressed)
    : step_(step), kind_(std::move(kind)), name_(std::move(name)), name_edit_(name_), command_(command),
      painted_icon_(painted_icon), suppressed_(suppressed), suppressed_edit_(suppressed) {
  // The table needs a mutable payload, so it runs on a scratch copy, and kind_ stays as the
  // baseline that build compares against.
  doc::StepKind copy = kind_;
  for (const StepValueItem& item : step_value_field_labels(copy))
    rows_.emplace_back(item.label, item.expr->text, step_value_row_unit(item));
}

std::string StepValueTool::title() const {
  return fmt::format("Upravit: {}", name_);
}

ToolId StepValueTool::id() const {
  return ToolId{command_, painted_icon_};
}

void StepValueTool::options_ui(ToolPanel& panel, App& app) {
  ui::grid_row_begin(panel.fonts, "Název");
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  ImGui::InputText("##step_name", &name_edit_);
  if (rows_.empty()) {
    ui::grid_row_begin(panel.fonts, "");
    ImGui::TextDisabled("Krok nemá číselné parametry.");
  }
  for (ui::ValueField& row : rows_)
    ui::value_row(row, panel.fonts, app);
  ui::grid_row_begin(panel.fonts, "Potlačit");
  ui::checkbox("##step_suppressed", &suppressed_edit_);
}

// Writes the row texts into a new copy of the payload, so a row that does not resolve ends the
// build with its label in the message and leaves kind_ as it was. Callers can change the row list
// through rows(), hence the loop is bounded by both lengths.
ToolOutcome StepValueTool::build(std::span<const ToolInput>, const App& app) const {
  doc::StepKind copy = kind_;
  const std::vector<StepValueItem> items = step_value_field_labels(copy);
  for (std::size_t i = 0; i < items.size() && i < rows_.size(); ++i) {
    if (auto number = ui::resolve_value_field(rows_[i], app); !number)
      return ToolError{fmt::format("{}: {}", rows_[i].label, number.error())};
    // The resolved number only serves as a check; what goes into the step is the field's text.
    items[i].expr->text = ui::value_field_display_text(rows_[i]);
  }
  // An unchanged payload is no edit: Enter adds no undo entry and starts no recompute.
  if (copy == kind_)
    return ToolNothing{};
  return ToolReplace{step_, std::move(copy)};
}

// Runs the two edits that a payload replacement cannot carry. They go in sequence: a refused
// rename skips the suppression, so at most one refusal is reported.
void StepValueTool::finish(App& app, bool commit) {
  doc::Document* d = app.real_document();
  if (!commit || !d)
    return;
  std::optional<std::string> refused;
  const std::string_view blanks = " \t\r\n";
  std::string name = name_edit_;
  // Trims both ends: "  Box " becomes "Box". For a name of blanks only, the first search finds
  // nothing and the erase empties the string; the second search then returns npos, and adding 1
  // wraps it to 0, which is a valid position in an empty string.
  name.erase(0, name.find_first_not_of(blanks));
  name.erase(name.find_last_not_of(blanks) + 1);
  // An empty result keeps the old name, and an unchanged one makes no edit.
  if (!name.empty() && name != name_) {
    if (auto renamed = doc::doc_rename_step(*d, step_, std::move(name)); !renamed)
      refused = doc::doc_step_label(renamed.error());
  }
  if (!refused && suppressed_edit_ != suppressed_) {
    if (auto set = doc::doc_set_step_suppressed(*d, step_, suppressed_edit_); !set)
      refused = doc::doc_step_label(set.error());
  }
  // Runs even after a refusal, because the rename may have gone through before the suppression was
  // refused.
  refresh_doc_caches_and_fit(app);
  if (refused)
    doc_status_warn(app, std::move(*refused));
}

void open_step_value_tool(App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  const doc::Step* found = d ? doc::recipe_step_by_id(*d, step) : nullptr;
  if (!found)
    return;
  // The tool stands for the command of the step's type, when there is one by that id.
  std::string_view command;
  std::uint8_t painted = kStepValueFallbackIcon;
  // Without a command registry or a matching entry, the command stays empty and the fallback icon
  // is used. The tool stores the id as a view, so the characters behind it must outlive the tool.
  if (const CommandEntry* entry =
          app.commands ? app.commands->find(doc::step_kind_identifier(found->kind)) : nullptr) {
    command = entry->id;
    painted = entry->painted_icon;
  }
  start_tool(app,
             std::make_unique<StepValueTool>(found->id, found->kind, found->name, command, painted,
                                             found->suppressed),
             {});
}

} // namespace kovra::app
