/*
 * Decodes JSON replies into plain records and converts file and version records into CloudFile and
 * CloudVersion. A static Desc per record type lists its fields and how to store them, so one
 * non-template Reader serves all the record types, alone or in a top-level list. Parser events go
 * to the Reader, which keeps a stack of open records, checks the values of known keys and stores
 * them through Desc::set. The first fault stops the parse, and its text is returned instead of a
 * record. Each read builds its own Reader and the shared descriptors are constant, so reads do not
 * affect one another.
 */
#include "kovra-services/src/web/records.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <span>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kovra::services {

namespace {

// Deep enough for any reply of the service; a deeper text is refused before it costs anything.
constexpr std::size_t kNestingLimit = 256;

// version is a nested VersionJson, the one kind that arrives as an object or array rather than a
// scalar.
enum class Kind : std::uint8_t { string, u64, version };
// required: absent or null refuses; optional: absent and null give no value; text: absent gives
// the empty text, null refuses.
enum class Presence : std::uint8_t { required, optional, text };

// A field's place in its array is also its index in Desc::set and its position when the record
// arrives as a JSON array.
struct Field {
  std::string_view key;
  Kind kind;
  Presence presence;
};

// A value that arrived for a field: null, one of the field kinds, or something no field takes.
struct Wrong {};
using Value = std::variant<std::monostate, std::string, std::uint64_t, VersionJson, Wrong>;

// Hides the record's type behind void*, so the pointer given to set must be of the very type whose
// desc_of returned this Desc. set expects a value already matched to the field's kind.
struct Desc {
  std::string_view name;
  std::span<const Field> fields;
  void (*set)(void* record, std::size_t field, Value&& value);
};

// std::get throws if the variant holds another type; scalar refuses such values, and null for a
// plain slot, before set is called.
void put(std::string& slot, Value&& v) {
  slot = std::get<std::string>(std::move(v));
}
void put(std::uint64_t& slot, Value&& v) {
  slot = std::get<std::uint64_t>(v);
}
// Only an explicit null gets here as monostate; an absent key never calls set and leaves the slot
// as it was constructed.
template <class T> void put(std::optional<T>& slot, Value&& v) {
  if (std::holds_alternative<std::monostate>(v))
    slot.reset();
  else
    slot = std::get<T>(std::move(v));
}

// The order must agree with the index tests in the matching desc_of: ["a","b",3600] fills
// access_token, refresh_token and expires_in in turn, and swapping the first two rows here alone
// would swap the tokens.
constexpr std::array kTokenFields{Field{"access_token", Kind::string, Presence::required},
                                  Field{"refresh_token", Kind::string, Presence::required},
                                  Field{"expires_in", Kind::u64, Presence::required}};
// Both fields may be missing, so {} and [] read as an empty ErrorBody.
constexpr std::array kErrorFields{Field{"error", Kind::string, Presence::text},
                                  Field{"message", Kind::string, Presence::text}};
constexpr std::array kMeFields{Field{"user_id", Kind::string, Presence::required},
                               Field{"display_name", Kind::string, Presence::required},
                               Field{"email", Kind::string, Presence::required}};
constexpr std::array kProjectFields{Field{"id", Kind::string, Presence::required},
                                    Field{"name", Kind::string, Presence::required}};
constexpr std::array kFolderFields{Field{"id", Kind::string, Presence::required},
                                   Field{"name", Kind::string, Presence::required},
                                   Field{"project_id", Kind::string, Presence::required},
                                   Field{"parent_id", Kind::string, Presence::optional}};
constexpr std::array kFileFields{Field{"id", Kind::string, Presence::required},
                                 Field{"name", Kind::string, Presence::required},
                                 Field{"project_id", Kind::string, Presence::required},
                                 Field{"folder_id", Kind::string, Presence::optional},
                                 Field{"latest", Kind::u64, Presence::optional},
                                 Field{"updated", Kind::string, Presence::optional},
                                 Field{"preview_url", Kind::string, Presence::optional}};
// id is a number here, while projects, folders and files have text ids.
constexpr std::array kVersionFields{
    Field{"id", Kind::u64, Presence::required}, Field{"created", Kind::string, Presence::required},
    Field{"device", Kind::string, Presence::optional}, Field{"size", Kind::u64, Presence::required}};
constexpr std::array kUploadFields{
    Field{"status", Kind::string, Presence::required}, Field{"version", Kind::version, Presence::optional},
    Field{"ours", Kind::version, Presence::optional}, Field{"theirs", Kind::version, Presence::optional}};
constexpr std::array kFeedFields{
    Field{"version", Kind::string, Presence::required}, Field{"notes", Kind::string, Presence::text},
    Field{"size", Kind::u64, Presence::required}, Field{"sha256", Kind::string, Presence::text},
    Field{"url", Kind::string, Presence::text}};

// Declared without a general definition, so a record type without its own specialization does not
// build.
template <class R> const Desc& desc_of();

// The static local is built once, on first use, and lives until the program ends, which Reader
// needs because it keeps only a reference. The lambda captures nothing, so it converts to the
// plain function pointer in Desc.
template <> const Desc& desc_of<TokenResponse>() {
  static const Desc d{"TokenResponse", kTokenFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<TokenResponse*>(r);
                        i == 0   ? put(x.access_token, std::move(v))
                        : i == 1 ? put(x.refresh_token, std::move(v))
                                 : put(x.expires_in, std::move(v));
                      }};
  return d;
}
template <> const Desc& desc_of<ErrorBody>() {
  static const Desc d{"ErrorBody", kErrorFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<ErrorBody*>(r);
                        put(i == 0 ? x.error : x.message, std::move(v));
                      }};
  return d;
}
template <> const Desc& desc_of<Me>() {
  static const Desc d{"Me", kMeFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<Me*>(r);
                        put(i == 0 ? x.user_id : i == 1 ? x.display_name : x.email, std::move(v));
                      }};
  return d;
}
template <> const Desc& desc_of<ProjectJson>() {
  static const Desc d{"ProjectJson", kProjectFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<ProjectJson*>(r);
                        put(i == 0 ? x.id : x.name, std::move(v));
                      }};
  return d;
}
template <> const Desc& desc_of<FolderJson>() {
  static const Desc d{"FolderJson", kFolderFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<FolderJson*>(r);
                        // parent_id is an optional slot, and the branches of one conditional must
                        // share a type, so it is stored apart from the plain strings.
                        if (i == 3)
                          put(x.parent_id, std::move(v));
                        else
                          put(i == 0 ? x.id : i == 1 ? x.name : x.project_id, std::move(v));
                      }};
  return d;
}
template <> const Desc& desc_of<FileJson>() {
  static const Desc d{"FileJson", kFileFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<FileJson*>(r);
                        switch (i) {
                        case 0:
                          put(x.id, std::move(v));
                          break;
                        case 1:
                          put(x.name, std::move(v));
                          break;
                        case 2:
                          put(x.project_id, std::move(v));
                          break;
                        case 3:
                          put(x.folder_id, std::move(v));
                          break;
                        case 4:
                          put(x.latest, std::move(v));
                          break;
                        case 5:
                          put(x.updated, std::move(v));
                          break;
                        // The index always lies below fields.size(), so this can only be index 6.
                        default:
                          put(x.preview_url, std::move(v));
                          break;
                        }
                      }};
  return d;
}
template <> const Desc& desc_of<VersionJson>() {
  static const Desc d{"VersionJson", kVersionFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<VersionJson*>(r);
                        switch (i) {
                        case 0:
                          put(x.id, std::move(v));
                          break;
                        case 1:
                          put(x.created, std::move(v));
                          break;
                        case 2:
                          put(x.device, std::move(v));
                          break;
                        default:
                          put(x.size, std::move(v));
                          break;
                        }
                      }};
  return d;
}
template <> const Desc& desc_of<UploadJson>() {
  static const Desc d{"UploadJson", kUploadFields, [](void* r, std::size_t i, Value&& v) {
                        auto& x = *static_cast<UploadJson*>(r);
                        if (i == 0)
                          put(x.status, std::move(v));
                        else
                          put(i == 1 ? x.version : i == 2 ? x.ours : x.theirs, std::move(v));
                      }};
  return d;
}

