// Layouts, checked loads and the three string encodings of the canonical ABI.

#include "kovra-plugin/src/component/canon.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace kovra::plugin::component {

namespace {

using wasm::Error;

// Rounds up by integer division, so `align` must be non-zero. `align_to(17, 8)` is 24 / 8 * 8 =
// 24, and `align_to(16, 8)` stays 16.
std::uint64_t align_to(std::uint64_t n, std::uint32_t align) {
  return (n + align - 1) / align * align;
}

// Case numbers start at 0, so 256 cases still fit one byte (0 to 255) and the 257th needs two.
std::uint32_t discriminant_size(std::size_t cases) {
  if (cases <= 256)
    return 1;
  if (cases <= 65536)
    return 2;
  return 4;
}

// Shared by variants, options and results: the discriminant comes first, then one area big enough
// for the largest payload, at an offset that suits the strictest one. For a segment the
// discriminant takes 1 byte and the arc is the largest payload at 56, so 1 rounds up to 8 and 8 +
// 56 = 64, which is `kSegmentLayout`.
Layout cases_layout(const TypeTable& t, const std::vector<std::optional<TypeId>>& payloads) {
  const std::uint32_t disc = discriminant_size(payloads.size());
  std::uint32_t align = disc;
  std::uint32_t payload = 0;
  for (const auto& p : payloads) {
    if (!p)
      continue;
    const Layout l = layout(t, *p);
    align = std::max(align, l.align);
    payload = std::max(payload, l.size);
  }
  return {static_cast<std::uint32_t>(align_to(align_to(disc, align) + payload, align)), align};
}

// Pads before each field to that field's alignment and at the end to the strictest one, so that
// list elements can follow each other directly. A string and an f64 give 8 + 8 = 16 aligned to 8,
// as in `kParamLayout`. No fields give {0, 1}.
Layout fields_layout(const TypeTable& t, const std::vector<TypeId>& fields) {
  std::uint64_t size = 0;
  std::uint32_t align = 1;
  for (TypeId f : fields) {
    const Layout l = layout(t, f);
    size = align_to(size, l.align) + l.size;
    align = std::max(align, l.align);
  }
  return {static_cast<std::uint32_t>(align_to(size, align)), align};
}

Error out_of_bounds() {
  return Error::trapped("pointer out of bounds of memory");
}

// Expects a valid code point and does not look for surrogates; `decode_text` combines or rejects
// those first. U+00E9 becomes C3 A9.
void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of a UTF-8 text; false at the first invalid sequence (overlong forms,
// surrogates and values past U+10FFFF included).
bool code_points(std::string_view s, std::vector<std::uint32_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::size_t n = 0;
    // `min` is the smallest value that needs a sequence of this length. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    std::uint32_t cp = 0, min = 0;
    if (b0 < 0x80) {
      n = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Must come before the loop below, which reads `s[i + k]` without a check of its own.
    if (i + n > s.size())
      return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<std::uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(cp);
    i += n;
  }
  return true;
}

} // namespace

// Records, tuples and the types with cases recurse through `fields_layout` and `cases_layout`,
// which call back here for each member.
Layout layout(const TypeTable& t, TypeId id) {
  const TypeDef& def = t.at(id);
  if (const auto* p = std::get_if<Prim>(&def)) {
    switch (*p) {
    case Prim::Bool:
    case Prim::S8:
    case Prim::U8:
      return {1, 1};
    case Prim::S16:
    case Prim::U16:
      return {2, 2};
    case Prim::S64:
    case Prim::U64:
    case Prim::F64:
      return {8, 8};
    // In memory a string is its address and its length, four bytes each; a list below is the same.
    case Prim::String:
      return {8, 4};
    // Every primitive not named above counts as four bytes, so one of another size needs its own
    // case.
    default:
      return {4, 4};
    }
  }
  if (const auto* r = std::get_if<RecordType>(&def)) {
    std::vector<TypeId> fields;
    for (const auto& f : r->fields)
      fields.push_back(f.type);
    return fields_layout(t, fields);
  }
  if (const auto* tu = std::get_if<TupleType>(&def))
    return fields_layout(t, tu->items);
  if (std::holds_alternative<ListType>(def))
    return {8, 4};
  if (const auto* f = std::get_if<FlagsType>(&def)) {
    // One bit per flag: up to 8 take a byte, up to 16 take two, and beyond that whole 32-bit
    // words. 33 flags give (33 + 31) / 32 = 2 words, 8 bytes.
    const std::size_t n = f->names.size();
    if (n <= 8)
      return {n == 0 ? 0u : 1u, 1};
    if (n <= 16)
      return {2, 2};
    return {static_cast<std::uint32_t>(4 * ((n + 31) / 32)), 4};
  }
  if (const auto* e = std::get_if<EnumType>(&def)) {
    const std::uint32_t d = discriminant_size(e->names.size());
    return {d, d};
  }
  if (const auto* v = std::get_if<VariantType>(&def)) {
    std::vector<std::optional<TypeId>> payloads;
    for (const auto& c : v->cases)
      payloads.push_back(c.payload);
    return cases_layout(t, payloads);
  }
  // The empty case comes first, so "none" is case 0 and the value is case 1.
  if (const auto* o = std::get_if<OptionType>(&def))
    return cases_layout(t, {std::nullopt, o->value});
  if (const auto* re = std::get_if<ResultType>(&def))
    return cases_layout(t, {re->ok, re->err});
  return {0, 1}; // functions and instances have no place in memory
}

// `utf16` only matters for `Latin1Utf16`, where it picks between the two forms. After a false
// return `out` may hold the part decoded so far.
bool decode_text(StringEncoding encoding, std::string_view bytes, bool utf16, std::string& out) {
  out.clear();
  if (encoding == StringEncoding::Utf8) {
    // UTF-8 needs no conversion; the code points are collected only to validate the bytes.
    std::vector<std::uint32_t> ignored;
    if (!code_points(bytes, ignored))
      return false;
    out.assign(bytes);
    return true;
  }
  if (encoding == StringEncoding::Latin1Utf16 && !utf16) {
    // A Latin-1 byte is its own code point. The cast to unsigned keeps bytes from 0x80 up from
    // being sign-extended into huge values.
    for (char c : bytes)
      append_utf8(static_cast<std::uint8_t>(c), out);
    return true;
  }
  if (bytes.size() % 2 != 0)
    return false;
  const std::size_t units = bytes.size() / 2;
  // Code units are little-endian and are put together from single bytes, so neither the host's
  // byte order nor the alignment of `bytes` matters.
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                      (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units)
        return false;
      const std::uint32_t lo = unit(i + 1);
      if (lo < 0xDC00 || lo > 0xDFFF)
        return false;
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      // Steps over the low half, which would otherwise be met alone on the next round and refused.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    append_utf8(u, out);
  }
  return true;
}

