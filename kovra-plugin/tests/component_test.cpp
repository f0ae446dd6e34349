// Plugin components against the host: the committed test components (made from
// kovra-plugin/wit/geometry.wit by tests/components/make.mjs) read, checked and instantiated on the
// real engine, and malformed bytes refused with a reason.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-plugin/src/component/geometry_world.hpp"
#include "kovra-plugin/src/component/instantiate.hpp"
#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/tests/component_host.hpp"

namespace kovra::plugin::component {
namespace {

using testing::fixture;
using testing::kFixtures;
using testing::RecordingHost;

// What a user sees of a component: its refusal when read, or of its instantiation, or "" when
// it instantiates.
std::string outcome(const std::vector<std::uint8_t>& bytes, RecordingHost& host) {
  // The prefix of the returned text tells the stage: read_component's errors start with "překlad
  // pluginu: ", those of instantiation with "spuštění pluginu: ". The truncation test below tells
  // its cuts apart by it.
  auto read = read_component(bytes);
  if (!read)
    return read.error();
  auto instance = instantiate_plugin(*read, host.functions());
  if (!instance)
    return wasm::instantiate_failure_text(instance.error());
  return "";
}

TEST(ComponentTest, FixturesAreCheckedAgainstTheInterface) {
  const std::string missing = "spuštění pluginu: component imports instance `{}`, but a matching "
                              "implementation was not found in the linker: "
                              "hostitel nabízí jen rozhraní kovra:plugin/geometry@0.1.0";
  auto named = [&](const std::string& name) {
    // The placeholder is replaced in a copy, so the template serves each interface name anew; 2 is
    // the length of "{}".
    return std::string(missing).replace(missing.find("{}"), 2, name);
  };
  struct Case {
    const char* fixture;
    std::string expected;
  };
  // The whole text is compared. An import under another interface name is refused by that name, as
  // version_0_2_0 is. Under an accepted name the functions are compared too, and the text leads to
  // the first difference through function, parameter, field, list element and variant case, as in
  // xdir and arc_reordered.
  const Case cases[] = {
      {"cuboid_log", ""},
      {"version_0_1_3", ""},
      {"profile", ""},
      // every function: the interface as data, the WIT file and the lowered core signatures agree
      {"all_functions", ""},
      {"renamed_types", ""},
      {"wasi_import", named("wasi:filesystem/types@0.2.0")},
      {"version_0_2_0", named("kovra:plugin/geometry@0.2.0")},
      {"build_in_interface", "spuštění pluginu: no export `build` found"},
      {"build_without_error", "spuštění pluginu: type-checking export func `build`: result: typ chyby chybí, "
                              "očekáváno s ním"},
      {"xdir", "spuštění pluginu: component imports instance `kovra:plugin/geometry@0.1.0`, but a matching "
               "implementation was not found in the linker: type mismatch with parameters: funkce `extrude`: "
               "parametr 1: pole `plane`: pole 3 se jmenuje `xdir`, očekáváno `x-dir`"},
      {"arc_reordered",
       "spuštění pluginu: component imports instance `kovra:plugin/geometry@0.1.0`, but a matching "
       "implementation was not found in the linker: type mismatch with parameters: funkce "
       "`extrude`: parametr 1: pole `loops`: prvek seznamu: prvek seznamu: případ `arc`: pole 2 "
       "se jmenuje `center`, očekáváno `b`"},
      {"root_function",
       "spuštění pluginu: component imports function `cuboid`, but a matching implementation was "
       "not found in the linker: hostitel nabízí jen rozhraní kovra:plugin/geometry@0.1.0"},
      {"five_instances",
       "spuštění pluginu: komponenta potřebuje 5 instancí jádrových modulů, povoleny jsou nejvýš 4"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    EXPECT_EQ(outcome(fixture(c.fixture), host), c.expected) << c.fixture;
  }
}

TEST(ComponentTest, AnInterfaceExportAsTheToolsWrapItIsANestedComponent) {
  // Reading already refuses this one, so no host is needed. Only the start of the text is
  // compared, because a reading error ends with a byte offset that would change whenever the
  // fixture is rebuilt.
  auto read = read_component(fixture("build_in_exported_interface"));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("překlad pluginu: vnořené komponenty nejsou podporovány"))
      << read.error();
}

TEST(ComponentTest, AResourceTypeIsRefusedWithItsReason) {
  auto read = read_component(fixture("resource"));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("překlad pluginu: komponenta používá prostředky (resource)"))
      << read.error();
}

TEST(ComponentTest, BuildRunsThroughTheLinkedCoreInstances) {
  // build calls cuboid through the component's indirection table and log through its own, and
  // returns the index the host handed out: the whole chain of core instances is linked.
  for (const char* name : {"cuboid_log", "version_0_1_3"}) {
    RecordingHost host;
    auto read = read_component(fixture(name));
    ASSERT_TRUE(read) << read.error();
    auto instance = instantiate_plugin(*read, host.functions());
    ASSERT_TRUE(instance) << instance.error().text();
    // Three instances stay under the four a component may have; the five_instances fixture above
    // shows the refusal beyond that.
    EXPECT_EQ(instance->module_instances(), 3u) << name;
    // The two zeros are build's lowered arguments; its core signature takes two i32 and gives back
    // one.
    auto results = instance->call_build({wasm::Value::i32(0), wasm::Value::i32(0)});
    ASSERT_TRUE(results) << results.error().text();
    ASSERT_EQ(results->size(), 1u);
    // The i32 returned is not the index but the address of a result area in guest memory, since a
    // result of tag, pointer and length is more than the one flat value a function may return.
    const std::uint32_t area = results->front().as_i32();
    // Starts at a value that is neither ok (0) nor error (1), so the 0 expected below can only
    // have come from guest memory.
    std::uint8_t tag = 9;
    std::uint32_t list = 0, length = 0, index = 0;
    ASSERT_TRUE(instance->guest().read(area, &tag, 1));
    // The tag takes one byte, but the payload is aligned to 4: the list's address is at offset 4
    // and its length at offset 8.
    ASSERT_TRUE(instance->guest().read(area + 4, &list, 4));
    ASSERT_TRUE(instance->guest().read(area + 8, &length, 4));
    // Follows the address just read to the list's first element. The order matters, and each read
    // is an ASSERT because the next step uses what it delivered.
    ASSERT_TRUE(instance->guest().read(list, &index, 4));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(index, RecordingHost::kIndex);
    // The order of the calls is checked as well as their arguments. The six numbers are two vec3
    // flattened, (0, 0, 0) and (1, 2, 3).
    EXPECT_EQ(host.calls, (std::vector<std::string>{"cuboid 0 0 0 1 2 3", "log hi"})) << name;
  }
}

TEST(ComponentTest, AnImportTheHostDoesNotDefineIsNamed) {
  // The host of a test may define fewer functions than the interface has; the linker of a run
  // defines all 16.
  RecordingHost host;
  // Leaves cuboid undefined while the interface itself is still offered, so the refusal names the
  // function and not the whole instance.
  host.only = {"log"};
  EXPECT_EQ(outcome(fixture("cuboid_log"), host),
            "spuštění pluginu: component imports instance `kovra:plugin/geometry@0.1.0`, but a matching "
            "implementation was not found in the linker: rozhraní nemá funkci `cuboid`");
}

TEST(ComponentTest, InterfaceVersionsOfTheHost) {
  struct Case {
    const char* name;
    bool host;
  };
  // Only the patch number may differ from the host's 0.1.0. It is a number of any length, so
  // 0.1.12 is accepted, but a leading zero (0.1.01), a suffix (-rc1) or an absent patch number
  // (0.1) is not.
  const Case cases[] = {
      {"kovra:plugin/geometry@0.1.0", true},   {"kovra:plugin/geometry@0.1.3", true},
      {"kovra:plugin/geometry@0.1.12", true},  {"kovra:plugin/geometry@0.2.0", false},
      {"kovra:plugin/geometry@1.1.0", false},  {"kovra:plugin/geometry@0.1", false},
      {"kovra:plugin/geometry@0.1.01", false}, {"kovra:plugin/geometry@0.1.3-rc1", false},
      {"kovra:plugin/geometry", false},        {"kovra:plugin/shapes@0.1.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_geometry_interface(c.name), c.host) << c.name;
}

TEST(ComponentTest, CoreSignaturesOfTheInterfaceFunctions) {
  // Flat value counts as the canonical ABI gives them: a vec3 is 3 f64, a list or string 2 i32.
  using V = wasm::ValType;
  const GeometryWorld& w = geometry_world();
  struct Case {
    const char* name;
    // Counted before the limit of 16 flat parameters applies: revolve has 18 here although its
    // lowered signature takes just two i32.
    std::size_t flat;
    CoreSignature lowered;
  };
  const std::vector<V> six(6, V::F64);
  // Takes its first list by value, so `six` and the other lists passed in stay unchanged.
  auto with = [](std::vector<V> a, std::vector<V> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A result of more than one flat value is written to an area whose address is the last i32
  // parameter. extrude has 9 f64, 2 i32 and 3 f64, which makes 14, and that i32 makes 15 in all;
  // volume returns its single f64 directly and has no such parameter.
  const Case cases[] = {
      {"cuboid", 6, {with(six, {V::I32}), {}}},
      {"extrude",
       14,
       {with(std::vector<V>(9, V::F64), {V::I32, V::I32, V::F64, V::F64, V::F64, V::I32}), {}}},
      {"sweep", 14, {with(std::vector<V>(9, V::F64), {V::I32, V::I32, V::I32, V::I32, V::F64, V::I32}), {}}},
      {"revolve", 18, {{V::I32, V::I32}, {}}}, // arguments through memory, then the result area
      {"boolean", 4, {{V::I32, V::I32, V::I32, V::I32, V::I32}, {}}},
      {"volume", 1, {{V::I32}, {V::F64}}},
      {"log", 2, {{V::I32, V::I32}, {}}},
  };
  for (const auto& c : cases) {
    // Looked up by name and checked before use, since both calls below dereference the pointer.
    const FuncType* f = w.function(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(flat_param_count(w.types, *f), c.flat) << c.name;
    EXPECT_EQ(lowered_signature(w.types, *f), c.lowered) << c.name;
  }
  // Has to be raised together with the interface when a function is added to it.
  EXPECT_EQ(w.functions.size(), 16u);
  // In the lifted direction the area belongs to the guest: build returns its address as an i32 and
  // does not receive one. This is the address BuildRunsThroughTheLinkedCoreInstances reads from.
  EXPECT_EQ(lifted_signature(w.types, w.build), (CoreSignature{{V::I32, V::I32}, {V::I32}}));
}

TEST(ComponentTest, TypeEqualityComparesStructureAndMemberNames) {
  // Each row builds one type in a table of its own and compares it with the host's; only the
  // structure and the member names count.
  const GeometryWorld& w = geometry_world();
  // Primitive ids come from a static function and belong to no table, so the same id can be used
  // in each row's table and compared with the host's.
  const TypeId f64 = TypeTable::prim(Prim::F64);
  const TypeId u32 = TypeTable::prim(Prim::U32);
  struct Case {
    const char* host_type;
    // Gets the row's table because the id of a compound type has meaning only together with the
    // table it was added to.
    std::function<TypeId(TypeTable&)> build;
    // Empty when the two types are equal; otherwise the text of the first difference, with fields
    // and cases counted from 1.
    std::optional<std::string> difference;
  };
  // Swapping x and y yields just one difference, at field 1. For an enum both whole lists of names
  // are given, since the order of the names decides their numeric values.
  const Case cases[] = {
      {"vec2",
       [&](TypeTable& t) {
         return t.add(RecordType{{{"x", f64}, {"y", f64}}});
       },
       std::nullopt},
      {"vec2",
       [&](TypeTable& t) {
         return t.add(RecordType{{{"y", f64}, {"x", f64}}});
       },
       "pole 1 se jmenuje `y`, očekáváno `x`"},
      {"vec2",
       [&](TypeTable& t) {
         return t.add(RecordType{{{"x", f64}, {"y", TypeTable::prim(Prim::F32)}}});
       },
       "pole `y`: typ f32 místo f64"},
      {"vec2",
       [&](TypeTable& t) {
         return t.add(RecordType{{{"x", f64}}});
       },
       "record má 1 polí, očekáváno 2"},
      {"vec2",
       [&](TypeTable& t) {
         return t.add(TupleType{{f64, f64}});
       },
       "typ tuple místo record"},
      {"bool-op",
       [&](TypeTable& t) {
         return t.add(EnumType{{"join", "cut", "intersect"}});
       },
       std::nullopt},
      {"bool-op",
       [&](TypeTable& t) {
         return t.add(EnumType{{"join", "intersect", "cut"}});
       },
       "enum {join, intersect, cut}, očekáváno {join, cut, intersect}"},
      {"bool-op",
       [&](TypeTable& t) {
         return t.add(FlagsType{{"join", "cut", "intersect"}});
       },
       "typ flags místo enum"},
      {"segment",
       [&](TypeTable& t) {
         // Built from the inside out, because a record or variant refers to its members by ids
         // that must already exist. line, arc and circle agree with the host's, so the comparison
         // gets as far as the name of the fourth case.
         const TypeId v2 = t.add(RecordType{{{"x", f64}, {"y", f64}}});
         const TypeId line = t.add(RecordType{{{"a", v2}, {"b", v2}}});
         const TypeId arc =
             t.add(RecordType{{{"a", v2}, {"b", v2}, {"center", v2}, {"ccw", TypeTable::prim(Prim::Bool)}}});
         const TypeId circle = t.add(RecordType{{{"center", v2}, {"radius", f64}}});
         return t.add(VariantType{
             {{"line", line}, {"arc", arc}, {"circle", circle}, {"polyline", t.add(ListType{v2})}}});
       },
       "případ 4 se jmenuje `polyline`, očekáváno `spline`"},
      {"param",
       [&](TypeTable& t) {
         return t.add(RecordType{{{"name", TypeTable::prim(Prim::String)}, {"value", u32}}});
       },
       "pole `value`: typ u32 místo f64"},
  };
  for (const auto& c : cases) {
    // A new table for each row, so ids from one row can't be mistaken for another's;
    // type_difference takes each id along with its own table.
    TypeTable t;
    const TypeId id = c.build(t);
    EXPECT_EQ(type_difference(t, id, w.types, w.type(c.host_type)), c.difference) << c.host_type;
  }
}

std::vector<std::uint8_t> header() {
  // The magic number followed by the version and layer of a component, 8 bytes in all; the first
  // section id is therefore at byte 8 in the offsets expected below.
  return {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
}

std::vector<std::uint8_t> with_section(std::uint8_t id, std::vector<std::uint8_t> body) {
  auto out = header();
  out.push_back(id);
  // Writes the length as unsigned LEB128, low 7 bits first, with the high bit set while more
  // follow: 200 becomes 0xc8 0x01. The test stands at the end of the loop so that an empty body
  // still gets its one length byte, 0.
  for (std::size_t n = body.size();; n >>= 7) {
    out.push_back(static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
    if (n < 0x80)
      break;
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(ComponentTest, MalformedBytesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  auto past_end = header();
  // The length 16 is followed by a single byte. The reason gives byte 10, where the section's
  // contents begin.
  past_end.insert(past_end.end(), {0x07, 0x10, 0x00});
  auto overlong = header();
  // Five bytes that each announce another, so the number would need a sixth; the reason gives byte
  // 9, where the number starts.
  overlong.insert(overlong.end(), {0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
  auto overflow = header();
  // Five bytes are allowed, but the fifth contributes bits from 28 upwards, and only four of its
  // seven fit into 32.
  overflow.insert(overflow.end(), {0x07, 0xff, 0xff, 0xff, 0xff, 0x7f});
  auto core = header();
  // Together with byte 6 this turns the component's version and layer into those of a core module,
  // while the magic number stays valid.
  core[4] = 0x01;
  core[6] = 0x00;
  // With a one-byte length a section's body starts at byte 10, and most reasons give the position
  // just after the byte refused. In "type index not defined" the count is at 10, the list at 11
  // and the index 3 at 12, so the reason says 13.
  const Case cases[] = {
      {"empty", {}, "komponenta končí uprostřed (bajt 0)"},
      {"a core module", core, "soubor není komponenta WebAssembly (chybná hlavička) (bajt 5)"},
      {"section past the end", past_end, "oddíl 7 délky 16 sahá za konec komponenty (bajt 10)"},
      {"overlong length", overlong, "číslo je zapsáno víc než pěti bajty (bajt 9)"},
      {"length over 32 bits", overflow, "číslo přetéká 32 bitů (bajt 9)"},
      {"count above the bytes left", with_section(7, {0x05, 0x79}),
       "počet 5 je větší než zbytek komponenty (bajt 11)"},
      {"type index not defined", with_section(7, {0x01, 0x70, 0x03}), "typ 3 neexistuje (bajt 13)"},
      {"nested component", with_section(4, {}), "vnořené komponenty nejsou podporovány (bajt 10)"},
      {"start function", with_section(9, {}), "startovní funkce komponenty není podporována (bajt 10)"},
      {"component instantiation", with_section(5, {0x01, 0x00, 0x00, 0x00}),
       "instancování komponent není podporováno (bajt 12)"},
      {"own handle", with_section(7, {0x01, 0x69, 0x00}),
       "komponenta používá prostředky (resource), které rozhraní pluginů nezná (bajt 12)"},
      {"async lift", with_section(8, {0x01, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00}),
       "jádrová funkce 0 neexistuje (bajt 14)"},
      {"stream", with_section(7, {0x01, 0x66, 0x00}),
       "typy stream, future a error-context nejsou podporovány (bajt 12)"},
      {"value section", with_section(12, {}), "hodnoty komponenty nejsou podporovány (bajt 10)"},
      {"empty record", with_section(7, {0x01, 0x72, 0x00}), "record bez polí (bajt 13)"},
      {"name not UTF-8", with_section(10, {0x01, 0x00, 0x01, 0xff, 0x03, 0x00, 0x79}),
       "jméno není platné UTF-8 (bajt 14)"},
      {"trailing bytes in a section", with_section(7, {0x00, 0x00}),
       "oddíl 7 má na konci přebytečné bajty (bajt 11)"},
  };
  for (const auto& c : cases) {
    auto read = read_component(c.bytes);
    ASSERT_FALSE(read) << c.what;
    // The prefix is put on by read_component; parse_component, used further down, returns the bare
    // reason.
    EXPECT_EQ(read.error(), "překlad pluginu: " + c.reason) << c.what;
  }
}

// Where the last section that is not a custom one ends: the tools' notes follow it.
std::size_t end_of_content(const std::vector<std::uint8_t>& bytes) {
  // Both start behind the 8-byte header. The walk trusts the lengths it finds, so it is meant for
  // a whole component such as a fixture, not for a cut one.
  std::size_t at = 8, end = 8;
  while (at < bytes.size()) {
    const std::uint8_t id = bytes[at++];
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = bytes[at++];
      // Undoes the encoding of with_section: 0xc8 0x01 gives 0x48 plus 1 << 7, which is 200.
      size |= static_cast<std::size_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0)
        break;
    }
    at += size;
    // Id 0 marks a custom section. One that stands between other sections still counts as content,
    // because the next section moves `end` past it.
    if (id != 0)
      end = at;
  }
  return end;
}

TEST(ComponentTest, EveryTruncationOfAFixtureIsRefused) {
  // A cut inside a section is refused when read; a cut between sections leaves a component
  // without its `build`, refused when instantiated; only the tools' notes at the end may go, as a
  // whole.
  for (const char* name : {"cuboid_log", "profile"}) {
    const auto bytes = fixture(name);
    const std::size_t needed = end_of_content(bytes);
    std::size_t read_ok = 0;
    // Starts with no bytes at all and stops one short of the whole file, which
    // FixturesAreCheckedAgainstTheInterface covers.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      RecordingHost host;
      const std::string text = outcome(cut, host);
      // Counts the cuts that were read and then refused at instantiation, told by their prefix.
      read_ok += text.starts_with("spuštění pluginu: ") ? 1 : 0;
      // The one cut that must still instantiate: all the content is there and only the custom
      // sections behind it are gone.
      if (n == needed)
        EXPECT_EQ(text, "") << name << " cut at " << n;
      else
        EXPECT_TRUE(text.starts_with("překlad pluginu: ") ||
                    text == "spuštění pluginu: no export `build` found")
            << name << " cut at " << n << ": " << text;
    }
    // Without this the loop would also pass if every cut were refused by the reader, and the check
    // for `build` would never have been reached.
    EXPECT_GT(read_ok, 0u) << name;
  }
}

TEST(ComponentTest, TypeIndicesAboveSixtyThreeAreSigned33BitNumbers) {
  // 70 primitive type definitions, then list<type 64>: 64 is written 0xc0 0x00, which read as an
  // unsigned number would be index 64 too but read as one byte would be a negative number.
  std::vector<std::uint8_t> body = {71};
  body.insert(body.end(), 70, 0x79);
  // In a signed number bit 6 of the last byte is the sign, so 0x40 alone would mean -64; the
  // second byte, 0x00, keeps 64 positive.
  body.insert(body.end(), {0x70, 0xc0, 0x00});
  auto bytes = header();
  bytes.push_back(0x07);
  // The body has 1 + 70 + 3 = 74 bytes, under 128, so its length fits into one byte.
  bytes.push_back(static_cast<std::uint8_t>(body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  auto read = parse_component(bytes);
  ASSERT_TRUE(read) << read.error();
  // The last entry is the list; its text shows that index 64 was resolved to one of the
  // primitives.
  EXPECT_EQ(type_text(read->types, read->type_index.back()), "list<u32>");
}

TEST(ComponentTest, TypeNestingAndSizeAreBounded) {
  auto nested = [](int lists) {
    // Each list after the first refers to the one defined just before it: nested(3) gives the
    // count 3, then list<u32>, list<type 0> and list<type 1>. The highest index used here is 62,
    // which still fits into one byte as a signed number.
    std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(lists), 0x70, 0x79};
    for (int i = 1; i < lists; ++i)
      body.insert(body.end(), {0x70, static_cast<std::uint8_t>(i - 1)});
    return with_section(7, body);
  };
  EXPECT_TRUE(parse_component(nested(63))); // 63 lists around u32: depth 64
  auto deep = parse_component(nested(64));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with("typy jsou vnořeny hlouběji než 64 úrovní")) << deep.error();

  // One byte over the limit, 67108864 + 1. The zeros are no valid header either, so the expected
  // text also shows that the size is checked before the contents.
  std::vector<std::uint8_t> huge(kMaxComponentBytes + 1, 0);
  auto big = parse_component(huge);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "komponenta má 67108865 bajtů, víc než povolených 64 MiB");
}

TEST(ComponentTest, SummariesMatchTheGoldenText) {
  std::string summary;
  for (const char* name : kFixtures) {
    summary += std::string("== ") + name + "\n";
    auto read = parse_component(fixture(name));
    // Refused fixtures go into the text with their reason, so a changed message shows up in the
    // golden file as a changed summary does.
    summary += read ? component_summary(*read) : "refused: " + read.error() + "\n";
  }
  const std::string golden_path = std::string(KOVRA_COMPONENTS_DIR) + "/summary.golden";
  // It is enough that the variable is set; its value is not looked at.
  if (std::getenv("KOVRA_UPDATE_GOLDEN") != nullptr) {
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before it is opened again below. A run that updates the file therefore compares
    // against what it has just written.
    std::ofstream(golden_path, std::ios::binary) << summary;
  }
  // Opened in binary mode, as for writing, so line ends are compared byte for byte.
  std::ifstream in(golden_path, std::ios::binary);
  ASSERT_TRUE(in) << golden_path;
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(summary, golden);
}

} // namespace
} // namespace kovra::plugin::component
