/*
 * Turns a `SketchData` into JSON and back. Reading goes from the whole sketch down through its
 * lists to single entities, constraints and texts. A `type` tag picks the variant to fill, and the
 * first failure travels back up as message text. Writing has two routes, a JSON tree and compact
 * text made without a whole tree, and both must give the same members in the same key order. Both
 * refuse a number that is not finite. List order is kept and deleted entities are written too,
 * because an entity's id is its position.
 */
#include "kovra-sketch/src/sketch_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/json_text.hpp"
#include "kovra-core/src/thread.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

using nlohmann::json;

namespace {

// Holds either the value read or the message of the first failure. Callers hand that message on
// unchanged, so its wording is settled where the mismatch is found.
template <typename T> using Read = std::expected<T, std::string>;

// How a found value is named in a reader message.
std::string describe(const json& v) {
  // Scalars are shown with their value, while arrays and objects are named by kind only, so a
  // large wrong member does not end up in the message.
  switch (v.type()) {
  case json::value_t::null:
    return "null";
  case json::value_t::boolean:
    return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
  // Unsigned numbers have their own case because the upper half of their range does not fit the
  // signed type used below.
  case json::value_t::number_unsigned:
    return fmt::format("integer `{}`", v.get<std::uint64_t>());
  case json::value_t::number_integer:
    return fmt::format("integer `{}`", v.get<std::int64_t>());
  case json::value_t::number_float:
    return fmt::format("floating point `{}`", core::format_f64(v.get<double>()));
  case json::value_t::string: {
    std::string out = "string ";
    core::append_json_string(out, v.get_ref<const std::string&>());
    return out;
  }
  case json::value_t::array:
    return "sequence";
  case json::value_t::object:
    return "map";
  default:
    return "value";
  }
}

// For a value of the wrong JSON kind. A number of the right kind that is out of range gets an
// "invalid value" message from the reader concerned instead.
std::unexpected<std::string> invalid_type(const json& v, std::string_view expected) {
  return core::fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}
std::unexpected<std::string> missing(std::string_view field) {
  return core::fail(fmt::format("missing field `{}`", field));
}

// Checks only that the number fits an id. Whether an entity with that id exists is not looked at
// by the readers here, and 0 is accepted as the origin.
Read<SkId> read_id(const json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<SkId>::max()) {
      return core::fail(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return static_cast<SkId>(n);
  }
  // `is_number_integer` is also true for unsigned values, so this test has to come second. What
  // reaches it is held as signed, such as -1 from parsed text, and is refused with its value
  // shown.
  if (v.is_number_integer()) {
    return core::fail(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::int64_t>()));
  }
  return invalid_type(v, "u32");
}

// Integers are accepted and converted, so `5` reads as 5.0. Null is refused.
Read<double> read_f64(const json& v) {
  if (!v.is_number()) {
    return invalid_type(v, "f64");
  }
  return v.get<double>();
}

Read<bool> read_bool(const json& v) {
  if (!v.is_boolean()) {
    return invalid_type(v, "a boolean");
  }
  return v.get<bool>();
}

Read<std::string> read_string(const json& v) {
  if (!v.is_string()) {
    return invalid_type(v, "a string");
  }
  return v.get<std::string>();
}

// Names the wording wanted for an array that is too long: `in_sequence` for a point's `p`,
// `fewer_elements` for labels and text anchors.
enum class TooLong { fewer_elements, in_sequence };

// A pair of numbers. The text for an over-long array differs between a member of the record
// itself and one of a tagged union's buffered members.
Read<Vec2> read_vec2(const json& v, TooLong too_long) {
  if (!v.is_array()) {
    return invalid_type(v, "an array of length 2");
  }
  std::array<double, 2> xy{};
  // The elements are read before excess length is tested, so a bad element among the first two is
  // reported first. `[1]` gives "invalid length 1", `["x", 2, 3]` an invalid type, and `[1, 2, 3]`
  // reaches the length test below.
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= v.size()) {
      return core::fail(fmt::format("invalid length {}, expected an array of length 2", i));
    }
    auto n = read_f64(v[i]);
    if (!n) {
      return core::fail(std::move(n.error()));
    }
    xy[i] = *n;
  }
  if (v.size() > 2) {
    return core::fail(too_long == TooLong::fewer_elements
                          ? fmt::format("invalid length {}, expected fewer elements in array", v.size())
                          : fmt::format("invalid length {}, expected 2 elements in sequence", v.size()));
  }
  return Vec2{xy[0], xy[1]};
}