template <> const Desc& desc_of<UpdateFeedJson>() {
  static const Desc d{
      "UpdateFeedJson", kFeedFields, [](void* r, std::size_t i, Value&& v) {
        auto& x = *static_cast<UpdateFeedJson*>(r);
        if (i == 2)
          put(x.size, std::move(v));
        else
          put(i == 0 ? x.version : i == 1 ? x.notes : i == 3 ? x.sha256 : x.url, std::move(v));
      }};
  return d;
}

// The wording after "expected" in a type fault, for example "invalid type: integer, expected a
// string".
std::string_view expected_text(Kind k) {
  switch (k) {
  case Kind::string:
    return "a string";
  case Kind::u64:
    return "u64";
  case Kind::version:
    return "struct VersionJson";
  }
  return "";
}

// Null matches no kind; scalar decides on null from the field's Presence instead.
bool matches(Kind k, const Value& v) {
  switch (k) {
  case Kind::string:
    return std::holds_alternative<std::string>(v);
  case Kind::u64:
    return std::holds_alternative<std::uint64_t>(v);
  case Kind::version:
    return std::holds_alternative<VersionJson>(v);
  }
  return false;
}

// Reads one record, or a list of them, from the parser's events. Each open record is a frame;
// the value of an unknown key is skipped whole by counting its brackets.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
public:
  using Append = void* (*)(void* list);

  Reader(const Desc& root, void* record) : root_(root), record_(record) {}
  // Exactly one of record_ and list_ is set, and a non-null list_ is what makes the Reader expect
  // a top-level array.
  Reader(const Desc& root, void* list, Append append) : root_(root), list_(list), append_(append) {}

  bool run(std::string_view text) {
    // The last two flags make text after the first value an error and refuse comments. A handler
    // that returns false ends the parse at once.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), this,
                                              nlohmann::json::input_format_t::json, true, false);
    if (!ok && error_.empty())
      error_ = "invalid JSON";
    return ok && error_.empty() && state_ == State::done;
  }
  const std::string& error() const noexcept { return error_; }

  bool null() override { return scalar(std::monostate{}, "null"); }
  // Wrong fits no field kind, so scalar refuses it unless the value is being skipped.
  bool boolean(bool v) override { return scalar(Wrong{}, v ? "boolean `true`" : "boolean `false`"); }
  // The library reports only negative whole numbers here, so a u64 field refuses -1. A whole
  // number too large for 64 bits arrives as number_float and is refused too.
  bool number_integer(number_integer_t v) override { return scalar(Wrong{}, fmt::format("integer `{}`", v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::uint64_t{v}, "integer"); }
  bool number_float(number_float_t, const string_t& s) override {
    return scalar(Wrong{}, fmt::format("floating point `{}`", s));
  }
  bool string(string_t& s) override {
    // A fault text quotes at most the start of a long string, cut where a character begins.
    std::size_t shown = std::min<std::size_t>(s.size(), 40);
    // If a two-byte character starts at byte 39, byte 40 is its continuation, so shown drops to 39
    // and the character is left out whole.
    while (shown < s.size() && shown > 0 && (static_cast<unsigned char>(s[shown]) & 0xC0) == 0x80)
      --shown;
    // The text is built before s is moved into the value below; afterwards s may no longer hold
    // its characters.
    std::string what =
        fmt::format("string \"{}{}\"", std::string_view(s).substr(0, shown), shown < s.size() ? "..." : "");
    return scalar(std::move(s), what);
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    // Keys inside a skipped value belong to no frame and must not touch the enclosing record's
    // seen or field.
    if (skip_depth_ > 0)
      return true;
    Frame& f = frames_.back();
    const auto& fields = f.desc->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != k)
        continue;
      // Only known keys are checked for repeats; a repeated unknown key is skipped each time.
      if (f.seen[i])
        return fail(fmt::format("duplicate field `{}`", k));
      f.seen[i] = true;
      f.field = i;
      return true;
    }
    // For {"id":"a","x":{"y":[1]},"name":"b"}, x sets this flag, its brace turns it into
    // skip_depth_ 1, the bracket raises that to 2, and the two closings bring it back to 0 before
    // name is read.
    skip_next_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    // The library's own prefix ("[json.exception.parse_error.101] ") says nothing to a reader.
    if (const auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    if (error_.empty())
      error_ = std::string(what);
    return false;
  }

