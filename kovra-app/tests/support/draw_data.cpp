#include "kovra-app/tests/support/draw_data.hpp"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <imgui_internal.h>

namespace kovra::app::test {

namespace {

struct GlyphKey {
  float u0, v0, u1, v1;
  friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphInfo {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

std::map<GlyphKey, GlyphInfo> glyph_table() {
  std::map<GlyphKey, GlyphInfo> table;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (const ImFont* font : atlas->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible)
        table.emplace(GlyphKey{g.U0, g.V0, g.U1, g.V1}, GlyphInfo{font, &g});
  return table;
}

void append_utf8(std::string& out, unsigned cp) {
  char buf[5] = {};
  ImTextCharToUtf8(buf, cp);
  out += buf;
}

template <class F> void for_each_list(F&& f) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Valid)
    return;
  for (int i = 0; i < data->CmdListsCount; ++i)
    f(*data->CmdLists[i]);
}

bool white(const ImDrawVert& v, ImVec2 uv) {
  return v.uv.x == uv.x && v.uv.y == uv.y;
}

float side(ImVec2 a, ImVec2 b, ImVec2 p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool in_triangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
  const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Calls f(clip rectangle, a, b, c, colour) for each solid triangle of the current frame in drawing
// order: untextured, of one colour, not fully transparent (a smoothed edge's fringe fades to
// transparent, so it is none of them).
template <class F> void for_each_solid_triangle(F&& f) {
  for_each_list([&](const ImDrawList& list) {
    const ImVec2 uv = list._Data ? list._Data->TexUvWhitePixel : ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
      for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
        const ImDrawIdx* q = list.IdxBuffer.Data + cmd.IdxOffset + k;
        const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[0])];
        const ImDrawVert& b = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[1])];
        const ImDrawVert& c = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[2])];
        if (!white(a, uv) || !white(b, uv) || !white(c, uv) || a.col != b.col || b.col != c.col)
          continue;
        if ((a.col >> IM_COL32_A_SHIFT) == 0)
          continue;
        f(cmd.ClipRect, a.pos, b.pos, c.pos, a.col);
      }
  });
}

} // namespace

namespace {

// The texts of the lists that `lists` hands to its callback.
template <class Lists> std::vector<DrawnText> texts_of(Lists&& lists) {
  const auto table = glyph_table();
  std::vector<DrawnText> out;
  lists([&](const ImDrawList& list) {
    const ImDrawVert* vtx = list.VtxBuffer.Data;
    const ImDrawIdx* idx = list.IdxBuffer.Data;
    // The run being read: its pen position after the last glyph and its line's top.
    DrawnText run;
    bool in_run = false;
    float pen = 0.0f, line_top = 0.0f;
    const ImFont* run_font = nullptr;
    auto flush = [&] {
      if (in_run)
        out.push_back(std::move(run));
      run = DrawnText{};
      in_run = false;
    };
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // Glyphs are quads of two triangles over four vertices; other shapes are read past a
      // triangle at a time.
      for (unsigned k = 0; k + 3 <= cmd.ElemCount;) {
        const ImDrawIdx* q = idx + cmd.IdxOffset + k;
        const unsigned b = q[0];
        if (k + 6 > cmd.ElemCount || q[1] != b + 1 || q[2] != b + 2 || q[3] != b || q[4] != b + 2 ||
            q[5] != b + 3) {
          flush();
          k += 3;
          continue;
        }
        k += 6;
        const ImDrawVert& tl = vtx[cmd.VtxOffset + b];
        const ImDrawVert& br = vtx[cmd.VtxOffset + b + 2];
        const auto it = table.find(GlyphKey{tl.uv.x, tl.uv.y, br.uv.x, br.uv.y});
        if (it == table.end()) {
          flush();
          continue;
        }
        const ImFontGlyph& g = *it->second.glyph;
        const ImFont* font = it->second.font;
        const float glyph_pen = tl.pos.x - g.X0, top = tl.pos.y - g.Y0;
        const float space = font->FindGlyph(' ') ? font->FindGlyph(' ')->AdvanceX : font->FontSize / 3;
        if (in_run && (std::abs(top - line_top) > 0.5f || glyph_pen < pen - 0.5f ||
                       glyph_pen > pen + 4 * space || font != run_font))
          flush();
        if (!in_run) {
          run = DrawnText{"", {tl.pos, br.pos}, tl.col, &list, font};
          in_run = true;
          line_top = top;
          run_font = font;
        } else {
          for (float gap = glyph_pen - pen; gap > 0.5f * space; gap -= space)
            run.text += ' ';
        }
        append_utf8(run.text, g.Codepoint);
        run.rect.min = ImMin(run.rect.min, tl.pos);
        run.rect.max = ImMax(run.rect.max, br.pos);
        pen = glyph_pen + g.AdvanceX;
      }
    }
    flush();
  });
  return out;
}

} // namespace

std::vector<DrawnText> drawn_texts() {
  return texts_of([](auto&& f) { for_each_list(f); });
}

std::vector<DrawnText> drawn_texts_in(const ImDrawList& list) {
  return texts_of([&list](auto&& f) { f(list); });
}

std::optional<DrawnText> find_text(std::string_view text) {
  for (DrawnText& t : drawn_texts())
    if (t.text == text)
      return std::move(t);
  return std::nullopt;
}

