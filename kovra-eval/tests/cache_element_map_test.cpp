// Element maps in cache entries: the exact compact text with its omissions, reading back, and
// the refusals.

#include "kovra-eval/src/cache/element_map.hpp"

#include <string>

#include <gtest/gtest.h>

#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"

namespace kovra::eval::cache {
namespace {

using doc::ElementMap;
using doc::FaceName;
using doc::NamedElem;
using doc::OriginId;
using test::bytes_of;

FaceName face(doc::StepId origin, std::string role, std::vector<doc::Source> from = {},
              std::uint32_t nth = 0) {
  return FaceName{OriginId{origin}, std::move(role), std::move(from), nth};
}

TEST(CacheElementMap, WrittenForms) {
  struct Case {
    const char* what;
    ElementMap map;
    const char* text;
  };
  const doc::GeomHint no_normal{{1, 2, 3}, std::nullopt};
  const Case cases[] = {
      {"empty", {}, R"({"faces":[],"edges":[],"vertices":[]})"},
      {"face name without from and nth",
       {{NamedElem{face(4, "end"), std::nullopt}}, {}, {}},
       R"({"faces":[{"name":{"face":{"origin":4,"role":"end"}},"hint":null}],"edges":[],"vertices":[]})"},
      {"face from a sketch element, with nth and a planar hint",
       {{NamedElem{face(7, "side", {doc::SourceSketch{OriginId{3}, 5}}, 2),
                   doc::GeomHint{{0.5, 0, -2}, {{0, 0, 1}}}}},
        {},
        {}},
       R"({"faces":[{"name":{"face":{"origin":7,"role":"side","from":[{"sketch":{"sketch":3,"entity":5}}],"nth":2}},)"
       R"("hint":{"point":[0.5,0.0,-2.0],"normal":[0.0,0.0,1.0]}}],"edges":[],"vertices":[]})"},
      {"edges with nth 0 and 1, a hint without direction",
       {{},
        {NamedElem{doc::ElemName{doc::EdgeName{{face(7, "start"), face(7, "side", {}, 2)}, 0}}, no_normal},
         NamedElem{doc::edge_name_from_faces({face(7, "start")}, 1), std::nullopt}},
        {}},
       R"({"faces":[],"edges":[{"name":{"edge":{"faces":[{"origin":7,"role":"start"},{"origin":7,"role":"side","nth":2}]}},)"
       R"("hint":{"point":[1.0,2.0,3.0],"normal":null}},{"name":{"edge":{"faces":[{"origin":7,"role":"start"}],"nth":1}},)"
       R"("hint":null}],"vertices":[]})"},
      {"a face made from an earlier face, a vertex",
       {{NamedElem{face(9, "fillet", {doc::Source{doc::Box<doc::ElemName>{doc::ElemName{face(2, "end")}}}}),
                   std::nullopt}},
        {},
        {NamedElem{doc::vertex_name_from_faces({face(2, "end")}, 0), std::nullopt}}},
       R"({"faces":[{"name":{"face":{"origin":9,"role":"fillet","from":[{"elem":{"face":{"origin":2,"role":"end"}}}]}},)"
       R"("hint":null}],"edges":[],"vertices":[{"name":{"vertex":{"faces":[{"origin":2,"role":"end"}]}},"hint":null}]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(element_map_compact_text(c.map), c.text) << c.what;
    auto back = element_map_from_text(bytes_of(c.text));
    ASSERT_TRUE(back) << c.what << ": " << back.error();
    EXPECT_EQ(*back, c.map) << c.what;
  }
}

TEST(CacheElementMap, AcceptedForms) {
  const std::string face4 = R"({"face":{"origin":4,"role":"end"}})";
  auto one_face = [](std::string elem) { return R"({"faces":[)" + elem + R"(],"edges":[],"vertices":[]})"; };
  const std::string cases[] = {
      one_face(R"({"name":)" + face4 + "}"),                               // no hint member
      one_face(R"({"hint":null,"name":)" + face4 + R"(,"extra":[1,{}]})"), // any order, unknown key
      one_face(R"({"name":{"face":{"role":"end","origin":4,"from":[],"nth":0}},"hint":null})"),
      one_face(R"({"name":{"face":[4,"end"]},"hint":null})"),
  };
  for (const std::string& text : cases) {
    auto back = element_map_from_text(bytes_of(text));
    ASSERT_TRUE(back) << text << ": " << back.error();
    ASSERT_EQ(back->faces.size(), 1u);
    EXPECT_EQ(back->faces[0], (NamedElem{face(4, "end"), std::nullopt})) << text;
  }
  auto sketch_pair = element_map_from_text(bytes_of(one_face(
      R"({"name":{"face":{"origin":7,"role":"side","from":[{"sketch":[3,5]}]}},"hint":{"point":[1,2,3]}})")));
  ASSERT_TRUE(sketch_pair) << sketch_pair.error();
  EXPECT_EQ(sketch_pair->faces[0],
            (NamedElem{face(7, "side", {doc::SourceSketch{OriginId{3}, 5}}), doc::GeomHint{{1, 2, 3}, {}}}));
}

TEST(CacheElementMap, Refusals) {
  auto one_face = [](std::string elem) { return R"({"faces":[)" + elem + R"(],"edges":[],"vertices":[]})"; };
  auto named = [&](std::string name) { return one_face(R"({"name":)" + name + R"(,"hint":null})"); };
  auto hinted = [&](std::string hint) {
    return one_face(R"({"name":{"face":{"origin":4,"role":"end"}},"hint":)" + hint + "}");
  };
  struct Case {
    std::string text;
    const char* error; // the reader's text, where it is a fixed one
  };
  const Case cases[] = {
      {R"({"faces":[],"edges":[]})", "missing field `vertices`"},
      {R"({"faces":[],"faces":[],"edges":[],"vertices":[]})", "duplicate field `faces`"},
      {one_face(R"({"hint":null})"), "missing field `name`"},
      {named(R"("face")"), "invalid type: unit variant, expected newtype variant"},
      {named(R"({"face":{"origin":4,"role":"end"},"edge":{"faces":[]}})"), nullptr},
      {named("{}"), nullptr},
      {named(R"({"side":{}})"), "unknown variant `side`, expected one of `face`, `edge`, `vertex`"},
      {named(R"({"face":{"origin":4}})"), "missing field `role`"},
      {named(R"({"face":{"origin":4,"role":"end","nth":4294967296}})"),
       "invalid value: integer `4294967296`, expected u32"},
      {named(R"({"face":{"origin":-4,"role":"end"}})"), nullptr},
      {named(R"({"face":{"origin":4,"role":"end","from":[{"sketch":{"sketch":3}}]}})"),
       "missing field `entity`"},
      {named(R"({"face":{"origin":4,"role":"end","from":[{"sketch":[3]}]}})"),
       "invalid length 1, expected struct variant Source::Sketch with 2 elements"},
      {named(R"({"face":{"origin":4,"role":"end","from":[{"copy":{}}]}})"), nullptr},
      {hinted(R"({"normal":[0,0,1]})"), "missing field `point`"},
      {hinted(R"({"point":[1,2]})"), "invalid length 2, expected an array of length 3"},
      {hinted(R"({"point":[1,2,3,4]})"), "invalid length 4, expected an array of length 3"},
      {hinted(R"({"point":[1,null,3]})"), "invalid type: null, expected f64"},
      {hinted(R"({"point":[1,2,3],"normal":[0,1]})"), "invalid length 2, expected an array of length 3"},
  };
  for (const Case& c : cases) {
    auto back = element_map_from_text(bytes_of(c.text));
    ASSERT_FALSE(back) << c.text;
    if (c.error) {
      EXPECT_EQ(back.error(), c.error) << c.text;
    }
  }
}

// A name nests several levels of the reader's limit per generation: one deep enough makes the
// entry unreadable (the step is evaluated again) without exhausting the stack.
TEST(CacheElementMap, DeepNamesAreRefusedPastTheNestingLimit) {
  auto nested = [](int generations) {
    doc::ElemName name = face(1, "end");
    for (int g = 0; g < generations; ++g)
      name = doc::ElemName{face(2, "fillet", {doc::Source{doc::Box<doc::ElemName>{name}}})};
    ElementMap map;
    map.faces.push_back(NamedElem{name, std::nullopt});
    return map;
  };
  const ElementMap shallow = nested(20);
  auto back = element_map_from_text(bytes_of(element_map_compact_text(shallow)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, shallow);
  EXPECT_FALSE(element_map_from_text(bytes_of(element_map_compact_text(nested(70)))));
}

} // namespace
} // namespace kovra::eval::cache
