// SVG import: the XML tree resolved into groups and paths (styles, transforms, units, the view
// box, `use` references, basic shapes, path data and elliptical arcs), and the paths turned into
// the curves of an imported drawing.

#include "kovra-sketch/src/drawing/svg_import.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "kovra-sketch/src/drawing/drawing_layers.hpp"

namespace kovra::sketch {

namespace {

// ---- Scanning of numbers and lists ----

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Leaves `i` on the first character that is not a blank, or at the end of the text. It cannot
// fail, so callers test `i` against the size afterwards.
void skip_space(std::string_view s, std::size_t& i) {
  while (i < s.size() && is_space(s[i]))
    ++i;
}

// Blanks, at most one comma, blanks.
void skip_separator(std::string_view s, std::size_t& i) {
  // A second comma stays unread, so the number scan that follows fails on it. "1,,2" therefore
  // yields just the 1.
  skip_space(s, i);
  if (i < s.size() && s[i] == ',') {
    ++i;
    skip_space(s, i);
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number as SVG writes it: sign, digits with at most one point, an exponent only when digits
// follow it ("1e" is the number 1 followed by the letter). "1.5.5" reads as 1.5 then .5.
bool scan_number(std::string_view s, std::size_t& i, double& out) {
  // `j` runs ahead while `i` stays put until the whole number is accepted, so a caller that gets
  // false still stands at the start of the text that did not read.
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-'))
    ++j;
  const std::size_t digits_from = j;
  while (j < s.size() && is_digit(s[j]))
    ++j;
  bool any = j > digits_from;
  if (j < s.size() && s[j] == '.') {
    ++j;
    const std::size_t fraction_from = j;
    while (j < s.size() && is_digit(s[j]))
      ++j;
    any = any || j > fraction_from;
  }
  // A lone sign or a lone point has no digit and is refused here, while ".5" passes on its
  // fraction digits.
  if (!any)
    return false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-'))
      ++k;
    if (k < s.size() && is_digit(s[k])) {
      while (k < s.size() && is_digit(s[k]))
        ++k;
      j = k;
    }
  }
  // `std::from_chars` takes a leading minus but not a leading plus, so the plus is stepped over.
  const std::size_t from = s[i] == '+' ? i + 1 : i;
  const auto [end, ec] = std::from_chars(s.data() + from, s.data() + j, out);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: as large as it goes, or zero, with its sign.
    const bool negative = s[i] == '-';
    bool tiny = false;
    // The sign of the exponent tells overflow from underflow: "1e999" becomes infinity and
    // "1e-999" becomes zero. Reading `s[k + 1]` stays inside the number, because an exponent was
    // accepted above only with a digit after it.
    for (std::size_t k = from; k < j; ++k)
      if (s[k] == 'e' || s[k] == 'E') {
        tiny = s[k + 1] == '-';
        break;
      }
    out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative)
      out = -out;
  } else if (ec != std::errc{} || end != s.data() + j) {
    // The scan above and `std::from_chars` must agree on where the number ends. Otherwise the text
    // between the two ends would be lost without notice.
    return false;
  }
  i = j;
  return true;
}

// The result is a view into the same characters, so it is valid as long as the text it was cut
// from.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

// All numbers of a list ("1, 2 3-4"); reading stops at the first fault.
std::vector<double> number_list(std::string_view s) {
  std::vector<double> out;
  std::size_t i = 0;
  skip_space(s, i);
  double v = 0.0;
  // Separators may be empty, since a sign or a second point starts a new number by itself: "3-4"
  // gives 3 and -4. Numbers read before a fault are kept, so "1 2 x 3" gives 1 and 2.
  while (i < s.size() && scan_number(s, i, v)) {
    out.push_back(v);
    skip_separator(s, i);
  }
  return out;
}

// ---- Transforms ----

SvgTransform compose(const SvgTransform& a, const SvgTransform& b) {
  // The six values are the columns of the matrix: x' = t[0]x + t[2]y + t[4] and y' = t[1]x + t[3]y
  // + t[5]. The result applies `b` first and then `a`, so the order matters: a shift by 10
  // composed with a scale of 2 takes x = 3 to 16, the other order to 26.
  return {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],        a[0] * b[2] + a[2] * b[3],
          a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

SvgTransform translate(double x, double y) {
  return {1, 0, 0, 1, x, y};
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// ---- Path data ----

class PathWriter {
public:
  // The budget is held by reference and counts down across writers. The tree builder hands the
  // same counter to each shape, so it bounds the segments of the whole document, copies made
  // through `use` included.
  PathWriter(std::vector<SvgSegment>& out, std::size_t& budget) : out_(out), budget_(budget) {}

  bool add(SvgSegmentKind kind, std::initializer_list<Vec2> points) {
    // False means the budget is spent and nothing was appended. Callers must stop and pass the
    // false on, because it is how the limit reaches the user as an error.
    if (budget_ == 0)
      return false;
    --budget_;
    SvgSegment seg;
    seg.kind = kind;
    std::size_t k = 0;
    for (const Vec2& p : points)
      seg.p[k++] = SvgPoint{static_cast<float>(p.x), static_cast<float>(p.y)};
    out_.push_back(seg);
    return true;
  }

  // An elliptical arc from `from` to `to` as cubic segments of at most a quarter turn each.
  bool arc(Vec2 from, double rx, double ry, double phi_degrees, bool large, bool sweep, Vec2 to) {
    if (from == to)
      return true;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // An ellipse with a zero radius has no curve to follow and would divide by zero below, so the
    // arc becomes a straight line.
    if (rx == 0.0 || ry == 0.0)
      return add(SvgSegmentKind::Line, {to});
    const double phi = radians(phi_degrees);
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
    // Half the chord, turned into the frame where the axes of the ellipse are horizontal and
    // vertical. The ends of the arc lie at (x1, y1) and (-x1, -y1) there, which is what makes the
    // centre formula below short.
    const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the ellipse is too small to reach both ends, so both radii grow by the same factor
    // until it just does. From (0, 0) to (10, 0) with radii of 2, lambda is 25 / 4 = 6.25, the
    // factor is 2.5 and the radii become 5.
    if (lambda > 1.0) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the radii have been enlarged the numerator is zero in theory and can come out slightly
    // negative through rounding. The clamp keeps the square root from giving NaN.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses pass through both ends, with centres on opposite sides of the chord. The two
    // flags together pick one of them through this sign.
    if (large == sweep)
      coef = -coef;
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    // The centre is turned back into the path's own axes and moved by the midpoint of the chord,
    // which was the origin of the turned frame.
    const double cx = cp * cx1 - sp * cy1 + (from.x + to.x) / 2.0;
    const double cy = sp * cx1 + cp * cy1 + (from.y + to.y) / 2.0;
    const double theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    // The difference of two angles can come out with the wrong direction, and a full turn corrects
    // it. From 135° to -135° it is -270°; with `sweep` set it becomes +90°.
    double dtheta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - theta1;
    if (sweep && dtheta < 0.0)
      dtheta += 2.0 * std::numbers::pi;
    else if (!sweep && dtheta > 0.0)
      dtheta -= 2.0 * std::numbers::pi;
    // Infinite or NaN input ends up here as an angle that is not finite. Converting that to `int`
    // below would be undefined, so a line is written in its place.
    if (!std::isfinite(dtheta))
      return add(SvgSegmentKind::Line, {to});
    // The small subtraction keeps rounding from adding a part: a quarter turn computed as
    // 1.0000000001 quarters stays one segment, and a half turn gives two.
    const int parts =
        std::max(1, static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2.0) - 1e-9)));
    const double delta = dtheta / parts;
    // The length of the control handles relative to the derivative at the ends of a part, about
    // 0.5523 for a quarter turn. It is negative when the arc runs backwards, which turns the
    // handles along with the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(delta / 4.0);
    const auto point = [&](double t) {
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      return Vec2{cp * ex - sp * ey + cx, sp * ex + cp * ey + cy};
    };
    const auto derivative = [&](double t) {
      const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
      return Vec2{cp * ex - sp * ey, sp * ex + cp * ey};
    };
    double t = theta1;
    Vec2 p0 = from;
    for (int n = 0; n < parts; ++n) {
      const double t2 = t + delta;
      // The last part ends on the given point exactly, so that the next segment starts there.
      const Vec2 p3 = n + 1 == parts ? to : point(t2);
      const Vec2 c1 = p0 + derivative(t) * k;
      const Vec2 c2 = p3 - derivative(t2) * k;
      if (!add(SvgSegmentKind::Cubic, {c1, c2, p3}))
        return false;
      p0 = p3;
      t = t2;
    }
    return true;
  }

private:
  std::vector<SvgSegment>& out_;
  std::size_t& budget_;
};