std::string all_drawn_text() {
  std::string out;
  for (const DrawnText& t : drawn_texts())
    out += t.text + "\n";
  return out;
}

std::optional<ImU32> fill_at(ImVec2 point) {
  std::optional<ImU32> found;
  for_each_solid_triangle([&](const ImVec4& clip, ImVec2 a, ImVec2 b, ImVec2 c, ImU32 col) {
    if (point.x >= clip.x && point.y >= clip.y && point.x < clip.z && point.y < clip.w &&
        in_triangle(point, a, b, c))
      found = col;
  });
  return found;
}

namespace {

// A convex polygon, its corners in order.
using Polygon = std::vector<ImVec2>;

// The part of `in` on the side of the line through a and b where side() has the sign of `sign`.
Polygon clip_by(const Polygon& in, ImVec2 a, ImVec2 b, float sign) {
  Polygon out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const ImVec2 p = in[i], q = in[(i + 1) % in.size()];
    const float sp = side(a, b, p) * sign, sq = side(a, b, q) * sign;
    if (sp >= 0)
      out.push_back(p);
    if ((sp < 0) != (sq < 0)) {
      const float t = sp / (sp - sq);
      out.emplace_back(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
    }
  }
  return out;
}

float area(const Polygon& p) {
  float twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    twice += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return twice / 2;
}

// Parts smaller than this are rounding, not a drawn shape.
constexpr float kSpeck = 1e-4f;

// The parts of convex `from` outside convex `cut` (both non-empty): the part outside the first
// edge of `cut`, then of what is inside that edge the part outside the second, and so on.
void subtract(Polygon from, const Polygon& cut, std::vector<Polygon>& out) {
  const float sign = area(cut) > 0 ? 1.0f : -1.0f;
  for (std::size_t i = 0; i < cut.size() && !from.empty(); ++i) {
    const ImVec2 a = cut[i], b = cut[(i + 1) % cut.size()];
    Polygon outside = clip_by(from, a, b, -sign);
    if (outside.size() >= 3 && std::abs(area(outside)) > kSpeck)
      out.push_back(std::move(outside));
    from = clip_by(from, a, b, sign);
  }
}

} // namespace

bool fill_near(ImVec2 centre, float half_size, ImU32 colour) {
  const ImVec2 lo(centre.x - half_size, centre.y - half_size), hi(centre.x + half_size, centre.y + half_size);
  // Where `colour` is topmost so far, as convex parts of the box (they may overlap).
  std::vector<Polygon> topmost;
  for_each_solid_triangle([&](const ImVec4& clip, ImVec2 a, ImVec2 b, ImVec2 c, ImU32 col) {
    const ImVec2 clo = ImMax(lo, ImVec2(clip.x, clip.y)), chi = ImMin(hi, ImVec2(clip.z, clip.w));
    if (clo.x >= chi.x || clo.y >= chi.y)
      return;
    if (ImMax(ImMax(a.x, b.x), c.x) <= clo.x || ImMin(ImMin(a.x, b.x), c.x) >= chi.x ||
        ImMax(ImMax(a.y, b.y), c.y) <= clo.y || ImMin(ImMin(a.y, b.y), c.y) >= chi.y)
      return;
    const float turn = side(a, b, c);
    if (turn == 0)
      return;
    const float sign = turn > 0 ? 1.0f : -1.0f;
    // The part of the triangle inside the box and its clip rectangle.
    Polygon part = {clo, {chi.x, clo.y}, chi, {clo.x, chi.y}};
    for (const auto& [p, r] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
      if (part.size() >= 3)
        part = clip_by(part, p, r, sign);
    if (part.size() < 3 || std::abs(area(part)) <= kSpeck)
      return;
    if (col == colour) {
      topmost.push_back(std::move(part));
      return;
    }
    std::vector<Polygon> left;
    for (Polygon& t : topmost)
      subtract(std::move(t), part, left);
    topmost = std::move(left);
  });
  float total = 0;
  for (const Polygon& p : topmost)
    total += std::abs(area(p));
  return total > 0.01f;
}

namespace {

void grow_by_fill(const ImDrawList& list, ImU32 colour, std::optional<DrawnRect>& found) {
  const ImVec2 uv = list._Data ? list._Data->TexUvWhitePixel : ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
      const ImDrawIdx* q = list.IdxBuffer.Data + cmd.IdxOffset + k;
      for (int j = 0; j < 3; ++j) {
        const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[j])];
        if (v.col != colour || !white(v, uv))
          continue;
        if (!found)
          found = DrawnRect{v.pos, v.pos};
        found->min = ImMin(found->min, v.pos);
        found->max = ImMax(found->max, v.pos);
      }
    }
  }
}

} // namespace

std::optional<DrawnRect> rect_of_fill(ImU32 colour) {
  std::optional<DrawnRect> found;
  for_each_list([&](const ImDrawList& list) { grow_by_fill(list, colour, found); });
  return found;
}

std::optional<DrawnRect> rect_of_fill_in(const ImDrawList& list, ImU32 colour) {
  std::optional<DrawnRect> found;
  grow_by_fill(list, colour, found);
  return found;
}

} // namespace kovra::app::test
