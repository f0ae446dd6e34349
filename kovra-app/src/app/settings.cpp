/*
 * Turns the preferences record into one line of text and back, and ties that text to a key-value
 * storage. Writing appends the fields in a fixed order; reading moves a cursor once from left to
 * right, looks up each field name and hands its index to a switch that stores the value. Errors
 * travel back as messages that gain the field's name and a common prefix on the way, and end as a
 * log warning when the settings are created.
 */
#include "kovra-app/src/app/settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "kovra-app/src/platform/storage.hpp"
#include "kovra-core/src/json_text.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

// The escapes written here are exactly the ones Reader::string() undoes, so a new one must be
// added to both. Other bytes, including those of UTF-8 letters, pass unchanged.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  out += '"';
}

void append_number(std::string& out, double v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v > 0 ? "inf" : "-inf";
  else
    core::append_f64(out, v);
}

// A cursor over the stored text with the lexical rules of the record form: blanks between tokens
// are space, tab, line feed and carriage return.
class Reader {
public:
  explicit Reader(std::string_view text) : s_(text) {}

  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // Skips blanks even when `c` does not follow, but consumes nothing else then, so callers can try
  // one character after another.
  bool eat(char c) {
    blanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char peek() {
    blanks();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool at_end() {
    blanks();
    return i_ >= s_.size();
  }
  // Empty when no letter, digit or underscore comes next, which callers turn into an error. The
  // cast is needed because isalnum is undefined for negative values, which UTF-8 bytes have where
  // char is signed.
  std::string_view identifier() {
    blanks();
    const std::size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
      ++i_;
    return s_.substr(start, i_ - start);
  }
  std::expected<std::string, std::string> string() {
    if (!eat('"'))
      return std::unexpected(std::string("očekáván text v uvozovkách"));
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size())
          break;
        switch (s_[i_++]) {
        case '"':
          c = '"';
          break;
        case '\'':
          c = '\'';
          break;
        case '\\':
          c = '\\';
          break;
        case '0':
          c = '\0';
          break;
        case 't':
          c = '\t';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        default:
          return std::unexpected(std::string("neplatná sekvence v textu"));
        }
      }
      out += c;
    }
    if (i_ >= s_.size())
      return std::unexpected(std::string("neukončený text"));
    ++i_;
    return out;
  }
  // Takes the whole run that could be a number before parsing it, so "12abc" fails instead of
  // leaving "abc" behind. A sign inside the run counts only straight after e or E: "1e-5" is one
  // word, while "1-5" stops after the 1.
  std::expected<double, std::string> number() {
    blanks();
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+'))
      ++i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                              ((s_[i_] == '-' || s_[i_] == '+') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))))
      ++i_;
    std::string_view word = s_.substr(start, i_ - start);
    const bool negative = word.starts_with('-');
    if (word.starts_with('+') || negative)
      word.remove_prefix(1);
    if (word == "NaN")
      return std::nan("");
    if (word == "inf")
      return negative ? -INFINITY : INFINITY;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // from_chars alone would also take "nan", "infinity" or ".5"; the demand for a leading digit
    // keeps those out. A value beyond double's range, such as 1e999, sets `ec` and fails too. The
    // empty test must precede front().
    if (word.empty() || ec != std::errc{} || end != word.data() + word.size() ||
        !(std::isdigit(static_cast<unsigned char>(word.front()))))
      return std::unexpected(std::string("očekáváno číslo"));
    return negative ? -v : v;
  }
  std::expected<bool, std::string> boolean() {
    const std::string_view word = identifier();
    if (word == "true")
      return true;
    if (word == "false")
      return false;
    return std::unexpected(std::string("očekáváno true nebo false"));
  }
  // Skips any value: text, number, word (a named record or tuple may follow), list, record, map.
  std::expected<void, std::string> skip_value(int depth) {
    // Each element in a bracket and each named record's body goes one call deeper, so the limit
    // bounds how much stack a stored text can use. An unknown field's value starts at 0: 65 nested
    // lists with the innermost empty pass, a 66th would have depth 65 and fails.
    if (depth > kSettingsDepthLimit)
      return std::unexpected(std::string("příliš hluboké vnoření"));
    const char c = peek();
    if (c == '"') {
      if (auto s = string(); !s)
        return std::unexpected(s.error());
      return {};
    }
    if (c == '\'') { // a character
      i_ += 1;
      // A backslash takes the next character with it, so an escaped quote does not end the
      // character. At the end of the text that step of two may land past it, which the >= below
      // catches.
      while (i_ < s_.size() && s_[i_] != '\'')
        i_ += s_[i_] == '\\' ? 2 : 1;
      if (i_ >= s_.size())
        return std::unexpected(std::string("neukončený znak"));
      ++i_;
      return {};
    }
    if (c == '[' || c == '(' || c == '{') {
      const char close = c == '[' ? ']' : c == '(' ? ')' : '}';
      ++i_;
      while (!eat(close)) {
        if (at_end())
          return std::unexpected(std::string("neočekávaný konec textu"));
        if (auto r = skip_value(depth + 1); !r)
          return r;
        // Whichever bracket is open, an element may be followed by ':' or '=' and a second value,
        // so one loop serves lists, tuples, records and maps. In {a:1} the key is itself skipped
        // as a value.
        if (eat(':') || eat('=')) { // a record field's or a map entry's value
          if (auto r = skip_value(depth + 1); !r)
            return r;
        }
        if (!eat(',') && peek() != close)
          return std::unexpected(std::string("očekávána čárka"));
      }
      return {};
    }
    if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      if (auto n = number(); !n)
        return std::unexpected(n.error());
      return {};
    }
    if (identifier().empty())
      return std::unexpected(std::string("neočekávaný znak"));
    if (peek() == '(' || peek() == '{')
      return skip_value(depth + 1);
    return {};
  }

