#pragma once

// Values of the geometry interface as they cross between the host and a plugin's memory, by the
// component model's canonical ABI. Everything the guest hands over (pointers, lengths, case
// numbers, text) is checked before use; a check that fails traps the guest with the runtime's
// words ("pointer out of bounds of memory", "unexpected discriminant: 4", ...).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/src/component/types.hpp"
#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::plugin::component {

// The host's forms of the interface's types: fields in the WIT order.
struct Vec2 {
  double x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};
struct Vec3 {
  double x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};
struct Plane {
  Vec3 origin, normal, x_dir;
  bool operator==(const Plane&) const = default;
};
struct Axis {
  Vec3 origin, dir;
  bool operator==(const Axis&) const = default;
};
struct Line {
  Vec2 a, b;
  bool operator==(const Line&) const = default;
};
struct Arc {
  Vec2 a, b, center;
  bool ccw = false;
  bool operator==(const Arc&) const = default;
};
struct Circle {
  Vec2 center;
  double radius = 0;
  bool operator==(const Circle&) const = default;
};
// The alternative's position is the case number: line 0, arc 1, circle 2, spline 3.
using Segment = std::variant<Line, Arc, Circle, std::vector<Vec2>>;
using Loop = std::vector<Segment>;
struct Profile {
  Plane plane;
  std::vector<Loop> loops;
  bool operator==(const Profile&) const = default;
};
enum class BoolOp : std::uint8_t { Join, Cut, Intersect };
struct Param {
  std::string name;
  double value = 0;
  bool operator==(const Param&) const = default;
};

// Size and alignment of a value type in memory.
struct Layout {
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  bool operator==(const Layout&) const = default;
};
Layout layout(const TypeTable& types, TypeId id);

// In the latin1+utf16 encoding a length with this bit set counts UTF-16 code units.
inline constexpr std::uint32_t kUtf16Tag = 0x8000'0000u;

// Decodes a guest's text to UTF-8; false for a text that is not valid in its encoding.
bool decode_text(StringEncoding encoding, std::string_view bytes, bool utf16, std::string& out);

// The guest's memory and allocation function as one call of the guest sees them. Lifting
// follows the canonical ABI; all guest-supplied lengths of one call together stay within the
// memory's size, so aliased lists cannot make the host allocate more than the guest holds.
class Canon {
public:
  Canon(wasm::Caller& guest, StringEncoding encoding) : guest_(guest), encoding_(encoding) {}

  StringEncoding encoding() const { return encoding_; }
  std::uint64_t memory_size() const { return guest_.memory_size(); }

  // `size` bytes at `ptr`, aligned to `align`, inside memory; else the trap.
  std::expected<void, wasm::Error> check(std::uint64_t ptr, std::uint64_t size, std::uint32_t align) const;
  std::expected<std::uint8_t, wasm::Error> u8(std::uint32_t ptr) const;
  std::expected<std::uint32_t, wasm::Error> u32(std::uint32_t ptr) const;
  std::expected<double, wasm::Error> f64(std::uint32_t ptr) const;

  std::expected<std::string, wasm::Error> string(std::uint32_t ptr, std::uint32_t len);
  std::expected<Vec2, wasm::Error> vec2(std::uint32_t ptr) const;
  std::expected<Vec3, wasm::Error> vec3(std::uint32_t ptr) const;
  std::expected<Plane, wasm::Error> plane(std::uint32_t ptr) const;
  std::expected<Axis, wasm::Error> axis(std::uint32_t ptr) const;
  std::expected<Segment, wasm::Error> segment(std::uint32_t ptr);
  std::expected<Profile, wasm::Error> profile(std::uint32_t ptr);
  // `plane` already lifted, the loops' list as its address and count.
  std::expected<Profile, wasm::Error> profile(Plane plane, std::uint32_t loops, std::uint32_t count);
  std::expected<BoolOp, wasm::Error> bool_op(std::uint32_t value) const;

  // A list of `count` elements at `ptr`, each lifted by `element(address)`.
  template <typename T, typename F>
  std::expected<std::vector<T>, wasm::Error> list(std::uint32_t ptr, std::uint32_t count, Layout element,
                                                  F&& lift) {
    const std::uint64_t bytes = std::uint64_t{count} * element.size;
    if (auto ok = check(ptr, bytes, element.align); !ok)
      return std::unexpected(std::move(ok.error()));
    if (auto ok = spend(bytes); !ok)
      return std::unexpected(std::move(ok.error()));
    std::vector<T> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto v = lift(static_cast<std::uint32_t>(ptr + std::uint64_t{i} * element.size));
      if (!v)
        return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  }

  // Memory from the guest's "cabi_realloc(0, 0, align, size)", checked to be aligned and inside.
  std::expected<std::uint32_t, wasm::Error> allocate(std::uint32_t align, std::uint32_t size);
  std::expected<void, wasm::Error> write(std::uint32_t ptr, const void* data, std::size_t size);
  // A UTF-8 host text in the guest's encoding: its address and its length in code units
  // (tagged in latin1+utf16 when the text needed UTF-16).
  std::expected<std::pair<std::uint32_t, std::uint32_t>, wasm::Error> store_string(std::string_view utf8);

private:
  std::expected<void, wasm::Error> spend(std::uint64_t bytes);

  wasm::Caller& guest_;
  StringEncoding encoding_;
  std::uint64_t spent_ = 0;
};

// Reads core values in order, as the flat form of a function's parameters gives them.
class FlatArgs {
public:
  explicit FlatArgs(const std::vector<wasm::Value>& values) : values_(values) {}
  double f64();
  std::uint32_t u32();
  Vec3 vec3();
  Plane plane();
  Axis axis();

private:
  const std::vector<wasm::Value>& values_;
  std::size_t next_ = 0;
};

// Layouts of the interface's types, as `layout` gives them for the interface's own table.
inline constexpr Layout kVec2Layout{16, 8};
inline constexpr Layout kVec3Layout{24, 8};
inline constexpr Layout kSegmentLayout{64, 8};
inline constexpr Layout kLoopLayout{8, 4};
inline constexpr Layout kProfileLayout{80, 8};
inline constexpr Layout kParamLayout{16, 8};
inline constexpr Layout kU32Layout{4, 4};
inline constexpr Layout kF64Layout{8, 8};

} // namespace kovra::plugin::component
