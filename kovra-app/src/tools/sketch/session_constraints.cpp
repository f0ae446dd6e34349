// Constraints and dimensions of the open sketch: the one rule for adding a constraint that would
// over-determine the sketch (a geometric one is refused with its conflicts marked, a dimension
// becomes a driven one), naming new dimensions, editing a dimension's value, switching it between
// driving and driven, deleting the selection, and the texts that show dimension values. The
// sketch model measures, deletes and renumbers; this file only decides and reports.

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-core/src/number_text.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-sketch/src/edit/sketch_delete.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

constexpr std::size_t kAngleConstraintKind = 18;

bool is_angle(const sk::SkConstraint& c) {
  return c.index() == kAngleConstraintKind;
}

doc::Unit value_unit(const sk::SkConstraint& c) {
  return is_angle(c) ? doc::Unit::deg : doc::Unit::mm;
}

bool has_problem(const SketchSolveState& solve) {
  return solve.failed || solve.problem.has_value();
}

void set_note(SketchSession& s, std::string text) {
  s.message = std::move(text);
  s.message_is_error = false;
}

bool dims_use(const SketchSession& s, std::string_view name) {
  return std::ranges::any_of(s.dims, [&](const sk::SketchDim& d) { return d.name == name; });
}

sk::SketchDim* find_dim(SketchSession& s, std::string_view name) {
  const auto it = std::ranges::find(s.dims, name, &sk::SketchDim::name);
  return it == s.dims.end() ? nullptr : &*it;
}

// The name a new dimension gets: the front of the pool past names `dims` already uses (those are
// dropped), or, with the pool used up, the first free "d·" counting from the number of `dims`
// plus 1. `from_pool` says whether the name must leave the pool once the dimension stays.
struct NewDimName {
  std::string name;
  bool from_pool = false;
};

NewDimName new_dim_name(SketchSession& s) {
  while (!s.free_dim_names.empty() && dims_use(s, s.free_dim_names.front()))
    s.free_dim_names.erase(s.free_dim_names.begin());
  if (!s.free_dim_names.empty())
    return {s.free_dim_names.front(), true};
  for (std::size_t k = s.dims.size() + 1;; ++k) {
    std::string name = fmt::format("d{}", k);
    if (!dims_use(s, name) && !s.params.defs.contains(name) && !s.params.values.contains(name))
      return {std::move(name), false};
  }
}

// The text a dimension expression is evaluated as: trimmed, a bare length number in the
// document unit.
std::string completed_text(const SketchSession& s, std::string_view text, doc::Unit unit) {
  return ui::format_parse_units(doc::trim_white_space(text), doc::unit_kind(unit) == doc::UnitKind::length,
                                s.doc_unit);
}

// A value that depends on no parameter: a number, with or without a unit, or constant
// arithmetic. Only such an expression may be replaced by the measured value.
// A value the user typed as it stands: a bare number, or a number with "mm", "deg" or the
// document's unit after it. An expression ("10+5", "d1 / 2 + 0 mm") is not one.
bool is_plain_value(std::string_view expr, doc::Unit doc_unit) {
  std::string_view text = doc::trim_white_space(expr);
  for (const std::string_view unit :
       {std::string_view("mm"), std::string_view("deg"), ui::unit_word(doc_unit)}) {
    if (!unit.empty() && text.ends_with(unit)) {
      text = doc::trim_white_space(text.substr(0, text.size() - unit.size()));
      break;
    }
  }
  return core::parse_plain_decimal(text).has_value();
}

void remove_indices(auto& list, std::vector<std::size_t> indices) {
  std::ranges::sort(indices);
  const auto [first, last] = std::ranges::unique(indices);
  indices.erase(first, last);
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    if (*it < list.size())
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

} // namespace

std::string_view constraint_kind_name(std::size_t kind) noexcept {
  return sk::sk_constraint_kind_name(kind);
}