// A flag is exactly one character, so flags may touch each other and the number after them: "0110"
// reads as the flags 0 and 1 and then the coordinate 10. The number scanner would take all four
// digits at once.
bool scan_flag(std::string_view s, std::size_t& i, bool& flag) {
  skip_separator(s, i);
  if (i < s.size() && (s[i] == '0' || s[i] == '1')) {
    flag = s[i] == '1';
    ++i;
    return true;
  }
  return false;
}

bool scan_coordinate(std::string_view s, std::size_t& i, double& v) {
  skip_separator(s, i);
  return scan_number(s, i, v);
}

// ---- Lengths, styles and attributes ----

// A length in user units (CSS pixels); `percent_of` is what 100% stands for.
std::optional<double> parse_length(std::string_view text, double percent_of) {
  text = trim(text);
  std::size_t i = 0;
  double v = 0.0;
  // Text without a leading number, the empty text of a missing attribute included, gives no
  // length, and so does an unknown unit. Each caller picks its own fallback.
  if (!scan_number(text, i, v))
    return std::nullopt;
  const std::string_view unit = trim(text.substr(i));
  if (unit.empty() || unit == "px")
    return v;
  if (unit == "mm")
    return v * 96.0 / 25.4;
  if (unit == "cm")
    return v * 96.0 / 2.54;
  if (unit == "in")
    return v * 96.0;
  if (unit == "pt")
    return v * 96.0 / 72.0;
  if (unit == "pc")
    return v * 16.0;
  // `em` and `ex` use fixed sizes of 16 and 8 pixels, whatever font size the document sets. "1em"
  // gets this far because the number scanner takes an "e" as an exponent only before digits.
  if (unit == "em")
    return v * 16.0;
  if (unit == "ex")
    return v * 8.0;
  if (unit == "%")
    return v * percent_of / 100.0;
  return std::nullopt;
}