// The parameters are 64-bit so that the sum of a 32-bit address and a list's byte count cannot
// wrap. Alignment is tested first, so a pointer that is both misaligned and outside reports the
// alignment. An empty range ending exactly at the memory's end passes.
std::expected<void, Error> Canon::check(std::uint64_t ptr, std::uint64_t size, std::uint32_t align) const {
  if (align > 1 && ptr % align != 0)
    return std::unexpected(Error::trapped("pointer not aligned"));
  if (ptr + size > guest_.memory_size())
    return std::unexpected(out_of_bounds());
  return {};
}

// The sum runs over the life of this `Canon` and is never reset. `string` and `list` call it
// before they allocate, so with 65536 bytes of memory a second list of 40000 bytes traps, even at
// the same address as the first.
std::expected<void, Error> Canon::spend(std::uint64_t bytes) {
  spent_ += bytes;
  if (spent_ > guest_.memory_size())
    return std::unexpected(Error::trapped("list lengths exceed guest memory"));
  return {};
}

std::expected<std::uint8_t, Error> Canon::u8(std::uint32_t ptr) const {
  std::uint8_t v = 0;
  if (!guest_.read(ptr, &v, 1))
    return std::unexpected(out_of_bounds());
  return v;
}

std::expected<std::uint32_t, Error> Canon::u32(std::uint32_t ptr) const {
  if (auto ok = check(ptr, 4, 4); !ok)
    return std::unexpected(std::move(ok.error()));
  std::uint8_t b[4];
  if (!guest_.read(ptr, b, 4))
    return std::unexpected(out_of_bounds());
  // The top byte is widened to unsigned before the shift, since as an int it could be shifted into
  // the sign bit.
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24));
}

