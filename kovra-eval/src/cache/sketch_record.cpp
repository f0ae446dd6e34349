// Evaluated sketches in cached step outputs.

#include "kovra-eval/src/cache/sketch_record.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra::eval::cache {

namespace {

// Writing ----------------------------------------------------------------------------------------

void write_plane_point(core::JsonTextWriter& w, const sketch::Vec2& p) {
  // A plane point is a bare pair [x,y] without keys; read_plane_point demands exactly two numbers,
  // so a third coordinate here would make the stored sketch unreadable.
  w.begin_array();
  w.f64(p.x);
  w.f64(p.y);
  w.end_array();
}

void write_point(core::JsonTextWriter& w, const WorldPoint& p) {
  write_f64_array(w, p);
}

// Visits the segment variant and writes one object whose "t" word tells read_seg which alternative
// to rebuild. The four words must stay equal to kSegKinds, and the keys to the field lists below.
// The last branch takes whatever is not a line, arc or circle, so a new alternative needs its own
// branch before it.
void write_seg(core::JsonTextWriter& w, const sketch::CSeg& seg) {
  w.begin_object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, sketch::CSegLine>) {
          w.member_string("t", "line");
          // The comma operator guarantees that the key is emitted before its value.
          w.key("a"), write_plane_point(w, s.a);
          w.key("b"), write_plane_point(w, s.b);
        } else if constexpr (std::is_same_v<S, sketch::CSegArc>) {
          w.member_string("t", "arc");
          w.key("a"), write_plane_point(w, s.a);
          w.key("b"), write_plane_point(w, s.b);
          w.key("c"), write_plane_point(w, s.c);
          w.member_bool("ccw", s.ccw);
        } else if constexpr (std::is_same_v<S, sketch::CSegCircle>) {
          w.member_string("t", "circle");
          w.key("c"), write_plane_point(w, s.c);
          w.member_f64("r", s.r);
        } else {
          w.member_string("t", "spline");
          w.key("pts");
          w.begin_array();
          for (const sketch::Vec2& p : s.pts)
            write_plane_point(w, p);
          w.end_array();
        }
      },
      seg);
  w.end_object();
}

