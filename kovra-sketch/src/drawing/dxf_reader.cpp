// The DXF reader: one stream of code pairs over the ASCII and the binary form, the section walk
// (header variables, the layer table, entities with POLYLINE/VERTEX/SEQEND grouping) on top of
// it, and the DXB item records turned into the same entities.

#include "kovra-sketch/src/drawing/dxf_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace kovra::sketch {

namespace {

using Result = std::expected<void, std::string>;

// Shared by both DXF forms and DXB: any item or pair cut off by the end of the bytes, and any DXF
// that stops before its EOF marker, ends in this message.
constexpr std::string_view kEnded = "the input unexpectedly ended before the drawing was completely loaded";
// 21 bytes; with the NUL that must follow, the pairs of a binary file begin at offset 22. The
// constructor of `Pairs` derives its start from this length.
constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF\r\n\x1a";
// 18 bytes plus the NUL, so the first DXB item sits at offset 19.
constexpr std::string_view kDxbSentinel = "AutoCAD DXB 1.0\r\n\x1a";

// Used for malformed lines and for every size limit. `where` is a line number in the ASCII form
// and a byte offset in the binary forms, so callers must convert a pair through `Pairs::where`
// first.
std::string general_error(std::size_t where) {
  return fmt::format("there was a general parsing error at line/offset {}", where);
}

// The value is cut to 256 bytes, which may split a multi-byte character, and it may not be UTF-8
// at all. Passing it through `dxf_text_from_utf8` replaces broken sequences, so the message is
// valid UTF-8 whatever the file holds. For a number in the binary form the value is empty, since
// `next_binary` leaves `text` blank there.
std::string unexpected_pair(int code, std::string_view value, std::size_t where) {
  return fmt::format("the code pair '{}' was not expected at this time: {} at line/offset {}", code,
                     dxf_text_from_utf8(value.substr(0, 256)), where);
}

std::string enum_error(std::size_t where) {
  return fmt::format("the specified enum value does not fall into the expected range at line/offset {}",
                     where);
}

// The size test has to come first: both the memcmp and the read of the byte behind the sentinel
// rely on it. It also gives `Pairs` and `Dxb` their precondition, that the start offset they
// compute is not beyond the input.
bool starts_with_sentinel(std::span<const std::uint8_t> bytes, std::string_view sentinel) {
  // The sentinel, then NUL.
  if (bytes.size() < sentinel.size() + 1)
    return false;
  return std::memcmp(bytes.data(), sentinel.data(), sentinel.size()) == 0 && bytes[sentinel.size()] == 0;
}

// ---- Text decoding ----

void append_utf8(std::string& out, char32_t c) {
  // Encodes one code point. Surrogates are not filtered here; the callers swap them for U+FFFD
  // before the call.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+010D: 0x10D >> 6 is 4, giving 0xC4, and the low six bits 0x0D give 0x8D.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // The replacement character U+FFFD takes this branch and becomes EF BF BD.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The cast matters where char is signed: a byte from 0x80 up would be negative and pass the
// comparison as it stands.
bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- Group codes ----

enum class ValueKind : std::uint8_t { Text, Real, Int16, Int32, Int64, Bool, Chunk, Unknown };

// The binary form carries no type or length for a pair, so the kind found here alone decides how
// many bytes `next_binary` takes. A code moved to the wrong kind would leave every later pair
// misaligned. The ASCII form only asks whether the code is known. Ranges are tested in order, the
// first match wins, and codes in none of them, such as 85, 101 or a negative one, come out as
// Unknown and refuse the file.
ValueKind value_kind(int code) {
  const auto in = [code](int lo, int hi) { return code >= lo && code <= hi; };
  if (in(0, 9) || code == 100 || code == 102 || code == 105 || in(300, 309) || in(320, 369) || in(390, 399) ||
      in(410, 419) || in(430, 439) || in(470, 481) || code == 999 || in(1000, 1009))
    return ValueKind::Text;
  if (in(310, 319) || code == 1004)
    return ValueKind::Chunk;
  if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059))
    return ValueKind::Real;
  if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070))
    return ValueKind::Int16;
  if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071)
    return ValueKind::Int32;
  if (in(160, 169))
    return ValueKind::Int64;
  if (in(290, 299))
    return ValueKind::Bool;
  return ValueKind::Unknown;
}

// Strips padding at both ends without copying, so the result still points into the caller's text.
// A carriage return is taken off at the back only.
std::string_view trim_dxf_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// One code pair. ASCII values stay text until asked for; binary values arrive typed.
struct Pair {
  int code = 0;
  std::string_view text; // ASCII: the value line; binary: a string's bytes
  double real = 0.0;
  std::int64_t integer = 0;
  std::size_t where = 0; // line of the code (ASCII) or offset of the code (binary)
};

// Turns the bytes into a forward-only run of code pairs and hides which of the two forms they came
// in. The caller owns the bytes and must keep them alive for as long as any `text` is in use. With
// `binary` true the input must already have matched the binary sentinel, because the start offset
// is not checked again.
class Pairs {
public:
  Pairs(std::span<const std::uint8_t> bytes, bool binary) : bytes_(bytes), binary_(binary) {
    if (binary_) {
      // For example, the bytes 00 53 after the sentinel mean one-byte codes (code 0, then the text
      // "S…"), while 00 00 53 means two-byte codes. With fewer than two bytes left the two-byte
      // reading is kept.
      pos_ = kBinarySentinel.size() + 1;
      // Two-byte codes begin with the two bytes of code 0; one-byte codes with 0 and the text, or
      // with the 255 escape.
      two_byte_ = !(pos_ + 1 < bytes_.size() &&
                    ((bytes_[pos_] == 0 && bytes_[pos_ + 1] != 0) || bytes_[pos_] == 255));
    }
  }

  bool binary() const { return binary_; }

  // False at the end of the input.
  std::expected<bool, std::string> next(Pair& p) { return binary_ ? next_binary(p) : next_ascii(p); }

