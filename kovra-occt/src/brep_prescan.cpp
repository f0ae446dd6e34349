#include "kovra-occt/src/brep_prescan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Hyperbola.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <Geom2d_Parabola.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>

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
  static constexpr std::size_t kMaxWord = 254;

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
    // The reader takes words into buffers of 255 bytes: a longer one would overrun some of them
    // and be split in two by the others, so the scan and the reader would part ways.
    if (pos_ - start > kMaxWord)
      fail(fmt::format("a word of more than {} characters", kMaxWord));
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
  // A number as the reader converts it (correctly rounded, as strtod does).
  double real(std::string_view what) {
    std::string_view t = token(what);
    if (!t.empty() && t.front() == '+')
      t.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value))
      fail(fmt::format("{} is not a finite number", what));
    return value;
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
// Bounds of the lengths and products the geometry's arithmetic starts from. The reader normalises
// every direction it reads and fails on a zero length; a length whose square leaves the range of
// a double gives it a zero direction without a word, and a transform of a vanishing or endless
// determinant cannot be inverted. The kernel writes unit directions and rigid transforms, far
// inside these bounds.
constexpr double kTiny = 1e-100;
constexpr double kHuge = 1e100;

// One item of a location as the kernel keeps it: a transform (numbered in reading order) raised
// to a power. A location is a chain of them; these chains keep their head at the back.
struct LocationItem {
  std::int64_t transform = 0;
  std::int64_t power = 0;
  auto operator<=>(const LocationItem&) const = default;
};
using LocationChain = std::vector<LocationItem>;

class Scanner {
public:
  explicit Scanner(std::string_view text)
      : t_(text), work_budget_(64 * static_cast<std::int64_t>(text.size()) + (std::int64_t{1} << 24)) {}

