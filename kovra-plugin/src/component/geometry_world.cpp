// The host's copy of kovra-plugin/wit/geometry.wit.

#include "kovra-plugin/src/component/geometry_world.hpp"

#include <algorithm>
#include <cstdlib>

namespace kovra::plugin::component {

namespace {

// Holds the host's fixed description of the plugin interface, against which imports and the
// `build` export are compared. make_world fills one type table from the leaves up, then lists the
// function signatures and finally the type of `build`, all as ids into that same table.
// geometry_world builds this once and hands out a constant reference, and the two lookups search
// it by name. is_geometry_interface stands apart: it judges only an interface name and its
// version, not the contents.
GeometryWorld make_world() {
  GeometryWorld w;
  TypeTable& t = w.types;
  const TypeId f64 = TypeTable::prim(Prim::F64);
  const TypeId u32 = TypeTable::prim(Prim::U32);
  const TypeId text = TypeTable::prim(Prim::String);
  // Returns the new id so that later definitions can refer to it; a type therefore has to be
  // declared before the types that use it.
  auto named = [&](std::string name, TypeDef def) {
    const TypeId id = t.add(std::move(def));
    w.named.emplace_back(std::move(name), id);
    return id;
  };
  const TypeId vec2 = named("vec2", RecordType{{{"x", f64}, {"y", f64}}});
  const TypeId vec3 = named("vec3", RecordType{{{"x", f64}, {"y", f64}, {"z", f64}}});
  const TypeId plane = named("plane", RecordType{{{"origin", vec3}, {"normal", vec3}, {"x-dir", vec3}}});
  const TypeId axis = named("axis", RecordType{{{"origin", vec3}, {"dir", vec3}}});
  const TypeId line = named("line", RecordType{{{"a", vec2}, {"b", vec2}}});
  const TypeId arc = named(
      "arc", RecordType{{{"a", vec2}, {"b", vec2}, {"center", vec2}, {"ccw", TypeTable::prim(Prim::Bool)}}});
  const TypeId circle = named("circle", RecordType{{{"center", vec2}, {"radius", f64}}});
  // Added without a name, so `type` cannot find it; it is reachable only through the "spline" case
  // of segment.
  const TypeId points2 = t.add(ListType{vec2});
  const TypeId segment =
      named("segment", VariantType{{{"line", line}, {"arc", arc}, {"circle", circle}, {"spline", points2}}});
  const TypeId loops = t.add(ListType{t.add(ListType{segment})});
  const TypeId profile = named("profile", RecordType{{{"plane", plane}, {"loops", loops}}});
  const TypeId bool_op = named("bool-op", EnumType{{"join", "cut", "intersect"}});
  const TypeId param = named("param", RecordType{{{"name", text}, {"value", f64}}});

  // One shared result type for the functions that yield a number or an error text; `volume`
  // returns a bare f64 and so has no error case.
  const TypeId made = t.add(ResultType{u32, text});
  auto fn = [&](std::string name, std::vector<Named> params, std::optional<TypeId> result) {
    w.functions.emplace_back(std::move(name), FuncType{std::move(params), result});
  };
  fn("cuboid", {{"corner", vec3}, {"size", vec3}}, made);
  fn("cylinder", {{"axis", axis}, {"radius", f64}, {"height", f64}}, made);
  fn("cone", {{"axis", axis}, {"base-radius", f64}, {"top-radius", f64}, {"height", f64}}, made);
  fn("sphere", {{"center", vec3}, {"radius", f64}}, made);
  fn("torus", {{"axis", axis}, {"major-radius", f64}, {"minor-radius", f64}}, made);
  fn("extrude", {{"profile", profile}, {"distance", f64}, {"back-distance", f64}, {"taper", f64}}, made);
  fn("revolve", {{"profile", profile}, {"axis", axis}, {"angle", f64}}, made);
  fn("loft", {{"profiles", t.add(ListType{profile})}, {"ruled", TypeTable::prim(Prim::Bool)}}, made);
  fn("sweep", {{"profile", profile}, {"path", t.add(ListType{vec3})}, {"twist", f64}}, made);
  fn("boolean", {{"target", u32}, {"tools", t.add(ListType{u32})}, {"op", bool_op}}, made);
  fn("translate", {{"body", u32}, {"offset", vec3}}, made);
  fn("rotate", {{"body", u32}, {"axis", axis}, {"angle", f64}}, made);
  fn("transform", {{"body", u32}, {"matrix", t.add(ListType{f64})}}, made);
  fn("volume", {{"body", u32}}, f64);
  fn("log", {{"message", text}}, std::nullopt);
  fn("warn", {{"message", text}}, std::nullopt);

  w.build = FuncType{{{"params", t.add(ListType{param})}}, t.add(ResultType{t.add(ListType{u32}), text})};
  return w;
}

// Accepts "0" and "12"; refuses the empty string, "01" and "1-rc".
bool is_number(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }) &&
         (s.size() == 1 || s.front() != '0');
}

} // namespace

// The pointer leads into `functions`, so it stays valid only while the world exists and that
// vector is left unchanged.
const FuncType* GeometryWorld::function(std::string_view name) const {
  for (const auto& [n, f] : functions)
    if (n == name)
      return &f;
  return nullptr;
}

// An unknown name ends the process, so a name read from a plugin must not be passed here.
TypeId GeometryWorld::type(std::string_view name) const {
  for (const auto& [n, id] : named)
    if (n == name)
      return id;
  std::abort(); // only the host's own names are asked for
}

// The local static is built on the first call, which C++ makes safe between threads.
const GeometryWorld& geometry_world() {
  static const GeometryWorld world = make_world();
  return world;
}

bool is_geometry_interface(std::string_view name) {
  // The closing dot matters: "@0.1.7" leaves "7" to check, while "@0.10.0" does not match the
  // prefix at all.
  constexpr std::string_view prefix = "kovra:plugin/geometry@0.1.";
  return name.starts_with(prefix) && is_number(name.substr(prefix.size()));
}

} // namespace kovra::plugin::component