ConstraintAdded session_add_constraint(SketchSession& session, sk::SkConstraint constraint, bool quiet) {
  const bool before = has_problem(session.solve);
  const std::size_t kind = constraint.index();
  const std::string_view name = constraint_kind_name(kind);
  SketchSnapshot snapshot = session_snapshot(session);
  auto appended = sk::sketch_add_constraint(session.data, std::move(constraint));
  if (!appended) {
    // A value without a stored form (not finite); nothing was appended.
    if (!quiet)
      sketch_session_error(session, fmt::format("{}: {}", name, appended.error()));
    return {};
  }
  const std::size_t index = *appended;
  session_resolve(session);

  if (std::ranges::find(session.solve.unusable, index) != session.solve.unusable.end()) {
    session_restore(session, snapshot);
    if (!quiet)
      sketch_session_error(session, fmt::format("{}: na vybrané prvky nejde použít", name));
    return {};
  }
  if (before || !has_problem(session.solve))
    return {true, index};

  if (quiet || kind < sk::kFirstDimensionKind) {
    std::vector<std::size_t> marks = session.solve.conflicting;
    std::erase(marks, index);
    session_restore(session, snapshot);
    if (!quiet) {
      session.failed_marks = std::move(marks);
      sketch_session_error(
          session,
          fmt::format("{}: vazba by náčrt přeurčila, nepřidaná (koliduje s červeně označenými)", name));
    }
    return {};
  }
  session.data.constraints[index].driven = true;
  session_resolve(session);
  set_note(session, "Kóta by náčrt přeurčila, přidána jako řízená (hodnota v závorkách)");
  return {true, index};
}

ConstraintAdded session_add_dimension(SketchSession& session, sk::SkConstraint constraint,
                                      std::optional<Vec2> label, std::string_view text) {
  if (!sk::sk_constraint_measure(session.data, constraint))
    return {};
  const NewDimName dim = new_dim_name(session);
  if (sk::Val* value = sk::sk_constraint_value(constraint))
    *value = dim.name;
  else
    return {};
  const doc::Unit unit = value_unit(constraint);
  SketchSnapshot snapshot = session_snapshot(session);
  session.dims.push_back(
      sk::SketchDim{dim.name, static_cast<std::uint8_t>(unit), completed_text(session, text, unit)});
  const ConstraintAdded result = session_add_constraint(session, std::move(constraint), false);
  if (!result.added) {
    session_restore(session, snapshot);
    return {};
  }
  session.data.constraints[result.index].label = label;
  if (dim.from_pool)
    std::erase(session.free_dim_names, dim.name);
  return result;
}

ConstraintAdded session_add_measured_dimension(SketchSession& session, sk::SkConstraint constraint,
                                               Vec2 label) {
  const std::optional<double> measured = sk::sk_constraint_measure(session.data, constraint);
  if (!measured)
    return {};
  std::string text = format_dimension_text(session, *measured, is_angle(constraint));
  SketchSnapshot snapshot = session_snapshot(session);
  const ConstraintAdded result = session_add_dimension(session, std::move(constraint), label, text);
  if (!result.added)
    return {};
  session_history(session, std::move(snapshot));
  session.dim_editor = DimEditorRequest{std::move(text), result.index, true};
  return result;
}

std::expected<void, std::string> session_edit_dimension(SketchSession& session, std::size_t index,
                                                        std::string_view text) {
  if (index >= session.data.constraints.size())
    return std::unexpected<std::string>("kóta neexistuje");
  const doc::Unit unit = value_unit(session.data.constraints[index].constraint);
  const std::string completed = completed_text(session, text, unit);
  auto value = doc::eval_param_expr_in_unit(session.params, completed, unit);
  if (!value)
    return std::unexpected<std::string>(std::move(value.error()));
  if (!std::isfinite(*value) || (unit != doc::Unit::deg && *value <= 0.0))
    return std::unexpected<std::string>("hodnota kóty musí být kladná");

  SketchSnapshot snapshot = session_snapshot(session);
  sk::SkCon& con = session.data.constraints[index];
  sk::Val* val = sk::sk_constraint_value(con.constraint);
  if (!val)
    return std::unexpected<std::string>("vazba nemá hodnotu");
  if (std::holds_alternative<double>(*val)) {
    *val = *value;
  } else {
    const std::string name = std::get<std::string>(*val);
    if (sk::SketchDim* dim = find_dim(session, name))
      dim->expr = completed;
    else
      session.dims.push_back(sk::SketchDim{name, static_cast<std::uint8_t>(unit), completed});
  }
  con.driven = false;

  session_resolve(session);
  if (session.solve.failed) {
    std::string problem = session.solve.problem.value_or("");
    session_apply_snapshot(session, snapshot);
    return std::unexpected<std::string>(std::move(problem));
  }
  session_history(session, std::move(snapshot));
  return {};
}

