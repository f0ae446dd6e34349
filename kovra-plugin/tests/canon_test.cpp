// Lifting and lowering against a guest memory held by the test: layouts against the canonical
// ABI worked out by hand, each encoding's texts both ways, and the guest's bad pointers, lengths
// and case numbers.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-plugin/src/component/adapters.hpp"
#include "kovra-plugin/src/component/canon.hpp"
#include "kovra-plugin/src/component/geometry_world.hpp"
#include "kovra-plugin/tests/geometry_log.hpp"

namespace kovra::plugin::component {
namespace {

// One page of guest memory with a bump allocator behind "cabi_realloc", recording its calls.
class FakeGuest : public wasm::Caller {
public:
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(65536, 0);
  std::uint32_t heap = 32768;
  std::vector<std::vector<std::uint32_t>> reallocs;

  std::uint64_t memory_size() const override { return memory.size(); }
  bool read(std::uint64_t offset, void* out, std::size_t size) const override {
    if (offset + size > memory.size())
      return false;
    std::memcpy(out, memory.data() + offset, size);
    return true;
  }
  bool write(std::uint64_t offset, const void* data, std::size_t size) override {
    if (offset + size > memory.size())
      return false;
    std::memcpy(memory.data() + offset, data, size);
    return true;
  }
  bool call(const std::string& name, const std::vector<wasm::Value>& args, std::vector<wasm::Value>& results,
            wasm::Error& error) override {
    if (name != "cabi_realloc") {
      error = wasm::Error::failure("no such export");
      return false;
    }
    reallocs.push_back({args[0].as_i32(), args[1].as_i32(), args[2].as_i32(), args[3].as_i32()});
    const std::uint32_t align = args[2].as_i32();
    heap = (heap + align - 1) / align * align;
    results.push_back(wasm::Value::i32(heap));
    heap += args[3].as_i32();
    return true;
  }