private:
  // list lasts between the brackets of a top-level array; done is reached only when the outermost
  // bracket closes, and run requires it.
  enum class State : std::uint8_t { start, list, record, done };

  // One open record; the last frame is the innermost. target points to the caller's record, an
  // element of the caller's list, or the scratch of the frame below.
  struct Frame {
    const Desc* desc;
    void* target;
    bool array_form;
    std::size_t parent_field = 0; // which field of the frame below this nested record fills
    std::size_t next = 0;         // array form: index of the next value
    std::vector<bool> seen;       // object form: keys met so far
    // object form: index of the key just read, until its value takes it
    std::optional<std::size_t> field;
    VersionJson scratch; // a nested record being read
  };

  // Keeps the first fault, so a later one cannot replace it, and returns false for the handler to
  // pass on to the parser.
  bool fail(std::string text) {
    if (error_.empty())
      error_ = std::move(text);
    return false;
  }

  std::string length_fault(const Frame& f, std::size_t got) const {
    return fmt::format("invalid length {}, expected struct {} with {} elements", got, f.desc->name,
                       f.desc->fields.size());
  }

  // The field of the innermost record that the next value fills.
  std::optional<std::size_t> next_field() {
    Frame& f = frames_.back();
    if (f.array_form) {
      // A fourth value for the three token fields fails with "invalid length 4, expected struct
      // TokenResponse with 3 elements".
      if (f.next >= f.desc->fields.size()) {
        fail(length_fault(f, f.next + 1));
        return std::nullopt;
      }
      return f.next++;
    }
    auto i = f.field;
    // Cleared so that one key supplies a field for one value only.
    f.field.reset();
    return i;
  }

  // v is what gets stored, and what describes it in a fault text. Skipped values return before any
  // check, so an unknown key may hold any scalar.
  bool scalar(Value v, std::string_view what) {
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    if (skip_depth_ > 0)
      return true;
    // With no open record, the scalar is either the whole text or an element of the top-level
    // list, and neither place takes one.
    if (frames_.empty())
      return fail(fmt::format("invalid type: {}, expected {}", what,
                              list_ && state_ == State::start ? std::string("a sequence")
                                                              : fmt::format("struct {}", root_.name)));
    const auto i = next_field();
    if (!i)
      return false;
    Frame& f = frames_.back();
    const Field& field = f.desc->fields[*i];
    // Null passes only for an optional field; anything else must match the kind. A size given as
    // "12" fails with: invalid type: string "12", expected u64.
    if (std::holds_alternative<std::monostate>(v) ? field.presence != Presence::optional
                                                  : !matches(field.kind, v))
      return fail(fmt::format("invalid type: {}, expected {}", what, expected_text(field.kind)));
    f.desc->set(f.target, *i, std::move(v));
    return true;
  }

  bool push(const Desc& desc, void* target, bool array_form, std::size_t parent_field) {
    Frame f{&desc,        target, array_form, parent_field, 0, std::vector<bool>(desc.fields.size()),
            std::nullopt, {}};
    frames_.push_back(std::move(f));
    return true;
  }

  bool open(bool array) {
    // Counted before the skip checks, so unknown values are held to the limit too: the 257th
    // bracket open at once fails.
    if (++depth_ > kNestingLimit)
      return fail("nesting too deep");
    if (skip_next_) {
      skip_next_ = false;
      skip_depth_ = 1;
      return true;
    }
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    const char* what = array ? "sequence" : "map";
    if (frames_.empty()) {
      if (state_ == State::start && list_) {
        if (!array)
          return fail(fmt::format("invalid type: {}, expected a sequence", what));
        state_ = State::list;
        return true;
      }
      if (state_ == State::start) {
        state_ = State::record;
        return push(root_, record_, array, 0);
      }
      // An element is appended only when its bracket opens, after the one before it has closed, so
      // growth of the vector cannot move a record that an open frame still points to.
      return push(root_, append_(list_), array, 0);
    }
    const auto i = next_field();
    if (!i)
      return false;
    Frame& f = frames_.back();
    // Only a version field takes an object or array; for a string or u64 field the bracket is a
    // type fault.
    if (f.desc->fields[*i].kind != Kind::version)
      return fail(fmt::format("invalid type: {}, expected {}", what, expected_text(f.desc->fields[*i].kind)));
    // UploadJson can fill version, ours and theirs one after another through this one scratch.
    // Without the reset, a version that lacks device would keep a value left from the one before.
    f.scratch = {};
    return push(desc_of<VersionJson>(), &f.scratch, array, *i);
  }

  // Undoes one open: the bracket ends part of a skipped value, the top-level list or the innermost
  // record, tested in that order.
  bool close() {
    --depth_;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (frames_.empty()) { // the end of a top-level list
      state_ = State::done;
      return true;
    }
    Frame& f = frames_.back();
    const auto& fields = f.desc->fields;
    // For a ProjectJson, ["a"] fails with "invalid length 1, expected struct ProjectJson with 2
    // elements".
    if (f.array_form) {
      // An array missing trailing values: only the record whose fields all have defaults reads.
      for (std::size_t i = f.next; i < fields.size(); ++i)
        if (fields[i].presence != Presence::text)
          return fail(length_fault(f, f.next));
    } else {
      // A missing optional or text field passes and keeps the default of the fresh record.
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!f.seen[i] && fields[i].presence == Presence::required)
          return fail(fmt::format("missing field `{}`", fields[i].key));
    }
    // Copied out because pop_back destroys the frame that f refers to.
    const std::size_t parent_field = f.parent_field;
    frames_.pop_back();
    if (frames_.empty()) {
      // In list mode, closing an element keeps State::list, so that the next one may open.
      if (!list_)
        state_ = State::done;
      return true;
    }
    // The nested record is complete and checked by now; it moves from the parent's scratch into
    // the field that next_field chose when it opened.
    Frame& parent = frames_.back();
    parent.desc->set(parent.target, parent_field, Value(std::move(parent.scratch)));
    return true;
  }

  const Desc& root_;
  void* record_ = nullptr;
  void* list_ = nullptr;
  Append append_ = nullptr;
  State state_ = State::start;
  // A nested frame's target points into the frame below it. Pushing and popping at the end of a
  // deque leaves the other elements in place, while a growing vector would move them and break
  // that pointer.
  std::deque<Frame> frames_;
  // depth_ counts every open bracket, skip_depth_ only those of a value being skipped.
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;
  bool skip_next_ = false;
  std::string error_;
};

} // namespace