std::expected<double, Error> Canon::f64(std::uint32_t ptr) const {
  if (auto ok = check(ptr, 8, 8); !ok)
    return std::unexpected(std::move(ok.error()));
  std::uint8_t b[8];
  if (!guest_.read(ptr, b, 8))
    return std::unexpected(out_of_bounds());
  // Goes from the last byte to the first, because the value is stored with its lowest byte first.
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | b[i];
  return std::bit_cast<double>(bits);
}

// `len` counts code units, not bytes. In latin1+utf16 a length of 0x80000003 has the tag set, so
// it means 3 units, or 6 bytes.
std::expected<std::string, Error> Canon::string(std::uint32_t ptr, std::uint32_t len) {
  bool utf16 = encoding_ == StringEncoding::Utf16;
  std::uint64_t units = len;
  if (encoding_ == StringEncoding::Latin1Utf16 && (len & kUtf16Tag) != 0) {
    utf16 = true;
    units = len & ~kUtf16Tag;
  }
  const std::uint64_t bytes = utf16 ? 2 * units : units;
  // Latin1+utf16 text needs two-byte alignment even when it turns out to be Latin-1; only UTF-8
  // may start anywhere.
  const std::uint32_t align = encoding_ == StringEncoding::Utf8 ? 1 : 2;
  if (auto ok = check(ptr, bytes, align); !ok)
    return std::unexpected(std::move(ok.error()));
  // Has to precede the buffer below, whose size the guest chooses.
  if (auto ok = spend(bytes); !ok)
    return std::unexpected(std::move(ok.error()));
  std::string raw(bytes, '\0');
  if (!guest_.read(ptr, raw.data(), raw.size()))
    return std::unexpected(out_of_bounds());
  std::string out;
  if (!decode_text(encoding_, raw, utf16, out))
    return std::unexpected(Error::trapped("invalid string encoding"));
  return out;
}

// Reads all components before testing them, then reports the first failure in field order; the
// larger readers below do the same.
std::expected<Vec2, Error> Canon::vec2(std::uint32_t ptr) const {
  auto x = f64(ptr);
  auto y = f64(ptr + 8);
  if (!x || !y)
    return std::unexpected(!x ? x.error() : y.error());
  return Vec2{*x, *y};
}

std::expected<Vec3, Error> Canon::vec3(std::uint32_t ptr) const {
  auto x = f64(ptr);
  auto y = f64(ptr + 8);
  auto z = f64(ptr + 16);
  if (!x || !y || !z)
    return std::unexpected(!x ? x.error() : !y ? y.error() : z.error());
  return Vec3{*x, *y, *z};
}

std::expected<Plane, Error> Canon::plane(std::uint32_t ptr) const {
  auto o = vec3(ptr);
  auto n = vec3(ptr + 24);
  auto x = vec3(ptr + 48);
  if (!o || !n || !x)
    return std::unexpected(!o ? o.error() : !n ? n.error() : x.error());
  return Plane{*o, *n, *x};
}

std::expected<Axis, Error> Canon::axis(std::uint32_t ptr) const {
  auto o = vec3(ptr);
  auto d = vec3(ptr + 24);
  if (!o || !d)
    return std::unexpected(!o ? o.error() : d.error());
  return Axis{*o, *d};
}