Read<std::vector<SkId>> read_ids(const json& v) {
  if (!v.is_array()) {
    return invalid_type(v, "a sequence");
  }
  // The limit is tested before anything is reserved, so an over-long list costs no allocation
  // here. `read_list` applies the same limit to the sketch's own lists.
  if (v.size() > kMaxSketchListLength) {
    return core::fail(
        fmt::format("příliš dlouhý seznam bodů ({}, nejvýše {})", v.size(), kMaxSketchListLength));
  }
  std::vector<SkId> ids;
  ids.reserve(v.size());
  for (const json& e : v) {
    auto id = read_id(e);
    if (!id) {
      return core::fail(std::move(id.error()));
    }
    ids.push_back(*id);
  }
  return ids;
}

// The JSON kind alone decides the alternative: a number becomes the dimension's value, a string
// the name of a dimension. The name is not looked up, and the text "12" stays a name.
Read<Val> read_val(const json& v) {
  if (v.is_number()) {
    return Val{v.get<double>()};
  }
  if (v.is_string()) {
    return Val{v.get<std::string>()};
  }
  return core::fail("data did not match any variant of untagged enum Val");
}

// The variant named by a tag member: its name, or its 0-based position.
template <std::size_t N> Read<std::size_t> read_tag(const json& v, const std::array<const char*, N>& names) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i) {
      if (s == names[i]) {
        return i;
      }
    }
    // The message lists each known tag in variant order, as in "expected one of `point`, `line`"
    // and so on.
    std::string expected = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
      expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    }
    return core::fail(fmt::format("unknown variant `{}`, expected {}", s, expected));
  }
  // A position counts in the order of the names, which is the variant order, so for an entity 1
  // means `line`. Reordering a variant would change what stored positions mean. A negative number
  // falls through to the invalid type message.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n >= N) {
      return core::fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", n, N));
    }
    return static_cast<std::size_t>(n);
  }
  return invalid_type(v, "variant identifier");
}

json vec2_json(Vec2 p) {
  return json::array({p.x, p.y});
}

// ---- Geometry ----------------------------------------------------------------------------

constexpr std::array<const char*, 6> kGeomTags{"point", "line", "circle", "arc", "spline", "deleted"};

// `kind` is an index into `kGeomTags`, already checked by `read_tag`, and equals the index in
// `SkGeom`. The numbers compared below (0 point, 1 line, 2 circle, 3 arc, 4 spline, 5 deleted)
// depend on that order.
Read<SkGeom> read_geom(std::size_t kind, const json& obj) {
  // Optionals tell a missing member from a present one. Id 0 could not serve as a mark for
  // "missing", since it validly names the origin.
  std::optional<Vec2> p;
  std::optional<SkId> a, b, c;
  std::optional<double> r;
  std::optional<std::vector<SkId>> pts;
  // Only the error of the result matters. The `true` merely lets the id branches share the single
  // check of `ok` at the end of the loop.
  const auto id_field = [](std::optional<SkId>& slot, const json& v) -> Read<bool> {
    auto id = read_id(v);
    if (!id) {
      return core::fail(std::move(id.error()));
    }
    slot = *id;
    return true;
  };
  // A tombstone has no members of its own, so whatever else the object holds is passed over
  // unread.
  if (kind == 5) {
    return geom::Deleted{};
  }
  // Object members come in ascending key order, so of several bad members the one with the lowest
  // key is reported. A member that does not belong to this kind, such as `r` on a line, is skipped
  // without checking its type.
  for (const auto& [key, v] : obj.items()) {
    Read<bool> ok = true;
    if (kind == 0 && key == "p") {
      auto q = read_vec2(v, TooLong::in_sequence);
      if (!q) {
        return core::fail(std::move(q.error()));
      }
      p = *q;
    } else if (key == "a" && (kind == 1 || kind == 3)) {
      ok = id_field(a, v);
    } else if (key == "b" && (kind == 1 || kind == 3)) {
      ok = id_field(b, v);
    } else if (key == "c" && (kind == 2 || kind == 3)) {
      ok = id_field(c, v);
    } else if (key == "r" && kind == 2) {
      auto n = read_f64(v);
      if (!n) {
        return core::fail(std::move(n.error()));
      }
      r = *n;
    } else if (key == "pts" && kind == 4) {
      auto ids = read_ids(v);
      if (!ids) {
        return core::fail(std::move(ids.error()));
      }
      pts = std::move(*ids);
    }
    if (!ok) {
      return core::fail(std::move(ok.error()));
    }
  }
  // Missing members are looked for only after the present ones have been read, and in the order of
  // the struct's fields. An arc with none of its ids therefore reports `c` before `a`.
  switch (kind) {
  case 0:
    if (!p) {
      return missing("p");
    }
    return geom::Point{*p};
  case 1:
    if (!a) {
      return missing("a");
    }
    if (!b) {
      return missing("b");
    }
    return geom::Line{*a, *b};
  case 2:
    if (!c) {
      return missing("c");
    }
    if (!r) {
      return missing("r");
    }
    return geom::Circle{*c, *r};
  case 3:
    if (!c) {
      return missing("c");
    }
    if (!a) {
      return missing("a");
    }
    if (!b) {
      return missing("b");
    }
    return geom::Arc{*c, *a, *b};
  // Only the spline is left here: 5 has returned above and `read_tag` gives no index beyond it.
  default:
    if (!pts) {
      return missing("pts");
    }
    return geom::Spline{std::move(*pts)};
  }
}