  // In the binary form this returns the stored member without looking at the code, so it may be
  // asked only for codes whose kind is Real; for others it would return a number left by an
  // earlier pair.
  std::expected<double, std::string> real(const Pair& p) const {
    if (binary_)
      return p.real;
    const std::string_view s = trim_dxf_blanks(p.text);
    double v = 0.0;
    // from_chars does not accept a leading plus sign, so it is dropped by hand. The same is done
    // in `integer`.
    const std::string_view digits = !s.empty() && s.front() == '+' ? s.substr(1) : s;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: infinite, which the import treats as not finite.
      return digits.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    }
    // The whole trimmed value has to be consumed: "12.5mm" and a blank value are refused rather
    // than read as 12.5 or 0.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
      return std::unexpected(fmt::format("invalid floating-point number at line/offset {}", value_where(p)));
    return v;
  }

  // Unlike `real`, a value too large for 64 bits is an error here, as an integer has no infinity
  // to stand for it. As with `real`, the binary form simply returns the stored member, so the code
  // must be of an integer kind.
  std::expected<std::int64_t, std::string> integer(const Pair& p) const {
    if (binary_)
      return p.integer;
    const std::string_view s = trim_dxf_blanks(p.text);
    const std::string_view digits = !s.empty() && s.front() == '+' ? s.substr(1) : s;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
      return std::unexpected(fmt::format("invalid integer number at line/offset {}", value_where(p)));
    return v;
  }

  // A keyword value ("SECTION", "LINE") without its padding.
  std::string_view word(const Pair& p) const { return binary_ ? p.text : trim_dxf_blanks(p.text); }

  std::size_t where(const Pair& p) const { return binary_ ? p.where : p.where + 1; }
  // The value's own line (ASCII) or the pair's offset (binary).
  std::size_t value_where(const Pair& p) const { return binary_ ? p.where : p.where + 2; }

private:
  // One line without its end; none at the end of the input.
  std::expected<std::optional<std::string_view>, std::string> line() {
    if (pos_ >= bytes_.size())
      return std::optional<std::string_view>{};
    const auto* begin = reinterpret_cast<const char*>(bytes_.data()) + pos_;
    const std::size_t left = bytes_.size() - pos_;
    // Two bytes more than the limit are searched, so that a value of exactly the maximum length
    // still finds its end when that is CR LF: the newline then sits at index maximum + 1.
    const void* nl = std::memchr(begin, '\n', std::min(left, kDxfMaxValueBytes + 2));
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : left;
    // One byte above the maximum is let through for now, because it may be the carriage return.
    // After that is removed, the second length test below refuses a value that is really one byte
    // too long.
    if (len > kDxfMaxValueBytes + 1 || (!nl && left > kDxfMaxValueBytes + 1))
      return std::unexpected(general_error(line_ + 1));
    // The newline is skipped when there is one; a last line without it ends exactly at the end of
    // the input.
    pos_ += nl ? len + 1 : len;
    ++line_;
    std::string_view s(begin, len);
    if (s.ends_with('\r'))
      s.remove_suffix(1);
    if (s.size() > kDxfMaxValueBytes)
      return std::unexpected(general_error(line_));
    return std::optional<std::string_view>(s);
  }

  // Reads the code line and then the value line. An empty value line is valid and gives an empty
  // text, while a blank code line is an error unless nothing follows it.
  std::expected<bool, std::string> next_ascii(Pair& p) {
    auto code_line = line();
    if (!code_line)
      return std::unexpected(std::move(code_line.error()));
    if (!*code_line)
      return false;
    // `line` has already counted the code line, so one is taken off to get the zero-based number
    // that `where` and `value_where` expect.
    p.where = line_ - 1;
    const std::string_view c = trim_dxf_blanks(**code_line);
    if (c.empty() && pos_ >= bytes_.size())
      return false; // a last, empty line
    int code = 0;
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), code);
    if (ec != std::errc() || end != c.data() + c.size() || c.empty())
      return std::unexpected(general_error(line_));
    // Refused before the value is read, so that both forms reject the same set of codes.
    if (value_kind(code) == ValueKind::Unknown)
      return std::unexpected(
          fmt::format("an unexpected code '{}' was encountered at line/offset {}", code, line_));
    // Once a code has been read its value must exist. The end of the input here is a truncated
    // file, not a clean end.
    auto value = line();
    if (!value)
      return std::unexpected(std::move(value.error()));
    if (!*value)
      return std::unexpected(std::string(kEnded));
    p.code = code;
    p.text = **value;
    return true;
  }

  // Needs `pos_` to be at most the size of the input, since the unsigned subtraction would wrap
  // otherwise. Each step in this class checks the remaining length before moving `pos_`, which
  // keeps that true.
  template <typename T> std::optional<T> take() {
    if (bytes_.size() - pos_ < sizeof(T))
      return std::nullopt;
    T v;
    // Values in the file have no alignment, so the bytes are copied rather than read through a
    // cast pointer.
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v; // little-endian files on a little-endian host
  }

  // One value of type T into `out`; a file that ends before it is refused.
  template <typename T, typename Out> std::expected<bool, std::string> take_into(Out& out) {
    const auto v = take<T>();
    if (!v)
      return std::unexpected(std::string(kEnded));
    out = static_cast<Out>(*v);
    return true;
  }

  std::expected<bool, std::string> next_binary(Pair& p) {
    // `take` copies raw bytes without swapping them, so a host with another byte order must fail
    // to build instead of reading wrong numbers.
    static_assert(std::endian::native == std::endian::little);
    if (pos_ >= bytes_.size())
      return false;
    p.where = pos_;
    int code = 0;
    if (two_byte_) {
      const auto c = take<std::int16_t>();
      if (!c)
        return std::unexpected(std::string(kEnded));
      code = *c;
    } else {
      const auto c = take<std::uint8_t>();
      if (!c)
        return std::unexpected(std::string(kEnded));
      code = *c;
      // In the one-byte form 255 is not a code but an escape: the real code follows in two bytes.
      // Code 1071, for instance, is stored as FF 2F 04.
      if (code == 255) {
        const auto e = take<std::int16_t>();
        if (!e)
          return std::unexpected(std::string(kEnded));
        code = *e;
      }
    }
    p.code = code;
    // Cleared so that a numeric pair does not carry the text of some earlier pair into an error
    // message.
    p.text = {};
    switch (value_kind(code)) {
    case ValueKind::Text: {
      const auto* begin = reinterpret_cast<const char*>(bytes_.data()) + pos_;
      const std::size_t left = bytes_.size() - pos_;
      // The search covers the maximum length plus the NUL. If no NUL turns up, the remaining
      // length tells the two failures apart: more bytes than the limit means the value is too
      // long, otherwise the file was cut off.
      const void* nul = std::memchr(begin, 0, std::min(left, kDxfMaxValueBytes + 1));
      if (!nul)
        return std::unexpected(left > kDxfMaxValueBytes ? general_error(p.where) : std::string(kEnded));
      const auto len = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
      p.text = std::string_view(begin, len);
      pos_ += len + 1;
      return true;
    }
    case ValueKind::Chunk: {
      // A chunk is one length byte and then that many raw bytes, which may include NUL. The length
      // is checked against what is left before `pos_` moves.
      const auto n = take<std::uint8_t>();
      if (!n || bytes_.size() - pos_ < *n)
        return std::unexpected(std::string(kEnded));
      p.text = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + pos_, *n);
      pos_ += *n;
      return true;
    }
    case ValueKind::Real:
      return take_into<double>(p.real);
    case ValueKind::Int16:
      return take_into<std::int16_t>(p.integer);
    case ValueKind::Int32:
      return take_into<std::int32_t>(p.integer);
    case ValueKind::Int64:
      return take_into<std::int64_t>(p.integer);
    case ValueKind::Bool:
      return take_into<std::uint8_t>(p.integer);
    case ValueKind::Unknown:
      break;
    }
    return std::unexpected(
        fmt::format("an unexpected code '{}' was encountered at line/offset {}", code, p.where));
  }

  std::span<const std::uint8_t> bytes_;
  bool binary_ = false;
  // Holds for the whole file once the constructor has set it; the ASCII form does not read it.
  bool two_byte_ = true;
  std::size_t pos_ = 0;
  // Lines consumed so far, counted in the ASCII form only.
  std::size_t line_ = 0;
};

