// The generic walk over described records: a reference collector and an expression rewrite
// written against the descriptions only. Kept apart from the record tests because every walk
// instantiates itself for all 45 step kinds, which is most of a unit's compile time.
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/walk.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

// A reference collector written against the description only.
struct Collected {
  std::vector<StepId> step_refs;
  std::vector<BodyId> body_refs;
  std::vector<std::string> expr_texts;
  std::vector<std::string> file_names;
  std::vector<StepId> origin_steps;
};
// One visitor type for every walked type, so the walk of the 45 step kinds is instantiated once
// for a step and for a bare step kind alike.
struct Collector {
  Collected& c;
  template <class L> void operator()(FieldRole role, const L& leaf) const {
    if constexpr (std::same_as<L, ExprText>)
      c.expr_texts.push_back(leaf.text);
    else if constexpr (std::same_as<L, StepRef>)
      c.step_refs.push_back(leaf.id);
    else if constexpr (std::same_as<L, BodyId>)
      c.body_refs.push_back(leaf);
    else if constexpr (std::same_as<L, FileKey>)
      c.file_names.push_back(leaf.name);
    else if constexpr (std::same_as<L, OriginId>)
      c.origin_steps.push_back(leaf.id);
    else if constexpr (std::same_as<L, StepId>) {
      if (role == FieldRole::origin)
        c.origin_steps.push_back(leaf);
    }
  }
};
template <class T> Collected collect(const T& value) {
  Collected c;
  walk(value, Collector{c});
  return c;
}

TEST(Description, WalkCollectsReferencesInWriteOrder) {
  Coil co;
  co.diameter = "20";
  co.revolutions = "5";
  co.height = "30";
  co.pitch = "6";
  co.size = "2";
  co.targets = {{7, 1}};
  const auto c = collect(StepKind{co});
  EXPECT_EQ(c.expr_texts, (std::vector<std::string>{"0", "0", "20", "5", "30", "6", "0", "2"}));
  EXPECT_EQ(c.body_refs, (std::vector<BodyId>{{7, 1}}));

  Canvas ca;
  ca.image = "obr.png";
  ca.file_name = "puvodni.png";
  ca.offset = {"1", "2"};
  const auto cc = collect(StepKind{ca});
  EXPECT_EQ(cc.file_names, (std::vector<std::string>{"obr.png"}));

  Sketch sk;
  sk.plane = PlaneRef{StepRef{4}};
  sk.dims.push_back({"d", Unit::mm, "a*2"});
  sk.data = SketchJson{nlohmann::json::parse(R"({"expr":"b"})")};
  Step st{9, "Náčrt", false, sk, std::nullopt};
  const auto cs = collect(st);
  EXPECT_EQ(cs.expr_texts, (std::vector<std::string>{"a*2"})); // nothing from inside the drawing
  EXPECT_EQ(cs.step_refs, (std::vector<StepId>{4}));
  EXPECT_EQ(cs.origin_steps, (std::vector<StepId>{9}));

  Fillet fi;
  TopoRef e;
  e.body = {3, 0};
  e.name = edge_name_from_faces(
      {FaceName{OriginId{3}, "side", {SourceSketch{OriginId{1}, 5}}, 0}, FaceName{OriginId{2}, "end", {}, 0}},
      0);
  fi.sets.push_back({{e}, "r"});
  const auto cf = collect(StepKind{fi});
  EXPECT_EQ(cf.body_refs, (std::vector<BodyId>{{3, 0}}));
  EXPECT_EQ(cf.origin_steps, (std::vector<StepId>{2, 3, 1}));
}

TEST(Description, MutableWalkRewritesExpressions) {
  Extrude ex;
  ex.extent = ExprText{"a + 1"};
  ex.taper = "a";
  ex.start_offset = "b";
  StepKind k{ex};
  walk(k, [](FieldRole, auto& leaf) {
    if constexpr (std::same_as<std::remove_cvref_t<decltype(leaf)>, ExprText>)
      if (leaf.text == "a")
        leaf.text = "x";
  });
  EXPECT_EQ(std::get<Extrude>(k).taper, ExprText{"x"});
  EXPECT_EQ(std::get<Extrude>(k).start_offset, ExprText{"b"});
}

} // namespace
} // namespace kovra::doc