// Fills a local record as the events arrive; on a fault the half-filled record is dropped and only
// the text goes out. An unknown key is no fault, so a reply may gain fields.
template <class R> std::expected<R, std::string> read_record(std::string_view text) {
  R out{};
  Reader reader(desc_of<R>(), &out);
  if (!reader.run(text))
    return std::unexpected(reader.error());
  return out;
}

// The lambda restores the vector's type, appends a default record and hands the Reader its
// address. An empty array gives an empty vector, not a fault.
template <class R> std::expected<std::vector<R>, std::string> read_record_list(std::string_view text) {
  std::vector<R> out;
  Reader reader(desc_of<R>(), &out,
                [](void* list) -> void* { return &static_cast<std::vector<R>*>(list)->emplace_back(); });
  if (!reader.run(text))
    return std::unexpected(reader.error());
  return out;
}

// The template bodies stand in this source rather than in the header, so the types that callers
// ask for are instantiated here; a new record needs its desc_of and a line in this list.
template std::expected<TokenResponse, std::string> read_record<TokenResponse>(std::string_view);
template std::expected<ErrorBody, std::string> read_record<ErrorBody>(std::string_view);
template std::expected<Me, std::string> read_record<Me>(std::string_view);
template std::expected<ProjectJson, std::string> read_record<ProjectJson>(std::string_view);
template std::expected<FolderJson, std::string> read_record<FolderJson>(std::string_view);
template std::expected<FileJson, std::string> read_record<FileJson>(std::string_view);
template std::expected<VersionJson, std::string> read_record<VersionJson>(std::string_view);
template std::expected<UploadJson, std::string> read_record<UploadJson>(std::string_view);
template std::expected<UpdateFeedJson, std::string> read_record<UpdateFeedJson>(std::string_view);
template std::expected<std::vector<ProjectJson>, std::string> read_record_list<ProjectJson>(std::string_view);
template std::expected<std::vector<FolderJson>, std::string> read_record_list<FolderJson>(std::string_view);
template std::expected<std::vector<FileJson>, std::string> read_record_list<FileJson>(std::string_view);
template std::expected<std::vector<VersionJson>, std::string> read_record_list<VersionJson>(std::string_view);