Read<SkEntity> read_entity(const json& v) {
  if (!v.is_object()) {
    return invalid_type(v, "struct SkEntity");
  }
  SkEntity e;
  // The flag is read before the tag, so a bad `construction` is reported even when `type` is
  // missing or unknown. Without the member the entity is not construction.
  for (const auto& [key, member] : v.items()) {
    if (key == "construction") {
      auto flag = read_bool(member);
      if (!flag) {
        return core::fail(std::move(flag.error()));
      }
      e.construction = *flag;
    }
  }
  const auto tag = v.find("type");
  if (tag == v.end()) {
    return missing("type");
  }
  auto kind = read_tag(*tag, kGeomTags);
  if (!kind) {
    return core::fail(std::move(kind.error()));
  }
  auto g = read_geom(*kind, v);
  if (!g) {
    return core::fail(std::move(g.error()));
  }
  e.geom = std::move(*g);
  return e;
}

// Gives none when a number is not finite. The JSON library would print such a number as null,
// which `read_f64` refuses, so the stored sketch could not be read again.
std::optional<json> write_entity(const SkEntity& e) {
  json o = json::object();
  // The tag is found by variant index, so `kGeomTags` must list its names in the order of
  // `SkGeom`. A deleted entity is written as its tag, plus the flag if set; leaving it out would
  // shift the ids of those after it.
  o["type"] = kGeomTags[e.geom.index()];
  bool ok = true;
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geom::Point>) {
          ok = is_finite(g.p);
          o["p"] = vec2_json(g.p);
        } else if constexpr (std::is_same_v<G, geom::Line>) {
          o["a"] = g.a;
          o["b"] = g.b;
        } else if constexpr (std::is_same_v<G, geom::Circle>) {
          ok = std::isfinite(g.r);
          o["c"] = g.c;
          o["r"] = g.r;
        } else if constexpr (std::is_same_v<G, geom::Arc>) {
          o["c"] = g.c;
          o["a"] = g.a;
          o["b"] = g.b;
        } else if constexpr (std::is_same_v<G, geom::Spline>) {
          o["pts"] = g.pts;
        }
      },
      e.geom);
  // The flag is written only when set, and its absence reads back as false. `write_entity_text`
  // has to keep to the same rule.
  if (e.construction) {
    o["construction"] = true;
  }
  if (!ok) {
    return std::nullopt;
  }
  return o;
}

// Entities whose text one thread writes of a larger drawing.
constexpr std::size_t kEntityTextShare = 2'048;

// The text the compact writer makes of `write_entity`'s tree, written without the tree (the
// bulk of a large drawing): the same members in the same ascending key order; false where that
// gives none.
bool write_entity_text(const SkEntity& e, core::JsonTextWriter& w) {
  // After a failure the writer still holds the text of the refused entity, so the caller has to
  // drop that text when this returns false.
  bool ok = true;
  // A lambda because the flag's place in ascending key order depends on the kind: before `p` and
  // `pts`, after `a`, `b` and `c`, and between `c` and `r` of a circle.
  const auto construction = [&] {
    if (e.construction) {
      w.member_bool("construction", true);
    }
  };
  w.begin_object();
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geom::Point>) {
          ok = is_finite(g.p);
          construction();
          w.key("p");
          w.begin_array();
          w.f64(g.p.x);
          w.f64(g.p.y);
          w.end_array();
        } else if constexpr (std::is_same_v<G, geom::Line>) {
          w.member_u64("a", g.a);
          w.member_u64("b", g.b);
          construction();
        } else if constexpr (std::is_same_v<G, geom::Circle>) {
          ok = std::isfinite(g.r);
          w.member_u64("c", g.c);
          construction();
          w.member_f64("r", g.r);
        } else if constexpr (std::is_same_v<G, geom::Arc>) {
          // The ids go out as a, b, c here, although `write_entity` sets `c` first: the tree sorts
          // its keys and this writer has to be given them sorted.
          w.member_u64("a", g.a);
          w.member_u64("b", g.b);
          w.member_u64("c", g.c);
          construction();
        } else if constexpr (std::is_same_v<G, geom::Spline>) {
          construction();
          w.key("pts");
          w.begin_array();
          for (const SkId id : g.pts) {
            w.u64(id);
          }
          w.end_array();
        } else {
          construction();
        }
      },
      e.geom);
  // `type` sorts after every other key used for an entity, so it can be written once for all
  // kinds. A new member with a later name would have to follow it.
  w.member_string("type", kGeomTags[e.geom.index()]);
  w.end_object();
  return ok;
}