// ---- Entity kinds ----

struct KindName {
  std::string_view name;
  DxfKind kind;
};
// Searched from the front, so the order is free. The match is exact and case-sensitive. An entity
// whose name is absent is read past and never reaches the sink, so it is not even counted; a new
// kind needs its row here as well as its value in `DxfKind`.
constexpr std::array kKindNames = {
    KindName{"3DFACE", DxfKind::Face3d},
    KindName{"3DSOLID", DxfKind::Solid3d},
    KindName{"ACAD_PROXY_ENTITY", DxfKind::ProxyEntity},
    KindName{"ARC", DxfKind::Arc},
    KindName{"ARCALIGNEDTEXT", DxfKind::ArcAlignedText},
    KindName{"ATTDEF", DxfKind::AttDef},
    KindName{"ATTRIB", DxfKind::Attrib},
    KindName{"BODY", DxfKind::Body},
    KindName{"CIRCLE", DxfKind::Circle},
    KindName{"DIMENSION", DxfKind::Dimension},
    KindName{"ELLIPSE", DxfKind::Ellipse},
    KindName{"HELIX", DxfKind::Helix},
    KindName{"IMAGE", DxfKind::Image},
    KindName{"INSERT", DxfKind::Insert},
    KindName{"LEADER", DxfKind::Leader},
    KindName{"LIGHT", DxfKind::Light},
    KindName{"LINE", DxfKind::Line},
    KindName{"LWPOLYLINE", DxfKind::LwPolyline},
    KindName{"MLINE", DxfKind::MLine},
    KindName{"MTEXT", DxfKind::MText},
    KindName{"OLEFRAME", DxfKind::OleFrame},
    KindName{"OLE2FRAME", DxfKind::Ole2Frame},
    KindName{"POINT", DxfKind::Point},
    KindName{"POLYLINE", DxfKind::Polyline},
    KindName{"RAY", DxfKind::Ray},
    KindName{"REGION", DxfKind::Region},
    KindName{"RTEXT", DxfKind::RText},
    KindName{"SECTION", DxfKind::Section},
    KindName{"SEQEND", DxfKind::SeqEnd},
    KindName{"SHAPE", DxfKind::Shape},
    KindName{"SOLID", DxfKind::Solid},
    KindName{"SPLINE", DxfKind::Spline},
    KindName{"TEXT", DxfKind::Text},
    KindName{"TOLERANCE", DxfKind::Tolerance},
    KindName{"TRACE", DxfKind::Trace},
    KindName{"DGNUNDERLAY", DxfKind::DgnUnderlay},
    KindName{"DWFUNDERLAY", DxfKind::DwfUnderlay},
    KindName{"PDFUNDERLAY", DxfKind::PdfUnderlay},
    KindName{"VERTEX", DxfKind::Vertex},
    KindName{"WIPEOUT", DxfKind::Wipeout},
    KindName{"XLINE", DxfKind::XLine},
};

std::optional<DxfKind> dxf_kind_of(std::string_view name) {
  for (const KindName& k : kKindNames)
    if (k.name == name)
      return k.kind;
  return std::nullopt;
}

// Readers reuse their entity objects, so each member that can be filled has to be put back here;
// one left out would leak from an entity into the next. The extrusion goes to +Z, not to zero,
// because files leave it out for entities drawn in the ordinary plane.
void reset(DxfEntity& e, DxfKind kind) {
  e.kind = kind;
  e.layer = {};
  e.p10 = e.p11 = Vec2{};
  e.radius = e.angle_start = e.angle_end = 0.0;
  e.flags = 0;
  e.degree = 0;
  e.extrusion = {0.0, 0.0, 1.0};
  e.vertices.clear();
  e.knots.clear();
  e.weights.clear();
  e.control.clear();
  e.fit.clear();
  e.non_finite = false;
}

// ---- The section walk ----

class Walk {
public:
  Walk(Pairs& in, const DxfEntitySink& sink) : in_(in), sink_(sink) {}

  // Expects SECTION, then a code 2 pair with the name, until EOF; what follows EOF is not looked
  // at. Each section method consumes its own ENDSEC, so the loop continues with the first pair
  // after it. Sections with other names are skipped whole.
  std::expected<DxfHeader, std::string> run() {
    Pair p;
    while (true) {
      if (auto r = next(p); !r)
        return std::unexpected(std::move(r.error()));
      if (p.code != 0)
        return std::unexpected(unexpected_pair(p.code, p.text, in_.where(p)));
      const std::string_view w = in_.word(p);
      if (w == "EOF")
        return std::move(header_);
      if (w != "SECTION")
        return std::unexpected(unexpected_pair(p.code, p.text, in_.where(p)));
      if (auto r = next(p); !r)
        return std::unexpected(std::move(r.error()));
      if (p.code != 2)
        return std::unexpected(unexpected_pair(p.code, p.text, in_.where(p)));
      const std::string_view name = in_.word(p);
      Result r;
      if (name == "HEADER")
        r = header_section(p);
      else if (name == "TABLES")
        r = tables_section(p);
      else if (name == "ENTITIES")
        r = entities_section(p);
      else
        r = skip_section(p);
      if (!r)
        return std::unexpected(std::move(r.error()));
    }
  }

private:
  // The next pair that is not a comment; the end of the input is an error here.
  Result next(Pair& p) {
    while (true) {
      auto got = in_.next(p);
      if (!got)
        return std::unexpected(std::move(got.error()));
      if (!*got)
        return std::unexpected(std::string(kEnded));
      if (p.code != 999)
        return {};
    }
  }

  bool is_endsec(const Pair& p) const { return p.code == 0 && in_.word(p) == "ENDSEC"; }

  // Returns either a view of the input or one of `decoded_`, which the next call overwrites. A
  // caller has to copy the result before it asks for another text, and those in this class do so
  // at once.
  std::string_view text(const Pair& p) {
    const bool escaped = p.text.find("\\U+") != std::string_view::npos;
    if (is_ascii(p.text) && !escaped)
      return p.text;
    // Decoding comes before the escapes. The escapes are plain ASCII and pass through unchanged,
    // but their expansion is UTF-8, and decoding that a second time by code page would turn one
    // character into several wrong ones.
    decoded_ = utf8_ ? dxf_text_from_utf8(p.text) : dxf_text_from_code_page(p.text, code_page_);
    if (escaped)
      decoded_ = dxf_unescape_unicode(decoded_);
    return decoded_;
  }

