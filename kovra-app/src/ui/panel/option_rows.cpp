#include "kovra-app/src/ui/panel/option_rows.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app::ui {

namespace {

constexpr float kComboWidth = 150.0f;

} // namespace

std::string thread_format_number(double value) {
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0')
    text.pop_back();
  while (text.back() == '.')
    text.pop_back();
  return text;
}

namespace detail {

std::optional<std::size_t> entries(std::size_t count, const RowText& text, const RowMarked& marked) {
  std::optional<std::size_t> picked;
  for (std::size_t i = 0; i < count; ++i) {
    const bool is_marked = marked(i);
    const std::string label(text(i));
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(label.c_str(), is_marked))
      picked = i;
    if (is_marked)
      ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  return picked;
}

std::optional<std::size_t> combo_row(const platform::Fonts* fonts, std::string_view combo_id,
                                     std::string_view label, std::string_view selected_text,
                                     std::size_t count, const RowText& text, const RowMarked& marked) {
  grid_row_begin(fonts, label);
  std::optional<std::size_t> picked;
  ImGui::PushID(combo_id.data(), combo_id.data() + combo_id.size());
  ImGui::SetNextItemWidth(kComboWidth);
  const std::string preview(selected_text);
  if (ImGui::BeginCombo("##combo", preview.c_str())) {
    picked = entries(count, text, marked);
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return picked;
}

} // namespace detail

void revolve_axis_rows(RevolveAxisRows& out, std::span<const std::uint64_t> sketch_lines) {
  using Kind = RevolveAxisChoice::Kind;
  out.line_texts.clear();
  out.rows.clear();
  for (const std::uint64_t line : sketch_lines)
    out.line_texts.push_back(fmt::format("Čára náčrtu {}", line));
  out.rows.push_back({{Kind::selected, 0}, "Vybraná hrana nebo osa"});
  out.rows.push_back({{Kind::x, 0}, "Osa X"});
  out.rows.push_back({{Kind::y, 0}, "Osa Y"});
  out.rows.push_back({{Kind::z, 0}, "Osa Z"});
  for (std::size_t i = 0; i < sketch_lines.size(); ++i)
    out.rows.push_back({{Kind::sketch_line, sketch_lines[i]}, out.line_texts[i]});
}

void option_combo(const platform::Fonts* fonts, const BoolOption& option, bool& value) {
  option_combo<bool>(fonts, option.combo_id, option.label, value, option.rows);
}

void operation_combo(const platform::Fonts* fonts, std::string_view combo_id, doc::Operation& value) {
  option_combo<doc::Operation>(fonts, combo_id, "Operace", value, kOperationRows);
}

void joint_axis_combo(const platform::Fonts* fonts, doc::JointMotion motion, doc::JointAxis& axis) {
  using doc::JointMotion;
  if (motion == JointMotion::rigid || motion == JointMotion::ball)
    return;
  option_combo<doc::JointAxis>(fonts, "joint_axis", motion == JointMotion::planar ? "Normála" : "Osa pohybu",
                               axis, kJointAxisRows);
}

void icon_pack_choice_items(std::string& value, std::span<const std::string> packs) {
  const auto picked = detail::entries(
      packs.size() + 1,
      [&](std::size_t i) { return i == 0 ? kNoIconPackText : std::string_view(packs[i - 1]); },
      [&](std::size_t i) { return i == 0 ? value.empty() : value == packs[i - 1]; });
  if (picked)
    value = *picked == 0 ? std::string() : packs[*picked - 1];
}

std::string_view icon_pack_selected_text(const std::string& value) {
  return value.empty() ? kNoIconPackText : std::string_view(value);
}

std::string_view doc_unit_name(doc::Unit unit) {
  switch (unit) {
  case doc::Unit::deg:
    return "Stupeň (deg)";
  case doc::Unit::rad:
    return "Radian (rad)";
  case doc::Unit::none:
    return "Bez jednotky";
  default:
    return option_text<doc::Unit>(kDocUnitRows, unit);
  }
}

void grid_text_row(const platform::Fonts* fonts, std::string_view label, std::string_view text) {
  grid_row_begin(fonts, label);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

std::string drawing_unit_selected_text(std::uint8_t value, std::optional<std::string_view> file_unit) {
  if (value == 0)
    return file_unit ? fmt::format("Ze souboru ({})", *file_unit) : std::string("Ze souboru (neuvedeno, mm)");
  return std::string(option_text<std::uint8_t>(kDrawingUnitRows, value));
}

void component_choice_items(std::optional<doc::CompId>& value,
                            std::span<const std::optional<doc::CompId>> listed, const doc::Document* doc,
                            std::string_view root_text) {
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (const std::optional<doc::CompId>& id : listed) {
    if (!id)
      names.emplace_back(root_text);
    else if (const auto comp = doc ? doc::doc_find_component(*doc, *id) : std::nullopt)
      names.push_back(comp->name);
    else
      names.emplace_back();
  }
  const auto picked = detail::entries(
      listed.size(), [&](std::size_t i) { return std::string_view(names[i]); },
      [&](std::size_t i) { return listed[i] == value; });
  if (picked)
    value = listed[*picked];
}

void joint_choice_items(std::size_t& value, std::span<const std::string> labels) {
  const auto picked = detail::entries(
      labels.size(), [&](std::size_t i) { return std::string_view(labels[i]); },
      [&](std::size_t i) { return i == value; });
  if (picked)
    value = *picked;
}

void construct_method_choice_items(std::uint8_t& value, ConstructSlotKind kind) {
  const auto rows = construct_method_rows(kind);
  value = std::min<std::uint8_t>(value, static_cast<std::uint8_t>(rows.size() - 1));
  choice_items<std::uint8_t>(value, rows);
}

bool thread_size_fits(const ThreadSize& size, std::optional<ThreadFace> face) {
  if (!face)
    return true;
  const double d = size.diameter, e = face->diameter;
  if (face->hole) {
    // The hole lies between the thread's minor and nominal diameters.
    const double minor = d - 1.25 * (std::numbers::sqrt3 / 2.0) * size.coarse;
    return d + 0.001 >= e && e >= minor - 0.001;
  }
  return std::abs(e - d) <= 0.02 * std::max(d, 1.0);
}

std::vector<const ThreadSize*> thread_sizes_for(std::optional<ThreadFace> face) {
  std::vector<const ThreadSize*> out;
  for (const ThreadSize& size : kThreadSizes)
    if (thread_size_fits(size, face))
      out.push_back(&size);
  return out;
}

std::string thread_size_text(const ThreadSize& size) {
  return "M" + thread_format_number(size.diameter) + (size.second_choice ? " (2. volba)" : "");
}

void thread_size_choice_items(double& size, double& pitch, std::string_view automatic_text,
                              std::optional<ThreadFace> face) {
  const std::vector<const ThreadSize*> fitting = thread_sizes_for(face);
  std::vector<std::string> texts;
  texts.emplace_back(automatic_text);
  for (const ThreadSize* s : fitting)
    texts.push_back(thread_size_text(*s));
  const auto diameter = [&](std::size_t i) { return i == 0 ? 0.0 : fitting[i - 1]->diameter; };
  const auto picked = detail::entries(
      texts.size(), [&](std::size_t i) { return std::string_view(texts[i]); },
      [&](std::size_t i) { return size == diameter(i); });
  if (picked) {
    size = diameter(*picked);
    pitch = 0.0;
  }
}

std::vector<std::pair<double, std::string>> thread_pitch_entries(double size) {
  std::vector<std::pair<double, std::string>> out{{0.0, "Hrubé"}};
  for (const ThreadSize& s : kThreadSizes) {
    if (s.diameter != size)
      continue;
    for (const double fine : s.fine)
      if (fine > 0.0)
        out.emplace_back(fine, thread_format_number(fine) + " mm (jemně)");
  }
  return out;
}

void thread_pitch_choice_items(double& pitch, double size) {
  const auto entries = thread_pitch_entries(size);
  const auto picked = detail::entries(
      entries.size(), [&](std::size_t i) { return std::string_view(entries[i].second); },
      [&](std::size_t i) { return pitch == entries[i].first; });
  if (picked)
    pitch = entries[*picked].first;
}

} // namespace kovra::app::ui
