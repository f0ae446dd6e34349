/*
 * Splits release notes into headings, bullets and plain lines and draws them with ImGui one below
 * the other. release_notes_ui parses the whole text anew on each call and keeps nothing between
 * frames. The label of coloured runs stands apart from this path: it measures its words itself and
 * works out their places on the line. Fonts, colours and wrap positions are set and restored
 * around each item, so they do not carry over to the next.
 */
#include "kovra-app/src/ui/release_notes.hpp"

#include <algorithm>
#include <string_view>

#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::ui {

namespace {

// Drops pairs from left to right and keeps a star without a partner: "**New**" gives "New", "2 *
// 3" stays, and "***" leaves one star.
std::string without_marks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      ++i;
      continue;
    }
    out.push_back(line[i]);
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

std::vector<NoteLine> release_note_lines(std::string_view notes) {
  std::vector<NoteLine> out;
  while (!notes.empty()) {
    const auto end = notes.find('\n');
    std::string_view line = notes.substr(0, end);
    // Each round takes off a line with its break, or all that is left, so the loop ends. A break
    // at the very end gives no extra line.
    notes = end == std::string_view::npos ? std::string_view{} : notes.substr(end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    // The marks go before the prefix tests, so "**## Fixes**" counts as a heading. The outer
    // blanks go first, so an indented "- item" is a bullet too.
    const std::string text = without_marks(trim_blanks(line));
    const std::string_view t = text;
    if (t.empty() || t.starts_with("# "))
      continue;
    if (t.starts_with("## "))
      out.push_back({NoteLine::Kind::Heading, std::string(t.substr(3))});
    else if (t.starts_with("- "))
      out.push_back({NoteLine::Kind::Bullet, std::string(t.substr(2))});
    else
      out.push_back({NoteLine::Kind::Text, text});
  }
  return out;
}

void release_notes_bullet_ui(const platform::Fonts* fonts, std::string_view text) {
  ImGui::Dummy(ImVec2(10.0f, 16.0f));
  const ImVec2 min = ImGui::GetItemRectMin();
  if (ImGui::IsItemVisible())
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(min.x + 5.0f, min.y + 9.0f), 2.5f, kAccent);
  ImGui::SameLine(0.0f, 0.0f);
  FontScope font(fonts, 13.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kTextColour));
  // 0 wraps at the right edge of the content area. Continued lines start under the text, not under
  // the dot.
  ImGui::PushTextWrapPos(0.0f);
  const std::string s(text);
  ImGui::TextUnformatted(s.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void release_notes_ui(const platform::Fonts* fonts, std::string_view notes) {
  for (const NoteLine& line : release_note_lines(notes)) {
    switch (line.kind) {
    case NoteLine::Kind::Heading: {
      // 4 points more than the usual spacing between lines.
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
      FontScope font(fonts, 13.5f, true);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kTextColour));
      ImGui::TextUnformatted(line.text.c_str());
      ImGui::PopStyleColor();
      break;
    }
    case NoteLine::Kind::Bullet:
      release_notes_bullet_ui(fonts, line.text);
      break;
    case NoteLine::Kind::Text: {
      FontScope font(fonts, 13.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGreyText));
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(line.text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      break;
    }
    }
  }
}

void add_rich_label(std::span<const TextRun> runs) {
  // The runs are laid out word by word so that a label wider than the area breaks between words
  // like a wrapped plain text, each word keeping its run's colour.
  const float left = ImGui::GetCursorPosX();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  float x = 0.0f;
  bool first = true;
  for (const TextRun& run : runs) {
    std::string_view rest = run.text;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      // The blank stays with its word, so it counts in the width and makes the gap to the next
      // word; a run that ends without one joins the next directly.
      const std::size_t end = space == std::string_view::npos ? rest.size() : space + 1;
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(end);
      const float w = ImGui::CalcTextSize(word.data(), word.data() + word.size()).x;
      // With a width of 100, x = 80 and a word of 30, the sum 110 is too wide: x returns to 0 and,
      // without SameLine, ImGui puts the word on the next line.
      if (!first && x > 0.0f && x + w > width)
        x = 0.0f; // a new line
      else if (!first)
        ImGui::SameLine(left + x, 0.0f);
      first = false;
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(run.colour));
      ImGui::TextUnformatted(word.data(), word.data() + word.size());
      ImGui::PopStyleColor();
      x += w;
    }
  }
}

} // namespace kovra::app::ui
