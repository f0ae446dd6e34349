// The generic step editor and the table of editable numbers per step kind.

#include "kovra-app/src/app/doc/step_values.hpp"

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// The item keeps a pointer into the caller's step kind, so writing through it changes that kind
// directly. It must not outlive the kind or a change that moves its texts.
void add(std::vector<StepValueItem>& items, std::string label, doc::ExprText& expr) {
  items.push_back(StepValueItem{std::move(label), &expr});
}

// The extent and the second direction are variants, and each gets a row only while it holds an
// expression text. The row count therefore follows the step: a plain distance gives three rows,
// distances on both sides give four.
void extrude_items(std::vector<StepValueItem>& items, doc::Extrude& e) {
  if (auto* distance = std::get_if<doc::ExprText>(&e.extent))
    add(items, "Vzdálenost", *distance);
  if (auto* two = std::get_if<doc::DirectionTwo>(&e.direction))
    if (auto* second = std::get_if<doc::ExprText>(&two->second))
      add(items, "Druhá vzdálenost", *second);
  // The label decides the unit: the StepValueTool constructor gives degrees to labels that start
  // with "Úhel" and millimetres to the rest. Rewording such a label changes how its number is
  // read.
  add(items, "Úhel zkosení", e.taper);
  add(items, "Odsazení začátku", e.start_offset);
}

// The rows of the shape come first, then the three offsets that every primitive has, so a box
// gives six rows and a sphere four.
void primitive_items(std::vector<StepValueItem>& items, doc::Primitive& p) {
  std::visit(
      [&](auto& shape) {
        using S = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<S, doc::PrimBox>) {
          add(items, "Délka", shape.length);
          add(items, "Šířka", shape.width);
          add(items, "Výška", shape.height);
        } else if constexpr (std::is_same_v<S, doc::PrimCylinder>) {
          add(items, "Průměr", shape.diameter);
          add(items, "Výška", shape.height);
        } else if constexpr (std::is_same_v<S, doc::PrimSphere>) {
          add(items, "Průměr", shape.diameter);
        } else if constexpr (std::is_same_v<S, doc::PrimTorus>) {
          add(items, "Velký průměr", shape.major_diameter);
          add(items, "Malý průměr", shape.minor_diameter);
        } else if constexpr (std::is_same_v<S, doc::PrimCone>) {
          add(items, "Dolní průměr", shape.bottom_diameter);
          add(items, "Horní průměr", shape.top_diameter);
          add(items, "Výška", shape.height);
        }
      },
      p.shape);
  add(items, "Poloha X", p.offset[0]);
  add(items, "Poloha Y", p.offset[1]);
  add(items, "Poloha Z", p.offset[2]);
}

// Labels carry the set number counted from 1 to tell the rows of several sets apart. A second set
// (i = 1) with two distances gives "Vzdálenost 1 (2)" and "Vzdálenost 2 (2)".
void chamfer_items(std::vector<StepValueItem>& items, doc::Chamfer& c) {
  for (std::size_t i = 0; i < c.sets.size(); ++i) {
    const std::size_t n = i + 1;
    std::visit(
        [&](auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, doc::ChamferEqual>) {
            add(items, fmt::format("Vzdálenost {}", n), kind.distance);
          } else if constexpr (std::is_same_v<K, doc::ChamferTwoDistances>) {
            add(items, fmt::format("Vzdálenost 1 ({})", n), kind.d1);
            add(items, fmt::format("Vzdálenost 2 ({})", n), kind.d2);
          } else {
            // This branch takes every remaining kind of set, so a new alternative without
            // `distance` and `angle` members stops compiling here until it gets its own branch.
            add(items, fmt::format("Vzdálenost {}", n), kind.distance);
            add(items, fmt::format("Úhel {}", n), kind.angle);
          }
        },
        c.sets[i].kind);
  }
}

} // namespace