  // Reads at least one pair, as `p` still holds the section name on entry.
  Result skip_section(Pair& p) {
    do {
      if (auto r = next(p); !r)
        return r;
    } while (!is_endsec(p));
    return {};
  }

  // A code 9 pair names a variable and the pairs after it are its values, so the name is kept
  // until the next code 9. It is a view into the input and survives the reading of further pairs.
  Result header_section(Pair& p) {
    std::string_view variable;
    while (true) {
      if (auto r = next(p); !r)
        return r;
      if (is_endsec(p))
        return {};
      if (p.code == 9) {
        variable = in_.word(p);
        continue;
      }
      if (variable == "$ACADVER" && p.code == 1) {
        header_.version = std::string(text(p));
        const std::string_view v = header_.version;
        // With equal length and a common prefix the text order is the version order: "AC1015"
        // sorts below "AC1021", "AC1032" above it. From AC1021 on texts are UTF-8; a version of
        // another shape leaves the code page in charge.
        utf8_ = v.size() == 6 && v.starts_with("AC") && v >= "AC1021";
      } else if (variable == "$DWGCODEPAGE" && p.code == 3) {
        // A code page that is not one of 1250 to 1258 does not refuse the file; its texts are read
        // as 1252.
        code_page_ = dxf_code_page(in_.word(p)).value_or(1252);
      } else if (variable == "$INSUNITS" && p.code == 70) {
        auto u = in_.integer(p);
        if (!u)
          return std::unexpected(std::move(u.error()));
        // Codes outside 0 to 24 become 0, the code that `dxf_units_factor` has no factor for. The
        // test also keeps the narrowing to int in range.
        header_.insunits = *u >= 0 && *u <= 24 ? static_cast<int>(*u) : 0;
      }
    }
  }

  // Collects the layer names in file order, duplicates included. Two flags carry the state:
  // `layer_table` is set between a TABLE named LAYER and its ENDTAB, `layer_entry` from a LAYER
  // record inside it until its name has been taken.
  Result tables_section(Pair& p) {
    bool layer_table = false;
    bool layer_entry = false;
    while (true) {
      if (auto r = next(p); !r)
        return r;
      if (is_endsec(p))
        return {};
      if (p.code == 0) {
        const std::string_view w = in_.word(p);
        // Any code 0 pair starts something new, so an entry without a name ends here and cannot
        // pick up the name of the next record.
        layer_entry = false;
        if (w == "TABLE") {
          if (auto r = next(p); !r)
            return r;
          if (p.code != 2)
            return std::unexpected(
                fmt::format("a 2/<table-type> code pair was expected at line/offset {}", in_.where(p)));
          layer_table = in_.word(p) == "LAYER";
        } else if (w == "ENDTAB") {
          layer_table = false;
        } else if (layer_table && w == "LAYER") {
          layer_entry = true;
        }
        continue;
      }
      if (layer_entry && p.code == 2) {
        if (header_.layers.size() >= kDxfMaxEntities)
          return std::unexpected(general_error(in_.where(p)));
        header_.layers.emplace_back(text(p));
        // Only the first code 2 of an entry is its name; clearing the flag makes later ones be
        // ignored.
        layer_entry = false;
      }
    }
  }

  // A number that cannot be parsed refuses the file, whereas an infinite or NaN one is stored and
  // only marks the entity, so that a single bad coordinate costs one entity and not the drawing.
  // The flag is set here but never cleared; `reset` does that.
  Result real(const Pair& p, double& out, bool& non_finite) {
    auto v = in_.real(p);
    if (!v)
      return std::unexpected(std::move(v.error()));
    out = *v;
    if (!std::isfinite(out))
      non_finite = true;
    return {};
  }

  // To be called before the element is added: a list may reach `bound` elements, and the attempt
  // to add one more is refused. This keeps memory bounded however many pairs the file repeats.
  Result grow_check(std::size_t size, std::size_t bound, const Pair& p) {
    if (size >= bound)
      return std::unexpected(general_error(in_.where(p)));
    return {};
  }