  void run() {
    header();
    locations();
    // Every record is built here as the reader will build it: the reader keeps a null handle for
    // a record it cannot build (and loses its place in the text), and a trimmed or offset record
    // or a swept surface over that null basis dereferences it.
    try {
      t_.keyword("Curve2ds");
      for (std::int64_t i = 0, n = t_.count("the number of 2D curves"); i < n; ++i)
        (void)curve2d(0);
      t_.keyword("Curves");
      for (std::int64_t i = 0, n = t_.count("the number of curves"); i < n; ++i)
        (void)curve3d(0);
      polygons_3d();
      polygons_on_triangulations();
      t_.keyword("Surfaces");
      for (std::int64_t i = 0, n = t_.count("the number of surfaces"); i < n; ++i)
        (void)surface(0);
    } catch (const Standard_Failure& failure) {
      t_.fail(fmt::format("the kernel cannot build this record ({})", failure.GetMessageString()));
    }
    triangulations();
    shapes();
  }

private:
  // The reader starts after the first line that is one of its header lines as a whole (it
  // compares up to the line's first zero byte, without the carriage returns at its end) and
  // skips every line before it; a line of 100 bytes or more fails its stream. The scan starts
  // where the reader starts: a damaged header with a good one further down would otherwise have
  // the reader take tables the scan never saw.
  void header() {
    static constexpr std::string_view kVersions[] = {"CASCADE Topology V1, (c) Matra-Datavision",
                                                     "CASCADE Topology V2, (c) Matra-Datavision",
                                                     "CASCADE Topology V3, (c) Open Cascade"};
    for (;;) {
      if (t_.remaining() == 0)
        t_.fail("no header line");
      std::string_view line = t_.rest_of_line();
      if (line.size() >= 100)
        t_.fail("a line before the header longer than the reader takes");
      line = line.substr(0, line.find('\0'));
      while (line.size() > 1 && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
      for (int v = 0; v < 3; ++v) {
        if (line == kVersions[v]) {
          version_ = v + 1;
          t_.skip_line();
          return;
        }
      }
      if (t_.rest_of_line().size() == t_.remaining())
        t_.fail("no header line");
      t_.skip_line();
    }
  }

  // The table of locations as the reader builds it: each one is the product of its items, and
  // one that comes out as no transform at all, or equal to one read before, gets no entry (so the
  // indices after it count only the entries).
  void locations() {
    t_.keyword("Locations");
    const std::int64_t n = t_.count("the number of locations");
    for (std::int64_t k = 1; k <= n; ++k) {
      const std::int64_t type = t_.integer("a location type", 1, 2);
      if (type == 1) {
        transform();
        add_location({{++transforms_, 1}});
        continue;
      }
      // A product of earlier locations raised to powers, ended by 0.
      LocationChain product;
      for (;;) {
        const std::int64_t ref = t_.integer("a location index", 0, static_cast<std::int64_t>(table_.size()));
        if (ref == 0)
          break;
        const std::int64_t power = t_.integer("a location power", -kIntMax, kIntMax);
        product = multiplied(powered(table_[static_cast<std::size_t>(ref - 1)], power, k), product, k);
      }
      add_location(std::move(product));
    }
  }

  // A transform as twelve numbers, three rows of a 3×3 matrix and a translation. The kernel
  // divides by the cube root of the determinant and inverts transforms with a negative power.
  void transform() {
    double v[12];
    for (double& value : v)
      value = t_.real("a transform value");
    for (double value : v)
      if (std::abs(value) > kHuge)
        t_.fail("a transform value beyond the range of the geometry");
    const double det = v[0] * (v[5] * v[10] - v[6] * v[9]) - v[1] * (v[4] * v[10] - v[6] * v[8]) +
                       v[2] * (v[4] * v[9] - v[5] * v[8]);
    if (!std::isfinite(det) || std::abs(det) < kTiny || std::abs(det) > kHuge)
      t_.fail("a transform that cannot be inverted");
    try {
      gp_Trsf trsf;
      trsf.SetValues(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    } catch (const Standard_Failure& failure) {
      t_.fail(fmt::format("a transform the kernel refuses ({})", failure.GetMessageString()));
    }
  }

  void add_location(LocationChain chain) {
    if (chain.empty() || known_.contains(chain))
      return;
    known_.emplace(chain, table_.size());
    table_.push_back(std::move(chain));
  }

  // The kernel's product a × b: b's items go in front of a's, and equal transforms meeting at the
  // junction add their powers (and vanish at zero).
  LocationChain multiplied(LocationChain a, const LocationChain& b, std::int64_t k) {
    spend(static_cast<std::int64_t>(b.size()) + 1);
    for (const LocationItem& item : b) {
      std::int64_t power = item.power;
      if (!a.empty() && a.back().transform == item.transform) {
        power += a.back().power;
        a.pop_back();
      }
      if (power > kMaxItemPower || power < -kMaxItemPower)
        t_.fail(fmt::format("location {} raises a transform to a power beyond {}", k, kMaxItemPower));
      if (power != 0)
        a.push_back({item.transform, power});
    }
    if (a.size() > kBrepMaxLocationItems)
      t_.fail(fmt::format("location {} unfolds into more than {} transforms", k, kBrepMaxLocationItems));
    return a;
  }

  // The kernel's power of a location: one transform gets its power multiplied; a product is
  // multiplied out, inverted first for a negative power.
  LocationChain powered(const LocationChain& chain, std::int64_t power, std::int64_t k) {
    if (chain.empty() || power == 1)
      return chain;
    if (power == 0)
      return {};
    const std::int64_t magnitude = power < 0 ? -power : power;
    if (chain.size() == 1) {
      const std::int64_t p = chain.front().power;
      if ((p < 0 ? -p : p) > kMaxItemPower / magnitude)
        t_.fail(fmt::format("location {} raises a transform to a power beyond {}", k, kMaxItemPower));
      return {{chain.front().transform, p * power}};
    }
    const auto size = static_cast<std::int64_t>(chain.size());
    if (magnitude > static_cast<std::int64_t>(kBrepMaxLocationItems) / size)
      t_.fail(fmt::format("location {} unfolds into more than {} transforms", k, kBrepMaxLocationItems));
    spend(size * magnitude * (magnitude + 1) / 2);
    LocationChain base = chain;
    if (power < 0) {
      base.assign(chain.rbegin(), chain.rend());
      for (LocationItem& item : base)
        item.power = -item.power;
    }
    LocationChain result = base;
    for (std::int64_t i = 1; i < magnitude; ++i)
      result = multiplied(base, result, k);
    return result;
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

  // A count bounded by the text: each pole or knot takes at least two bytes.
  std::int64_t sized(std::string_view what, std::int64_t lo) {
    return t_.integer(what, lo, std::max<std::int64_t>(lo, static_cast<std::int64_t>(t_.remaining() / 2)));
  }

  gp_Pnt point() {
    const double x = t_.real("a coordinate");
    const double y = t_.real("a coordinate");
    return {x, y, t_.real("a coordinate")};
  }
  gp_Pnt2d point2d() {
    const double x = t_.real("a coordinate");
    return {x, t_.real("a coordinate")};
  }
  void normalisable(std::string_view what, double x, double y, double z) {
    if (std::max({std::abs(x), std::abs(y), std::abs(z)}) > kHuge || std::sqrt(x * x + y * y + z * z) < kTiny)
      t_.fail(fmt::format("{} cannot be normalised", what));
  }
  gp_Dir direction(std::string_view what) {
    const double x = t_.real(what);
    const double y = t_.real(what);
    const double z = t_.real(what);
    normalisable(what, x, y, z);
    return {x, y, z};
  }
  gp_Dir2d direction2d(std::string_view what) {
    const double x = t_.real(what);
    const double y = t_.real(what);
    normalisable(what, x, y, 0.0);
    return {x, y};
  }

  // An axis placement in space as written: origin, main direction, X and Y directions. The
  // kernel builds it from the first three, which needs the X direction off the main one.
  struct Frame {
    gp_Pnt origin;
    gp_Dir main;
    gp_Dir x;
    gp_Dir y;
  };
  Frame frame() {
    Frame f{point(), direction("a main direction"), direction("an X direction"), direction("a Y direction")};
    if (f.main.XYZ().Crossed(f.x.XYZ()).Modulus() < kTiny)
      t_.fail("the X direction lies along the main direction");
    return f;
  }
  gp_Ax2 ax2() {
    const Frame f = frame();
    return {f.origin, f.main, f.x};
  }
  gp_Ax3 ax3() {
    const Frame f = frame();
    gp_Ax3 axes(f.origin, f.main, f.x);
    if (f.y.DotCross(f.main, f.x) < 0)
      axes.YReverse();
    return axes;
  }
  gp_Ax22d ax22d() {
    const gp_Pnt2d origin = point2d();
    const gp_Dir2d x = direction2d("an X direction");
    return {origin, x, direction2d("a Y direction")};
  }

  // A radius or length the geometry needs above zero (the kernel lets some be zero, which
  // leaves a curve or surface without extent; the writer never writes one).
  double positive(std::string_view what) {
    const double value = t_.real(what);
    if (value <= 0.0)
      t_.fail(fmt::format("{} {} is not above zero", what, value));
    return value;
  }
  double not_negative(std::string_view what) {
    const double value = t_.real(what);
    if (value < 0.0)
      t_.fail(fmt::format("{} {} is below zero", what, value));
    return value;
  }
  double weight() {
    const double value = t_.real("a weight");
    if (value < kTiny || value > kHuge)
      t_.fail(fmt::format("the weight {} is not a positive number the kernel can divide by", value));
    return value;
  }
  std::int64_t degree() { return t_.integer("a degree", 1, kMaxDegree); }

  // The knots and multiplicities of one B-spline direction, checked as the kernel checks them:
  // knots rising by more than the spacing of doubles, every multiplicity at least 1 and at most
  // the degree inside, at most degree + 1 at the ends (at most the degree, and equal, when
  // periodic), and as many poles as the degree and the multiplicities give.
  struct Knots {
    TColStd_Array1OfReal knots;
    TColStd_Array1OfInteger mults;
  };
  Knots knots(std::int64_t count, std::int64_t degree, bool periodic, std::int64_t poles) {
    std::vector<double> values;
    std::vector<std::int64_t> mults;
    for (std::int64_t i = 0; i < count; ++i) {
      values.push_back(t_.real("a knot"));
      mults.push_back(t_.integer("a knot multiplicity", 1, degree + 1));
    }
    for (std::size_t i = 1; i < values.size(); ++i)
      if (values[i] - values[i - 1] <= Epsilon(std::abs(values[i - 1])))
        t_.fail("the knots do not rise");
    const std::int64_t first = mults.front();
    const std::int64_t last = mults.back();
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < mults.size(); ++i) {
      const bool end = i == 0 || i + 1 == mults.size();
      if (!end && mults[i] > degree)
        t_.fail("an inner knot's multiplicity exceeds the degree");
      sum += mults[i];
    }
    std::int64_t expected = sum - degree - 1;
    if (periodic) {
      if (first > degree || last > degree || first != last)
        t_.fail("the end multiplicities of a periodic B-spline do not match");
      expected = sum - last;
    }
    if (expected != poles)
      t_.fail(fmt::format("{} poles where the degree and the knots give {}", poles, expected));
    Knots out{TColStd_Array1OfReal(1, static_cast<int>(count)),
              TColStd_Array1OfInteger(1, static_cast<int>(count))};
    for (std::int64_t i = 0; i < count; ++i) {
      out.knots(static_cast<int>(i + 1)) = values[static_cast<std::size_t>(i)];
      out.mults(static_cast<int>(i + 1)) = static_cast<int>(mults[static_cast<std::size_t>(i)]);
    }
    return out;
  }

  // The records in space and in the plane differ in their points, axes and offsets only.
  template <class Space> opencascade::handle<typename Space::Curve> curve(int depth) {
    constexpr bool planar = std::is_same_v<typename Space::Curve, Geom2d_Curve>;
    nest(depth);
    const std::int64_t type = t_.integer(planar ? "a 2D curve type" : "a curve type", 1, 9);
    const auto placement = [&] {
      if constexpr (planar)
        return ax22d();
      else
        return ax2();
    };
    const auto pnt = [&] {
      if constexpr (planar)
        return point2d();
      else
        return point();
    };
    switch (type) {
    case 1: { // line: a point and a direction
      const auto origin = pnt();
      if constexpr (planar)
        return new Geom2d_Line(origin, direction2d("a line direction"));
      else
        return new Geom_Line(origin, direction("a line direction"));
    }
    case 2: { // circle: its axes and radius
      const auto axes = placement();
      return new typename Space::Circle(axes, positive("a circle radius"));
    }
    case 3: { // ellipse: its axes and both radii
      const auto axes = placement();
      const double major = positive("the major radius");
      const double minor = positive("the minor radius");
      if (minor > major)
        t_.fail("an ellipse's minor radius exceeds its major radius");
      return new typename Space::Ellipse(axes, major, minor);
    }
    case 4: { // parabola: its axes and focal length
      const auto axes = placement();
      return new typename Space::Parabola(axes, positive("a focal length"));
    }
    case 5: { // hyperbola: its axes and both radii
      const auto axes = placement();
      const double major = positive("the major radius");
      return new typename Space::Hyperbola(axes, major, positive("the minor radius"));
    }
    case 6: { // Bézier: the rational flag, the degree and the poles
      const bool rational = t_.flag("the rational flag");
      const std::int64_t d = degree();
      typename Space::Poles poles(1, static_cast<int>(d + 1));
      TColStd_Array1OfReal weights(1, static_cast<int>(d + 1));
      for (int i = 1; i <= d + 1; ++i) {
        poles(i) = pnt();
        if (rational)
          weights(i) = weight();
      }
      if (rational)
        return new typename Space::Bezier(poles, weights);
      return new typename Space::Bezier(poles);
    }
    case 7: { // B-spline
      const bool rational = t_.flag("the rational flag");
      const bool periodic = t_.flag("the periodic flag");
      const std::int64_t d = degree();
      const std::int64_t pole_count = sized("the number of poles", 2);
      const std::int64_t knot_count = sized("the number of knots", 2);
      std::vector<typename Space::Pnt> points;
      std::vector<double> weights;
      for (std::int64_t i = 0; i < pole_count; ++i) {
        points.push_back(pnt());
        weights.push_back(rational ? weight() : 1.0);
      }
      const Knots k = knots(knot_count, d, periodic, pole_count);
      typename Space::Poles poles(1, static_cast<int>(pole_count));
      TColStd_Array1OfReal weight_array(1, static_cast<int>(pole_count));
      for (int i = 1; i <= pole_count; ++i) {
        poles(i) = points[static_cast<std::size_t>(i - 1)];
        weight_array(i) = weights[static_cast<std::size_t>(i - 1)];
      }
      if (rational)
        return new
            typename Space::BSpline(poles, weight_array, k.knots, k.mults, static_cast<int>(d), periodic);
      return new typename Space::BSpline(poles, k.knots, k.mults, static_cast<int>(d), periodic);
    }
    case 8: { // trimmed: the bounds and the basis curve
      const double first = t_.real("a trimming bound");
      const double last = t_.real("a trimming bound");
      const auto basis = curve<Space>(depth + 1);
      if (first == last)
        t_.fail("a trimmed curve of no length");
      return new typename Space::Trimmed(basis, first, last);
    }
    default: { // offset: the distance (and its direction in space) and the basis curve
      const double distance = t_.real("an offset distance");
      if constexpr (planar) {
        // The kernel refuses a basis that is only C0 unless its tangents meet, as the reader does.
        return new Geom2d_OffsetCurve(curve<Space>(depth + 1), distance);
      } else {
        const gp_Dir along = direction("an offset direction");
        return new Geom_OffsetCurve(curve<Space>(depth + 1), distance, along);
      }
    }
    }
  }

  struct Space3 {
    using Curve = Geom_Curve;
    using Pnt = gp_Pnt;
    using Poles = TColgp_Array1OfPnt;
    using Circle = Geom_Circle;
    using Ellipse = Geom_Ellipse;
    using Parabola = Geom_Parabola;
    using Hyperbola = Geom_Hyperbola;
    using Bezier = Geom_BezierCurve;
    using BSpline = Geom_BSplineCurve;
    using Trimmed = Geom_TrimmedCurve;
  };
  struct Space2 {
    using Curve = Geom2d_Curve;
    using Pnt = gp_Pnt2d;
    using Poles = TColgp_Array1OfPnt2d;
    using Circle = Geom2d_Circle;
    using Ellipse = Geom2d_Ellipse;
    using Parabola = Geom2d_Parabola;
    using Hyperbola = Geom2d_Hyperbola;
    using Bezier = Geom2d_BezierCurve;
    using BSpline = Geom2d_BSplineCurve;
    using Trimmed = Geom2d_TrimmedCurve;
  };
  opencascade::handle<Geom_Curve> curve3d(int depth) { return curve<Space3>(depth); }
  opencascade::handle<Geom2d_Curve> curve2d(int depth) { return curve<Space2>(depth); }

  opencascade::handle<Geom_Surface> surface(int depth) {
    nest(depth);
    const std::int64_t type = t_.integer("a surface type", 1, 11);
    switch (type) {
    case 1: // plane: its axes
      return new Geom_Plane(ax3());
    case 2: { // cylinder: the axes and a radius
      const gp_Ax3 axes = ax3();
      return new Geom_CylindricalSurface(axes, positive("a cylinder radius"));
    }
    case 3: { // cone: the axes, the radius at the origin and the half angle
      const gp_Ax3 axes = ax3();
      const double radius = not_negative("a cone radius");
      const double angle = t_.real("a cone angle");
      if (!(std::abs(angle) >= kTiny && std::abs(angle) < std::numbers::pi / 2))
        t_.fail(fmt::format("a cone angle {} outside the open quarter turn", angle));
      return new Geom_ConicalSurface(axes, angle, radius);
    }
    case 4: { // sphere: the axes and a radius
      const gp_Ax3 axes = ax3();
      return new Geom_SphericalSurface(axes, positive("a sphere radius"));
    }
    case 5: { // torus: the axes and both radii
      const gp_Ax3 axes = ax3();
      const double major = not_negative("a torus major radius");
      return new Geom_ToroidalSurface(axes, major, positive("a torus minor radius"));
    }
    case 6: { // extrusion: the direction and the curve
      const gp_Dir along = direction("an extrusion direction");
      return new Geom_SurfaceOfLinearExtrusion(curve3d(depth + 1), along);
    }
    case 7: { // revolution: the axis and the curve
      const gp_Pnt origin = point();
      const gp_Dir axis = direction("a revolution axis");
      return new Geom_SurfaceOfRevolution(curve3d(depth + 1), gp_Ax1(origin, axis));
    }
    case 8: { // Bézier
      const bool urational = t_.flag("the rational flag");
      const bool vrational = t_.flag("the rational flag");
      const std::int64_t udegree = degree();
      const std::int64_t vdegree = degree();
      TColgp_Array2OfPnt poles(1, static_cast<int>(udegree + 1), 1, static_cast<int>(vdegree + 1));
      TColStd_Array2OfReal weights(1, static_cast<int>(udegree + 1), 1, static_cast<int>(vdegree + 1));
      for (int i = 1; i <= udegree + 1; ++i)
        for (int j = 1; j <= vdegree + 1; ++j) {
          poles(i, j) = point();
          if (urational || vrational)
            weights(i, j) = weight();
        }
      if (urational || vrational)
        return new Geom_BezierSurface(poles, weights);
      return new Geom_BezierSurface(poles);
    }
    case 9: { // B-spline
      const bool urational = t_.flag("the rational flag");
      const bool vrational = t_.flag("the rational flag");
      const bool uperiodic = t_.flag("the periodic flag");
      const bool vperiodic = t_.flag("the periodic flag");
      const std::int64_t udegree = degree();
      const std::int64_t vdegree = degree();
      const std::int64_t upoles = sized("the number of poles", 2);
      const std::int64_t vpoles = sized("the number of poles", 2);
      const std::int64_t uknots = sized("the number of knots", 2);
      const std::int64_t vknots = sized("the number of knots", 2);
      if (upoles * vpoles > static_cast<std::int64_t>(t_.remaining() / 2))
        t_.fail("more poles than the text holds");
      std::vector<gp_Pnt> points;
      std::vector<double> weights;
      for (std::int64_t i = 0; i < upoles * vpoles; ++i) {
        points.push_back(point());
        weights.push_back(urational || vrational ? weight() : 1.0);
      }
      const Knots u = knots(uknots, udegree, uperiodic, upoles);
      const Knots v = knots(vknots, vdegree, vperiodic, vpoles);
      TColgp_Array2OfPnt poles(1, static_cast<int>(upoles), 1, static_cast<int>(vpoles));
      TColStd_Array2OfReal weight_array(1, static_cast<int>(upoles), 1, static_cast<int>(vpoles));
      for (int i = 1; i <= upoles; ++i)
        for (int j = 1; j <= vpoles; ++j) {
          const auto at = static_cast<std::size_t>((i - 1) * vpoles + (j - 1));
          poles(i, j) = points[at];
          weight_array(i, j) = weights[at];
        }
      if (urational || vrational)
        return new Geom_BSplineSurface(poles, weight_array, u.knots, v.knots, u.mults, v.mults,
                                       static_cast<int>(udegree), static_cast<int>(vdegree), uperiodic,
                                       vperiodic);
      return new Geom_BSplineSurface(poles, u.knots, v.knots, u.mults, v.mults, static_cast<int>(udegree),
                                     static_cast<int>(vdegree), uperiodic, vperiodic);
    }
    case 10: { // trimmed: the bounds and the basis surface
      double bounds[4];
      for (double& b : bounds)
        b = t_.real("a trimming bound");
      const auto basis = surface(depth + 1);
      if (bounds[0] == bounds[1] || bounds[2] == bounds[3])
        t_.fail("a trimmed surface of no extent");
      return new Geom_RectangularTrimmedSurface(basis, bounds[0], bounds[1], bounds[2], bounds[3]);
    }
    default: { // offset: the distance and the basis surface
      const double distance = t_.real("an offset distance");
      const auto basis = surface(depth + 1);
      // As the reader builds it: without the check that the basis is more than C0.
      return new Geom_OffsetSurface(basis, distance, Standard_True);
    }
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
    t_.integer("a location index", 0, static_cast<std::int64_t>(table_.size()));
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
  // The reader's table of locations so far, each entry once, and how many transforms were read.
  std::vector<LocationChain> table_;
  std::map<LocationChain, std::size_t> known_;
  std::int64_t transforms_ = 0;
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