std::string_view local_name(const pugi::xml_node& n) {
  // The namespace prefix is dropped without looking at what it is bound to, so `svg:rect` and
  // `rect` are treated alike.
  std::string_view name = n.name();
  if (const auto colon = name.find(':'); colon != std::string_view::npos)
    name.remove_prefix(colon + 1);
  return name;
}

// A property from the `style` attribute (its last declaration) or else from the presentation
// attribute of that name.
std::optional<std::string_view> property(const pugi::xml_node& n, std::string_view name) {
  std::optional<std::string_view> found;
  std::string_view style = n.attribute("style").value();
  while (!style.empty()) {
    const std::size_t semicolon = style.find(';');
    const std::string_view decl = style.substr(0, semicolon);
    // `style` is cut down before the declaration is examined, so that the `continue` below still
    // moves on. Without a further semicolon it becomes empty and the loop ends.
    style = semicolon == std::string_view::npos ? std::string_view{} : style.substr(semicolon + 1);
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos || trim(decl.substr(0, colon)) != name)
      continue;
    std::string_view value = trim(decl.substr(colon + 1));
    // The ten characters of "!important" are cut off so that callers can compare plain values such
    // as "none". The mark gives no priority here: a later declaration of the same property still
    // wins.
    if (value.ends_with("!important"))
      value = trim(value.substr(0, value.size() - 10));
    found = value;
  }
  if (found)
    return found;
  if (const pugi::xml_attribute a = n.attribute(std::string(name).c_str()))
    return trim(a.value());
  return std::nullopt;
}

std::string_view href_of(const pugi::xml_node& n) {
  // Plain `href` takes precedence over `xlink:href`. With neither, pugixml gives an empty string,
  // which `use` rejects because it does not start with '#'.
  if (const pugi::xml_attribute a = n.attribute("href"))
    return a.value();
  return n.attribute("xlink:href").value();
}

std::string parse_status_text(pugi::xml_parse_status status) {
  switch (status) {
  case pugi::status_unrecognized_tag:
    return "neznámá značka";
  case pugi::status_bad_pi:
    return "chybná instrukce zpracování";
  case pugi::status_bad_comment:
    return "chybný komentář";
  case pugi::status_bad_cdata:
    return "chybná sekce CDATA";
  case pugi::status_bad_doctype:
    return "chybná deklarace typu dokumentu";
  case pugi::status_bad_pcdata:
    return "chybný text";
  case pugi::status_bad_start_element:
    return "chybný začátek prvku";
  case pugi::status_bad_attribute:
    return "chybný atribut";
  case pugi::status_bad_end_element:
    return "chybný konec prvku";
  case pugi::status_end_element_mismatch:
    return "konec prvku neodpovídá jeho začátku";
  case pugi::status_append_invalid_root:
  case pugi::status_no_document_element:
    return "dokument neobsahuje žádný prvek";
  case pugi::status_out_of_memory:
    return "nedostatek paměti";
  default:
    return "soubor nejde přečíst";
  }
}

// ---- The tree ----

struct Viewport {
  double width = 100.0, height = 100.0;
  // The reference length for percentages that belong to neither axis, here the radius of a circle.
  // The division by the root of two makes it 100 for a viewport of 100 by 100.
  [[nodiscard]] double diagonal() const { return std::hypot(width, height) / std::numbers::sqrt2; }
};

// What an element inherits from the elements around it. `element` takes it by value, so a change
// made for one element reaches its subtree but not its siblings.
struct Context {
  SvgTransform transform = kSvgIdentity;
  Viewport viewport;
  bool visible = true;
  std::size_t use_depth = 0;
};

// Walks the document once to index the ids and a second time to build the tree. The counters and
// the first error live in the object and are not reset, so one builder serves one `build` call.
// The document must outlive it, since the ids and the stack refer into it.
class TreeBuilder {
public:
  explicit TreeBuilder(const pugi::xml_document& doc) : doc_(doc) {}

