#include "kovra-occt/src/brep_prescan.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace kovra::occt {

namespace {

// Thrown inside the scan only; brep_prescan turns it into its result.
struct ScanError {
  std::string problem;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text as whitespace-separated tokens; every call consumes input or reports the end.
class Tokens {
public:
  explicit Tokens(std::string_view text) : text_(text) {}

  [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }
  [[nodiscard]] std::size_t remaining() const noexcept { return text_.size() - pos_; }
  [[nodiscard]] std::size_t line() const noexcept { return line_; }

  std::optional<std::string_view> next() {
    skip_space();
    if (pos_ >= text_.size())
      return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_]))
      ++pos_;
    alone_ = alone_before(start) && alone_after(pos_);
    return text_.substr(start, pos_ - start);
  }
  // Whether the last token was the only one on its line.
  [[nodiscard]] bool last_alone() const noexcept { return alone_; }

  std::string_view token(std::string_view what) {
    auto t = next();
    if (!t)
      fail(fmt::format("text ends where {} should be", what));
    return *t;
  }
  void keyword(std::string_view word) {
    if (token(word) != word)
      fail(fmt::format("\"{}\" expected", word));
  }
  std::int64_t integer(std::string_view what, std::int64_t lo, std::int64_t hi) {
    std::string_view t = token(what);
    if (!t.empty() && t.front() == '+')
      t.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc{} || end != t.data() + t.size())
      fail(fmt::format("{} is not an integer", what));
    if (value < lo || value > hi)
      fail(fmt::format("{} {} is outside {}..{}", what, value, lo, hi));
    return value;
  }
  // A record count: every record takes at least two bytes of what is left of the text.
  std::int64_t count(std::string_view what) {
    return integer(what, 0, static_cast<std::int64_t>(remaining() / 2));
  }
  bool flag(std::string_view what) { return integer(what, 0, 1) == 1; }
  void real(std::string_view what) {
    std::string_view t = token(what);
    if (!t.empty() && t.front() == '+')
      t.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value))
      fail(fmt::format("{} is not a finite number", what));
  }
  void reals(std::string_view what, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
      real(what);
  }

  [[noreturn]] void fail(const std::string& problem) const {
    throw ScanError{fmt::format("line {}: {}", line_, problem)};
  }

  // Moves past the end of the current line.
  void skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n')
      ++pos_;
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }
  // The rest of the current line (without its end).
  std::string_view rest_of_line() const {
    const std::size_t end = text_.find('\n', pos_);
    return text_.substr(pos_, (end == std::string_view::npos ? text_.size() : end) - pos_);
  }
  void seek(std::size_t pos) {
    while (pos_ < pos && pos_ < text_.size()) {
      if (text_[pos_] == '\n')
        ++line_;
      ++pos_;
    }
  }