// ---- Constraints -------------------------------------------------------------------------

// One description per constraint kind: its tag, its id fields in declared order and whether a
// value follows them. Reading and writing are both driven from it.
template <typename T> struct ConDesc;

// Each id field is a pair of its JSON key and a pointer to the struct member, so one loop can read
// or write any kind. The array's length follows from the list given: one for `Fix`, three for
// `Symmetric`.
#define KOVRA_CON_DESC(Kind, Tag, HasValue, ...)                                                             \
  template <> struct ConDesc<con::Kind> {                                                                    \
    static constexpr const char* tag = Tag;                                                                  \
    static constexpr bool has_value = HasValue;                                                              \
    static constexpr auto ids = std::to_array<std::pair<const char*, SkId con::Kind::*>>({__VA_ARGS__});     \
  };

// The strings are the stored tags and keys, so changing one makes existing data unreadable. The
// flag must be true exactly for the structs with a `value` member, which are the kinds from
// `Distance` on; with false, the generic code would neither read nor write the value.
KOVRA_CON_DESC(Coincident, "coincident", false, {"a", &con::Coincident::a}, {"b", &con::Coincident::b})
KOVRA_CON_DESC(Collinear, "collinear", false, {"a", &con::Collinear::a}, {"b", &con::Collinear::b})
KOVRA_CON_DESC(Concentric, "concentric", false, {"a", &con::Concentric::a}, {"b", &con::Concentric::b})
KOVRA_CON_DESC(Midpoint, "midpoint", false, {"point", &con::Midpoint::point}, {"line", &con::Midpoint::line})
KOVRA_CON_DESC(Fix, "fix", false, {"e", &con::Fix::e})
KOVRA_CON_DESC(Parallel, "parallel", false, {"a", &con::Parallel::a}, {"b", &con::Parallel::b})
KOVRA_CON_DESC(Perpendicular, "perpendicular", false, {"a", &con::Perpendicular::a},
               {"b", &con::Perpendicular::b})
KOVRA_CON_DESC(Horizontal, "horizontal", false, {"e", &con::Horizontal::e})
KOVRA_CON_DESC(Vertical, "vertical", false, {"e", &con::Vertical::e})
KOVRA_CON_DESC(HorizontalPoints, "horizontal_points", false, {"a", &con::HorizontalPoints::a},
               {"b", &con::HorizontalPoints::b})
KOVRA_CON_DESC(VerticalPoints, "vertical_points", false, {"a", &con::VerticalPoints::a},
               {"b", &con::VerticalPoints::b})
KOVRA_CON_DESC(Tangent, "tangent", false, {"a", &con::Tangent::a}, {"b", &con::Tangent::b})
KOVRA_CON_DESC(Equal, "equal", false, {"a", &con::Equal::a}, {"b", &con::Equal::b})
KOVRA_CON_DESC(Symmetric, "symmetric", false, {"a", &con::Symmetric::a}, {"b", &con::Symmetric::b},
               {"axis", &con::Symmetric::axis})
KOVRA_CON_DESC(Distance, "distance", true, {"a", &con::Distance::a}, {"b", &con::Distance::b})
KOVRA_CON_DESC(HDistance, "h_distance", true, {"a", &con::HDistance::a}, {"b", &con::HDistance::b})
KOVRA_CON_DESC(VDistance, "v_distance", true, {"a", &con::VDistance::a}, {"b", &con::VDistance::b})
KOVRA_CON_DESC(Length, "length", true, {"line", &con::Length::line})
KOVRA_CON_DESC(Angle, "angle", true, {"a", &con::Angle::a}, {"b", &con::Angle::b})
KOVRA_CON_DESC(Radius, "radius", true, {"curve", &con::Radius::curve})
KOVRA_CON_DESC(Diameter, "diameter", true, {"curve", &con::Diameter::curve})

#undef KOVRA_CON_DESC