  std::expected<SvgGroup, std::string> build() {
    const pugi::xml_node root = doc_.document_element();
    if (local_name(root) != "svg")
      return std::unexpected(kSvgNotSvg);
    // The index has to be complete before the walk, because a `use` may refer to an element that
    // comes later in the document.
    if (!index_ids(root))
      return std::unexpected(*error_);
    SvgGroup top;
    Context ctx;
    element(root, ctx, top);
    // The walk returns nothing by itself; a fault is left in `error_`, and what was built up to
    // then is dropped.
    if (error_)
      return std::unexpected(*error_);
    return top;
  }

private:
  // One pass over every element, without recursion: the id index (the first of equal ids
  // counts) and the element bound.
  bool index_ids(const pugi::xml_node& root) {
    std::size_t count = 0;
    pugi::xml_node n = root;
    while (n) {
      if (n.type() == pugi::node_element) {
        if (++count > kSvgMaxElements) {
          error_ = kSvgTooManyElements;
          return false;
        }
        // The key is a view of the id text inside the document, not a copy. `try_emplace` leaves
        // an existing entry alone, which is what makes the first of equal ids count.
        if (const pugi::xml_attribute id = n.attribute("id"))
          ids_.try_emplace(std::string_view(id.value()), n);
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      // With no child to enter, climb to the nearest ancestor that has a next sibling. Stopping at
      // the root keeps the walk from moving on to nodes beside it, such as a trailing comment.
      while (n && n != root && !n.next_sibling())
        n = n.parent();
      if (!n || n == root)
        break;
      n = n.next_sibling();
    }
    return true;
  }

  void fail(const char* text) {
    // The first error is kept, since it names the cause; later calls while the recursion unwinds
    // do not replace it.
    if (!error_)
      error_ = text;
  }

  // The view box mapping of an `svg` element onto its viewport, and the viewport its children
  // measure percentages against.
  void enter_viewport(const pugi::xml_node& n, Context& ctx, bool outermost) {
    const std::vector<double> box = number_list(n.attribute("viewBox").value());
    // A view box needs four numbers and a positive size. The size is divided by below, so a zero
    // would give an infinite scale.
    const bool has_box = box.size() == 4 && box[2] > 0.0 && box[3] > 0.0;
    const auto dimension = [&](const char* name, double box_size, double parent) {
      const pugi::xml_attribute a = n.attribute(name);
      const std::string_view text = trim(a.value());
      // A missing or relative size of the outermost element takes the view box's own size.
      if (!a || (outermost && text.ends_with('%')))
        return has_box ? box_size : outermost ? 100.0 : parent;
      return parse_length(text, parent).value_or(has_box ? box_size : parent);
    };
    // The width and height are what the view box is stretched to. With width="210mm" and a view
    // box 210 wide, w is about 793.7 pixels and the scale about 3.78, so that one box unit ends up
    // as one millimetre after the conversion to millimetres.
    const double w = dimension("width", has_box ? box[2] : 0.0, ctx.viewport.width);
    const double h = dimension("height", has_box ? box[3] : 0.0, ctx.viewport.height);
    // A nested `svg` is placed at its x and y within the parent's viewport, before its own box
    // mapping is applied. On the outermost one both are ignored.
    if (!outermost) {
      const double x = parse_length(n.attribute("x").value(), ctx.viewport.width).value_or(0.0);
      const double y = parse_length(n.attribute("y").value(), ctx.viewport.height).value_or(0.0);
      ctx.transform = compose(ctx.transform, translate(x, y));
    }
    if (!has_box) {
      ctx.viewport = {w, h};
      return;
    }
    double sx = w / box[2], sy = h / box[3];
    const std::string_view aspect = trim(n.attribute("preserveAspectRatio").value());
    double tx = -box[0] * sx, ty = -box[1] * sy;
    if (!aspect.starts_with("none")) {
      const bool slice = aspect.find("slice") != std::string_view::npos;
      // One scale for both axes: the smaller fits the whole box in, the larger ("slice") fills the
      // viewport. `room` is what is left over on an axis, negative when the box overflows. A box
      // of 100 by 100 in 200 by 100 gets a scale of 1 and 100 of room across, so it shifts by 50
      // when centred.
      const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
      sx = sy = s;
      const auto align = [&](std::string_view min_word, std::string_view max_word, double room) {
        if (aspect.find(min_word) != std::string_view::npos)
          return 0.0;
        if (aspect.find(max_word) != std::string_view::npos)
          return room;
        return room / 2.0;
      };
      tx = align("xMin", "xMax", w - box[2] * s) - box[0] * s;
      ty = align("YMin", "YMax", h - box[3] * s) - box[1] * s;
    }
    ctx.transform = compose(ctx.transform, SvgTransform{sx, 0, 0, sy, tx, ty});
    // The children measure in box units from here on, so their percentages refer to the size of
    // the box and not to w and h.
    ctx.viewport = {box[2], box[3]};
  }

  void element(const pugi::xml_node& n, Context ctx, SvgGroup& out) {
    if (error_)
      return;
    // Counts visits, not distinct elements: an element drawn through several `use` references
    // counts each time. The bound in `index_ids` alone would not stop nested references from
    // multiplying a small file.
    if (++visited_ > kSvgMaxElements)
      return fail(kSvgTooManyElements);
    if (stack_.size() >= kSvgMaxNesting)
      return fail(kSvgTooDeep);
    const std::string_view name = local_name(n);
    // Switches off the whole subtree, and no descendant can switch itself on again. Visibility
    // below is different: it is inherited, and a child may turn it back to visible.
    if (const auto display = property(n, "display"); display && *display == "none")
      return;
    if (const auto visibility = property(n, "visibility")) {
      if (*visibility == "hidden" || *visibility == "collapse")
        ctx.visible = false;
      else if (*visibility == "visible")
        ctx.visible = true;
    }
    // Must be read before the element goes on the stack, as an empty stack is what marks the root.
    const bool outermost = stack_.empty();
    if (name != "svg") {
      if (const auto t = property(n, "transform")) {
        // A transform that does not read leaves the element where it is.
        if (const auto parsed = svg_transform_list(*t))
          ctx.transform = compose(ctx.transform, *parsed);
      }
    }
    // Pushed after the early returns above, so each push is matched by the pop at the end. The
    // nesting limit and the cycle test in `use` both depend on this stack being exact.
    stack_.push_back(n);
    if (name == "svg") {
      enter_viewport(n, ctx, outermost);
      group(n, ctx, out);
    } else if (name == "g" || name == "a" || name == "switch") {
      group(n, ctx, out);
    } else if (name == "use") {
      use(n, ctx, out);
    } else if (name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
               name == "polyline" || name == "polygon") {
      shape(n, name, ctx, out);
    }
    // Everything else (definitions, symbols outside `use`, clip paths, masks, markers, texts,
    // images, styles, metadata) draws nothing of its own.
    stack_.pop_back();
  }

  void group(const pugi::xml_node& n, const Context& ctx, SvgGroup& out) {
    SvgGroup g;
    for (const pugi::xml_node& child : n.children())
      if (child.type() == pugi::node_element)
        element(child, ctx, g);
    // Groups that ended up with nothing to draw are dropped, so definitions and empty layers leave
    // no trace in the tree.
    if (!g.children.empty())
      out.children.push_back(SvgNode{std::move(g)});
  }

  void use(const pugi::xml_node& n, Context ctx, SvgGroup& out) {
    const std::string_view href = trim(href_of(n));
    // Only references into this document; a file or a network address is never followed.
    if (!href.starts_with('#'))
      return;
    const auto it = ids_.find(href.substr(1));
    if (it == ids_.end())
      return;
    const pugi::xml_node target = it->second;
    // The stack holds each element now being drawn, this `use` included, so a target found on it
    // would draw itself without end. Two references to the same target side by side are fine,
    // since the first has left the stack by then.
    if (std::ranges::find(stack_, target) != stack_.end())
      return fail(kSvgUseCycle);
    if (ctx.use_depth >= kSvgMaxUseDepth)
      return fail(kSvgUseTooDeep);
    ++ctx.use_depth;
    const double x = parse_length(n.attribute("x").value(), ctx.viewport.width).value_or(0.0);
    const double y = parse_length(n.attribute("y").value(), ctx.viewport.height).value_or(0.0);
    // Composed after the element's own transform, so x and y are measured inside it: with scale(2)
    // and x="5" the target moves by 10.
    ctx.transform = compose(ctx.transform, translate(x, y));
    // `element` draws nothing for a symbol, so its children are walked from here. That bypasses
    // the nesting check and the push in `element`, and both are repeated.
    if (local_name(target) == "symbol") {
      if (stack_.size() >= kSvgMaxNesting)
        return fail(kSvgTooDeep);
      stack_.push_back(target);
      group(target, ctx, out);
      stack_.pop_back();
      return;
    }
    SvgGroup g;
    element(target, ctx, g);
    if (!g.children.empty())
      out.children.push_back(SvgNode{std::move(g)});
  }

  double length_attr(const pugi::xml_node& n, const char* name, double percent_of) {
    return parse_length(n.attribute(name).value(), percent_of).value_or(0.0);
  }

  void shape(const pugi::xml_node& n, std::string_view name, const Context& ctx, SvgGroup& out) {
    SvgPath path;
    path.visible = ctx.visible;
    path.transform = ctx.transform;
    PathWriter w(path.segments, budget_);
    bool within = true;
    const double vw = ctx.viewport.width, vh = ctx.viewport.height, vd = ctx.viewport.diagonal();
    if (name == "path") {
      within = svg_path_data(n.attribute("d").value(), path.segments, budget_);
    } else if (name == "rect") {
      const double x = length_attr(n, "x", vw), y = length_attr(n, "y", vh);
      const double width = length_attr(n, "width", vw), height = length_attr(n, "height", vh);
      if (width > 0.0 && height > 0.0) {
        const auto rx_given = parse_length(n.attribute("rx").value(), vw);
        const auto ry_given = parse_length(n.attribute("ry").value(), vh);
        // One given corner radius serves for both axes, and each is then limited to half its side:
        // on a rectangle 10 wide an rx of 20 becomes 5. A negative radius becomes 0 and gives
        // sharp corners.
        double rx = rx_given.value_or(ry_given.value_or(0.0));
        double ry = ry_given.value_or(rx_given.value_or(0.0));
        rx = std::clamp(rx, 0.0, width / 2.0);
        ry = std::clamp(ry, 0.0, height / 2.0);
        if (rx > 0.0 && ry > 0.0) {
          // Starts on the top edge just after the left corner and goes round clockwise as seen on
          // screen. The chain stops at the first segment that exceeds the budget.
          within =
              w.add(SvgSegmentKind::Move, {{x + rx, y}}) &&
              w.add(SvgSegmentKind::Line, {{x + width - rx, y}}) &&
              w.arc({x + width - rx, y}, rx, ry, 0, false, true, {x + width, y + ry}) &&
              w.add(SvgSegmentKind::Line, {{x + width, y + height - ry}}) &&
              w.arc({x + width, y + height - ry}, rx, ry, 0, false, true, {x + width - rx, y + height}) &&
              w.add(SvgSegmentKind::Line, {{x + rx, y + height}}) &&
              w.arc({x + rx, y + height}, rx, ry, 0, false, true, {x, y + height - ry}) &&
              w.add(SvgSegmentKind::Line, {{x, y + ry}}) &&
              w.arc({x, y + ry}, rx, ry, 0, false, true, {x + rx, y}) && w.add(SvgSegmentKind::Close, {});
        } else {
          within = w.add(SvgSegmentKind::Move, {{x, y}}) && w.add(SvgSegmentKind::Line, {{x + width, y}}) &&
                   w.add(SvgSegmentKind::Line, {{x + width, y + height}}) &&
                   w.add(SvgSegmentKind::Line, {{x, y + height}}) && w.add(SvgSegmentKind::Close, {});
        }
      }
    } else if (name == "circle" || name == "ellipse") {
      const double cx = length_attr(n, "cx", vw), cy = length_attr(n, "cy", vh);
      double rx = 0.0, ry = 0.0;
      if (name == "circle") {
        rx = ry = length_attr(n, "r", vd);
      } else {
        const auto rx_given = parse_length(n.attribute("rx").value(), vw);
        const auto ry_given = parse_length(n.attribute("ry").value(), vh);
        rx = rx_given.value_or(ry_given.value_or(0.0));
        ry = ry_given.value_or(rx_given.value_or(0.0));
      }
      if (rx > 0.0 && ry > 0.0) {
        // Four quarter turns, each of which comes out as a single cubic. The last one ends on the
        // very expression the move started from, so the close finds no gap to bridge.
        within = w.add(SvgSegmentKind::Move, {{cx + rx, cy}}) &&
                 w.arc({cx + rx, cy}, rx, ry, 0, false, true, {cx, cy + ry}) &&
                 w.arc({cx, cy + ry}, rx, ry, 0, false, true, {cx - rx, cy}) &&
                 w.arc({cx - rx, cy}, rx, ry, 0, false, true, {cx, cy - ry}) &&
                 w.arc({cx, cy - ry}, rx, ry, 0, false, true, {cx + rx, cy}) &&
                 w.add(SvgSegmentKind::Close, {});
      }
    } else if (name == "line") {
      within = w.add(SvgSegmentKind::Move, {{length_attr(n, "x1", vw), length_attr(n, "y1", vh)}}) &&
               w.add(SvgSegmentKind::Line, {{length_attr(n, "x2", vw), length_attr(n, "y2", vh)}});
    } else {
      const std::vector<double> points = number_list(n.attribute("points").value());
      // Coordinates are taken in pairs, and an odd number at the end is dropped: "0,0 10,0 5"
      // gives two points.
      for (std::size_t i = 0; within && i + 1 < points.size(); i += 2)
        within = w.add(i == 0 ? SvgSegmentKind::Move : SvgSegmentKind::Line, {{points[i], points[i + 1]}});
      if (within && name == "polygon" && points.size() >= 4)
        within = w.add(SvgSegmentKind::Close, {});
    }
    if (!within)
      return fail(kSvgTooManyElements);
    if (!path.segments.empty())
      out.children.push_back(SvgNode{std::move(path)});
  }

  const pugi::xml_document& doc_;
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  std::vector<pugi::xml_node> stack_; // the elements being walked, outermost first
  std::size_t visited_ = 0;
  std::size_t budget_ = kSvgMaxSegments;
  std::optional<std::string> error_;
};

// ---- Paths into curves ----

constexpr double kPxToMm = 0.26458333333333334;   // 25.4 / 96
// The least cosine between the end direction of one curve and the start direction of the next at
// which both go into the same polyline. A sharper corner starts a new one.
constexpr double kSmoothJoin = 0.984807753012208; // cos 10°

// The zero vector stands for "no direction". Dividing by a length near zero would give a
// meaningless one.
Vec2 unit_or_zero(Vec2 v) {
  const double l = length(v);
  return l < 1e-12 ? Vec2{} : v * (1.0 / l);
}

// Replays the segments of one path in millimetres. Straight segments become lines at once, while
// curves gather in `pending_` as long as they join smoothly; `flush` then emits them as one
// polyline. `run` flushes at its end, so no polyline reaches into the next path.
class PathConverter {
public:
  PathConverter(const SvgPath& path, std::vector<DrawingCurve>& curves, std::size_t layer)
      : t_(path.transform), curves_(curves), layer_(layer) {}

