/*
 * Builds the parameter rows by going over the steps of the committed recipe. A sketch gives its
 * dimensions directly; for another step the expressions are swapped for numbered placeholders, the
 * changed step is written as JSON and that tree is searched for them. The member name found above
 * a placeholder yields the label and a first choice of unit. Joint and plugin steps then override
 * the unit from lists consumed alongside the expressions, so those lists must keep the reading
 * order.
 */
#include "kovra-doc/src/model_params.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kovra-doc/src/joints.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/rewrite.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::doc {
namespace {

struct Label {
  std::string_view field;
  std::string_view text;
};
// Searched linearly by field name, so the order of entries is free, but the array size must match
// their count. A field without an entry, such as "count", is shown under its raw name.
constexpr std::array<Label, 26> kLabels = {{
    {"distance", "Vzdálenost"},
    {"d1", "Vzdálenost 1"},
    {"d2", "Vzdálenost 2"},
    {"taper", "Úhel zkosení"},
    {"position", "Poloha"},
    {"dir", "Směr"},
    {"translate", "Posun"},
    {"top_diameter", "Horní průměr"},
    {"normal", "Normála"},
    {"overlap", "Zanoření"},
    {"bottom_diameter", "Dolní průměr"},
    {"minor_diameter", "Vedlejší průměr"},
    {"width", "Šířka"},
    {"tip_angle", "Úhel špičky"},
    {"start_offset", "Odsazení začátku"},
    {"radius", "Poloměr"},
    {"major_diameter", "Hlavní průměr"},
    {"depth", "Hloubka"},
    {"diameter", "Průměr"},
    {"tolerance", "Tolerance"},
    {"height", "Výška"},
    {"angle", "Úhel"},
    {"length", "Délka"},
    {"offset", "Odsazení"},
    {"rotate", "Otočení"},
    {"origin", "Počátek"},
}};

// Angles besides the names containing "angle": a draft or sweep taper, a rotation, a sweep's
// twist, and the partial and symmetric extents of a circular pattern.
constexpr std::array<std::string_view, 5> kAngleFields = {"taper", "rotate", "twist", "partial", "symmetric"};
// Plain numbers: counts, direction and normal components, positions along a path (a fraction),
// revolutions of a coil, scale factors, loft end weights, and plugin parameters (the member
// "expr" of a plugin parameter record) whose kind is not known.
constexpr std::array<std::string_view, 9> kNumberFields = {
    "count", "dir", "normal", "position", "revolutions", "factor", "factors", "weight", "expr"};

// The part before the first dot: "dir.x" gives "dir". Without a dot, find returns npos and substr
// keeps the whole path.
std::string_view field_of(std::string_view path) {
  return path.substr(0, path.find('.'));
}

// Finds the placeholders below `v` and stores the path of placeholder n in paths[n]. With M
// standing for the mark, {"dir": ["M0", 1, "M1"]} sets paths[0] to "dir.x" and paths[1] to
// "dir.z".
void walk(const nlohmann::json& v, const std::string& path, std::vector<std::string>& paths) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // The length test comes first: it makes s[0] readable and leaves at least one character for
    // the number.
    if (s.size() < 2 || s[0] != kExprPlaceholderMark)
      return;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), n);
    // The whole rest of the text must be a number within `paths`; other text that merely begins
    // with the mark is ignored.
    if (ec == std::errc{} && end == s.data() + s.size() && n < paths.size())
      paths[n] = path;
  } else if (v.is_array()) {
    // Only strings directly in a three-element array get an axis suffix; nested arrays and objects
    // receive the plain path.
    if (v.size() == 3) {
      static constexpr std::array<std::string_view, 3> kSuffix = {".x", ".y", ".z"};
      for (std::size_t i = 0; i < 3; ++i)
        walk(v[i], v[i].is_string() ? path + std::string(kSuffix[i]) : path, paths);
    } else {
      for (const auto& e : v)
        walk(e, path, paths);
    }
  } else if (v.is_object()) {
    // The member's key replaces the path instead of extending it, so a deeply nested expression is
    // known by its innermost member name alone.
    for (auto it = v.begin(); it != v.end(); ++it)
      walk(it.value(), it.key(), paths);
  }
}

Unit dof_unit(const JointDof& d) {
  return d.kind == DofKind::rotation ? Unit::deg : Unit::mm;
}

