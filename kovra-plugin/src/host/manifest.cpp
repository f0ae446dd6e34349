// The manifest reader: toml++ parses the text, our own walk maps its tables onto the records so
// that every report has one fixed form (line, column, problem) whatever the reader's version,
// and the id, version, api and parameter checks follow in their order.

#include "kovra-plugin/src/host/manifest.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <toml++/toml.h>

namespace kovra::plugin {

namespace {

// One problem met while mapping the TOML onto the records, at the place in the file it is about.
struct ReadError {
  // Where the report points: the start of the value for a wrong type or an unknown enumeration
  // value, the start of the key for an unknown key, and the start of the table for a missing one.
  toml::source_position at;
  std::string problem;
};
using ReadResult = std::optional<ReadError>; // none: read

// Names used in the reports only; the lookup of keys does not depend on them.
constexpr std::string_view kManifestRecord = "struct Manifest";
constexpr std::string_view kParamRecord = "struct ParamDef";
// The keys in field order; the reports list them in this order.
constexpr std::string_view kManifestKeys[] = {"id",    "version", "name", "description", "api",
                                              "group", "icon",    "wasm", "param"};
// Bit i stands for kManifestKeys[i], counted from the lowest bit, so inserting or moving a key
// means rebuilding this mask. Bits 0, 1, 2 and 4 are set. Bit 7 is clear, so a manifest without
// `wasm` still reads and leaves that field as the record initialised it.
constexpr std::uint32_t kManifestRequired = 0b1'0111; // id, version, name, api
// The position in this list is the case number in read_param's switch and the bit number in
// kParamRequired; the three have to change together.
constexpr std::string_view kParamKeys[] = {"id", "label", "kind", "default", "min", "max", "help"};
constexpr std::uint32_t kParamRequired = 0b1111; // id, label, kind, default
// Enumeration names in declaration order: the index is the value.
constexpr std::string_view kKindNames[] = {"length", "angle", "number", "integer", "bool"};
// read_enum casts the position found here straight to the enumeration, so the order must follow
// the declaration of the record's group type.
constexpr std::string_view kGroupNames[] = {"create", "modify", "construct", "inspect", "insert"};

// The switch has no default, which lets a compiler point out a node type added to the library
// later. `none` leaves the switch and shares the final return with any value outside the
// enumeration.
std::string_view type_name(toml::node_type type) {
  switch (type) {
  case toml::node_type::table:
    return "table";
  case toml::node_type::array:
    return "array";
  case toml::node_type::string:
    return "string";
  case toml::node_type::integer:
    return "integer";
  case toml::node_type::floating_point:
    return "float";
  case toml::node_type::boolean:
    return "boolean";
  case toml::node_type::date:
    return "date";
  case toml::node_type::time:
    return "time";
  case toml::node_type::date_time:
    return "date-time";
  case toml::node_type::none:
    break;
  }
  return "nothing";
}

// Builds the one wording shared by all readers of a keyed value. A `min` given as text, for
// example, reads "invalid type for key 'min' in struct ParamDef: found string, expected a number".
ReadError wrong_type(const toml::node& node, std::string_view key, std::string_view record,
                     std::string_view expected) {
  return {node.source().begin, fmt::format("invalid type for key '{}' in {}: found {}, expected {}", key,
                                           record, type_name(node.type()), expected)};
}

ReadResult read_string(const toml::node& node, std::string_view key, std::string_view record,
                       std::string& out) {
  // as_string yields null for a node of another type, so a number is refused here instead of being
  // turned into text.
  const auto* s = node.as_string();
  if (!s)
    return wrong_type(node, key, record, "a string");
  out = s->get();
  return std::nullopt;
}

// Accepts both TOML number types, so `min = 1` and `min = 1.0` give the same bound. An integer too
// large for a double's 53-bit precision is rounded. A key that is absent never gets here, which is
// how an unset bound stays empty.
ReadResult read_number(const toml::node& node, std::string_view key, std::optional<double>& out) {
  if (const auto* i = node.as_integer())
    out = static_cast<double>(i->get());
  else if (const auto* f = node.as_floating_point())
    out = f->get();
  else
    return wrong_type(node, key, kParamRecord, "a number");
  return std::nullopt;
}

// An enumeration is written as the exact name of one of its values.
template <typename Enum>
ReadResult read_enum(const toml::node& node, std::string_view key, std::string_view record,
                     std::string_view enum_name, std::span<const std::string_view> names, Enum& out) {
  const auto* s = node.as_string();
  if (!s)
    return wrong_type(node, key, record, enum_name);
  // The comparison is exact and case-sensitive: "angle" is found at index 1, while "Angle" falls
  // through to the report with the list of allowed names.
  const auto it = std::ranges::find(names, std::string_view(s->get()));
  if (it == names.end())
    return ReadError{node.source().begin,
                     fmt::format("unknown value '{}' of {} for key '{}' in {}, expected one of: {}", s->get(),
                                 enum_name, key, record, fmt::join(names, ", "))};
  // The offset in `names` becomes the value, so this holds only for enumerations numbered from
  // zero without gaps, in the order of `names`.
  out = static_cast<Enum>(it - names.begin());
  return std::nullopt;
}

// Walks the table's entries in the order the file gives them (toml++ keeps them sorted by key),
// so the first problem reported is the first one in the file; a required key that is missing is
// reported after every present entry was read.
ReadResult
read_record(const toml::table& table, std::string_view record, std::span<const std::string_view> keys,
            std::uint32_t required,
            const std::function<ReadResult(std::size_t, std::string_view, const toml::node&)>& field) {
  // Pointers into `table`, which the caller keeps alive for the whole walk; nothing is copied for
  // the sort.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, node] : table)
    entries.emplace_back(&key, &node);
  // Orders by line first and column second, so several keys of one inline table, all on the same
  // line, still come in the order they were written.
  std::ranges::sort(entries, {}, [](const auto& e) {
    const toml::source_position at = e.first->source().begin;
    return std::pair{at.line, at.column};
  });
  // One bit for each key index. The mask is 32 bits wide, so a record read through here may have
  // at most 32 keys.
  std::uint32_t seen = 0;
  for (const auto& [key, node] : entries) {
    const auto it = std::ranges::find(keys, key->str());
    if (it == keys.end())
      return ReadError{key->source().begin, fmt::format("unknown key '{}' in {}, expected one of: {}",
                                                        key->str(), record, fmt::join(keys, ", "))};
    // The index, not the text, is what `field` switches on and what the `required` mask refers to.
    const auto index = static_cast<std::size_t>(it - keys.begin());
    seen |= 1u << index;
    // The first failure ends the walk and leaves the record partly filled, so callers drop the
    // record when an error comes back.
    if (auto e = field(index, key->str(), *node))
      return e;
  }
  // Missing keys are reported in list order, one at a time. With `required` 0b1'0111 and `seen`
  // 0b1'0011, index 2 is the first bit required but not seen, and the report names 'name'.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if ((required >> i & 1u) && !(seen >> i & 1u))
      return ReadError{table.source().begin, fmt::format("missing key '{}' in {}", keys[i], record)};
  return std::nullopt;
}

// Fills `out` through read_record, which picks the key and hands over its index; the lambda only
// chooses the field and the reader for it. Keys that are absent leave their field untouched.
ReadResult read_param(const toml::table& table, doc::ParamDef& out) {
  return read_record(table, kParamRecord, kParamKeys, kParamRequired,
                     [&](std::size_t index, std::string_view key, const toml::node& node) -> ReadResult {
                       switch (index) {
                       case 0:
                         return read_string(node, key, kParamRecord, out.id);
                       case 1:
                         return read_string(node, key, kParamRecord, out.label);
                       case 2:
                         return read_enum(node, key, kParamRecord, "enum ParamKind", kKindNames, out.kind);
                       case 3:
                         return read_string(node, key, kParamRecord, out.default_expr);
                       case 4:
                         return read_number(node, key, out.min);
                       case 5:
                         return read_number(node, key, out.max);
                       // Index 6, `help`. read_record passes no index outside kParamKeys, but a
                       // key appended to that list would land here until it gets its own case.
                       default:
                         return read_string(node, key, kParamRecord, out.help);
                       }
                     });
}

// `param` is an array of tables, written as [[param]] sections or inline.
ReadResult read_params(const toml::node& node, std::string_view key, std::vector<doc::ParamDef>& out) {
  const auto* array = node.as_array();
  if (!array)
    return wrong_type(node, key, kManifestRecord, "an array of struct ParamDef");
  // Parameters keep their order in the file. The first bad element stops the reading, and the
  // elements before it stay in `out`.
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = (*array)[i];
    const auto* table = element.as_table();
    if (!table)
      return ReadError{element.source().begin,
                       fmt::format("invalid type for element {} of key '{}' in {}: found {}, expected {}",
                                   i + 1, key, kManifestRecord, type_name(element.type()), kParamRecord)};
    // A fresh record for each element, so an optional key left out of one [[param]] cannot inherit
    // the value of the previous one.
    doc::ParamDef def;
    if (auto e = read_param(*table, def))
      return e;
    out.push_back(std::move(def));
  }
  return std::nullopt;
}

// The root table goes through the same strict walk as a parameter, so an unknown top-level key or
// section is refused too. The case numbers are positions in kManifestKeys.
ReadResult read_manifest(const toml::table& root, doc::Manifest& out) {
  return read_record(root, kManifestRecord, kManifestKeys, kManifestRequired,
                     [&](std::size_t index, std::string_view key, const toml::node& node) -> ReadResult {
                       switch (index) {
                       case 0:
                         return read_string(node, key, kManifestRecord, out.id);
                       case 1:
                         return read_string(node, key, kManifestRecord, out.version);
                       case 2:
                         return read_string(node, key, kManifestRecord, out.name);
                       case 3:
                         return read_string(node, key, kManifestRecord, out.description);
                       case 4:
                         return read_string(node, key, kManifestRecord, out.api);
                       case 5:
                         return read_enum(node, key, kManifestRecord, "enum PluginGroup", kGroupNames,
                                          out.group);
                       case 6:
                         // emplace makes the optional hold a string before the read, so `icon =
                         // ""` counts as a given, empty icon, unlike an absent key.
                         return read_string(node, key, kManifestRecord, out.icon.emplace());
                       case 7:
                         return read_string(node, key, kManifestRecord, out.wasm);
                       default:
                         return read_params(node, key, out.param);
                       }
                     });
}

// The prefix names the file without its folder; scan_plugins puts the path of the plugin's entry
// in front.
std::string toml_report(const toml::source_position& at, std::string_view problem) {
  return fmt::format("plugin.toml: line {}, column {}: {}", at.line, at.column, problem);
}

// The first version number must match the host's. While the host's is 0, the second must match as
// well: with host 0.1, an api of 0.2 is refused. A host at 1.0 would take any 1.x. Text that does
// not parse counts as incompatible.
bool api_compatible(std::string_view api) {
  const auto host = doc::parse_version(kHostApi);
  const auto wanted = doc::parse_version(api);
  if (!host || !wanted || std::get<0>(*wanted) != std::get<0>(*host))
    return false;
  return std::get<0>(*host) != 0 || std::get<1>(*wanted) == std::get<1>(*host);
}

} // namespace