// Both "loops" and "sources" are lists of lists, so the inner brackets are written even for an
// empty loop or id list; the reader then gets back the same number of inner lists.
void write_profile(core::JsonTextWriter& w, const sketch::CProfile& p) {
  w.begin_object();
  w.key("plane");
  write_f64_array(w, p.plane);
  w.key("loops");
  w.begin_array();
  for (const auto& loop : p.loops) {
    w.begin_array();
    for (const sketch::CSeg& s : loop)
      write_seg(w, s);
    w.end_array();
  }
  w.end_array();
  w.key("sources");
  w.begin_array();
  for (const auto& ids : p.sources) {
    w.begin_array();
    for (std::uint32_t id : ids)
      w.u64(id);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

// Reading ----------------------------------------------------------------------------------------

constexpr std::string_view kSegKinds[] = {"line", "arc", "circle", "spline"};
// The position of a name in these lists is the index handed to the on_field callbacks and also the
// bit in the required mask, bit 0 being the first name. Reordering a list therefore means changing
// its callback and mask too. "t" is listed so that it counts as met, though the callbacks ignore
// index 0: the tag has been read by then.
constexpr std::string_view kLineFields[] = {"t", "a", "b"};
constexpr std::string_view kArcFields[] = {"t", "a", "b", "c", "ccw"};
constexpr std::string_view kCircleFields[] = {"t", "c", "r"};
constexpr std::string_view kSplineFields[] = {"t", "pts"};
constexpr std::string_view kProfileFields[] = {"plane", "loops", "sources"};
constexpr std::string_view kConstructFields[] = {"kind", "geom", "center", "size"};
constexpr std::string_view kSketchFields[] = {"plane",  "profiles", "curves", "dof",
                                              "points", "lines",    "segs"};

sketch::Vec2 read_plane_point(const Json& v) {
  const auto p = read_f64_array<2>(v);
  return {p[0], p[1]};
}

// Walks the object twice: once for the tag, then through the field list of the chosen kind. The
// case numbers are positions in kSegKinds, so an "arc" gives 1. An unknown word throws before the
// switch is entered.
sketch::CSeg read_seg(const Json& v) {
  if (!v.is_object())
    fail_type(v, "internally tagged enum CSeg");
  switch (read_internal_tag(v, "t", kSegKinds)) {
  case 0: {
    sketch::CSegLine s;
    read_record_fields(v, "struct variant CSeg::Line", kLineFields, std::bitset<32>(0b111),
                       [&](std::size_t i, const Json& f) {
                         if (i == 1)
                           s.a = read_plane_point(f);
                         else if (i == 2)
                           s.b = read_plane_point(f);
                       });
    return s;
  }
  case 1: {
    sketch::CSegArc s;
    // Five bits for five names: an arc without "ccw" is refused rather than read with a default
    // direction.
    read_record_fields(v, "struct variant CSeg::Arc", kArcFields, std::bitset<32>(0b11111),
                       [&](std::size_t i, const Json& f) {
                         if (i == 1)
                           s.a = read_plane_point(f);
                         else if (i == 2)
                           s.b = read_plane_point(f);
                         else if (i == 3)
                           s.c = read_plane_point(f);
                         else if (i == 4)
                           s.ccw = read_bool(f);
                       });
    return s;
  }
  case 2: {
    sketch::CSegCircle s;
    read_record_fields(v, "struct variant CSeg::Circle", kCircleFields, std::bitset<32>(0b111),
                       [&](std::size_t i, const Json& f) {
                         if (i == 1)
                           s.c = read_plane_point(f);
                         else if (i == 2)
                           s.r = read_f64(f);
                       });
    return s;
  }
  // Index 3, "spline", is all that remains here, because the tag reader answers with a position
  // among the four names. An empty "pts" array is accepted and gives a spline without points.
  default: {
    sketch::CSegSpline s;
    read_record_fields(v, "struct variant CSeg::Spline", kSplineFields, std::bitset<32>(0b11),
                       [&](std::size_t i, const Json& f) {
                         if (i == 1)
                           for (const Json& p : read_sequence(f))
                             s.pts.push_back(read_plane_point(p));
                       });
    return s;
  }
  }
}

sketch::CProfile read_profile(const Json& v) {
  sketch::CProfile p;
  read_record_fields(v, "struct CProfile", kProfileFields, std::bitset<32>(0b111),
                     [&](std::size_t i, const Json& f) {
                       if (i == 0) {
                         p.plane = read_f64_array<9>(f);
                       } else if (i == 1) {
                         for (const Json& loop : read_sequence(f)) {
                           // The reference stays valid while the inner loop runs, since p.loops
                           // grows again only at the next outer element.
                           auto& segs = p.loops.emplace_back();
                           for (const Json& s : read_sequence(loop))
                             segs.push_back(read_seg(s));
                         }
                       } else {
                         for (const Json& list : read_sequence(f)) {
                           auto& ids = p.sources.emplace_back();
                           // Ids are written through the 64-bit writer but held as 32-bit numbers,
                           // so a stored 4294967296 fails here instead of wrapping to 0.
                           for (const Json& id : read_sequence(list))
                             ids.push_back(read_u32(id));
                         }
                       }
                     });
  return p;
}

} // namespace

// Writes all seven keys, also for empty lists. The display lines are left out because
// read_sketch_result derives them from the curves.
void write_sketch_result(core::JsonTextWriter& w, const CSketch& s) {
  w.begin_object();
  w.key("plane");
  write_f64_array(w, s.plane);
  w.key("profiles");
  w.begin_array();
  for (const sketch::CProfile& p : s.profiles)
    write_profile(w, p);
  w.end_array();
  w.key("curves");
  w.begin_array();
  // One inner array per polyline keeps the boundaries between curves, which a single run of points
  // would lose.
  for (std::size_t i = 0; i < s.curves.size(); ++i) {
    w.begin_array();
    s.curves.each_point(i, [&](const WorldPoint& p) { write_point(w, p); });
    w.end_array();
  }
  w.end_array();
  // An absent count is written as null, which the reader treats like a missing key: both leave dof
  // unset.
  w.key("dof");
  if (s.dof)
    w.u64(*s.dof);
  else
    w.null();
  w.key("points");
  w.begin_array();
  // Each entry is a tuple [id,[x,y,z]], told apart by position only. The order and number of
  // members must match the read_tuple call for the same list; lines use [id,start,end] and
  // segments [id,segment].
  for (const SketchPoint& p : s.points) {
    w.begin_array();
    w.u64(p.id);
    write_point(w, p.at);
    w.end_array();
  }
  w.end_array();
  w.key("lines");
  w.begin_array();
  for (const SketchLine& l : s.lines) {
    w.begin_array();
    w.u64(l.id);
    write_point(w, l.start);
    write_point(w, l.end);
    w.end_array();
  }
  w.end_array();
  w.key("segs");
  w.begin_array();
  for (const SketchSeg& g : s.segs) {
    w.begin_array();
    w.u64(g.id);
    write_seg(w, g.seg);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

// Only the low three bits are required: plane, profiles and curves. An object without dof, points,
// lines or segs still reads, leaving those members at their defaults. The list cases append rather
// than replace, which works because a key occurs once in an object.
CSketch read_sketch_result(const Json& v) {
  CSketch s;
  read_record_fields(
      v, "struct CSketch", kSketchFields, std::bitset<32>(0b0000111), [&](std::size_t i, const Json& f) {
        switch (i) {
        case 0:
          s.plane = read_f64_array<9>(f);
          break;
        case 1:
          for (const Json& p : read_sequence(f))
            s.profiles.push_back(read_profile(p));
          break;
        case 2:
          for (const Json& polyline : read_sequence(f)) {
            auto& points = s.curves.emplace_back();
            for (const Json& p : read_sequence(polyline))
              points.push_back(read_f64_array<3>(p));
          }
          break;
        case 3:
          if (!f.is_null())
            s.dof = read_u32(f);
          break;
        case 4:
          for (const Json& e : read_sequence(f)) {
            // The length is checked before t[0] and t[1] are used, so a short entry throws instead
            // of indexing past its end.
            const auto& t = read_tuple(e, 2);
            s.points.push_back(SketchPoint{read_u64(t[0]), read_f64_array<3>(t[1])});
          }
          break;
        case 5:
          for (const Json& e : read_sequence(f)) {
            const auto& t = read_tuple(e, 3);
            s.lines.push_back(SketchLine{read_u64(t[0]), read_f64_array<3>(t[1]), read_f64_array<3>(t[2])});
          }
          break;
        default:
          for (const Json& e : read_sequence(f)) {
            const auto& t = read_tuple(e, 2);
            s.segs.push_back(SketchSeg{read_u64(t[0]), read_seg(t[1])});
          }
        }
      });
  // Runs after the whole object is read, as the members are visited in the tree's own key order
  // and not in that of kSketchFields.
  s.display = display_lines_of(s.curves);
  return s;
}

namespace {

// How many leading numbers of geom count for a kind. Writer and reader share it, so they cannot
// disagree; 0 marks an unknown kind, which the reader refuses.
std::size_t construct_numbers(std::uint8_t kind) {
  switch (kind) {
  case 0:
    return 9;
  case 1:
    return 6;
  case 2:
    return 3;
  default:
    return 0;
  }
}

} // namespace

// The kind is stored as its number, so the values of ConstructKind are part of the stored form and
// renumbering them would change the meaning of existing entries.
void write_construct_result(core::JsonTextWriter& w, const ConstructElem& e) {
  const auto kind = static_cast<std::uint8_t>(e.kind);
  w.begin_object();
  w.member_u64("kind", kind);
  w.key("geom");
  write_f64_array(w, std::span<const double>(e.geom).first(construct_numbers(kind)));
  w.key("center");
  write_f64_array(w, e.center);
  w.member_f64("size", e.size);
  w.end_object();
}

// Kind and numbers are gathered in locals and compared only after the walk, because "geom" sorts
// before "kind" in the tree and is met first.
ConstructElem read_construct_result(const Json& v) {
  ConstructElem e;
  std::uint8_t kind = 0;
  std::vector<double> geom;
  read_record_fields(v, "struct CConstruct", kConstructFields, std::bitset<32>(0b1111),
                     [&](std::size_t i, const Json& f) {
                       if (i == 0) {
                         kind = read_u8(f);
                       } else if (i == 1) {
                         // The limit is one above the capacity: with 9 slots, a list of 10 still
                         // gets through and fails below with the text naming the kind, while 11
                         // are refused here before being collected.
                         for (const Json& n : read_sequence_capped(f, e.geom.size() + 1))
                           geom.push_back(read_f64(n));
                       } else if (i == 2) {
                         e.center = read_f64_array<3>(f);
                       } else {
                         e.size = read_f64(f);
                       }
                     });
  // Must come before the cast and the copy: it lets only kinds 0, 1 and 2 through and bounds the
  // copy. Kind 1 with 9 numbers fails, since 9 is not 6.
  const std::size_t n = construct_numbers(kind);
  if (n == 0 || geom.size() != n)
    fail("construction element of kind " + std::to_string(kind) + " with " + std::to_string(geom.size()) +
         " numbers");
  e.kind = static_cast<ConstructKind>(kind);
  // For an axis or a point only the first 6 or 3 slots are overwritten; the others keep their
  // initial values.
  std::copy(geom.begin(), geom.end(), e.geom.begin());
  return e;
}

} // namespace kovra::eval::cache