  void run(std::span<const SvgSegment> segments) {
    for (const SvgSegment& s : segments) {
      switch (s.kind) {
      case SvgSegmentKind::Move:
        flush();
        cur_ = start_ = map(s.p[0]);
        break;
      case SvgSegmentKind::Line: {
        // The waiting polyline goes out before the line, which keeps the curves in path order.
        flush();
        const Vec2 p = map(s.p[0]);
        curves_.push_back({layer_, drawing::Line{cur_, p}});
        cur_ = p;
        break;
      }
      case SvgSegmentKind::Quad: {
        const std::array<Vec2, 3> c{cur_, map(s.p[0]), map(s.p[1])};
        svg_flatten_bezier(pending_, curves_, layer_, c);
        cur_ = c[2];
        break;
      }
      case SvgSegmentKind::Cubic: {
        const std::array<Vec2, 4> c{cur_, map(s.p[0]), map(s.p[1]), map(s.p[2])};
        svg_flatten_bezier(pending_, curves_, layer_, c);
        cur_ = c[3];
        break;
      }
      case SvgSegmentKind::Close:
        // A real gap is closed with a line. Otherwise the last point of a waiting polyline is set
        // to the start itself, because a polyline counts as closed when its first and last points
        // are equal, and flattening may miss by a rounding error. After a straight last side there
        // is nothing to add.
        if (std::abs(cur_.x - start_.x) + std::abs(cur_.y - start_.y) > 1e-9) {
          flush();
          curves_.push_back({layer_, drawing::Line{cur_, start_}});
        } else if (pending_) {
          pending_->points.back() = start_;
          flush();
        }
        cur_ = start_;
        break;
      }
    }
    flush();
  }

private:
  [[nodiscard]] Vec2 map(SvgPoint p) const {
    const double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
    const double tx = t_[0] * x + t_[2] * y + t_[4];
    const double ty = t_[1] * x + t_[3] * y + t_[5];
    // Pixels become millimetres and Y turns upwards, after the transform has been applied: the
    // point (96, 96) becomes (25.4, -25.4).
    return {tx * kPxToMm, ty * -kPxToMm};
  }

