// Element maps of cached bodies: compact text out, strict reading back.

#include "kovra-eval/src/cache/element_map.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::eval::cache {

namespace {

// Turns the names and hints of a body's faces, edges and vertices into one compact JSON object and
// rebuilds the map from it. Writing goes from the whole map to one list per kind and then to
// single elements, where the document's own writers take over. Reading goes down the same levels,
// and tables of field names give each value an index that decides which member receives it.
// Reading uses up the tree, since names are moved out of it, so a parsed value can be read only
// once.
void write_named_list(core::JsonTextWriter& w, std::string_view key,
                      const std::vector<doc::NamedElem>& list) {
  w.key(key);
  w.begin_array();
  for (const doc::NamedElem& e : list) {
    w.begin_object();
    w.key("name");
    doc::write_elem_name_compact(e.name, w);
    w.key("hint");
    // A missing hint is written as null, so both keys stand in every element; read_named_elem
    // turns the null back into no hint.
    if (e.hint)
      doc::write_geom_hint_compact(*e.hint, w);
    else
      w.null();
    w.end_object();
  }
  w.end_array();
}

// A value of the document's record readers, taken out of the tree; their text becomes ours.
template <class T> T read_doc_record(Json& v) {
  auto r = doc::read_buffered<T>(std::move(v));
  // The document reader's error is passed on through fail, so callers meet the same exception as
  // for a wrong type or length found here.
  if (!r)
    fail(std::move(r.error()));
  return std::move(*r);
}

// The order matters: the reading lambdas below choose the member by its index in these tables.
constexpr std::string_view kNamedElemFields[] = {"name", "hint"};
constexpr std::string_view kGeomHintFields[] = {"point", "normal"};

// Read here rather than by the document's reader, which takes null for a coordinate that was
// not finite: in a cached output such a number makes the entry unusable.
doc::GeomHint read_geom_hint(const Json& v) {
  doc::GeomHint h;
  read_record_fields(v, "struct GeomHint", kGeomHintFields, std::bitset<32>(0b01),
                     [&](std::size_t i, const Json& f) {
                       // A null normal leaves the hint without one, while a null point goes to the
                       // array reader like any other value.
                       if (i == 0)
                         h.point = read_f64_array<3>(f);
                       else if (!f.is_null())
                         h.normal = read_f64_array<3>(f);
                     });
  return h;
}
constexpr std::string_view kElementMapFields[] = {"faces", "edges", "vertices"};

doc::NamedElem read_named_elem(Json& v) {
  doc::NamedElem e;
  read_record_fields(v, "struct NamedElem", kNamedElemFields, std::bitset<32>(0b01),
                     [&](std::size_t i, Json& f) {
                       if (i == 0)
                         e.name = read_doc_record<doc::ElemName>(f);
                       else if (!f.is_null())
                         e.hint = read_geom_hint(f);
                     });
  return e;
}

std::vector<doc::NamedElem> read_named_list(Json& v) {
  // Checked before get_ref, which would throw the JSON library's own exception for a value that is
  // not an array.
  if (!v.is_array())
    fail_type(v, "a sequence");
  std::vector<doc::NamedElem> out;
  auto& list = v.get_ref<Json::array_t&>();
  out.reserve(list.size());
  for (Json& e : list)
    out.push_back(read_named_elem(e));
  return out;
}

} // namespace

void write_element_map(core::JsonTextWriter& w, const doc::ElementMap& map) {
  w.begin_object();
  write_named_list(w, "faces", map.faces);
  write_named_list(w, "edges", map.edges);
  write_named_list(w, "vertices", map.vertices);
  w.end_object();
}

std::string element_map_compact_text(const doc::ElementMap& map) {
  std::string out = compact_buffer();
  core::JsonTextWriter w(out);
  write_element_map(w, map);
  return out;
}

doc::ElementMap read_element_map(Json& v) {
  doc::ElementMap map;
  read_record_fields(v, "struct ElementMap", kElementMapFields, std::bitset<32>(0b111),
                     [&](std::size_t i, Json& f) {
                       (i == 0 ? map.faces : i == 1 ? map.edges : map.vertices) = read_named_list(f);
                     });
  return map;
}

std::expected<doc::ElementMap, std::string> element_map_from_text(std::span<const std::uint8_t> bytes) {
  return read_cached_record<doc::ElementMap>(bytes, [](Json& v) { return read_element_map(v); });
}

} // namespace kovra::eval::cache