private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// A name's position is its case number in read_field(), so a new field needs a name here, a case
// there and an entry in settings_serialize().
constexpr std::string_view kFieldNames[] = {"iconpack", "show_grid",    "show_edges",   "animate_camera",
                                            "mouse",    "reverse_zoom", "camera_pivot", "look_at_sketch",
                                            "handles",  "snap_step",    "recent_cmds"};

// On an error part of a value may already be in `s`, such as the first recent commands;
// settings_deserialize() then returns the error and drops the whole record.
std::expected<void, std::string> read_field(Reader& r, std::size_t field, Settings& s) {
  auto flag = [&](bool& into) -> std::expected<void, std::string> {
    auto v = r.boolean();
    if (!v)
      return std::unexpected(v.error());
    into = *v;
    return {};
  };
  switch (field) {
  case 0: {
    auto v = r.string();
    if (!v)
      return std::unexpected(v.error());
    s.iconpack = std::move(*v);
    return {};
  }
  case 1:
    return flag(s.show_grid);
  case 2:
    return flag(s.show_edges);
  case 3:
    return flag(s.animate_camera);
  case 4: {
    const auto preset = mouse_preset_from_name(r.identifier());
    if (!preset)
      return std::unexpected(std::string("neznámé ovládání myši"));
    s.mouse = *preset;
    return {};
  }
  case 5:
    return flag(s.reverse_zoom);
  case 6:
    return flag(s.camera_pivot);
  case 7:
    return flag(s.look_at_sketch);
  case 8:
    return flag(s.handles);
  case 9: {
    auto v = r.number();
    if (!v)
      return std::unexpected(v.error());
    s.snap_step = *v;
    return {};
  }
  case 10: {
    if (!r.eat('['))
      return std::unexpected(std::string("očekáván seznam"));
    s.recent_cmds.clear();
    while (!r.eat(']')) {
      auto v = r.string();
      if (!v)
        return std::unexpected(v.error());
      s.recent_cmds.push_back(std::move(*v));
      if (!r.eat(',') && r.peek() != ']')
        return std::unexpected(std::string("očekávána čárka"));
    }
    return {};
  }
  default:
    return {};
  }
}

} // namespace

std::string_view mouse_preset_name(MousePreset preset) noexcept {
  switch (preset) {
  case MousePreset::Tinkercad:
    return "Tinkercad";
  case MousePreset::SolidWorks:
    return "SolidWorks";
  case MousePreset::Fusion:
    break;
  }
  return "Fusion";
}

// Compares against mouse_preset_name(), so each spelling lives in one place. A new preset must
// join this list or its stored name will not be read. Case matters: "fusion" gives none.
std::optional<MousePreset> mouse_preset_from_name(std::string_view name) noexcept {
  for (MousePreset p : {MousePreset::Fusion, MousePreset::Tinkercad, MousePreset::SolidWorks}) {
    if (mouse_preset_name(p) == name)
      return p;
  }
  return std::nullopt;
}