  void put_u8(std::uint32_t at, std::uint8_t v) { memory[at] = v; }
  void put_u32(std::uint32_t at, std::uint32_t v) { std::memcpy(memory.data() + at, &v, 4); }
  void put_f64(std::uint32_t at, double v) { std::memcpy(memory.data() + at, &v, 8); }
  void put_bytes(std::uint32_t at, const std::string& s) {
    std::memcpy(memory.data() + at, s.data(), s.size());
  }
};

std::string trap_of(const wasm::Error& e) {
  return e.trap ? e.trap->description : "(no trap) " + e.text();
}

TEST(CanonLayout, InterfaceTypesHaveTheSizesOfTheCanonicalAbi) {
  const GeometryWorld& w = geometry_world();
  // arc: three vec2 (48 bytes) and a bool, padded to 8; segment: one discriminant byte, the
  // payload at 8 with the largest case (arc, 56); profile: plane (72) and a list.
  const struct {
    const char* type;
    Layout want;
  } cases[] = {{"vec2", {16, 8}},    {"vec3", {24, 8}},   {"plane", {72, 8}},  {"axis", {48, 8}},
               {"line", {32, 8}},    {"arc", {56, 8}},    {"circle", {24, 8}}, {"segment", {64, 8}},
               {"profile", {80, 8}}, {"bool-op", {1, 1}}, {"param", {16, 8}}};
  for (const auto& c : cases)
    EXPECT_EQ(layout(w.types, w.type(c.type)), c.want) << c.type;
  EXPECT_EQ(layout(w.types, w.type("vec2")), kVec2Layout);
  EXPECT_EQ(layout(w.types, w.type("segment")), kSegmentLayout);
  EXPECT_EQ(layout(w.types, w.type("profile")), kProfileLayout);
  EXPECT_EQ(layout(w.types, w.type("param")), kParamLayout);
  // build's result: discriminant, then the list or the text from offset 4.
  EXPECT_EQ(layout(w.types, *w.build.result), (Layout{12, 4}));
}

TEST(CanonLayout, OtherShapes) {
  TypeTable t;
  const TypeId u8 = TypeTable::prim(Prim::U8), u16 = TypeTable::prim(Prim::U16);
  const TypeId u64 = TypeTable::prim(Prim::U64);
  const TypeId tup = t.add(TupleType{{u8, u16, u8}});
  const TypeId opt = t.add(OptionType{u64});
  const TypeId flags9 = t.add(FlagsType{{"a", "b", "c", "d", "e", "f", "g", "h", "i"}});
  std::vector<std::string> many(33, "f");
  const TypeId flags33 = t.add(FlagsType{many});
  const TypeId res = t.add(ResultType{std::nullopt, std::nullopt});
  EXPECT_EQ(layout(t, tup), (Layout{6, 2}));
  EXPECT_EQ(layout(t, opt), (Layout{16, 8}));
  EXPECT_EQ(layout(t, flags9), (Layout{2, 2}));
  EXPECT_EQ(layout(t, flags33), (Layout{8, 4}));
  EXPECT_EQ(layout(t, res), (Layout{1, 1}));
}

// "výška" and the host's error text in each encoding's bytes, decoded and re-encoded.
TEST(CanonStrings, EachEncodingRoundTrips) {
  const std::string texts[] = {"", "výška", "rozměr kvádru musí být kladný", "ÿ\u00e9", "\xF0\x9F\x98\x80 z"};
  for (auto enc : {StringEncoding::Utf8, StringEncoding::Utf16, StringEncoding::Latin1Utf16}) {
    for (const auto& text : texts) {
      FakeGuest g;
      Canon canon(g, enc);
      auto stored = canon.store_string(text);
      ASSERT_TRUE(stored) << stored.error().text();
      auto back = canon.string(stored->first, stored->second);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, text) << static_cast<int>(enc);
      ASSERT_EQ(g.reallocs.size(), 1u);
      EXPECT_EQ(g.reallocs[0][0], 0u);
      EXPECT_EQ(g.reallocs[0][1], 0u);
    }
  }
}

TEST(CanonStrings, LengthsAndAlignmentsPerEncoding) {
  // "výška": 7 UTF-8 bytes; 5 UTF-16 units; all of it latin1 except "š" (U+0161), so the compact
  // form needs UTF-16 and tags the length.
  const struct {
    StringEncoding enc;
    std::string text;
    std::uint32_t units;
    std::uint32_t align;
    std::uint32_t bytes;
  } cases[] = {
      {StringEncoding::Utf8, "výška", 7, 1, 7},
      {StringEncoding::Utf16, "výška", 5, 2, 10},
      {StringEncoding::Latin1Utf16, "výška", 5 | kUtf16Tag, 2, 10},
      {StringEncoding::Latin1Utf16, "vý", 2, 2, 2},
      {StringEncoding::Utf16, "\xF0\x9F\x98\x80", 2, 2, 4},
  };
  for (const auto& c : cases) {
    FakeGuest g;
    Canon canon(g, c.enc);
    auto stored = canon.store_string(c.text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->second, c.units) << c.text;
    EXPECT_EQ(g.reallocs[0][2], c.align) << c.text;
    EXPECT_EQ(g.reallocs[0][3], c.bytes) << c.text;
  }
}

TEST(CanonStrings, GuestTextsThatAreRefused) {
  const struct {
    StringEncoding enc;
    std::string bytes;
    std::uint32_t at;
    std::uint32_t len;
    const char* trap; // null: accepted
  } cases[] = {
      {StringEncoding::Utf8, "\xC3\xA1", 100, 2, nullptr},
      {StringEncoding::Utf8, "\xC3", 100, 1, "invalid string encoding"},             // cut short
      {StringEncoding::Utf8, "\xC0\xAF", 100, 2, "invalid string encoding"},         // overlong
      {StringEncoding::Utf8, "\xED\xA0\x80", 100, 3, "invalid string encoding"},     // surrogate
      {StringEncoding::Utf8, "\xF4\x90\x80\x80", 100, 4, "invalid string encoding"}, // past U+10FFFF
      {StringEncoding::Utf16, std::string("a\0", 2), 101, 1, "pointer not aligned"},
      {StringEncoding::Utf16, std::string("\x00\xD8", 2), 100, 1, "invalid string encoding"}, // lone high
      {StringEncoding::Utf16, std::string("\x00\xDC", 2), 100, 1, "invalid string encoding"}, // lone low
      {StringEncoding::Latin1Utf16, "\xE1\xFF", 100, 2, nullptr},
      {StringEncoding::Latin1Utf16, std::string("\x61\x01", 2), 100, 1 | kUtf16Tag, nullptr},
      {StringEncoding::Utf8, "", 65536, 0, nullptr}, // empty at the very end
      {StringEncoding::Utf8, "", 65530, 7, "pointer out of bounds of memory"},
      {StringEncoding::Utf16, "", 65530, 0x7fffffff, "pointer out of bounds of memory"},
      {StringEncoding::Latin1Utf16, "", 65534, 2 | kUtf16Tag, "pointer out of bounds of memory"},
  };
  for (const auto& c : cases) {
    FakeGuest g;
    if (c.at + c.bytes.size() <= g.memory.size())
      g.put_bytes(c.at, c.bytes);
    Canon canon(g, c.enc);
    auto s = canon.string(c.at, c.len);
    if (c.trap == nullptr)
      EXPECT_TRUE(s) << c.at << " " << (s ? "" : s.error().text());
    else
      EXPECT_EQ(s ? std::string("accepted") : trap_of(s.error()), c.trap) << c.at << " " << c.len;
  }
  FakeGuest g;
  g.put_bytes(100, "\xE1");
  EXPECT_EQ(*Canon(g, StringEncoding::Latin1Utf16).string(100, 1), "á");
}

// A loop at 1000 holding one segment at 2000 whose case byte and payload the row sets.
TEST(CanonSegments, CasesAndTheirChecks) {
  const struct {
    std::uint8_t disc;
    std::uint8_t ccw;
    const char* trap;
  } cases[] = {{0, 0, nullptr},
               {1, 0, nullptr},
               {1, 2, nullptr},
               {2, 0, nullptr},
               {3, 0, nullptr},
               {4, 0, "unexpected discriminant: 4"},
               {255, 0, "unexpected discriminant: 255"}};
  for (const auto& c : cases) {
    FakeGuest g;
    g.put_u8(2000, c.disc);
    for (int i = 0; i < 6; ++i)
      g.put_f64(2008 + 8 * i, i + 1);
    g.put_u8(2056, c.ccw);
    if (c.disc == 3) {
      g.put_u32(2008, 3000); // two points at 3000
      g.put_u32(2012, 2);
      g.put_f64(3000, 1.5), g.put_f64(3008, 2.5), g.put_f64(3016, -1), g.put_f64(3024, 4);
    }
    Canon canon(g, StringEncoding::Utf8);
    auto s = canon.segment(2000);
    if (c.trap) {
      ASSERT_FALSE(s);
      EXPECT_EQ(trap_of(s.error()), c.trap);
      continue;
    }
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_EQ(s->index(), c.disc);
    switch (c.disc) {
    case 0:
      EXPECT_EQ(std::get<0>(*s), (Line{{1, 2}, {3, 4}}));
      break;
    case 1:
      EXPECT_EQ(std::get<1>(*s), (Arc{{1, 2}, {3, 4}, {5, 6}, c.ccw != 0}));
      break;
    case 2:
      EXPECT_EQ(std::get<2>(*s), (Circle{{1, 2}, 3}));
      break;
    case 3:
      EXPECT_EQ(std::get<3>(*s), (std::vector<Vec2>{{1.5, 2.5}, {-1, 4}}));
      break;
    }
  }
}

TEST(CanonLists, PointersAndLengthsFromTheGuest) {
  const struct {
    std::uint32_t ptr;
    std::uint32_t count;
    const char* trap;
  } cases[] = {
      {4096, 0, nullptr},
      {65536 - 64, 1, nullptr},                           // the last segment that fits
      {65536 - 56, 1, "pointer out of bounds of memory"}, // one that does not
      {70000, 0, "pointer out of bounds of memory"},      // an empty list past memory
      {4100, 1, "pointer not aligned"},                   // 4-aligned, not 8
      {0, 0x04000000, "pointer out of bounds of memory"}, // count * 64 wraps 32 bits
      {0, 0xffffffff, "pointer out of bounds of memory"},
  };
  for (const auto& c : cases) {
    FakeGuest g;
    Canon canon(g, StringEncoding::Utf8);
    auto l = canon.list<Segment>(c.ptr, c.count, kSegmentLayout,
                                 [&](std::uint32_t a) { return canon.segment(a); });
    if (c.trap)
      EXPECT_EQ(l ? std::string("accepted") : trap_of(l.error()), c.trap) << c.ptr << " " << c.count;
    else
      EXPECT_TRUE(l) << c.ptr << " " << c.count;
  }
}

// A profile whose 1000 loops all name the same 1000 splines of 4 points each covers 64 KiB of
// guest memory but would lift to millions of segments; the lengths of one call are bounded by
// the memory's size together.
TEST(CanonLists, AliasedListsAreBoundedByMemory) {
  FakeGuest g;
  for (std::uint32_t i = 0; i < 1000; ++i)
    g.put_u32(100 + 8 * i, 10000), g.put_u32(104 + 8 * i, 800);
  for (std::uint32_t i = 0; i < 800; ++i)
    g.put_u8(10000 + 64 * i, 3), g.put_u32(10008 + 64 * i, 0), g.put_u32(10012 + 64 * i, 4);
  Canon canon(g, StringEncoding::Utf8);
  auto p = canon.profile(Plane{}, 100, 1000);
  ASSERT_FALSE(p);
  EXPECT_EQ(trap_of(p.error()), "list lengths exceed guest memory");
}

TEST(CanonProfile, NestedLoopsFromMemory) {
  FakeGuest g;
  // profile at 8: plane with x-dir (1, 0, 0), two loops at 200.
  g.put_f64(8 + 48, 1);
  g.put_u32(8 + 72, 200);
  g.put_u32(8 + 76, 2);
  g.put_u32(200, 400), g.put_u32(204, 1); // loop 1: one circle
  g.put_u32(208, 464), g.put_u32(212, 0); // loop 2: empty
  g.put_u8(400, 2), g.put_f64(408, 5), g.put_f64(416, 6), g.put_f64(424, 2);
  Canon canon(g, StringEncoding::Utf8);
  auto p = canon.profile(8);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->plane.x_dir, (Vec3{1, 0, 0}));
  ASSERT_EQ(p->loops.size(), 2u);
  EXPECT_EQ(p->loops[0], (Loop{Circle{{5, 6}, 2}}));
  EXPECT_TRUE(p->loops[1].empty());
  EXPECT_EQ(trap_of(canon.profile(12).error()), "pointer not aligned");
}