  void flush() {
    if (pending_) {
      curves_.push_back({layer_, drawing::Polyline{std::move(pending_->points)}});
      pending_.reset();
    }
  }

  SvgTransform t_;
  std::vector<DrawingCurve>& curves_;
  std::size_t layer_;
  Vec2 cur_, start_;
  std::optional<SvgPending> pending_;
};

} // namespace

// False means the segment budget ran out and nothing else. Faulty data ends the reading with true,
// and the segments before the fault are kept.
bool svg_path_data(std::string_view s, std::vector<SvgSegment>& out, std::size_t& budget) {
  PathWriter w(out, budget);
  Vec2 cur, start, last_control;
  char previous = 0; // the command of the last segment, upper case; 0 before the first
  char command = 0;
  std::size_t i = 0;
  for (;;) {
    skip_space(s, i);
    if (i >= s.size())
      return true;
    const char c = s[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // The letter stays in force until another one comes, so further groups of numbers repeat it:
      // "L 1 1 2 2" is two lines.
      command = c;
      ++i;
    } else if (command == 0 || command == 'Z' || command == 'z') {
      return true; // numbers without a command: the data ends here
    } else if (c == ',') {
      return true;
    }
    // Path data begins with a move.
    if (previous == 0 && command != 'M' && command != 'm')
      return true;
    const bool relative = command >= 'a';
    const char upper = static_cast<char>(relative ? command - 32 : command);
    // Taken once per segment, so all points of a relative curve count from where the segment
    // starts, not from one another.
    const Vec2 base = relative ? cur : Vec2{};
    double v[7] = {};
    const auto read = [&](int count) {
      for (int k = 0; k < count; ++k)
        if (!scan_coordinate(s, i, v[k]))
          return false;
      return true;
    };
    switch (upper) {
    case 'M':
      if (!read(2))
        return true;
      // The start is remembered for the close command. "m 1 1 2 0 0 2" moves to (1, 1) and then
      // draws lines to (3, 1) and (3, 3).
      cur = start = base + Vec2{v[0], v[1]};
      if (!w.add(SvgSegmentKind::Move, {cur}))
        return false;
      // Further pairs after a move are lines.
      command = relative ? 'l' : 'L';
      break;
    case 'L':
      if (!read(2))
        return true;
      cur = base + Vec2{v[0], v[1]};
      if (!w.add(SvgSegmentKind::Line, {cur}))
        return false;
      break;
    case 'H':
      if (!read(1))
        return true;
      cur = {(relative ? cur.x : 0.0) + v[0], cur.y};
      if (!w.add(SvgSegmentKind::Line, {cur}))
        return false;
      break;
    case 'V':
      if (!read(1))
        return true;
      cur = {cur.x, (relative ? cur.y : 0.0) + v[0]};
      if (!w.add(SvgSegmentKind::Line, {cur}))
        return false;
      break;
    case 'C': {
      if (!read(6))
        return true;
      const Vec2 c1 = base + Vec2{v[0], v[1]}, c2 = base + Vec2{v[2], v[3]}, p = base + Vec2{v[4], v[5]};
      if (!w.add(SvgSegmentKind::Cubic, {c1, c2, p}))
        return false;
      last_control = c2;
      cur = p;
      break;
    }
    case 'S': {
      if (!read(4))
        return true;
      // The control point of the previous cubic mirrored through the current point, which keeps
      // the joint smooth: with the current point (10, 0) and the control (8, 3) it is (12, -3).
      // After any other command `last_control` is stale or belongs to a quadratic, so the current
      // point is used.
      const Vec2 c1 = previous == 'C' || previous == 'S' ? cur * 2.0 - last_control : cur;
      const Vec2 c2 = base + Vec2{v[0], v[1]}, p = base + Vec2{v[2], v[3]};
      if (!w.add(SvgSegmentKind::Cubic, {c1, c2, p}))
        return false;
      last_control = c2;
      cur = p;
      break;
    }
    case 'Q': {
      if (!read(4))
        return true;
      const Vec2 c1 = base + Vec2{v[0], v[1]}, p = base + Vec2{v[2], v[3]};
      if (!w.add(SvgSegmentKind::Quad, {c1, p}))
        return false;
      last_control = c1;
      cur = p;
      break;
    }
    case 'T': {
      if (!read(2))
        return true;
      const Vec2 c1 = previous == 'Q' || previous == 'T' ? cur * 2.0 - last_control : cur;
      const Vec2 p = base + Vec2{v[0], v[1]};
      if (!w.add(SvgSegmentKind::Quad, {c1, p}))
        return false;
      // The mirrored control is stored although the data did not contain it, because a following T
      // mirrors it in turn.
      last_control = c1;
      cur = p;
      break;
    }
    case 'A': {
      bool large = false, sweep = false;
      // The flags need their own scanner, so this command cannot go through `read`. An incomplete
      // set adds nothing.
      if (!scan_coordinate(s, i, v[0]) || !scan_coordinate(s, i, v[1]) || !scan_coordinate(s, i, v[2]) ||
          !scan_flag(s, i, large) || !scan_flag(s, i, sweep) || !scan_coordinate(s, i, v[3]) ||
          !scan_coordinate(s, i, v[4]))
        return true;
      const Vec2 p = base + Vec2{v[3], v[4]};
      if (!w.arc(cur, v[0], v[1], v[2], large, sweep, p))
        return false;
      cur = p;
      break;
    }
    case 'Z':
      if (!w.add(SvgSegmentKind::Close, {}))
        return false;
      // A command that follows without a new move continues from the start of the closed part.
      // `PathConverter` resets its own point in the same way, and the two must agree.
      cur = start;
      break;
    default:
      return true; // an unknown command ends the data
    }
    previous = upper;
    skip_separator(s, i);
  }
}

