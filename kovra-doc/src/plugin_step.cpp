/*
 * Turns a plugin step into bodies, together with the version parsing and value checks this needs.
 * eval_plugin_step builds one argument for each parameter of the installed manifest, so the
 * manifest and not the step decides what the plugin receives. Each value passes through
 * plugin_param_unit, evaluation and plugin_param_check_value before the plugin runs. A missing
 * plugin or a version mismatch only warns, while a bad value, a failed run or a refused solid
 * fails the step.
 */
#include "kovra-doc/src/plugin_step.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "kovra-core/src/utf8.hpp"

namespace kovra::doc {

std::shared_ptr<const LoadedPlugin>
plugin_by_id(const std::vector<std::shared_ptr<const LoadedPlugin>>& plugins, std::string_view id) {
  for (const auto& p : plugins)
    if (p && p->manifest.id == id)
      return p;
  return nullptr;
}

std::optional<PluginVersion> parse_version(std::string_view text) {
  // Drop white space at both ends by the Unicode property, so a no-break or ideographic space
  // around a version typed into a manifest does not make it unreadable. A byte that is not
  // UTF-8 is kept and then fails as a part.
  std::size_t begin = text.size(), end = 0;
  // One pass finds both ends: begin stays at the first character that is not white space, end
  // moves past the last one. For " 1.2 " they become 1 and 4; for blank text begin stays at or
  // above end.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = core::utf8_decode(text, i);
    const std::size_t length = c ? c->length : 1;
    if (!c || !core::is_unicode_white_space(c->code)) {
      begin = std::min(begin, i);
      end = i + length;
    }
    i += length;
  }
  if (begin >= end)
    return std::nullopt;
  text = text.substr(begin, end - begin);

  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  while (true) {
    if (count == 3)
      return std::nullopt; // a fourth part
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (!part.empty() && part.front() == '+')
      part.remove_prefix(1);
    // all_of holds for an empty range, so emptiness is tested apart, which rejects a lone "+" and
    // the part after the dot in "1.".
    if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), parts[count]);
    if (r.ec != std::errc{} || r.ptr != part.data() + part.size())
      return std::nullopt; // above 2^64 - 1
    ++count;
    if (dot == std::string_view::npos)
      break;
    text.remove_prefix(dot + 1);
  }
  return PluginVersion{parts[0], parts[1], parts[2]};
}

namespace {

// The shortest decimal form that reads back exactly, never with an exponent (1, 0.5, 250).
std::string bound_text(double v) {
  // Enough for a finite bound: -5e-324 takes 327 characters in fixed form, the largest double 309
  // digits.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

} // namespace

Unit plugin_param_unit(ParamKind kind) noexcept {
  switch (kind) {
  case ParamKind::length:
    return Unit::mm;
  case ParamKind::angle:
    return Unit::deg;
  default:
    return Unit::none;
  }
}

// The bounds see the converted value: an integer with a maximum of 5 accepts 5.4, which rounds to
// 5, and refuses 5.5, which rounds to 6.
std::expected<double, std::string> plugin_param_check_value(const ParamDef& def, double x) {
  if (def.kind == ParamKind::boolean)
    x = x == 0.0 ? 0.0 : 1.0;
  else if (def.kind == ParamKind::integer)
    x = std::round(x);
  // Has to precede the bounds, because NaN compares false with both and would pass.
  if (!std::isfinite(x))
    return std::unexpected(fmt::format("{}: hodnota není konečná", def.label));
  if (def.min && x < *def.min)
    return std::unexpected(fmt::format("{}: nejméně {}", def.label, bound_text(*def.min)));
  if (def.max && x > *def.max)
    return std::unexpected(fmt::format("{}: nejvíce {}", def.label, bound_text(*def.max)));
  return x;
}

std::expected<COutPtr, std::string> eval_plugin_step(PluginServices& services, double tolerance,
                                                     const EvalContext& ctx, const PluginStep& step) {
  // This pointer keeps the plugin alive while m and the texts in it are used; the returned list is
  // gone after this line.
  const auto plugin = plugin_by_id(services.installed_plugins(), step.id);
  if (!plugin) {
    eval_ctx_add_warning(
        ctx, fmt::format("plugin '{}' není nainstalovaný, krok se nepočítá (parametry zustavaji v souboru)",
                         step.id));
    return std::make_shared<const COut>();
  }
  const Manifest& m = plugin->manifest;
  const auto installed = parse_version(m.version);
  const auto created = parse_version(step.version);
  // Minor and patch do not matter: 1.4.0 against 1.9.2 is silent, 2.0.0 against 1.9.2 warns. Two
  // unreadable texts are silent too. The first test ensures that created holds a value when the
  // second reads it.
  if (installed.has_value() != created.has_value() ||
      (installed && std::get<0>(*installed) != std::get<0>(*created)))
    eval_ctx_add_warning(
        ctx, fmt::format("krok vytvořen pluginem verze {}, nainstalovaná je {}", step.version, m.version));

  PluginArgs args;
  args.reserve(m.param.size());
  // A parameter the step lacks takes its default expression, the first of two with the same name
  // counts, and one the manifest does not declare is ignored.
  for (const ParamDef& def : m.param) {
    std::string_view text = def.default_expr;
    for (const PluginParam& p : step.params) {
      if (p.name == def.id) {
        text = p.expr.text;
        break;
      }
    }
    auto value = eval_expr_in_unit(ctx, text, plugin_param_unit(def.kind));
    if (!value)
      return std::unexpected(fmt::format("{}: {}", def.label, value.error()));
    auto checked = plugin_param_check_value(def, *value);
    if (!checked)
      return std::unexpected(std::move(checked.error()));
    args.emplace_back(def.id, *checked);
  }

  auto run = services.build_run(*plugin, args);
  if (!run)
    return std::unexpected(std::move(run.error()));
  for (std::string& w : run->warnings)
    eval_ctx_add_warning(ctx, std::move(w));

  // Read once before the loop, so one run's names are consecutive: with n = 3, two solids become
  // Těleso3 and Těleso4.
  const std::uint32_t n = eval_ctx_scan_bodies(ctx);
  COut out;
  for (std::size_t i = 0; i < run->solids.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    auto body = services.make_body(tolerance, ctx.step.id, index,
                                   fmt::format("Těleso{}", std::uint64_t{n} + i), std::move(run->solids[i]));
    if (!body)
      return std::unexpected(std::move(body.error()));
    out.bodies.push_back(std::move(*body));
  }
  return std::make_shared<const COut>(std::move(out));
}

} // namespace kovra::doc
