#include "kovra-doc/src/plugin_step.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace kovra::doc {

std::shared_ptr<const LoadedPlugin>
plugin_by_id(const std::vector<std::shared_ptr<const LoadedPlugin>>& plugins, std::string_view id) {
  for (const auto& p : plugins)
    if (p && p->manifest.id == id)
      return p;
  return nullptr;
}

std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
parse_plugin_version(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  std::uint64_t parts[3] = {0, 0, 0};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.')
        return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9')
      return std::nullopt;
    auto r = std::from_chars(p, end, parts[i]);
    if (r.ec != std::errc{})
      return std::nullopt;
    p = r.ptr;
  }
  if (p != end)
    return std::nullopt;
  return std::tuple{parts[0], parts[1], parts[2]};
}

namespace {

// The shortest decimal form that reads back exactly, never with an exponent (1, 0.5, 250).
std::string bound_text(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Unit kind_unit(ParamKind k) {
  switch (k) {
  case ParamKind::length:
    return Unit::mm;
  case ParamKind::angle:
    return Unit::deg;
  default:
    return Unit::none;
  }
}

} // namespace

std::expected<double, std::string> plugin_param_check_value(const ParamDef& def, double x) {
  if (def.kind == ParamKind::boolean)
    x = x == 0.0 ? 0.0 : 1.0;
  else if (def.kind == ParamKind::integer)
    x = std::round(x);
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
  const auto plugin = plugin_by_id(services.installed_plugins(), step.id);
  if (!plugin) {
    eval_ctx_add_warning(
        ctx, fmt::format("plugin '{}' není nainstalovaný, krok se nepočítá (parametry zustavaji v souboru)",
                         step.id));
    return std::make_shared<const COut>();
  }
  const Manifest& m = plugin->manifest;
  const auto installed = parse_plugin_version(m.version);
  const auto created = parse_plugin_version(step.version);
  if (installed.has_value() != created.has_value() ||
      (installed && std::get<0>(*installed) != std::get<0>(*created)))
    eval_ctx_add_warning(
        ctx, fmt::format("krok vytvořen pluginem verze {}, nainstalovaná je {}", step.version, m.version));

  PluginArgs args;
  args.reserve(m.param.size());
  for (const ParamDef& def : m.param) {
    std::string_view text = def.default_expr;
    for (const PluginParam& p : step.params) {
      if (p.name == def.id) {
        text = p.expr.text;
        break;
      }
    }
    auto value = eval_expr_in_unit(ctx, text, kind_unit(def.kind));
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