  // The fields of one entity, up to the pair with code 0 that follows it (left in `p`).
  Result entity_fields(Pair& p, DxfEntity& e) {
    const bool lw = e.kind == DxfKind::LwPolyline;
    const bool spline = e.kind == DxfKind::Spline;
    // Knots may arrive before the control points, so while reading they can only be held to the
    // largest count a permitted spline could need. The count that fits this spline is tested after
    // the loop.
    const std::size_t knot_bound =
        kDxfMaxSplinePoints + static_cast<std::size_t>(kDxfMaxDegree) + 1 + kDxfKnotSlack;
    while (true) {
      if (auto r = next(p); !r)
        return r;
      if (p.code == 0)
        break;
      bool& nf = e.non_finite;
      Result r;
      switch (p.code) {
      case 8:
        // Copied, since the view from `text` may point into the shared decode buffer.
        // `entities_section` moves the name into the entity afterwards.
        layer_ = std::string(text(p));
        break;
      case 10:
        // The x value opens a new vertex and the codes 20 and 42 that follow go to the last one
        // opened. One that comes before any x has no vertex to go to and is ignored.
        if (lw) {
          r = grow_check(e.vertices.size(), kDxfMaxPolylineVertices, p);
          if (r) {
            e.vertices.emplace_back();
            r = real(p, e.vertices.back().x, nf);
          }
        } else if (spline) {
          r = grow_check(e.control.size(), kDxfMaxSplinePoints, p);
          if (r) {
            e.control.emplace_back();
            r = real(p, e.control.back().x, nf);
          }
        } else {
          r = real(p, e.p10.x, nf);
        }
        break;
      case 20:
        if (lw) {
          if (!e.vertices.empty())
            r = real(p, e.vertices.back().y, nf);
        } else if (spline) {
          if (!e.control.empty())
            r = real(p, e.control.back().y, nf);
        } else {
          r = real(p, e.p10.y, nf);
        }
        break;
      case 11:
        if (spline) {
          r = grow_check(e.fit.size(), kDxfMaxSplinePoints, p);
          if (r) {
            e.fit.emplace_back();
            r = real(p, e.fit.back().x, nf);
          }
        } else {
          r = real(p, e.p11.x, nf);
        }
        break;
      case 21:
        if (spline) {
          if (!e.fit.empty())
            r = real(p, e.fit.back().y, nf);
        } else {
          r = real(p, e.p11.y, nf);
        }
        break;
      case 40:
        if (spline) {
          r = grow_check(e.knots.size(), knot_bound, p);
          if (r) {
            e.knots.emplace_back();
            r = real(p, e.knots.back(), nf);
          }
        } else {
          // Every kind except the spline stores code 40 here, whatever it stands for in that
          // entity; it is a radius only where the kind has one.
          r = real(p, e.radius, nf);
        }
        break;
      case 41:
        if (spline) {
          r = grow_check(e.weights.size(), kDxfMaxSplinePoints, p);
          if (r) {
            e.weights.emplace_back();
            r = real(p, e.weights.back(), nf);
          }
        }
        break;
      // In a light-weight polyline the bulge belongs to the last vertex opened. For other kinds it
      // waits in `bulge_`, which `entities_section` clears before each entity and reads for a
      // VERTEX.
      case 42:
        if (lw) {
          if (!e.vertices.empty())
            r = real(p, e.vertices.back().bulge, nf);
        } else {
          // A VERTEX keeps its bulge in the first vertex slot until its polyline takes it.
          r = real(p, bulge_, nf);
        }
        break;
      case 50:
        r = real(p, e.angle_start, nf);
        break;
      case 51:
        r = real(p, e.angle_end, nf);
        break;
      case 70: {
        auto v = in_.integer(p);
        if (!v)
          return std::unexpected(std::move(v.error()));
        e.flags = *v;
        break;
      }
      case 71:
        if (spline) {
          auto v = in_.integer(p);
          if (!v)
            return std::unexpected(std::move(v.error()));
          // Refused at once, since the degree sizes later work. The error points at the value's
          // own line. For kinds other than the spline code 71 is ignored.
          if (*v < 1 || *v > kDxfMaxDegree)
            return std::unexpected(enum_error(in_.value_where(p)));
          e.degree = static_cast<int>(*v);
        }
        break;
      case 210:
        r = real(p, e.extrusion[0], nf);
        break;
      case 220:
        r = real(p, e.extrusion[1], nf);
        break;
      case 230:
        r = real(p, e.extrusion[2], nf);
        break;
      default:
        break;
      }
      if (!r)
        return r;
    }
    // The exact bound: 4 control points at degree 3 call for 4 + 3 + 1 = 8 knots, and up to
    // `kDxfKnotSlack` more are tolerated. A spline without a degree is measured as degree 1. Too
    // few knots are not an error here.
    if (spline && e.knots.size() >
                      e.control.size() + static_cast<std::size_t>(std::max(e.degree, 1)) + 1 + kDxfKnotSlack)
      return std::unexpected(general_error(in_.where(p)));
    return {};
  }

  // The limit counts what is handed over, so a polyline is one entity however many vertices it
  // has. The object is reset and refilled afterwards, so a sink that keeps a reference to it would
  // see it change.
  Result emit(DxfEntity& e, const Pair& at) {
    if (emitted_ >= kDxfMaxEntities)
      return std::unexpected(general_error(in_.where(at)));
    ++emitted_;
    sink_(e);
    return {};
  }

  // Reads entity by entity and groups POLYLINE, its VERTEX records and SEQEND into one entity. The
  // grouping is held in `poly` while `e` is refilled for each record. POLYLINE, VERTEX, VERTEX,
  // SEQEND thus gives a single call of the sink, at SEQEND, with two vertices.
  Result entities_section(Pair& p) {
    if (auto r = next(p); !r)
      return r;
    DxfEntity e;
    DxfEntity poly;
    // Kept apart from `layer_`, which each following VERTEX overwrites with its own layer.
    std::string poly_layer;
    bool poly_open = false;
    // Hands over the open polyline, if there is one. It runs at SEQEND, at ENDSEC and before any
    // other modelled entity, so a polyline without its SEQEND is still delivered, and in file
    // order.
    const auto flush = [&](const Pair& at) -> Result {
      if (!poly_open)
        return {};
      poly_open = false;
      poly.layer = poly_layer;
      return emit(poly, at);
    };
    while (true) {
      if (p.code != 0)
        return std::unexpected(unexpected_pair(p.code, p.text, in_.where(p)));
      // `entity_fields` moves `p` on to the next entity, so the start is copied first for the
      // error positions.
      const Pair start = p;
      const std::string_view w = in_.word(p);
      if (w == "ENDSEC")
        return flush(start);
      const std::optional<DxfKind> kind = dxf_kind_of(w);
      // An unmodelled kind is read as a LINE for want of its own value. Its fields still have to
      // be consumed to reach the next code 0, and a malformed number among them refuses the file
      // like any other.
      reset(e, kind.value_or(DxfKind::Line));
      layer_.clear();
      // A VERTEX without code 42 is the start of a straight segment, so the bulge of the one
      // before must not remain.
      bulge_ = 0.0;
      if (auto r = entity_fields(p, e); !r)
        return r;
      // Leaves before any flush, so an unmodelled record between a POLYLINE and its vertices does
      // not break the group.
      if (!kind)
        continue; // a kind the reader does not model
      e.layer = layer_;
      // A VERTEX outside a polyline does not enter here and is handed over further down as an
      // entity of its own.
      if (*kind == DxfKind::Vertex && poly_open) {
        if (poly.vertices.size() >= kDxfMaxPolylineVertices)
          return std::unexpected(general_error(in_.where(start)));
        poly.vertices.push_back(DxfVertex{e.p10.x, e.p10.y, bulge_});
        // One bad vertex marks the whole polyline, as its curves cannot be built without that
        // point.
        poly.non_finite = poly.non_finite || e.non_finite;
        continue;
      }
      // SEQEND itself is not handed over. It also closes records other than polylines, and then
      // there is nothing open and the flush does nothing.
      if (*kind == DxfKind::SeqEnd) {
        if (auto r = flush(start); !r)
          return r;
        continue;
      }
      if (auto r = flush(start); !r)
        return r;
      if (*kind == DxfKind::Polyline) {
        poly_layer = layer_;
        // Moves the fields just read into `poly` without copying. What `e` receives in return is
        // stale and is wiped by the `reset` at the next turn.
        std::swap(poly, e);
        poly_open = true;
        continue;
      }
      if (auto r = emit(e, start); !r)
        return r;
    }
  }

  // Both references are borrowed and must outlive this object.
  Pairs& in_;
  const DxfEntitySink& sink_;
  DxfHeader header_;
  bool utf8_ = false;
  int code_page_ = 1252; // of the texts before AC1021
  // Backing store of the last text that needed decoding; see `text`.
  std::string decoded_;
  std::string layer_;
  // Bulge of the entity being read, except for a light-weight polyline, which stores it with its
  // vertices.
  double bulge_ = 0.0;
  std::size_t emitted_ = 0;
};

// ---- DXB ----

class Dxb {
public:
  Dxb(std::span<const std::uint8_t> bytes, const DxfEntitySink& sink) : bytes_(bytes), sink_(sink) {}

