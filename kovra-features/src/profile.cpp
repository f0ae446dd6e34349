/*
 * Checks the loops of a profile and writes them into one flat array of numbers: the loop count,
 * then for each loop its segment count and one record per segment. A record holds the segment's
 * index in the input loop, a type code and the coordinates. Each loop must be closed and enclose
 * some area; the sign of that area decides whether it is written backwards, so that the first loop
 * runs counter-clockwise and the others clockwise. The first failed check ends the work with an
 * error.
 */
#include "kovra-features/src/profile.hpp"

#include "kovra-core/src/geom.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::features {

namespace {

// Null for a circle, which has no ends, and for a spline without points; the closure check treats
// null as a gap. The pointer refers into the segment and lives no longer than it.
const Point2* seg_start(const CSeg& s) {
  if (const auto* l = std::get_if<CSegLine>(&s)) {
    return &l->a;
  }
  if (const auto* a = std::get_if<CSegArc>(&s)) {
    return &a->a;
  }
  if (const auto* sp = std::get_if<CSegSpline>(&s); sp && !sp->pts.empty()) {
    return &sp->pts.front();
  }
  return nullptr;
}

const Point2* seg_end(const CSeg& s) {
  if (const auto* l = std::get_if<CSegLine>(&s)) {
    return &l->b;
  }
  if (const auto* a = std::get_if<CSegArc>(&s)) {
    return &a->b;
  }
  if (const auto* sp = std::get_if<CSegSpline>(&s); sp && !sp->pts.empty()) {
    return &sp->pts.back();
  }
  return nullptr;
}

// Shoelace sum over a coarse polygon: 16 points per arc, 32 per circle, the given points of a
// spline. That suffices because callers use only the sign and whether the area vanishes. A circle
// is sampled counter-clockwise and so comes out positive.
double signed_area(const CLoop& loop) {
  std::vector<Point2> poly;
  for (const CSeg& s : loop) {
    if (const auto* l = std::get_if<CSegLine>(&s)) {
      poly.push_back(l->a);
    } else if (const auto* a = std::get_if<CSegArc>(&s)) {
      const double r = std::hypot(a->a.x - a->c.x, a->a.y - a->c.y);
      const double a0 = std::atan2(a->a.y - a->c.y, a->a.x - a->c.x);
      double a1 = std::atan2(a->b.y - a->c.y, a->b.x - a->c.x);
      if (a->ccw) {
        while (a1 <= a0 + 1e-12) {
          a1 += 2 * std::numbers::pi;
        }
      } else {
        while (a1 >= a0 - 1e-12) {
          a1 -= 2 * std::numbers::pi;
        }
      }
      const double sweep = a1 - a0;
      for (int t = 0; t < 16; ++t) {
        const double phi = a0 + t * sweep / 16;
        poly.push_back({a->c.x + r * std::cos(phi), a->c.y + r * std::sin(phi)});
      }
    } else if (const auto* c = std::get_if<CSegCircle>(&s)) {
      for (int t = 0; t < 32; ++t) {
        const double phi = 2 * std::numbers::pi * t / 32;
        poly.push_back({c->c.x + c->r * std::cos(phi), c->c.y + c->r * std::sin(phi)});
      }
    } else {
      const auto& pts = std::get<CSegSpline>(s).pts;
      if (pts.size() >= 2) {
        // The last point is left out because the next segment contributes it as its start.
        poly.insert(poly.end(), pts.begin(), pts.end() - 1);
      }
    }
  }
  double sum = 0;
  for (std::size_t k = 0; k < poly.size(); ++k) {
    const Point2& p = poly[k];
    const Point2& q = poly[(k + 1) % poly.size()];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2;
}

void put(std::vector<double>& out, const Point2& p) {
  out.insert(out.end(), {p.x, p.y});
}

} // namespace

FeatureResult<std::vector<double>> profile_loops(std::span<const CLoop> loops) {
  if (loops.empty()) {
    return std::unexpected(feature_input_error("profil nemá žádnou smyčku"));
  }
  std::vector<double> out;
  out.push_back(static_cast<double>(loops.size()));
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const CLoop& loop = loops[i];
    const std::size_t n = loop.size();
    if (n == 0) {
      return std::unexpected(feature_input_error("prázdná smyčka profilu"));
    }
    const bool has_circle = std::any_of(loop.begin(), loop.end(),
                                        [](const CSeg& s) { return std::holds_alternative<CSegCircle>(s); });
    if (has_circle && n > 1) {
      return std::unexpected(feature_input_error("kružnice musí být samostatná smyčka"));
    }
    if (!has_circle) {
      for (std::size_t j = 0; j < n; ++j) {
        const Point2* end = seg_end(loop[j]);
        const Point2* start = seg_start(loop[(j + 1) % n]);
        // A loop of one segment is compared with itself, so a lone spline must end where it
        // starts. The negated comparisons also turn NaN coordinates into an error.
        if (end == nullptr || start == nullptr || !(std::abs(end->x - start->x) < kProfileGap) ||
            !(std::abs(end->y - start->y) < kProfileGap)) {
          return std::unexpected(
              feature_input_error(fmt::format("smyčka {} není uzavřená za úsekem {}", i, j)));
        }
      }
    }
    const double area = signed_area(loop);
    if (!(std::abs(area) >= 1e-12)) {
      return std::unexpected(feature_input_error(fmt::format("smyčka {} má nulovou plochu", i)));
    }
    const bool reversed = i == 0 ? !(area > 0) : area > 0;
    out.push_back(static_cast<double>(n));
    for (std::size_t k = 0; k < n; ++k) {
      // Walking backwards takes the segments from last to first, and each record below swaps its
      // ends to match. The index written is still the input one: with four segments reversed, the
      // first record carries 3.
      const std::size_t j = reversed ? n - 1 - k : k;
      const CSeg& s = loop[j];
      out.push_back(static_cast<double>(j));
      if (const auto* l = std::get_if<CSegLine>(&s)) {
        out.push_back(0);
        put(out, reversed ? l->b : l->a);
        put(out, reversed ? l->a : l->b);
      } else if (const auto* a = std::get_if<CSegArc>(&s)) {
        out.push_back(1);
        put(out, reversed ? a->b : a->a);
        put(out, reversed ? a->a : a->b);
        put(out, a->c);
        // An arc walked from its other end turns the opposite way, so a counter-clockwise arc in a
        // reversed loop is written as 0.
        out.push_back((a->ccw != reversed) ? 1 : 0);
      } else if (const auto* c = std::get_if<CSegCircle>(&s)) {
        out.push_back(2);
        put(out, c->c);
        out.push_back(c->r);
        out.push_back(reversed ? 1 : 0);
      } else {
        const auto& pts = std::get<CSegSpline>(s).pts;
        // A spline of one point can pass the closure check, as its start and end coincide, so it
        // has to be caught here before the conversion.
        if (pts.size() < 2) {
          return std::unexpected(feature_input_error("spline potřebuje aspoň 2 body"));
        }
        std::vector<core::Point2d> through;
        through.reserve(pts.size());
        for (const Point2& p : pts) {
          through.push_back({p.x, p.y});
        }
        if (reversed) {
          std::reverse(through.begin(), through.end());
        }
        const std::vector<core::Point2d> control = core::spline_to_beziers(through);
        out.push_back(3);
        // Spline records vary in length, so the number of control points goes ahead of their
        // coordinates; a line record always takes six numbers.
        out.push_back(static_cast<double>(control.size()));
        for (const core::Point2d& p : control) {
          out.insert(out.end(), {p[0], p[1]});
        }
      }
    }
  }
  return out;
}

} // namespace kovra::features