bool is_valid_id(std::string_view text) noexcept {
  // The test for emptiness is needed because all_of is true for an empty range. The explicit
  // ranges do not depend on the locale, and every byte of a non-ASCII UTF-8 character falls
  // outside them.
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// The record leaves this function only when every check has passed; a failure returns text alone.
// The id is checked before the version and the version before the api, so a manifest wrong in
// several ways reports just the earliest.
std::expected<doc::Manifest, std::string> parse_manifest(std::string_view text) {
  doc::Manifest m;
  try {
    // Syntax errors, duplicate keys among them, are thrown here as toml::parse_error and get the
    // same "line, column" form below as the errors of our own walk. Other exceptions pass through
    // to the caller.
    const toml::table root = toml::parse(text, std::string_view("plugin.toml"));
    if (auto e = read_manifest(root, m))
      return std::unexpected(toml_report(e->at, e->problem));
  } catch (const toml::parse_error& e) {
    return std::unexpected(toml_report(e.source().begin, e.description()));
  }
  if (!is_valid_id(m.id))
    return std::unexpected(fmt::format("neplatné id pluginu '{}' (jen písmena, čísla, . _ -)", m.id));
  if (!doc::parse_version(m.version))
    return std::unexpected(fmt::format("neplatná verze '{}' (očekáváno např. 1.0.0)", m.version));
  if (!api_compatible(m.api))
    return std::unexpected(fmt::format("plugin je pro rozhraní {}, aplikace umí {}", m.api, kHostApi));
  // Holds views into the strings of m.param, which must not change while the loop runs. An insert
  // that fails means the id appeared earlier, so the report is about the second use; ids differing
  // in case count as different.
  std::set<std::string_view> seen;
  for (const doc::ParamDef& p : m.param)
    if (!is_valid_id(p.id) || !seen.insert(p.id).second)
      return std::unexpected(fmt::format("neplatné nebo opakované id parametru '{}'", p.id));
  return m;
}

} // namespace kovra::plugin