std::expected<Segment, Error> Canon::segment(std::uint32_t ptr) {
  // Covers the full 64 bytes whatever the case, so the payload offsets below stay inside memory
  // even though a circle uses only 24 bytes of its payload.
  if (auto ok = check(ptr, kSegmentLayout.size, kSegmentLayout.align); !ok)
    return std::unexpected(std::move(ok.error()));
  auto disc = u8(ptr);
  if (!disc)
    return std::unexpected(std::move(disc.error()));
  const std::uint32_t at = ptr + 8; // the payload's alignment is 8
  switch (*disc) {
  case 0: {
    auto a = vec2(at);
    auto b = vec2(at + 16);
    if (!a || !b)
      return std::unexpected(!a ? a.error() : b.error());
    return Line{*a, *b};
  }
  case 1: {
    auto a = vec2(at);
    auto b = vec2(at + 16);
    auto c = vec2(at + 32);
    // The flag follows three points of 16 bytes each. Any non-zero byte counts as true.
    auto ccw = u8(at + 48);
    if (!a || !b || !c || !ccw)
      return std::unexpected(!a ? a.error() : !b ? b.error() : !c ? c.error() : ccw.error());
    return Arc{*a, *b, *c, *ccw != 0};
  }
  case 2: {
    auto c = vec2(at);
    auto r = f64(at + 16);
    if (!c || !r)
      return std::unexpected(!c ? c.error() : r.error());
    return Circle{*c, *r};
  }
  // The payload is only the address and count of the points, which lie elsewhere. `list` checks
  // that range and charges it with `spend`, which is why this method is not const.
  case 3: {
    auto p = u32(at);
    auto n = u32(at + 4);
    if (!p || !n)
      return std::unexpected(!p ? p.error() : n.error());
    auto points = list<Vec2>(*p, *n, kVec2Layout, [this](std::uint32_t a) { return vec2(a); });
    if (!points)
      return std::unexpected(std::move(points.error()));
    return Segment{std::in_place_index<3>, std::move(*points)};
  }
  default:
    return std::unexpected(Error::trapped(fmt::format("unexpected discriminant: {}", *disc)));
  }
}

// Loops, their segments and any spline points are nested lists, and each is charged on its own. If
// 1000 loops all point at the same 100 segments, every loop costs another 6400 bytes, so a 1 MiB
// memory traps long before the last one.
std::expected<Profile, Error> Canon::profile(Plane plane, std::uint32_t loops, std::uint32_t count) {
  auto lifted = list<Loop>(loops, count, kLoopLayout, [this](std::uint32_t a) -> std::expected<Loop, Error> {
    auto p = u32(a);
    auto n = u32(a + 4);
    if (!p || !n)
      return std::unexpected(!p ? p.error() : n.error());
    return list<Segment>(*p, *n, kSegmentLayout, [this](std::uint32_t s) { return segment(s); });
  });
  if (!lifted)
    return std::unexpected(std::move(lifted.error()));
  return Profile{plane, std::move(*lifted)};
}

// The form stored in memory: the plane's nine doubles fill 72 bytes, then come the loops' address
// at 72 and count at 76. The lists are lifted by the other overload.
std::expected<Profile, Error> Canon::profile(std::uint32_t ptr) {
  if (auto ok = check(ptr, kProfileLayout.size, kProfileLayout.align); !ok)
    return std::unexpected(std::move(ok.error()));
  auto pl = plane(ptr);
  auto p = u32(ptr + 72);
  auto n = u32(ptr + 76);
  if (!pl || !p || !n)
    return std::unexpected(!pl ? pl.error() : !p ? p.error() : n.error());
  return profile(*pl, *p, *n);
}

// The range is tested on the full 32 bits before the cast, which keeps only the low byte: 256
// would otherwise pass as `Join`.
std::expected<BoolOp, Error> Canon::bool_op(std::uint32_t value) const {
  if (value > 2)
    return std::unexpected(Error::trapped(fmt::format("unexpected discriminant: {}", value)));
  return static_cast<BoolOp>(value);
}