void session_toggle_driven(SketchSession& session, std::size_t index) {
  if (index >= session.data.constraints.size() ||
      !sk::is_dimension(session.data.constraints[index].constraint))
    return;
  SketchSnapshot snapshot = session_snapshot(session);
  sk::SkCon& con = session.data.constraints[index];
  con.driven = !con.driven;
  const bool driving = !con.driven;
  if (driving) {
    const auto* name = std::get_if<std::string>(sk::sk_constraint_value(con.constraint));
    sk::SketchDim* dim = name ? find_dim(session, *name) : nullptr;
    const std::optional<double> measured = sk::sk_constraint_measure(session.data, con.constraint);
    const doc::Unit unit = value_unit(con.constraint);
    // Driving at the value it shows, so the geometry stays where it is; a formula stays a
    // formula.
    if (dim && measured && is_plain_value(dim->expr, session.doc_unit))
      dim->expr = format_dimension_text(session, *measured, unit == doc::Unit::deg);
  }
  session_resolve(session);
  if (driving && has_problem(session.solve)) {
    session_apply_snapshot(session, snapshot);
    sketch_session_error(session, "Kóta by náčrt přeurčila, zůstává řízená");
    return;
  }
  session_history(session, std::move(snapshot));
}

void session_delete_selection(SketchSession& session) {
  if (session.selection.empty())
    return;
  SketchSnapshot snapshot = session_snapshot(session);
  std::vector<SkId> entities;
  std::vector<std::size_t> constraints;
  std::vector<std::size_t> texts;
  for (const SketchItemRef& item : session.selection) {
    if (item.kind == 0)
      entities.push_back(item.id);
    else if (item.kind == 1)
      constraints.push_back(item.index);
    else if (item.kind == 2)
      texts.push_back(item.index);
  }
  remove_indices(session.data.constraints, std::move(constraints));
  remove_indices(session.data.texts, std::move(texts));
  sk::sketch_delete_entities(session.data, entities);

  std::set<std::string, std::less<>> used;
  for (const sk::SkCon& c : session.data.constraints) {
    if (const auto* name = std::get_if<std::string>(sk::sk_constraint_value(c.constraint)))
      used.insert(*name);
  }
  std::erase_if(session.dims, [&](const sk::SketchDim& d) { return !used.contains(d.name); });

  session.selection.clear();
  session.hover.reset();
  session.dim_editor.reset();
  session.failed_marks.clear();
  session_resolve(session);
  session_history(session, std::move(snapshot));
}

std::string format_dimension_text(const SketchSession& session, double value, bool is_angle) {
  if (is_angle)
    return format_number_trim(value) + " deg";
  return fmt::format("{} {}", format_number_trim(value / doc::unit_factor(session.doc_unit)),
                     ui::unit_word(session.doc_unit));
}

std::string dimension_value_text(const SketchSession& session, std::size_t index) {
  if (index >= session.data.constraints.size())
    return {};
  const sk::SkConstraint& c = session.data.constraints[index].constraint;
  const sk::Val* val = sk::sk_constraint_value(c);
  if (!val)
    return {};
  if (const double* number = std::get_if<double>(val)) {
    // The shortest digits that read back exactly: confirming the editor unchanged keeps the value.
    return core::format_decimal_shortest(is_angle(c) ? *number
                                                     : *number / doc::unit_factor(session.doc_unit));
  }
  const auto it = std::ranges::find(session.dims, std::get<std::string>(*val), &sk::SketchDim::name);
  return it == session.dims.end() ? std::string() : it->expr;
}

} // namespace kovra::app::tools::sketch