// The order of the items is what links rows to numbers: the constructor and build() each call this
// on a copy of the same kind and pair the results by position. It must depend on nothing but the
// kind.
std::vector<StepValueItem> step_value_field_labels(doc::StepKind& kind) {
  std::vector<StepValueItem> items;
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, doc::Sketch>) {
          for (doc::SketchDim& d : k.dims)
            add(items, fmt::format("Kóta {}", d.name), d.expr);
        } else if constexpr (std::is_same_v<K, doc::Extrude>) {
          extrude_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::Primitive>) {
          primitive_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::Fillet>) {
          for (std::size_t i = 0; i < k.sets.size(); ++i)
            add(items, fmt::format("Poloměr {}", i + 1), k.sets[i].radius);
        } else if constexpr (std::is_same_v<K, doc::Chamfer>) {
          chamfer_items(items, k);
        } else if constexpr (std::is_same_v<K, doc::StlMoveRegion>) {
          add(items, "Vzdálenost", k.distance);
        } else if constexpr (std::is_same_v<K, doc::Stick>) {
          add(items, "Zanoření", k.overlap);
        }
      },
      kind);
  return items;
}

StepValueTool::StepValueTool(std::uint64_t step, doc::StepKind kind, std::string name, std::string_view icon,
                             std::uint8_t painted_icon)
    : step_(step), kind_(std::move(kind)), name_(std::move(name)), icon_(icon), painted_icon_(painted_icon) {
  // The items need a kind they may write to, so they are taken from a local copy; their pointers
  // are used only inside this loop.
  doc::StepKind copy = kind_;
  for (const StepValueItem& item : step_value_field_labels(copy)) {
    // Angles edit in degrees, every other number is a length.
    const doc::Unit unit = item.label.starts_with("Úhel") ? doc::Unit::deg : doc::Unit::mm;
    rows_.emplace_back(item.label, item.expr->text, unit);
  }
}

std::string StepValueTool::title() const {
  return fmt::format("Upravit: {}", name_);
}

ToolId StepValueTool::id() const {
  return ToolId{icon_, painted_icon_};
}

void StepValueTool::options_ui(ToolPanel& panel, App& app) {
  for (ui::ValueField& row : rows_)
    ui::value_row(row, panel.fonts, app);
}

// Works on a fresh copy and leaves `kind_` as it was, so it can run again after each edit of the
// rows. The first row that does not resolve ends it with an error under that row's label.
ToolOutcome StepValueTool::build(std::span<const ToolInput>, const App& app) const {
  doc::StepKind copy = kind_;
  const std::vector<StepValueItem> items = step_value_field_labels(copy);
  for (std::size_t i = 0; i < items.size() && i < rows_.size(); ++i) {
    if (auto number = ui::resolve_value_field(rows_[i], app); !number)
      return ToolError{fmt::format("{}: {}", rows_[i].label, number.error())};
    // The resolved number only proves that the row is valid; the step receives the row's text.
    items[i].expr->text = ui::value_field_display_text(rows_[i]);
  }
  return ToolReplace{step_, std::move(copy)};
}

// The registry entry is looked up by the identifier of the step's kind; without a registry or an
// entry the icon text stays empty and the painted fallback is used.
void open_step_value_tool(App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  const doc::Step* found = d ? doc::recipe_step_by_id(*d, step) : nullptr;
  if (!found)
    return;
  std::string_view icon;
  std::uint8_t painted = kStepValueFallbackIcon;
  if (app.commands) {
    const auto entry = app.commands->editors.find(std::string(doc::step_kind_identifier(found->kind)));
    if (entry != app.commands->editors.end()) {
      // The tool keeps this as a string view, so the text behind it has to live as long as the
      // tool.
      icon = entry->second.icon;
      painted = entry->second.painted_icon;
    }
  }
  start_tool(app, std::make_unique<StepValueTool>(found->id, found->kind, found->name, icon, painted), {});
}

} // namespace kovra::app