  // Ends only at the terminator item; running out of bytes first is an error. The header it
  // returns is empty, so neither a unit nor a layer list comes from a DXB file.
  std::expected<DxfHeader, std::string> run() {
    pos_ = kDxbSentinel.size() + 1;
    while (true) {
      if (pos_ >= bytes_.size())
        return std::unexpected(std::string(kEnded));
      const std::size_t at = pos_;
      const std::uint8_t type = bytes_[pos_++];
      Result r;
      switch (type) {
      case 0: // the terminator
        if (auto f = flush(at); !f)
          return std::unexpected(std::move(f.error()));
        return DxfHeader{};
      case 1: { // line: from x, y, z, to x, y, z
        std::array<double, 6> v{};
        r = numbers(v);
        if (r) {
          // The third and sixth numbers are z and are dropped. The end point is remembered for the
          // line extension items below.
          last_to_ = {v[3], v[4]};
          r = simple(DxfKind::Line, Vec2{v[0], v[1]}, last_to_, at);
        }
        break;
      }
      case 2: { // point
        std::array<double, 2> v{};
        r = numbers(v);
        if (r)
          r = simple(DxfKind::Point, Vec2{v[0], v[1]}, {}, at);
        break;
      }
      case 3: { // circle: centre, radius
        std::array<double, 3> v{};
        r = numbers(v);
        if (r) {
          begin(DxfKind::Circle);
          e_.p10 = {v[0], v[1]};
          e_.radius = v[2];
          r = emit(at);
        }
        break;
      }
      case 8: { // arc: centre, radius, start and end angle
        std::array<double, 3> v{};
        r = numbers(v);
        double a = 0.0, b = 0.0;
        if (r)
          r = angle(a);
        if (r)
          r = angle(b);
        if (r) {
          begin(DxfKind::Arc);
          e_.p10 = {v[0], v[1]};
          e_.radius = v[2];
          e_.angle_start = a;
          e_.angle_end = b;
          r = emit(at);
        }
        break;
      }
      case 9:    // trace: four corners
      case 11: { // solid
        std::array<double, 8> v{};
        r = numbers(v);
        // All eight numbers are read to get past the item, but just the first corner is passed on.
        if (r)
          r = simple(type == 9 ? DxfKind::Trace : DxfKind::Solid, Vec2{v[0], v[1]}, {}, at);
        break;
      }
      case 17: // seqend
        r = flush(at);
        break;
      case 19: { // polyline: closure flag
        const auto flag = take<std::int16_t>();
        if (!flag)
          return std::unexpected(std::string(kEnded));
        // The polyline still open has to go out before `poly_` is overwritten with the new one.
        r = flush(at);
        if (r) {
          begin(DxfKind::Polyline);
          poly_ = e_;
          // A new-layer item may come while the polyline is open, so its layer is fixed at the
          // start.
          poly_layer_ = layer_;
          poly_.flags = *flag != 0 ? 1 : 0;
          poly_open_ = true;
        }
        break;
      }
      case 20: { // vertex
        std::array<double, 2> v{};
        r = numbers(v);
        // The coordinates are read in any case to move past the item; with no polyline open they
        // are dropped.
        if (r && poly_open_) {
          if (poly_.vertices.size() >= kDxfMaxPolylineVertices)
            return std::unexpected(general_error(at));
          poly_.vertices.push_back(DxfVertex{v[0], v[1], 0.0});
          poly_.non_finite = poly_.non_finite || !std::isfinite(v[0]) || !std::isfinite(v[1]);
        }
        break;
      }
      case 22: { // 3D face: four corners with z
        std::array<double, 12> v{};
        r = numbers(v);
        if (r)
          r = simple(DxfKind::Face3d, Vec2{v[0], v[1]}, {}, at);
        break;
      }
      case 128: { // scale factor of integer coordinates
        const auto f = take<double>();
        if (!f)
          return std::unexpected(std::string(kEnded));
        // Applies from the next integer on. With a scale of 0.001 the stored integer 2500 becomes
        // 2.5.
        scale_ = *f;
        break;
      }
      case 129: { // new layer
        const auto* begin_text = reinterpret_cast<const char*>(bytes_.data()) + pos_;
        const std::size_t left = bytes_.size() - pos_;
        const void* nul = std::memchr(begin_text, 0, std::min(left, kDxfMaxValueBytes + 1));
        if (!nul)
          return std::unexpected(left > kDxfMaxValueBytes ? general_error(at) : std::string(kEnded));
        const auto len = static_cast<std::size_t>(static_cast<const char*>(nul) - begin_text);
        // A DXB file names no code page, so layer names are taken as 1252.
        layer_ = dxf_text_from_cp1252(std::string_view(begin_text, len));
        pos_ += len + 1;
        break;
      }
      case 130: { // line extension: a line from the last end to a new one
        std::array<double, 2> v{};
        r = numbers(v);
        if (r) {
          // After a line from (0, 0) to (10, 0), an extension to (10, 5) gives the line from (10,
          // 0) to (10, 5). The old end has to be saved before it is replaced.
          const Vec2 from = last_to_;
          last_to_ = {v[0], v[1]};
          r = simple(DxfKind::Line, from, last_to_, at);
        }
        break;
      }
      case 131: { // trace extension
        std::array<double, 4> v{};
        r = numbers(v);
        if (r)
          r = simple(DxfKind::Trace, Vec2{v[0], v[1]}, {}, at);
        break;
      }
      case 132: { // block base: nothing of it is drawn
        std::array<double, 2> v{};
        // Read solely to advance past the item, as with the width further down.
        r = numbers(v);
        break;
      }
      case 133: { // bulge of the last vertex
        double b = 0.0;
        r = unit(b);
        // Amends the vertex added last, so it has to follow that vertex in the stream. Without one
        // the value is read and dropped.
        if (r && poly_open_ && !poly_.vertices.empty()) {
          poly_.vertices.back().bulge = b;
          poly_.non_finite = poly_.non_finite || !std::isfinite(b);
        }
        break;
      }
      case 134: { // width
        std::array<double, 2> v{};
        r = numbers(v);
        break;
      }
      case 135: { // number mode
        const auto m = take<std::int16_t>();
        if (!m)
          return std::unexpected(std::string(kEnded));
        // Changes how the numbers, angles and bulges of all later items are read, and with that
        // their size.
        float_mode_ = *m != 0;
        break;
      }
      case 136: { // new colour
        if (!take<std::int16_t>())
          return std::unexpected(std::string(kEnded));
        break;
      }
      case 137: { // 3D line extension
        std::array<double, 3> v{};
        r = numbers(v);
        if (r) {
          const Vec2 from = last_to_;
          last_to_ = {v[0], v[1]};
          r = simple(DxfKind::Line, from, last_to_, at);
        }
        break;
      }
      default:
        // An item carries no length, so the start of the one after an unknown type cannot be found
        // and the file is refused.
        return std::unexpected(
            fmt::format("the byte '0x{:02x}' was not expected at this time at line/offset {}", type, at));
      }
      if (!r)
        return std::unexpected(std::move(r.error()));
    }
  }

private:
  // As in `Pairs`, `pos_` must not be past the end, or the subtraction would wrap; each advance is
  // checked to keep it so.
  template <typename T> std::optional<T> take() {
    if (bytes_.size() - pos_ < sizeof(T))
      return std::nullopt;
    T v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  // n-items: a 16-bit integer times the scale factor, or a double in float mode.
  template <std::size_t N> Result numbers(std::array<double, N>& out) {
    for (double& v : out) {
      if (float_mode_) {
        const auto d = take<double>();
        if (!d)
          return std::unexpected(std::string(kEnded));
        v = *d;
      } else {
        const auto i = take<std::int16_t>();
        if (!i)
          return std::unexpected(std::string(kEnded));
        v = *i * scale_;
      }
    }
    return {};
  }

  // a-items: millionths of a degree, or degrees in float mode.
  Result angle(double& out) {
    if (float_mode_) {
      const auto d = take<double>();
      if (!d)
        return std::unexpected(std::string(kEnded));
      out = *d;
      return {};
    }
    const auto i = take<std::int32_t>();
    if (!i)
      return std::unexpected(std::string(kEnded));
    // The stored integer 90000000 is 90 degrees.
    out = *i / 1e6;
    return {};
  }

  // u-items: a 32-bit integer over 65536, or a double in float mode.
  Result unit(double& out) {
    if (float_mode_) {
      const auto d = take<double>();
      if (!d)
        return std::unexpected(std::string(kEnded));
      out = *d;
      return {};
    }
    const auto i = take<std::int32_t>();
    if (!i)
      return std::unexpected(std::string(kEnded));
    // The stored integer 65536 is a bulge of 1, a half circle; 27146 is about 0.4142, a quarter
    // circle.
    out = *i / 65536.0;
    return {};
  }

  // Clears `e_` and puts it on the current layer. Fields must be set after this call, not before.
  void begin(DxfKind kind) {
    reset(e_, kind);
    e_.layer = layer_;
  }

  Result simple(DxfKind kind, Vec2 a, Vec2 b, std::size_t at) {
    begin(kind);
    e_.p10 = a;
    e_.p11 = b;
    return emit(at);
  }

  // The open polyline goes first, so any ordinary entity ends it and the sink sees both in file
  // order.
  Result emit(std::size_t at) {
    if (auto f = flush(at); !f)
      return f;
    return hand_over(e_, at);
  }

  // The shared last step for single entities and polylines. It is separate from `emit` so that
  // `flush` can use it without flushing again.
  Result hand_over(DxfEntity& e, std::size_t at) {
    if (emitted_ >= kDxfMaxEntities)
      return std::unexpected(general_error(at));
    ++emitted_;
    // Checks the plain fields; vertices and bulges were checked as they arrived, and the flag they
    // set is kept. Values become non-finite through float mode or the scale factor.
    e.non_finite = e.non_finite || !std::isfinite(e.p10.x) || !std::isfinite(e.p10.y) ||
                   !std::isfinite(e.p11.x) || !std::isfinite(e.p11.y) || !std::isfinite(e.radius) ||
                   !std::isfinite(e.angle_start) || !std::isfinite(e.angle_end);
    sink_(e);
    return {};
  }

  // The flag is cleared before the hand-over, so a polyline is delivered at most once. With none
  // open this does nothing.
  Result flush(std::size_t at) {
    if (!poly_open_)
      return {};
    poly_open_ = false;
    poly_.layer = poly_layer_;
    return hand_over(poly_, at);
  }

  std::span<const std::uint8_t> bytes_;
  const DxfEntitySink& sink_;
  std::size_t pos_ = 0;
  // Files start in integer mode with scale 1 until an item changes either.
  bool float_mode_ = false;
  double scale_ = 1.0;
  std::string layer_ = "0";
  std::string poly_layer_;
  // End of the last line or line extension; the origin until there has been one.
  Vec2 last_to_;
  DxfEntity e_;
  DxfEntity poly_;
  bool poly_open_ = false;
  std::size_t emitted_ = 0;
};

} // namespace