// Writes all fields, defaults too. Line breaks inside texts are escaped, so the result stays on
// one line. Fields that reading skipped as unknown have no place in Settings and are gone after
// the next save.
std::string settings_serialize(const Settings& s) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "(iconpack:";
  append_quoted(out, s.iconpack);
  out +=
      fmt::format(",show_grid:{},show_edges:{},animate_camera:{},mouse:{},reverse_zoom:{},camera_pivot:{},"
                  "look_at_sketch:{},handles:{},snap_step:",
                  flag(s.show_grid), flag(s.show_edges), flag(s.animate_camera), mouse_preset_name(s.mouse),
                  flag(s.reverse_zoom), flag(s.camera_pivot), flag(s.look_at_sketch), flag(s.handles));
  append_number(out, s.snap_step);
  out += ",recent_cmds:[";
  for (std::size_t i = 0; i < s.recent_cmds.size(); ++i) {
    if (i)
      out += ',';
    append_quoted(out, s.recent_cmds[i]);
  }
  out += "])";
  return out;
}

std::expected<Settings, std::string> settings_deserialize(std::string_view text) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("Předvolby: {}", why)); };
  Reader r(text);
  // An optional record name may stand before the fields.
  if (r.peek() != '(' && r.identifier().empty())
    return fail("očekáván záznam");
  // Both "(...)" and "Name(...)" arrive here with the bracket next; "()" is valid and yields the
  // defaults.
  if (!r.eat('('))
    return fail("očekáván záznam");
  Settings s;
  bool seen[std::size(kFieldNames)] = {};
  while (!r.eat(')')) {
    if (r.at_end())
      return fail("neočekávaný konec textu");
    const std::string_view name = r.identifier();
    if (name.empty())
      return fail("očekáváno jméno položky");
    if (!r.eat(':'))
      return fail(fmt::format("za položkou '{}' chybí dvojtečka", name));
    const auto* known = std::ranges::find(kFieldNames, name);
    if (known == std::end(kFieldNames)) {
      if (auto skipped = r.skip_value(0); !skipped)
        return fail(skipped.error());
    } else {
      const auto field = static_cast<std::size_t>(known - std::begin(kFieldNames));
      if (seen[field])
        return fail(fmt::format("položka '{}' je uvedena dvakrát", name));
      seen[field] = true;
      if (auto read = read_field(r, field, s); !read)
        return fail(fmt::format("položka '{}': {}", name, read.error()));
    }
    // A comma before the closing bracket passes too, because the loop tries ')' again before it
    // asks for a name.
    if (!r.eat(',') && r.peek() != ')')
      return fail("očekávána čárka");
  }
  if (!r.at_end())
    return fail("za záznamem následuje další text");
  return s;
}

Settings settings_at_creation(const platform::Storage* storage, bool screenshot_mode,
                              const std::optional<std::string>& iconpack_override) {
  Settings s;
  if (!screenshot_mode && storage) {
    if (const auto text = storage->get(kSettingsKey)) {
      if (auto read = settings_deserialize(*text))
        s = std::move(*read);
      else
        core::log_warn("kovra_app::platform", "ulozena hodnota '{}' je necitelna: {}", kSettingsKey,
                       read.error());
    }
  }
  // Stands outside the storage branch so that the override also applies in screenshot mode and
  // after an unreadable record.
  if (iconpack_override)
    s.iconpack = *iconpack_override == "-" ? std::string() : *iconpack_override;
  return s;
}

void settings_save(platform::Storage& storage, const Settings& settings, bool screenshot_mode) {
  if (!screenshot_mode)
    storage.set(kSettingsKey, settings_serialize(settings));
}

// Erasing the old entry first makes a repeated command move to the front. With eight others
// stored, a new id makes nine and resize() drops the last, the oldest. `id` must not view a string
// inside recent_cmds, as the erase would change it before it is copied.
void settings_note_recent_command(Settings& settings, std::string_view id) {
  std::erase(settings.recent_cmds, id);
  settings.recent_cmds.insert(settings.recent_cmds.begin(), std::string(id));
  if (settings.recent_cmds.size() > kRecentCommandLimit)
    settings.recent_cmds.resize(kRecentCommandLimit);
}

} // namespace kovra::app