namespace {

// Two digits, or a sign and one digit.
std::optional<std::int64_t> small_field(std::string_view t, std::size_t at) {
  // The caller must make sure that at + 1 lies inside the text.
  const char a = t[at], b = t[at + 1];
  if (b < '0' || b > '9')
    return std::nullopt;
  if (a == '+' || a == '-')
    return a == '-' ? -(b - '0') : (b - '0');
  if (a < '0' || a > '9')
    return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

std::optional<std::int64_t> year_field(std::string_view t) {
  std::int64_t v = 0;
  // A sign takes one of the four places: "-044" gives -44, while "2024" gives 2024.
  const bool signed_year = t[0] == '+' || t[0] == '-';
  for (std::size_t i = signed_year ? 1 : 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9')
      return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return t[0] == '-' ? -v : v;
}

} // namespace

// Reads the first nineteen characters, as in 2024-03-01T12:00:00, by fixed position and computes
// the seconds since 1970 with integer arithmetic. Later characters, such as a fraction or a zone,
// do not change the result. Times before 1970 give no value.
std::optional<TimePoint> parse_timestamp(std::string_view t) {
  // The length test comes first, so that every fixed index used below, up to 18, exists.
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T')
    return std::nullopt;
  const auto year = year_field(t);
  const auto month = small_field(t, 5), day = small_field(t, 8), hour = small_field(t, 11),
             minute = small_field(t, 14), second = small_field(t, 17);
  if (!year || !month || !day || !hour || !minute || !second)
    return std::nullopt;
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  const std::int64_t y = *month < 3 ? *year - 1 : *year;
  // The calendar repeats every 400 years, or 146097 days. Subtracting 399 makes the division round
  // down for negative years: -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - 400 * era;
  const std::int64_t m = ((*month + 9) & 0xFF) % 12;
  // Days before month m, with March as 0: April, m = 1, gives 155 / 5 = 31.
  const std::int64_t doy = (153 * m + 2) / 5;
  const std::int64_t days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + doy + *day;
  // The constant is the same sum for 1970-01-01. There y is 1969, era 4, yoe 369 and doy 306, so
  // days is 584388 + 134685 + 92 - 3 + 306 + 1 = 719469; times 86400 that is 62162121600, and the
  // result is 0.
  const std::int64_t seconds = 86400 * days + 3600 * *hour + 60 * *minute + *second - 62162121600;
  if (seconds < 0)
    return std::nullopt;
  return TimePoint{} + std::chrono::seconds(seconds);
}

CloudFile to_cloud_file(FileJson file) {
  CloudFile out;
  out.id = std::move(file.id);
  out.name = std::move(file.name);
  out.project_id = std::move(file.project_id);
  out.folder_id = std::move(file.folder_id);
  out.latest = file.latest;
  // A time that does not parse becomes the epoch, while an absent one leaves out.updated at its
  // default.
  if (file.updated)
    out.updated = parse_timestamp(*file.updated).value_or(TimePoint{});
  // Only the presence of the preview address is kept, not the address itself.
  out.has_preview = file.preview_url.has_value();
  return out;
}

// A missing device becomes the empty text and an unreadable created becomes the epoch, so neither
// drops the version from a list.
CloudVersion to_cloud_version(VersionJson version) {
  return CloudVersion{version.id, parse_timestamp(version.created).value_or(TimePoint{}),
                      std::move(version.device).value_or(std::string()), version.size};
}

// Takes the list by value, so a caller that moves it in avoids copying the strings; the order
// stays the same.
std::vector<CloudFile> to_cloud_files(std::vector<FileJson> files) {
  std::vector<CloudFile> out;
  out.reserve(files.size());
  for (auto& f : files)
    out.push_back(to_cloud_file(std::move(f)));
  return out;
}

std::vector<CloudVersion> to_cloud_versions(std::vector<VersionJson> versions) {
  std::vector<CloudVersion> out;
  out.reserve(versions.size());
  for (auto& v : versions)
    out.push_back(to_cloud_version(std::move(v)));
  return out;
}

// Keeps the direct children of folder, in their given order. Two empty optionals compare equal, so
// passing no folder keeps the folders without a parent_id; an empty text is a value and does not
// match them.
std::vector<FolderJson> keep_child_folders(std::vector<FolderJson> folders,
                                           const std::optional<std::string>& folder) {
  std::vector<FolderJson> out;
  for (auto& f : folders)
    if (f.parent_id == folder)
      out.push_back(std::move(f));
  return out;
}

} // namespace kovra::services