// Accepts "ANSI_1250" in any case and the bare "1250", with blanks around them. Other names,
// "DOS850" for instance, give none, and the header section then falls back to 1252.
std::optional<int> dxf_code_page(std::string_view name) {
  name = trim_dxf_blanks(name);
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The projection raises only the letters of `name`, so the literal must stay in upper case.
  if (name.size() == 9 && std::ranges::equal(name.substr(0, 5), std::string_view("ANSI_"), {}, upper))
    name.remove_prefix(5);
  int page = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), page);
  // The length test refuses forms with leading zeros, such as "01250", which would parse to a page
  // in range.
  if (ec != std::errc() || end != name.data() + name.size() || name.size() != 4 || page < 1250 || page > 1258)
    return std::nullopt;
  return page;
}

// Converts byte by byte to UTF-8, so the result may be longer than the input. ASCII bytes are
// copied, the rest go through the row of their page, and a byte the page leaves undefined becomes
// U+FFFD.
std::string dxf_text_from_code_page(std::string_view raw, int page) {
  // 0x80 … 0xFF of each page; zero marks the bytes a page leaves undefined.
  static constexpr std::array<std::array<char16_t, 128>, 9> kHigh = {{
      // 1250
      {{
          0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
          0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
          0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
          0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
          0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
          0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
          0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
          0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
          0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
          0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
      }},
      // 1251
      {{
          0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
          0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
          0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
          0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
          0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
          0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
          0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
          0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
          0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
          0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
      }},
      // 1252
      {{
          0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
          0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
          0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
          0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
          0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
          0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
          0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
          0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
      }},
      // 1253
      {{
          0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0000, 0x2039,
          0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x0000, 0x2122, 0x0000, 0x203A, 0x0000, 0x0000, 0x0000, 0x0000, 0x00A0, 0x0385, 0x0386, 0x00A3,
          0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x0000, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7, 0x0388, 0x0389, 0x038A, 0x00BB,
          0x038C, 0x00BD, 0x038E, 0x038F, 0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
          0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F, 0x03A0, 0x03A1, 0x0000, 0x03A3,
          0x03A4, 0x03A5, 0x03A6, 0x03A7, 0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
          0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BB,
          0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
          0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0x0000,
      }},
      // 1254
      {{
          0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
          0x0152, 0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x0000, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
          0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
          0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x011E, 0x00D1, 0x00D2, 0x00D3,
          0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
          0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
          0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
          0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,
      }},
      // 1255
      {{
          0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0000, 0x2039,
          0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x02DC, 0x2122, 0x0000, 0x203A, 0x0000, 0x0000, 0x0000, 0x0000, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
          0x20AA, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00F7, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x05B0, 0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7,
          0x05B8, 0x05B9, 0x0000, 0x05BB, 0x05BC, 0x05BD, 0x05BE, 0x05BF, 0x05C0, 0x05C1, 0x05C2, 0x05C3,
          0x05F0, 0x05F1, 0x05F2, 0x05F3, 0x05F4, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
          0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DA, 0x05DB,
          0x05DC, 0x05DD, 0x05DE, 0x05DF, 0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7,
          0x05E8, 0x05E9, 0x05EA, 0x0000, 0x0000, 0x200E, 0x200F, 0x0000,
      }},
      // 1256
      {{
          0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039,
          0x0152, 0x0686, 0x0698, 0x0688, 0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA, 0x00A0, 0x060C, 0x00A2, 0x00A3,
          0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x061F, 0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
          0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633,
          0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
          0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
          0x0649, 0x064A, 0x00EE, 0x00EF, 0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
          0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
      }},
      // 1257
      {{
          0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0000, 0x2039,
          0x0000, 0x00A8, 0x02C7, 0x00B8, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x0000, 0x2122, 0x0000, 0x203A, 0x0000, 0x00AF, 0x02DB, 0x0000, 0x00A0, 0x0000, 0x00A2, 0x00A3,
          0x00A4, 0x0000, 0x00A6, 0x00A7, 0x00D8, 0x00A9, 0x0156, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C6,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00F8, 0x00B9, 0x0157, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x00E6, 0x0104, 0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112,
          0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136, 0x012A, 0x013B, 0x0160, 0x0143, 0x0145, 0x00D3,
          0x014C, 0x00D5, 0x00D6, 0x00D7, 0x0172, 0x0141, 0x015A, 0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF,
          0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113, 0x010D, 0x00E9, 0x017A, 0x0117,
          0x0123, 0x0137, 0x012B, 0x013C, 0x0161, 0x0144, 0x0146, 0x00F3, 0x014D, 0x00F5, 0x00F6, 0x00F7,
          0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9,
      }},
      // 1258
      {{
          0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0000, 0x2039,
          0x0152, 0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
          0x02DC, 0x2122, 0x0000, 0x203A, 0x0153, 0x0000, 0x0000, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
          0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
          0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
          0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
          0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x0300, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x00D1, 0x0309, 0x00D3,
          0x00D4, 0x01A0, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x01AF, 0x0303, 0x00DF,
          0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
          0x0301, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x00F1, 0x0323, 0x00F3, 0x00F4, 0x01A1, 0x00F6, 0x00F7,
          0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x01B0, 0x20AB, 0x00FF,
      }},
  }};
  // The rows stand in page order and are indexed by page − 1250, so a page outside the nine must
  // be replaced first or the index would leave the table.
  if (page < 1250 || page > 1258)
    page = 1252;
  const std::array<char16_t, 128>& high = kHigh[static_cast<std::size_t>(page - 1250)];
  std::string out;
  out.reserve(raw.size());
  for (const char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      append_utf8(out, high[b - 0x80] != 0 ? high[b - 0x80] : U'\uFFFD');
  }
  return out;
}