std::optional<SvgTransform> svg_transform_list(std::string_view s) {
  SvgTransform total = kSvgIdentity;
  std::size_t i = 0;
  for (;;) {
    // An empty list gives the identity. A single fault rejects the whole list instead of applying
    // the part that did read.
    skip_separator(s, i);
    if (i >= s.size())
      return total;
    std::size_t j = i;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z')))
      ++j;
    const std::string_view name = s.substr(i, j - i);
    i = j;
    skip_space(s, i);
    if (i >= s.size() || s[i] != '(')
      return std::nullopt;
    ++i;
    std::vector<double> args;
    skip_space(s, i);
    double v = 0.0;
    while (i < s.size() && s[i] != ')') {
      if (!scan_number(s, i, v))
        return std::nullopt;
      args.push_back(v);
      skip_separator(s, i);
    }
    if (i >= s.size())
      return std::nullopt;
    ++i;
    const std::size_t n = args.size();
    SvgTransform t;
    if (name == "matrix" && n == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = translate(args[0], n == 2 ? args[1] : 0.0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = {args[0], 0, 0, n == 2 ? args[1] : args[0], 0, 0};
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      const double a = radians(args[0]);
      t = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      if (n == 3)
        t = compose(compose(translate(args[1], args[2]), t), translate(-args[1], -args[2]));
    } else if (name == "skewX" && n == 1) {
      t = {1, 0, std::tan(radians(args[0])), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(radians(args[0])), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // Each new transform goes on the right and so acts before those to its left: "translate(10)
    // scale(2)" takes x = 3 to 16.
    total = compose(total, t);
  }
}

std::expected<SvgGroup, std::string> svg_parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kSvgMaxFileBytes)
    return std::unexpected(kSvgTooLarge);
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
  if (!result)
    return std::unexpected(fmt::format("SVG: {} (bajt {})", parse_status_text(result.status),
                                       static_cast<long long>(result.offset)));
  // The document is local, and the builder holds views into it, so the tree has to be finished
  // before this function returns.
  return TreeBuilder(doc).build();
}

void svg_flatten_bezier(std::optional<SvgPending>& pending, std::vector<DrawingCurve>& curves,
                        std::size_t layer, std::span<const Vec2> control) {
  const std::size_t k = control.size() - 1;
  const Vec2 t0 = unit_or_zero(control[1] - control[0]);
  const bool t0_zero = t0 == Vec2{};
  // Both directions must exist and nearly agree. A curve whose first two control points coincide
  // has no start direction and begins a new polyline.
  const bool continues =
      pending && !t0_zero && pending->tangent != Vec2{} && dot(pending->tangent, t0) >= kSmoothJoin;
  if (!continues) {
    if (pending)
      curves.push_back({layer, drawing::Polyline{std::move(pending->points)}});
    pending.emplace();
    // The first point is added just for a new polyline. When one continues, its last point already
    // stands there, and a second copy would be a duplicate. A circle of four cubics thus gives 1 +
    // 4 * 8 = 33 points.
    pending->points.push_back(control[0]);
  }
  std::array<Vec2, 4> work{};
  for (int i = 1; i <= 8; ++i) {
    const double t = i / 8.0;
    std::copy(control.begin(), control.end(), work.begin());
    // Each level replaces neighbouring points by the point a share `t` along the way between them,
    // until one is left, which lies on the curve. The same loop serves quadratics and cubics;
    // `work` has room for four control points.
    for (std::size_t level = k; level > 0; --level)
      for (std::size_t j = 0; j < level; ++j)
        work[j] = work[j] + (work[j + 1] - work[j]) * t;
    pending->points.push_back(work[0]);
  }
  // Kept for the smoothness test of the next curve. It is zero when the last two control points
  // coincide, which makes that curve start anew.
  pending->tangent = unit_or_zero(control[k] - control[k - 1]);
}

void svg_walk_group(const SvgGroup& group, std::vector<DrawingCurve>& curves, std::size_t layer) {
  for (const SvgNode& child : group.children) {
    if (const auto* g = std::get_if<SvgGroup>(&child.item)) {
      // Groups matter just for the order here, as each path already carries its full transform.
      // Their curves all go on the layer that was passed in.
      svg_walk_group(*g, curves, layer);
    } else {
      const auto& path = std::get<SvgPath>(child.item);
      if (path.visible)
        PathConverter(path, curves, layer).run(path.segments);
    }
  }
}

std::expected<ImportedDrawing, std::string> svg_import(std::span<const std::uint8_t> bytes) {
  auto tree = svg_parse(bytes);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  ImportedDrawing d;
  const std::size_t layer = drawing_layer_index(d.layers, "SVG");
  svg_walk_group(*tree, d.curves, layer);
  // Also reached by a drawing whose paths are all hidden or consist of moves alone, as neither
  // leaves a curve.
  if (d.curves.empty())
    return std::unexpected(kSvgNoPaths);
  if (auto too_large = drawing_too_large_for_sketch(d, "SVG"))
    return std::unexpected(std::move(*too_large));
  return d;
}

} // namespace kovra::sketch