template <std::size_t... I> constexpr auto con_tags(std::index_sequence<I...>) {
  // Puts the tags in variant order whatever the order of the descriptions above. A kind in
  // `SkConstraint` without a description does not compile here.
  return std::array<const char*, sizeof...(I)>{ConDesc<std::variant_alternative_t<I, SkConstraint>>::tag...};
}
constexpr auto kConTags = con_tags(std::make_index_sequence<kSkConstraintKinds>{});

// Reads the fields of kind T from the members of a constraint object; members that are not
// fields of T (the tag, stray keys, fields of other kinds) are passed over.
template <typename T> Read<SkConstraint> read_con_fields(const json& obj) {
  using D = ConDesc<T>;
  // The ids start at 0, which is also the valid id of the origin, so `seen` has to record which of
  // them were really given.
  T out{};
  std::array<bool, D::ids.size()> seen{};
  bool value_seen = false;
  for (const auto& [key, v] : obj.items()) {
    if (key == "label" || key == "driven") {
      continue; // the wrapper's own members
    }
    for (std::size_t i = 0; i < D::ids.size(); ++i) {
      if (key == D::ids[i].first) {
        auto id = read_id(v);
        if (!id) {
          return core::fail(std::move(id.error()));
        }
        out.*(D::ids[i].second) = *id;
        seen[i] = true;
      }
    }
    // Compiled only for dimension kinds, since the other structs have no `value` member. A stray
    // `value` on one of those is passed over.
    if constexpr (D::has_value) {
      if (key == "value") {
        auto val = read_val(v);
        if (!val) {
          return core::fail(std::move(val.error()));
        }
        out.value = std::move(*val);
        value_seen = true;
      }
    }
  }
  // Fields are asked for in declared order, ids first and then the value, so a distance with
  // neither its ids nor its value reports `a`.
  for (std::size_t i = 0; i < D::ids.size(); ++i) {
    if (!seen[i]) {
      return missing(D::ids[i].first);
    }
  }
  if (D::has_value && !value_seen) {
    return missing("value");
  }
  return SkConstraint{std::move(out)};
}

using ConReader = Read<SkConstraint> (*)(const json&);
// One reader per kind, in the same variant order as `kConTags`, so the index found from a tag also
// selects its reader.
template <std::size_t... I> constexpr auto con_readers(std::index_sequence<I...>) {
  return std::array<ConReader, sizeof...(I)>{
      &read_con_fields<std::variant_alternative_t<I, SkConstraint>>...};
}
constexpr auto kConReaders = con_readers(std::make_index_sequence<kSkConstraintKinds>{});

// Expects an object, which `read_con` has made sure of. The index from `read_tag` is below the
// number of kinds, so the table lookup stays in range.
Read<SkConstraint> read_sk_constraint(const json& obj) {
  const auto tag = obj.find("type");
  if (tag == obj.end()) {
    return missing("type");
  }
  auto kind = read_tag(*tag, kConTags);
  if (!kind) {
    return core::fail(std::move(kind.error()));
  }
  return kConReaders[*kind](obj);
}

Read<SkCon> read_con(const json& v) {
  if (!v.is_object()) {
    return invalid_type(v, "struct SkCon");
  }
  SkCon c;
  // The wrapper's members share one object with the constraint's own fields. They are read first,
  // so a bad label is reported before an unknown tag.
  for (const auto& [key, member] : v.items()) {
    if (key == "label") {
      // A null label means the same as no label. `write_con` leaves the member out instead of
      // writing null.
      if (member.is_null()) {
        c.label.reset();
        continue;
      }
      auto p = read_vec2(member, TooLong::fewer_elements);
      if (!p) {
        return core::fail(std::move(p.error()));
      }
      c.label = *p;
    } else if (key == "driven") {
      auto flag = read_bool(member);
      if (!flag) {
        return core::fail(std::move(flag.error()));
      }
      c.driven = *flag;
    }
  }
  auto k = read_sk_constraint(v);
  if (!k) {
    return core::fail(std::move(k.error()));
  }
  c.constraint = std::move(*k);
  return c;
}

// Gives none when a numeric value or a label coordinate is not finite. A value that names a
// dimension is written as a string and needs no such check.
std::optional<json> write_con(const SkCon& c) {
  json o = json::object();
  bool ok = true;
  std::visit(
      [&](const auto& k) {
        using D = ConDesc<std::decay_t<decltype(k)>>;
        o["type"] = D::tag;
        for (const auto& [name, member] : D::ids) {
          o[name] = k.*member;
        }
        if constexpr (D::has_value) {
          if (const double* n = std::get_if<double>(&k.value)) {
            ok = std::isfinite(*n);
            o["value"] = *n;
          } else {
            o["value"] = std::get<std::string>(k.value);
          }
        }
      },
      c.constraint);
  if (c.label) {
    // Combined with the earlier result, so that a finite label cannot hide a value already found
    // not finite.
    ok = ok && is_finite(*c.label);
    o["label"] = vec2_json(*c.label);
  }
  if (c.driven) {
    o["driven"] = true;
  }
  if (!ok) {
    return std::nullopt;
  }
  return o;
}