std::string dxf_text_from_cp1252(std::string_view raw) {
  return dxf_text_from_code_page(raw, 1252);
}

// Replaces \U+ followed by exactly four hexadecimal digits, seven characters in all. Anything
// else, such as "\U+12" or a lower-case u, is copied as it stands. The text should already be
// UTF-8, since the expansions are.
std::string dxf_unescape_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t c = 0;
    // The length test comes before from_chars, which reads the four digits without looking at the
    // end of the text. Requiring it to stop at the seventh character rejects sequences with fewer
    // digits. "\U+00D8" gives 0xD8, written as C3 98.
    if (text.substr(i, 3) == "\\U+" && i + 7 <= text.size() &&
        std::from_chars(text.data() + i + 3, text.data() + i + 7, c, 16).ptr == text.data() + i + 7) {
      // Four digits cannot express more than U+FFFF. A surrogate has no UTF-8 form, so each half
      // of a pair becomes its own U+FFFD.
      append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(c));
      i += 7;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Copies well-formed sequences unchanged and puts one U+FFFD in place of each malformed stretch,
// so the result is valid UTF-8 for any input.
std::string dxf_text_from_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b < 0x80) {
      out += raw[i++];
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    // The smallest code point that needs this length. It exposes overlong forms: E0 80 AF decodes
    // to 0x2F, which is below 0x800, and is rejected.
    char32_t min = 0;
    // Lead bytes C0 and C1 could begin overlong forms only, and those from F5 up would exceed
    // U+10FFFF. Like stray continuation bytes they keep `len` at 0 and are replaced one at a time.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    std::size_t n = 1;
    bool ok = len > 0;
    for (; ok && n < len; ++n) {
      // Stops at the first byte that does not continue the sequence, or at the end of the text,
      // leaving `n` at the number of bytes that did belong to it.
      if (i + n >= raw.size() || (static_cast<unsigned char>(raw[i + n]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(raw[i + n]) & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.append(raw.substr(i, len));
      i += len;
    } else {
      append_utf8(out, U'\uFFFD');
      // Skips just the bytes examined as part of the sequence, so the one that broke it is read
      // again. For E2 82 41 the first two bytes become one U+FFFD and the "A" is kept.
      i += std::max<std::size_t>(n, 1);
    }
  }
  return out;
}

// Never fails: whatever has neither sentinel counts as ASCII, and bytes that are no DXF at all are
// refused later by the pair reader. Empty input is ASCII too and ends as an unexpected end.
DxfForm dxf_form(std::span<const std::uint8_t> bytes) {
  if (starts_with_sentinel(bytes, kBinarySentinel))
    return DxfForm::Binary;
  if (starts_with_sentinel(bytes, kDxbSentinel))
    return DxfForm::Dxb;
  return DxfForm::Ascii;
}

// Entities reach `sink` while the file is being read, and the header is returned only at the end.
// The sink therefore cannot know the unit yet, and on an error it may already have received part
// of the drawing, which the caller has to discard.
std::expected<DxfHeader, std::string> dxf_read(std::span<const std::uint8_t> bytes,
                                               const DxfEntitySink& sink) {
  // Tested before anything is read, so the error has no position and reports 0.
  if (bytes.size() > kDxfMaxFileBytes)
    return std::unexpected(general_error(0));
  const DxfForm form = dxf_form(bytes);
  if (form == DxfForm::Dxb)
    return Dxb(bytes, sink).run();
  // Must stay alive through the walk, which holds a reference to it.
  Pairs pairs(bytes, form == DxfForm::Binary);
  return Walk(pairs, sink).run();
}

} // namespace kovra::sketch
