/*
 * Converts the cloud index between its JSON text and the in-memory map, in both directions.
 * Reading runs the parser with a handler that follows nesting depth, gathers one record at a time
 * in a scratch link, and stores it in the map when the record closes. The first rule that fails
 * leaves a message and stops the parse, and the caller then gets that message instead of a partly
 * filled map. Writing builds the text by hand, so its layout depends only on the map's contents.
 */
#include "kovra-app/src/app/cloud_index.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/read/read.hpp"

namespace kovra::app {

namespace {

// One scalar as the parser delivers it.
struct Scalar {
  // Negative is kept apart from Unsigned so that a version below zero can be refused with its
  // value in the message. `i` is meaningful only for Negative and `u` only for Unsigned.
  enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String } kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::string s;
};

std::string_view kind_name(Scalar::Kind kind) {
  switch (kind) {
  case Scalar::Kind::Null:
    return "null";
  case Scalar::Kind::Bool:
    return "boolean";
  case Scalar::Kind::Negative:
  case Scalar::Kind::Unsigned:
    return "integer";
  case Scalar::Kind::Float:
    return "floating point";
  case Scalar::Kind::String:
    return "string";
  }
  return "value";
}

// The position in this table is the field number everywhere: in `kExpected`, in `seen_`, in the
// switch of `read`, and as the element's place in the array form. Reordering or inserting a name
// means changing all of them together.
constexpr std::string_view kFields[] = {"file", "project", "version", "old", "sha"};
constexpr std::size_t kUnknownField = std::size(kFields);
constexpr std::string_view kExpected[] = {"a string", "a string", "u64", "a boolean", "a string"};

// Reads the index straight from the parser's events: the top object's members are entries, each
// a record in the object or the array form; members of unknown name are skipped whatever they
// hold. A repeated member of one record is seen as it comes, which a value tree would hide.
class IndexReader final : public nlohmann::json_sax<nlohmann::json> {
public:
  CloudIndex index;
  std::string error;

  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool b) override { return scalar(Scalar{Scalar::Kind::Bool, b, 0, 0, {}}); }
  // The parser sends numbers written with a minus sign here, so "-0" arrives as 0 and is passed on
  // as Unsigned, while "-3" stays Negative.
  bool number_integer(number_integer_t n) override {
    if (n >= 0)
      return scalar(Scalar{Scalar::Kind::Unsigned, false, 0, static_cast<std::uint64_t>(n), {}});
    return scalar(Scalar{Scalar::Kind::Negative, false, n, 0, {}});
  }
  bool number_unsigned(number_unsigned_t n) override {
    return scalar(Scalar{Scalar::Kind::Unsigned, false, 0, n, {}});
  }
  // The value is dropped because no field accepts a float. An integer too large for 64 bits also
  // arrives here, so such a version is refused as a floating point value.
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Scalar{Scalar::Kind::Float, false, 0, 0, {}});
  }
  bool string(string_t& text) override {
    return scalar(Scalar{Scalar::Kind::String, false, 0, 0, std::move(text)});
  }
  bool binary(binary_t&) override { return fail("invalid type: bytes"); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // At depth 1 the key is the path of the next entry; at depth 2 it selects the field. The search
  // ends at `kUnknownField` when no name matches, so unknown names may repeat, while a second
  // "file" in one record fails before its value is read.
  bool key(string_t& k) override {
    if (skip_ > 0)
      return true;
    if (depth_ == 1) {
      path_ = std::move(k);
      return true;
    }
    field_ = 0;
    while (field_ < kUnknownField && kFields[field_] != k)
      ++field_;
    if (field_ < kUnknownField && seen_[field_])
      return fail(fmt::format("duplicate field `{}`", k));
    return true;
  }

  // A message already set by `fail` says more than the parser's text, so it is kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty())
      error = ex.what();
    return false;
  }