// The units of a joint's motion values and limits, in reading order of each ("max" before
// "min" within one limit).
void joint_units(const Joint& j, std::vector<Unit>& values, std::vector<Unit>& limits) {
  const std::vector<JointDof> dofs = joint_dofs(j);
  auto unit_of = [&](std::size_t i, std::string_view field) {
    // A value or limit beyond the known degrees of freedom falls back to the unit of its field
    // name, which is mm for "values", "max" and "min".
    return i < dofs.size() ? dof_unit(dofs[i]) : expr_path_unit(field);
  };
  for (std::size_t i = 0; i < j.values.size(); ++i)
    values.push_back(unit_of(i, "values"));
  for (std::size_t i = 0; i < j.limits.size(); ++i) {
    // Absent limits add no unit, because they have no expression to pair with. If this order
    // differed from the reading order, the units of a limit's two ends would be swapped between
    // rows.
    if (j.limits[i].max)
      limits.push_back(unit_of(i, "max"));
    if (j.limits[i].min)
      limits.push_back(unit_of(i, "min"));
  }
}

} // namespace

std::vector<std::pair<std::string, std::string>> step_expr_fields(const StepKind& kind) {
  // Filled by the callback during the rewrite, so its size may be used only after that call.
  auto texts = std::make_shared<std::vector<std::string>>();
  auto marked = rewrite_step_kind_exprs(kind, collect_exprs_callback(texts));
  if (!marked)
    return {};
  nlohmann::json tree;
  try {
    tree = write_step_kind_value(*marked);
  } catch (const std::exception&) {
    return {};
  }
  // Must be sized before the walk, which drops numbers past the end. An expression whose
  // placeholder is not found keeps an empty path, so the remaining positions still match `texts`.
  std::vector<std::string> paths(texts->size());
  walk(tree, std::string(), paths);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(paths.size());
  for (std::size_t n = 0; n < paths.size(); ++n)
    out.emplace_back(std::move(paths[n]), std::move((*texts)[n]));
  return out;
}

// "dir.x" becomes "Směr X", and "distance" becomes "Vzdálenost".
std::string expr_path_label(std::string_view path) {
  const std::size_t dot = path.find('.');
  const std::string_view field = path.substr(0, dot);
  auto it = std::ranges::find(kLabels, field, &Label::field);
  std::string label(it == kLabels.end() ? field : it->text);
  if (dot == std::string_view::npos)
    return label;
  std::string suffix(path.substr(dot + 1));
  // Upper-cases ASCII letters only; other bytes of the suffix stay as they are.
  for (char& c : suffix)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return label + " " + suffix;
}

// Angles are tested first, then plain numbers, and whatever is left is a length: "tip_angle" gives
// deg, "dir.x" gives none, "depth" gives mm.
Unit expr_path_unit(std::string_view path) {
  const std::string_view field = field_of(path);
  if (field.find("angle") != std::string_view::npos ||
      std::ranges::find(kAngleFields, field) != kAngleFields.end())
    return Unit::deg;
  if (std::ranges::find(kNumberFields, field) != kNumberFields.end())
    return Unit::none;
  return Unit::mm;
}

std::vector<ModelParamRow> doc_model_params(const Document& doc, const PluginParamUnit& plugin_unit) {
  std::vector<ModelParamRow> rows;
  for (const Step& s : doc_committed_recipe(doc).steps) {
    if (const auto* sketch = std::get_if<Sketch>(&s.kind)) {
      for (std::size_t i = 0; i < sketch->dims.size(); ++i) {
        const SketchDim& d = sketch->dims[i];
        rows.push_back(ModelParamRow{s.id, i, {}, d.expr.text, d.name, d.unit});
      }
      continue;
    }
    std::vector<Unit> value_units, limit_units;
    // Separate counters, since the expressions of one step may mix these kinds with ordinary
    // fields and only a matching field may advance its own list.
    std::size_t next_value = 0, next_limit = 0, next_plugin = 0;
    const auto* joint = std::get_if<Joint>(&s.kind);
    if (joint)
      joint_units(*joint, value_units, limit_units);
    const auto* plugin = std::get_if<PluginStep>(&s.kind);
    auto fields = step_expr_fields(s.kind);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto& [path, text] = fields[i];
      Unit unit = expr_path_unit(path);
      const std::string_view field = field_of(path);
      // For a joint with a rotation followed by another kind of freedom, the first "values"
      // expression gets deg and the second mm.
      if (joint && field == "values" && next_value < value_units.size()) {
        unit = value_units[next_value++];
      } else if (joint && (field == "min" || field == "max") && next_limit < limit_units.size()) {
        unit = limit_units[next_limit++];
      } else if (plugin && field == "expr" && next_plugin < plugin->params.size()) {
        // Without a lookup, or when it knows no unit, the field-name unit stays, which is none for
        // "expr". The counter advances regardless, so later expressions still meet their own
        // parameter.
        if (plugin_unit)
          if (auto u = plugin_unit(plugin->id, plugin->params[next_plugin].name))
            unit = *u;
        ++next_plugin;
      }
      rows.push_back(ModelParamRow{s.id, i, expr_path_label(path), std::move(text), std::nullopt, unit});
    }
  }
  return rows;
}

} // namespace kovra::doc