// ---- Texts -------------------------------------------------------------------------------

Read<SkText> read_text(const json& v) {
  // Texts are accepted in two forms, an array in field order (at, height, angle, text, font) or an
  // object. Angle and font keep the struct's defaults, 0 and "Arial", when not given.
  SkText t;
  if (v.is_array()) {
    const std::size_t n = v.size();
    if (n > 5) {
      return core::fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    }
    // The font may be left off; the angle only when the text follows it, which it must.
    const auto short_at = [](std::size_t field) {
      return core::fail(fmt::format("invalid length {}, expected struct SkText with 5 elements", field));
    };
    if (n < 1) {
      return short_at(0);
    }
    auto at = read_vec2(v[0], TooLong::fewer_elements);
    if (!at) {
      return core::fail(std::move(at.error()));
    }
    t.at = *at;
    if (n < 2) {
      return short_at(1);
    }
    auto h = read_f64(v[1]);
    if (!h) {
      return core::fail(std::move(h.error()));
    }
    t.height = *h;
    if (n >= 3) {
      auto a = read_f64(v[2]);
      if (!a) {
        return core::fail(std::move(a.error()));
      }
      t.angle = *a;
    }
    // The number passed is the position of the first required field not found. With two elements
    // the angle falls back to its default, so the message names 3, the place of the text.
    if (n < 4) {
      return short_at(3);
    }
    auto s = read_string(v[3]);
    if (!s) {
      return core::fail(std::move(s.error()));
    }
    t.text = std::move(*s);
    if (n >= 5) {
      auto f = read_string(v[4]);
      if (!f) {
        return core::fail(std::move(f.error()));
      }
      t.font = std::move(*f);
    }
    return t;
  }
  if (!v.is_object()) {
    return invalid_type(v, "struct SkText");
  }
  // These flags cover the three required members. A height of 0 or an empty text is a legal value,
  // so the fields themselves cannot show whether they were given.
  bool has_at = false, has_height = false, has_text = false;
  for (const auto& [key, member] : v.items()) {
    if (key == "at") {
      auto at = read_vec2(member, TooLong::fewer_elements);
      if (!at) {
        return core::fail(std::move(at.error()));
      }
      t.at = *at;
      has_at = true;
    } else if (key == "height" || key == "angle") {
      auto n = read_f64(member);
      if (!n) {
        return core::fail(std::move(n.error()));
      }
      (key == "height" ? t.height : t.angle) = *n;
      // This branch also handles `angle`, so the flag is set only for the right key and must not
      // be cleared when the other one comes by.
      has_height = has_height || key == "height";
    } else if (key == "text" || key == "font") {
      auto s = read_string(member);
      if (!s) {
        return core::fail(std::move(s.error()));
      }
      (key == "text" ? t.text : t.font) = std::move(*s);
      has_text = has_text || key == "text";
    }
  }
  if (!has_at) {
    return missing("at");
  }
  if (!has_height) {
    return missing("height");
  }
  if (!has_text) {
    return missing("text");
  }
  return t;
}

std::optional<json> write_text(const SkText& t) {
  // Unlike the flags of entities and constraints, angle and font are written even when they equal
  // their defaults.
  if (!is_finite(t.at) || !std::isfinite(t.height) || !std::isfinite(t.angle)) {
    return std::nullopt;
  }
  json o = json::object();
  o["at"] = vec2_json(t.at);
  o["height"] = t.height;
  o["angle"] = t.angle;
  o["text"] = t.text;
  o["font"] = t.font;
  return o;
}

// ---- Sketch ------------------------------------------------------------------------------

template <typename T, typename F> Read<std::vector<T>> read_list(const json& v, F read_one) {
  if (!v.is_array()) {
    return invalid_type(v, "a sequence");
  }
  if (v.size() > kMaxSketchListLength) {
    return core::fail(fmt::format("příliš dlouhý seznam ({}, nejvýše {})", v.size(), kMaxSketchListLength));
  }
  std::vector<T> out;
  out.reserve(v.size());
  for (const json& e : v) {
    auto item = read_one(e);
    if (!item) {
      return core::fail(std::move(item.error()));
    }
    out.push_back(std::move(*item));
  }
  return out;
}