private:
  // Returning false from a handler makes the parser stop, so callers return this result directly.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  // The scratch state is shared by all records; without this reset, a record that omits "sha"
  // would inherit the one read before it.
  void begin_record(bool object) {
    link_ = FileLink{};
    std::fill(std::begin(seen_), std::end(seen_), false);
    record_is_object_ = object;
    values_ = 0;
  }

  // The depth limit counts skipped containers too, so an unknown member cannot nest without bound.
  // `depth_` moves only for the index and its records, and `skip_` takes over inside an ignored
  // value. For an unknown member holding [[1]], `skip_` goes 1, 2, 1, 0 and `depth_` stays 2.
  bool open(bool object) {
    if (++total_depth_ > doc::kJsonDepthLimit)
      return fail("recursion limit exceeded");
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (depth_ == 0) {
      if (!object)
        return fail("invalid type: sequence, expected a map");
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      begin_record(object);
      depth_ = 2;
      return true;
    }
    // A container inside a record: an unknown member's value is skipped, anything else is wrong.
    if (record_is_object_ && field_ == kUnknownField) {
      skip_ = 1;
      return true;
    }
    return fail(fmt::format("invalid type: {}, expected {}", object ? "map" : "sequence", expected()));
  }

  // Must undo exactly what `open` did, so the skipped levels are unwound first. Leaving depth 2
  // completes a record, which can still fail the whole parse.
  bool close() {
    --total_depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (depth_ == 2) {
      depth_ = 1;
      return finish_record();
    }
    depth_ = 0;
    return true;
  }

  // In the array form `values_` has not yet been advanced for a container, so it names the element
  // being refused: a nested list in third place reports "u64".
  std::string_view expected() const {
    const std::size_t f = record_is_object_ ? field_ : values_;
    return f < kUnknownField ? kExpected[f] : std::string_view("a value");
  }

  // Places a value by where it stands: the last key chooses the field in an object, the running
  // count does in an array. A sixth array element gets number 5, which is past the table, and
  // fails.
  bool scalar(Scalar v) {
    if (skip_ > 0)
      return true;
    if (depth_ == 0)
      return fail(fmt::format("invalid type: {}, expected a map", kind_name(v.kind)));
    if (depth_ == 1)
      return fail(fmt::format("invalid type: {}, expected struct FileLink", kind_name(v.kind)));
    std::size_t f = field_;
    if (!record_is_object_) {
      f = values_++;
      if (f >= kUnknownField)
        return fail("invalid length 6, expected struct FileLink with 3 to 5 elements");
    } else if (f == kUnknownField) {
      return true;
    }
    seen_[f] = true;
    return read(f, std::move(v));
  }

  // Null is accepted only for version and sha, where it means no value; file, project and old must
  // have their own type.
  bool read(std::size_t f, Scalar v) {
    using K = Scalar::Kind;
    const auto wrong = [&] {
      return fail(fmt::format("invalid type: {}, expected {}", kind_name(v.kind), kExpected[f]));
    };
    switch (f) {
    case 0:
    case 1:
      if (v.kind != K::String)
        return wrong();
      (f == 0 ? link_.file : link_.project) = std::move(v.s);
      return true;
    case 2:
      if (v.kind == K::Null)
        link_.version.reset();
      else if (v.kind == K::Unsigned)
        link_.version = v.u;
      else if (v.kind == K::Negative)
        return fail(fmt::format("invalid value: integer `{}`, expected u64", v.i));
      else
        return wrong();
      return true;
    case 3:
      if (v.kind != K::Bool)
        return wrong();
      link_.old = v.b;
      return true;
    default:
      if (v.kind == K::Null)
        link_.sha.reset();
      else if (v.kind == K::String)
        link_.sha = std::move(v.s);
      else
        return wrong();
      return true;
    }
  }

  // Only file and project are required in the object form; the others keep their defaults. An
  // array needs at least three elements, so its version must be written, if only as null.
  bool finish_record() {
    if (record_is_object_) {
      for (std::size_t f = 0; f < 2; ++f) {
        if (!seen_[f])
          return fail(fmt::format("missing field `{}`", kFields[f]));
      }
    } else if (values_ < 3) {
      return fail(fmt::format("invalid length {}, expected struct FileLink with 3 to 5 elements", values_));
    }
    // A path that occurs twice in the file keeps its last record.
    index.insert_or_assign(std::filesystem::path(path_), std::move(link_));
    return true;
  }

  std::size_t total_depth_ = 0; // every open container, skipped ones included
  int depth_ = 0;               // 0 outside, 1 in the index, 2 in a record
  std::size_t skip_ = 0;        // open containers of a skipped value
  std::string path_;
  FileLink link_;
  bool record_is_object_ = true;
  bool seen_[kUnknownField] = {};
  std::size_t field_ = kUnknownField;
  std::size_t values_ = 0;
};

} // namespace

std::expected<CloudIndex, std::string> cloud_index_from_json(std::string_view text) {
  if (text.size() > doc::kJsonTextLimit)
    return std::unexpected(std::string("file too large"));
  IndexReader reader;
  // The final `true` asks for strict parsing, so text left over after the closing brace is an
  // error.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                            nlohmann::json::input_format_t::json, true);
  if (!ok)
    return std::unexpected(reader.error.empty() ? std::string("invalid JSON") : reader.error);
  return std::move(reader.index);
}

std::expected<CloudIndex, std::string> cloud_index_from_json(std::span<const std::uint8_t> bytes) {
  return cloud_index_from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// `first` turns false only when an entry is really written, so a skipped path leaves no stray
// comma and an index whose paths are all skipped still gives "{}".
std::string cloud_index_to_json(const CloudIndex& index) {
  std::string out = "{";
  bool first = true;
  for (const auto& [path, link] : index) {
    const std::string& key = path.native();
    if (!core::utf8_valid(key))
      continue;
    out.append(first ? "\n  " : ",\n  ");
    first = false;
    core::append_json_string(out, key);
    out.append(": {\n    \"file\": ");
    core::append_json_string(out, link.file);
    out.append(",\n    \"project\": ");
    core::append_json_string(out, link.project);
    out.append(",\n    \"version\": ");
    if (link.version)
      core::append_u64(out, *link.version);
    else
      out.append("null");
    out.append(link.old ? ",\n    \"old\": true" : ",\n    \"old\": false");
    out.append(",\n    \"sha\": ");
    if (link.sha)
      core::append_json_string(out, *link.sha);
    else
      out.append("null");
    out.append("\n  }");
  }
  out.append(first ? "}" : "\n}");
  return out;
}

} // namespace kovra::app