private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
      if (text_[pos_] == '\n')
        ++line_;
      ++pos_;
    }
  }
  bool alone_before(std::size_t start) const {
    for (std::size_t i = start; i > 0; --i) {
      const char c = text_[i - 1];
      if (c == '\n')
        return true;
      if (!is_space(c))
        return false;
    }
    return true;
  }
  bool alone_after(std::size_t end) const {
    for (std::size_t i = end; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\n')
        return true;
      if (!is_space(c))
        return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool alone_ = false;
};

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
// The largest power of one transform: the reader adds the powers of neighbouring equal
// transforms in a plain int, so a location of the most items stays within it.
constexpr std::int64_t kMaxItemPower = std::int64_t{1} << 20;
// The largest degree of the kernel's Bézier and B-spline geometry.
constexpr std::int64_t kMaxDegree = 25;

class Scanner {
public:
  explicit Scanner(std::string_view text)
      : t_(text), work_budget_(64 * static_cast<std::int64_t>(text.size()) + (std::int64_t{1} << 24)) {}

  void run() {
    header();
    locations();
    t_.keyword("Curve2ds");
    for (std::int64_t i = 0, n = t_.count("the number of 2D curves"); i < n; ++i)
      curve(2, 0);
    t_.keyword("Curves");
    for (std::int64_t i = 0, n = t_.count("the number of curves"); i < n; ++i)
      curve(3, 0);
    polygons_3d();
    polygons_on_triangulations();
    t_.keyword("Surfaces");
    for (std::int64_t i = 0, n = t_.count("the number of surfaces"); i < n; ++i)
      surface(0);
    triangulations();
    shapes();
  }

private:
  void header() {
    // The reader skips whatever comes before its header line.
    constexpr std::string_view kHeader = "CASCADE Topology V";
    for (;;) {
      const std::string_view line = t_.rest_of_line();
      const std::size_t at = line.find(kHeader);
      if (at != std::string_view::npos) {
        const std::size_t digit = at + kHeader.size();
        if (digit >= line.size() || line[digit] < '1' || line[digit] > '3')
          t_.fail("unknown format version");
        version_ = line[digit] - '0';
        t_.skip_line();
        return;
      }
      if (t_.remaining() == 0 || t_.rest_of_line().size() == t_.remaining()) {
        t_.fail("no header line");
      }
      t_.skip_line();
    }
  }

  void locations() {
    t_.keyword("Locations");
    const std::int64_t n = t_.count("the number of locations");
    items_.reserve(static_cast<std::size_t>(n));
    power_.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k) {
      const std::int64_t type = t_.integer("a location type", 1, 2);
      if (type == 1) {
        t_.reals("a transform value", 12);
        items_.push_back(1);
        power_.push_back(1);
        continue;
      }
      // A product of earlier locations raised to powers, ended by 0.
      std::int64_t items = 0;
      std::int64_t single_power = 0;
      for (;;) {
        const std::int64_t ref = t_.integer("a location index", 0, k - 1);
        if (ref == 0)
          break;
        const std::int64_t power = t_.integer("a location power", -kIntMax, kIntMax);
        const std::int64_t base = items_[static_cast<std::size_t>(ref - 1)];
        const std::int64_t magnitude = power < 0 ? -power : power;
        if (base == 0 || power == 0)
          continue;
        if (base == 1) {
          // One transform: the reader multiplies the powers.
          const std::int64_t p = power_[static_cast<std::size_t>(ref - 1)];
          const std::int64_t combined = (p < 0 ? -p : p) * magnitude;
          if (combined > kMaxItemPower)
            t_.fail(fmt::format("location {} raises a transform to a power beyond {}", k, kMaxItemPower));
          single_power = p * power;
          items += 1;
          spend(1);
          continue;
        }
        // A product raised to a power is unfolded by repeated multiplication.
        if (magnitude > static_cast<std::int64_t>(kBrepMaxLocationItems) / base + 1 ||
            base * magnitude > static_cast<std::int64_t>(kBrepMaxLocationItems))
          t_.fail(fmt::format("location {} unfolds into more than {} transforms", k, kBrepMaxLocationItems));
        items += base * magnitude;
        spend(base * magnitude * (magnitude + 1) / 2);
      }
      if (items > static_cast<std::int64_t>(kBrepMaxLocationItems))
        t_.fail(fmt::format("location {} unfolds into more than {} transforms", k, kBrepMaxLocationItems));
      spend(items);
      items_.push_back(items);
      power_.push_back(items == 1 ? single_power : 1);
    }
  }

  void spend(std::int64_t work) {
    work_budget_ -= work;
    if (work_budget_ < 0)
      t_.fail("the locations take more work than the text's size allows");
  }

  void nest(int depth) {
    if (depth >= kBrepMaxGeometryNesting)
      t_.fail(fmt::format("geometry nested deeper than {} levels", kBrepMaxGeometryNesting));
  }

  // Poles of a Bézier or B-spline, each `dim` coordinates and a weight when rational.
  void poles(std::int64_t count, int dim, bool rational) {
    for (std::int64_t i = 0; i < count; ++i) {
      t_.reals("a pole coordinate", dim);
      if (rational)
        t_.real("a weight");
    }
  }
  void knots(std::int64_t count, std::int64_t degree) {
    for (std::int64_t i = 0; i < count; ++i) {
      t_.real("a knot");
      t_.integer("a knot multiplicity", 1, degree + 1);
    }
  }
  // A count bounded by the text: each pole or knot takes at least two bytes.
  std::int64_t sized(std::string_view what, std::int64_t lo) {
    return t_.integer(what, lo, std::max<std::int64_t>(lo, static_cast<std::int64_t>(t_.remaining() / 2)));
  }

  void curve(int dim, int depth) {
    nest(depth);
    const std::int64_t type = t_.integer(dim == 2 ? "a 2D curve type" : "a curve type", 1, 9);
    const int axes = dim == 2 ? 2 * dim + dim : 4 * dim; // location and axis directions
    switch (type) {
    case 1: // line: a point and a direction
      t_.reals("a line value", 2 * dim);
      break;
    case 2: // circle: its axes and radius
    case 4: // parabola: its axes and focal length
      t_.reals("a conic value", axes + 1);
      break;
    case 3: // ellipse: its axes and both radii
    case 5: // hyperbola
      t_.reals("a conic value", axes + 2);
      break;
    case 6: { // Bézier
      const bool rational = t_.flag("the rational flag");
      const std::int64_t degree = t_.integer("a degree", 1, kMaxDegree);
      poles(degree + 1, dim, rational);
      break;
    }
    case 7: { // B-spline
      const bool rational = t_.flag("the rational flag");
      t_.flag("the periodic flag");
      const std::int64_t degree = t_.integer("a degree", 1, kMaxDegree);
      const std::int64_t pole_count = sized("the number of poles", 2);
      const std::int64_t knot_count = sized("the number of knots", 2);
      poles(pole_count, dim, rational);
      knots(knot_count, degree);
      break;
    }
    case 8: // trimmed: the bounds and the basis curve
      t_.reals("a trimming bound", 2);
      curve(dim, depth + 1);
      break;
    case 9: // offset: the distance (and its direction in space) and the basis curve
      t_.reals("an offset value", dim == 2 ? 1 : 4);
      curve(dim, depth + 1);
      break;
    default:
      break;
    }
  }

  void surface(int depth) {
    nest(depth);
    const std::int64_t type = t_.integer("a surface type", 1, 11);
    switch (type) {
    case 1: // plane: its axes
      t_.reals("a plane value", 12);
      break;
    case 2: // cylinder, sphere: the axes and a radius
    case 4:
      t_.reals("a surface value", 13);
      break;
    case 3: // cone, torus: the axes and two values
    case 5:
      t_.reals("a surface value", 14);
      break;
    case 6: // extrusion: the direction and the curve
      t_.reals("an extrusion direction", 3);
      curve(3, depth + 1);
      break;
    case 7: // revolution: the axis and the curve
      t_.reals("a revolution axis", 6);
      curve(3, depth + 1);
      break;
    case 8: { // Bézier
      const bool urational = t_.flag("the rational flag");
      const bool vrational = t_.flag("the rational flag");
      const std::int64_t udegree = t_.integer("a degree", 1, kMaxDegree);
      const std::int64_t vdegree = t_.integer("a degree", 1, kMaxDegree);
      poles((udegree + 1) * (vdegree + 1), 3, urational || vrational);
      break;
    }
    case 9: { // B-spline
      const bool urational = t_.flag("the rational flag");
      const bool vrational = t_.flag("the rational flag");
      t_.flag("the periodic flag");
      t_.flag("the periodic flag");
      const std::int64_t udegree = t_.integer("a degree", 1, kMaxDegree);
      const std::int64_t vdegree = t_.integer("a degree", 1, kMaxDegree);
      const std::int64_t upoles = sized("the number of poles", 2);
      const std::int64_t vpoles = sized("the number of poles", 2);
      const std::int64_t uknots = sized("the number of knots", 2);
      const std::int64_t vknots = sized("the number of knots", 2);
      if (upoles * vpoles > static_cast<std::int64_t>(t_.remaining() / 2))
        t_.fail("more poles than the text holds");
      poles(upoles * vpoles, 3, urational || vrational);
      knots(uknots, udegree);
      knots(vknots, vdegree);
      break;
    }
    case 10: // trimmed: the bounds and the basis surface
      t_.reals("a trimming bound", 4);
      surface(depth + 1);
      break;
    case 11: // offset: the distance and the basis surface
      t_.real("an offset distance");
      surface(depth + 1);
      break;
    default:
      break;
    }
  }

  void polygons_3d() {
    t_.keyword("Polygon3D");
    for (std::int64_t i = 0, n = t_.count("the number of polygons"); i < n; ++i) {
      const std::int64_t nodes = sized("the number of polygon nodes", 1);
      const bool params = t_.flag("the parameters flag");
      t_.real("a deflection");
      t_.reals("a node coordinate", 3 * nodes);
      if (params)
        t_.reals("a node parameter", nodes);
    }
  }

  void polygons_on_triangulations() {
    t_.keyword("PolygonOnTriangulations");
    for (std::int64_t i = 0, n = t_.count("the number of polygons"); i < n; ++i) {
      const std::int64_t nodes = sized("the number of polygon nodes", 1);
      for (std::int64_t j = 0; j < nodes; ++j)
        t_.integer("a node index", 1, kIntMax);
      t_.keyword("p");
      t_.real("a deflection");
      if (t_.flag("the parameters flag"))
        t_.reals("a node parameter", nodes);
    }
  }

  void triangulations() {
    t_.keyword("Triangulations");
    for (std::int64_t i = 0, n = t_.count("the number of triangulations"); i < n; ++i) {
      const std::int64_t nodes = sized("the number of nodes", 0);
      const std::int64_t triangles = sized("the number of triangles", 0);
      const bool uv = t_.flag("the surface parameters flag");
      const bool normals = version_ >= 3 && t_.flag("the normals flag");
      t_.real("a deflection");
      t_.reals("a node coordinate", 3 * nodes);
      if (uv)
        t_.reals("a node parameter", 2 * nodes);
      for (std::int64_t j = 0; j < 3 * triangles; ++j)
        t_.integer("a triangle node", 1, std::max<std::int64_t>(nodes, 1));
      if (normals)
        t_.reals("a normal", 3 * nodes);
    }
  }

  // A sub-shape or the root: orientation and index, then a location index. Shapes are numbered
  // from the last one read, and a sub-shape must be one read before (`read` of `total`).
  void shape_ref(std::string_view token, std::int64_t total, std::int64_t read) {
    if (token.size() < 2 || (token[0] != '+' && token[0] != '-' && token[0] != 'i' && token[0] != 'e'))
      t_.fail("a shape reference expected");
    std::int64_t index = 0;
    const auto [end, ec] = std::from_chars(token.data() + 1, token.data() + token.size(), index);
    if (ec != std::errc{} || end != token.data() + token.size() || index < 1 || index > total)
      t_.fail("a shape reference outside the shape table");
    if (total - index + 1 > read)
      t_.fail("a shape refers to one not read yet");
    t_.integer("a location index", 0, static_cast<std::int64_t>(items_.size()));
  }

  void shapes() {
    t_.keyword("TShapes");
    const std::int64_t n = t_.count("the number of shapes");
    for (std::int64_t k = 1; k <= n; ++k) {
      const std::string_view type = t_.token("a shape type");
      if (type != "Ve" && type != "Ed" && type != "Wi" && type != "Fa" && type != "Sh" && type != "So" &&
          type != "CS" && type != "Co")
        t_.fail("unknown shape type");
      // The shape's geometry up to its flags, which stand alone on their line.
      for (;;) {
        const std::string_view tok = t_.token("the shape flags");
        if (t_.last_alone() && tok.size() == 7 && tok.find_first_not_of("01") == std::string_view::npos)
          break;
        if (tok == "Ve" || tok == "Ed" || tok == "Wi" || tok == "Fa" || tok == "Sh" || tok == "So" ||
            tok == "CS" || tok == "Co")
          t_.fail("a shape without flags");
      }
      // The sub-shapes, ended by "*".
      for (;;) {
        const std::string_view tok = t_.token("the end of the sub-shapes");
        if (tok == "*")
          break;
        shape_ref(tok, n, k - 1);
      }
    }
    if (n == 0)
      t_.fail("no shapes");
    shape_ref(t_.token("the root shape"), n, n);
  }

  Tokens t_;
  int version_ = 3;
  std::int64_t work_budget_;
  // Per location read so far: how many transforms it unfolds into, and for one transform its power.
  std::vector<std::int64_t> items_;
  std::vector<std::int64_t> power_;
};

} // namespace

BrepScanResult brep_prescan(std::string_view text) {
  try {
    Scanner scanner(text);
    scanner.run();
    return {true, {}};
  } catch (const ScanError& error) {
    return {false, error.problem};
  }
}

} // namespace kovra::occt