// Replaces the list only once all of it has been read, so after a failure it is unchanged.
// Returning `Read<bool>` lets the three lists, of different element types, share one `ok` in the
// caller.
template <typename T, typename F> Read<bool> read_into(std::vector<T>& list, const json& v, F read_one) {
  auto items = read_list<T>(v, read_one);
  if (!items) {
    return core::fail(std::move(items.error()));
  }
  list = std::move(*items);
  return true;
}

} // namespace

// The tag for a variant index, or an empty string for an index beyond the last kind.
const char* sk_constraint_tag(std::size_t kind) {
  return kind < kConTags.size() ? kConTags[kind] : "";
}

std::expected<json, std::string> serialize_sketch_data_value(const SketchData& s) {
  json entities = json::array();
  for (std::size_t i = 0; i < s.entities.size(); ++i) {
    auto e = write_entity(s.entities[i]);
    if (!e) {
      // Entities are named by their 1-based id, constraints and texts below by their 0-based
      // index. `sketch_data_compact_text` has to use the same numbers and wording.
      return core::fail(fmt::format("zápis náčrtu: prvek {} má číslo, které není konečné", i + 1));
    }
    entities.push_back(std::move(*e));
  }
  json constraints = json::array();
  for (std::size_t i = 0; i < s.constraints.size(); ++i) {
    auto c = write_con(s.constraints[i]);
    if (!c) {
      return core::fail(fmt::format("zápis náčrtu: vazba {} má číslo, které není konečné", i));
    }
    constraints.push_back(std::move(*c));
  }
  json out = json::object();
  out["entities"] = std::move(entities);
  out["constraints"] = std::move(constraints);
  // The `texts` member is left out when there are none, while the other two lists are written even
  // when empty. The compact writer follows the same rule.
  if (!s.texts.empty()) {
    json texts = json::array();
    for (std::size_t i = 0; i < s.texts.size(); ++i) {
      auto t = write_text(s.texts[i]);
      if (!t) {
        return core::fail(fmt::format("zápis náčrtu: text {} má číslo, které není konečné", i));
      }
      texts.push_back(std::move(*t));
    }
    out["texts"] = std::move(texts);
  }
  return out;
}

std::expected<std::string, std::string> sketch_data_compact_text(const SketchData& s) {
  // A failure is the one the tree's making meets first: the entities, the constraints, the texts.
  const auto list_text = [](const auto& items, const auto& write_one,
                            std::string_view what) -> std::expected<std::string, std::string> {
    // Builds a small tree for one item at a time and lets it go after writing, so the tree of the
    // whole list is never held. Constraints and texts thus share their member rules with the tree
    // route.
    std::string text;
    core::JsonTextWriter w(text, core::JsonLayout::compact);
    w.begin_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::optional<json> item = write_one(items[i]);
      if (!item) {
        return core::fail(fmt::format("zápis náčrtu: {} {} má číslo, které není konečné", what, i));
      }
      w.value(*item);
    }
    w.end_array();
    return text;
  };
  // Constraints are written first because their key sorts before `entities`. Their failure is only
  // kept for now, since a bad entity has to be reported ahead of it.
  auto constraints = list_text(s.constraints, write_con, "vazba");
  // Starts as an empty string, not as an error, so a sketch without texts passes the check near
  // the end.
  std::expected<std::string, std::string> texts;
  if (constraints && !s.texts.empty()) {
    texts = list_text(s.texts, write_text, "text");
  }
  // The members in the tree's key order, as the compact writer lays out an object. The entities
  // are written in shares side by side, each an array of its own whose brackets are left out as
  // it is joined to the text, and let go of then: a drawing's million entities take most of a
  // second on one thread, and their text is what a drawing's insert waits for.
  std::string out;
  out += R"({"constraints":)";
  // After a failure nothing is put here and the unfinished text is never returned, because the
  // checks below end with the error.
  out += constraints ? *constraints : std::string();
  out += R"(,"entities":[)";
  const std::size_t count = s.entities.size();
  // Rounds up: 5000 entities make 3 shares, the last holding indices 4096 to 4999, and 2048 still
  // make one. An empty sketch has no shares and gets an empty array.
  const std::size_t shares = (count + kEntityTextShare - 1) / kEntityTextShare;
  std::vector<std::string> entity_texts(shares);
  // `count` stands for "nothing refused", being one past the last index. Each share writes only
  // its own element here and in `entity_texts`, and neither list is resized meanwhile, so the
  // threads need no lock.
  std::vector<std::size_t> first_unwritten(shares, count);
  core::make_beside_take_in_order(
      shares, shares > 1 ? std::thread::hardware_concurrency() : 1,
      [&](std::size_t k) {
        const std::size_t end = std::min(count, (k + 1) * kEntityTextShare);
        core::JsonTextWriter w(entity_texts[k], core::JsonLayout::compact);
        w.begin_array();
        for (std::size_t i = k * kEntityTextShare; i < end; ++i) {
          if (!write_entity_text(s.entities[i], w)) {
            // The share ends at its first bad entity with its array left open. The joining step
            // below skips it, so the broken text never gets into the result.
            first_unwritten[k] = i;
            return;
          }
        }
        w.end_array();
      },
      [&](std::size_t k) {
        // Appends to the one shared `out`, so shares have to be taken one at a time and in
        // ascending order. Otherwise the entities would change places and with them their ids.
        std::string& t = entity_texts[k];
        if (first_unwritten[k] < count) {
          return; // refused below
        }
        if (k == 0) {
          // Room for the rest as the first share measures it.
          out.reserve(out.size() + t.size() * shares + (texts ? texts->size() : 0) + 64);
        } else {
          out += ',';
        }
        // Drops the first and last character, the share's own brackets: `[{…},{…}]` adds
        // `{…},{…}`. A share holds at least one entity, so no empty piece leaves a stray comma.
        out.append(t, 1, t.size() - 2);
        // Swapping with an empty string gives the memory back at once, where `clear` would usually
        // keep the capacity until the end.
        std::string().swap(t);
      });
  // Each share noted its first bad entity, so the smallest index is the first one in the whole
  // list, whichever thread met it first. With no shares the search gives `end`, which must not be
  // dereferenced.
  if (const auto bad = std::min_element(first_unwritten.begin(), first_unwritten.end());
      bad != first_unwritten.end() && *bad < count) {
    return core::fail(fmt::format("zápis náčrtu: prvek {} má číslo, které není konečné", *bad + 1));
  }
  if (!constraints) {
    return core::fail(std::move(constraints.error()));
  }
  if (!texts) {
    return core::fail(std::move(texts.error()));
  }
  out += ']';
  if (!s.texts.empty()) {
    out += R"(,"texts":)";
    out += *texts;
  }
  out += '}';
  return out;
}