TEST(CanonEnums, BoolOpValues) {
  FakeGuest g;
  Canon canon(g, StringEncoding::Utf8);
  EXPECT_EQ(*canon.bool_op(2), BoolOp::Intersect);
  EXPECT_EQ(trap_of(canon.bool_op(3).error()), "unexpected discriminant: 3");
}

TEST(CanonAllocate, PointersFromTheGuestAreChecked) {
  struct Liar : FakeGuest {
    std::uint32_t answer = 0;
    bool call(const std::string&, const std::vector<wasm::Value>&, std::vector<wasm::Value>& results,
              wasm::Error&) override {
      results.push_back(wasm::Value::i32(answer));
      return true;
    }
  };
  const struct {
    std::uint32_t answer;
    const char* trap;
  } cases[] = {{1000, nullptr}, {1001, "pointer not aligned"}, {65534, "pointer out of bounds of memory"}};
  for (const auto& c : cases) {
    Liar g;
    g.answer = c.answer;
    Canon canon(g, StringEncoding::Utf16);
    auto s = canon.store_string("abc");
    if (c.trap)
      EXPECT_EQ(s ? std::string("accepted") : trap_of(s.error()), c.trap);
    else
      EXPECT_TRUE(s);
  }
}

// Each of the 16 adapters called with random core arguments on a guest memory of random contents
// that leans towards what structures hold: small pointers, small counts, case numbers near the
// valid ones. Every call either gives an answer or traps with one of the runtime's texts.
// Seeded; KOVRA_FUZZ_SECONDS runs it longer (under the asan preset by hand, e.g. 60).
TEST(CanonFuzz, AdaptersOnRandomMemoryOnlyTrap) {
  const char* seconds_env = std::getenv("KOVRA_FUZZ_SECONDS");
  const char* seed_env = std::getenv("KOVRA_FUZZ_SEED");
  const double seconds = seconds_env ? std::atof(seconds_env) : 1.0;
  std::mt19937_64 rng(seed_env ? std::strtoull(seed_env, nullptr, 10) : 20261218);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::vector<std::string> traps = {"pointer out of bounds of memory", "pointer not aligned",
                                          "list lengths exceed guest memory", "invalid string encoding"};
  auto word = [&]() -> std::uint32_t {
    switch (rng() % 6) {
    case 0:
      return static_cast<std::uint32_t>(rng());
    case 1:
      return static_cast<std::uint32_t>(rng() % 8);
    case 2:
      return static_cast<std::uint32_t>(rng() % 65536) & ~7u;
    case 3:
      return static_cast<std::uint32_t>(rng() % 65600);
    case 4:
      return 0x8000'0000u | static_cast<std::uint32_t>(rng() % 64);
    default:
      return static_cast<std::uint32_t>(rng() % 300);
    }
  };
  const auto encodings = {StringEncoding::Utf8, StringEncoding::Utf16, StringEncoding::Latin1Utf16};
  std::size_t calls = 0, answered = 0;
  while (std::chrono::steady_clock::now() < end) {
    FakeGuest g;
    for (std::uint32_t at = 0; at + 4 <= 32768; at += 4)
      g.put_u32(at, word());
    testing::GeometryLog host;
    const StringEncoding enc = *(encodings.begin() + rng() % 3);
    const GeometryWorld& w = geometry_world();
    for (auto& [name, adapter] : geometry_adapters(host)) {
      const CoreSignature sig = lowered_signature(w.types, *w.function(name));
      std::vector<wasm::Value> args;
      for (wasm::ValType t : sig.params)
        args.push_back(t == wasm::ValType::F64 ? wasm::Value{t, std::bit_cast<std::uint64_t>(1.5)}
                                               : wasm::Value::i32(word()));
      std::vector<wasm::Value> results;
      wasm::Error error;
      ++calls;
      if (adapter(enc)(g, args, results, error)) {
        ++answered;
        continue;
      }
      ASSERT_TRUE(error.trap) << name << ": " << error.text();
      const std::string& t = error.trap->description;
      if (!t.starts_with("unexpected discriminant: ")) {
        ASSERT_NE(std::find(traps.begin(), traps.end(), t), traps.end()) << name << ": " << t;
      }
    }
  }
  std::printf("%zu calls, %zu answered\n", calls, answered);
  EXPECT_GT(answered, 0u);
}

} // namespace
} // namespace kovra::plugin::component