std::expected<std::uint32_t, Error> Canon::allocate(std::uint32_t align, std::uint32_t size) {
  std::vector<wasm::Value> results;
  Error error;
  if (!guest_.call(
          "cabi_realloc",
          {wasm::Value::i32(0), wasm::Value::i32(0), wasm::Value::i32(align), wasm::Value::i32(size)},
          results, error))
    return std::unexpected(std::move(error));
  // The function belongs to the guest, so the number and type of its results are verified before
  // the value is read.
  if (results.size() != 1 || results[0].type != wasm::ValType::I32)
    return std::unexpected(Error::trapped("cabi_realloc did not return a pointer"));
  const std::uint32_t ptr = results[0].as_i32();
  // The returned address is the guest's word too. The check runs after the call and so uses the
  // memory's size as it is then.
  if (auto ok = check(ptr, size, align); !ok)
    return std::unexpected(std::move(ok.error()));
  return ptr;
}

std::expected<void, Error> Canon::write(std::uint32_t ptr, const void* data, std::size_t size) {
  if (!guest_.write(ptr, data, size))
    return std::unexpected(out_of_bounds());
  return {};
}

// Converts into a host buffer first, since the byte count must be known before the guest is asked
// for memory.
std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> Canon::store_string(std::string_view utf8) {
  std::string bytes;
  std::uint32_t units = 0;
  std::uint32_t align = 2;
  if (encoding_ == StringEncoding::Utf8) {
    bytes.assign(utf8);
    units = static_cast<std::uint32_t>(bytes.size());
    align = 1;
  } else {
    std::vector<std::uint32_t> cps;
    if (!code_points(utf8, cps))
      return std::unexpected(Error::failure("text hostitele není platné UTF-8"));
    // One code point above 0xFF moves the whole text to UTF-16; the two forms are not mixed within
    // a string.
    const bool latin1 = encoding_ == StringEncoding::Latin1Utf16 &&
                        std::all_of(cps.begin(), cps.end(), [](std::uint32_t c) { return c <= 0xFF; });
    if (latin1) {
      for (std::uint32_t c : cps)
        bytes += static_cast<char>(c);
      units = static_cast<std::uint32_t>(bytes.size());
    } else {
      auto put = [&](std::uint32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
      };
      for (std::uint32_t c : cps) {
        if (c >= 0x10000) {
          // The reverse of the pairing in `decode_text`: U+1F600 leaves 0xF600, whose top bits
          // 0x3D give D83D and low bits 0x200 give DE00.
          put(0xD800 + ((c - 0x10000) >> 10));
          put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          put(c);
        }
      }
      units = static_cast<std::uint32_t>(bytes.size() / 2);
      if (encoding_ == StringEncoding::Latin1Utf16)
        units |= kUtf16Tag;
    }
  }
  // Keeps the size within 32 bits for `allocate` and the unit count clear of the tag bit. The
  // units were narrowed earlier, but this return comes before they are used.
  if (bytes.size() >= kUtf16Tag)
    return std::unexpected(Error::failure("text hostitele je příliš dlouhý"));
  auto ptr = allocate(align, static_cast<std::uint32_t>(bytes.size()));
  if (!ptr)
    return std::unexpected(std::move(ptr.error()));
  if (auto ok = write(*ptr, bytes.data(), bytes.size()); !ok)
    return std::unexpected(std::move(ok.error()));
  return std::pair{*ptr, units};
}

// Takes the next value and moves on without a range or type check, so the calls must follow the
// function's flat parameters exactly in order and number.
double FlatArgs::f64() {
  return std::bit_cast<double>(values_[next_++].bits);
}
std::uint32_t FlatArgs::u32() {
  return values_[next_++].as_i32();
}
// One statement per component fixes the order of the reads; as arguments of a single call they
// could be evaluated in any order.
Vec3 FlatArgs::vec3() {
  Vec3 v;
  v.x = f64();
  v.y = f64();
  v.z = f64();
  return v;
}
// Consumes nine values, in the same field order as `Canon::plane` reads from memory.
Plane FlatArgs::plane() {
  Plane p;
  p.origin = vec3();
  p.normal = vec3();
  p.x_dir = vec3();
  return p;
}
Axis FlatArgs::axis() {
  Axis a;
  a.origin = vec3();
  a.dir = vec3();
  return a;
}

} // namespace kovra::plugin::component