// Drops the reason of a failure and gives null instead. `sketch_data_from_json` reads null as an
// empty sketch, so a caller that has to tell the two apart needs `serialize_sketch_data_value`.
json sketch_data_to_json(const SketchData& s) {
  auto v = serialize_sketch_data_value(s);
  return v ? std::move(*v) : json(nullptr);
}

std::expected<SketchData, std::string> read_sketch_data_value(const json& v) {
  SketchData s;
  // Members with other names are passed over and a missing list stays empty, so `{}` reads as an
  // empty sketch.
  if (v.is_object()) {
    for (const auto& [key, member] : v.items()) {
      Read<bool> ok = true;
      if (key == "entities") {
        ok = read_into(s.entities, member, read_entity);
      } else if (key == "constraints") {
        ok = read_into(s.constraints, member, read_con);
      } else if (key == "texts") {
        ok = read_into(s.texts, member, read_text);
      }
      if (!ok) {
        return core::fail(std::move(ok.error()));
      }
    }
    return s;
  }
  // The array form gives the lists by position: entities, constraints, texts. Trailing ones may be
  // left off, and `[]` is an empty sketch.
  if (v.is_array()) {
    const std::size_t n = v.size();
    Read<bool> ok = true;
    if (n > 0) {
      ok = read_into(s.entities, v[0], read_entity);
    }
    // `ok` is tested before each further list, so a later one cannot overwrite an earlier failure.
    if (ok && n > 1) {
      ok = read_into(s.constraints, v[1], read_con);
    }
    if (ok && n > 2) {
      ok = read_into(s.texts, v[2], read_text);
    }
    if (!ok) {
      return core::fail(std::move(ok.error()));
    }
    // Excess length is tested last, so a bad element in one of the first three lists is reported
    // ahead of it.
    if (n > 3) {
      return core::fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    }
    return s;
  }
  return invalid_type(v, "struct SketchData");
}

// Differs from `read_sketch_data_value` in two ways: null counts as an empty sketch, and errors
// get a prefix saying that the sketch's data are wrong.
std::expected<SketchData, std::string> sketch_data_from_json(const json& v) {
  if (v.is_null()) {
    return SketchData{};
  }
  auto s = read_sketch_data_value(v);
  if (!s) {
    return core::fail(fmt::format("špatná data náčrtu: {}", s.error()));
  }
  return s;
}

} // namespace kovra::sketch
