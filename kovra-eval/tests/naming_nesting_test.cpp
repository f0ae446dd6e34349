// Names never make a document or a cache entry unreadable: after seventy generations of fillet
// faces made from edges of fillet faces made from edges ..., a reference to the newest edge saves and reopens
// with the document, and a body carrying such names comes back from its cache entry. The names
// were bounded when made; unbounded, a name of that depth is past the document's nesting limit.

#include <algorithm>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

using doc::ElementMap;
using doc::ElemName;
using doc::FaceName;

occt::ShapeHandle unit_box() {
  auto shape = occt::shape_make_box(1, 2, 3);
  EXPECT_TRUE(shape.has_value());
  return std::move(*shape);
}

// Seventy generations on one box, as fillets of fillets: in each generation face 1 is made from
// an edge between the previous generation's face 1 and a face of the box; the others are kept.
ElementMap seventy_generations(occt::ShapeRef shape) {
  ElementMap map = name_primitive_elements(shape, 1, "box");
  for (doc::StepId step = 2; step <= 71; ++step) {
    const FaceName& newest = std::get<FaceName>(map.faces.front().name);
    std::int32_t edge = 0;
    for (std::size_t j = 0; j < map.edges.size() && edge == 0; ++j) {
      const auto& faces = std::get<doc::EdgeName>(map.edges[j].name).faces;
      if (std::find(faces.begin(), faces.end(), newest) != faces.end())
        edge = static_cast<std::int32_t>(j) + 1;
    }
    EXPECT_NE(edge, 0);
    std::vector<features::FaceOrigin> table{{features::FaceOriginKind::Edge, 0, edge}};
    for (std::int32_t k = 2; k <= 6; ++k)
      table.push_back({features::FaceOriginKind::Face, 0, k});
    const ElementMap* operands[] = {&map};
    ElementMap next = name_result_elements(shape, table, step, operands, nullptr, "fillet");
    map = std::move(next);
  }
  return map;
}

// Made once for the tests below.
const ElementMap& seventy() {
  static const ElementMap map = [] {
    const auto shape = unit_box();
    return seventy_generations(shape);
  }();
  return map;
}

doc::Fillet fillet_of(ElemName edge) {
  doc::TopoRef ref{doc::BodyId{71, 0}, std::move(edge), doc::GeomHint{{0.5, 1, 3}, occt::Vec3{1, 0, 0}}};
  return doc::Fillet{{doc::FilletSet{{std::move(ref)}, "1"}}, true};
}

// Saves a document holding one fillet step; the reopened step's payload, or the failure.
std::expected<doc::StepKind, std::string> save_and_reopen(const doc::Fillet& fillet) {
  auto document = doc::doc_new(make_step_evaluator(0.05));
  const doc::StepId id = doc::doc_insert_new_step(*document, "Zaoblení", fillet);
  doc::doc_wait_recompute(*document);
  auto bytes = doc::save_document(*document, 1);
  if (!bytes)
    return std::unexpected("uložení: " + bytes.error());
  auto opened = doc::open_document(*bytes, make_step_evaluator(0.05));
  if (!opened)
    return std::unexpected("otevření: " + opened.error());
  doc::doc_wait_recompute(**opened);
  for (const doc::Step& s : doc::doc_committed_recipe(**opened).steps)
    if (s.id == id)
      return s.kind;
  return std::unexpected(std::string("krok chybí"));
}

TEST(NamingNesting, SeventyGenerationsSaveAndReopen) {
  const ElementMap& map = seventy();
  // The newest edge of the newest face.
  const FaceName& face = std::get<FaceName>(map.faces.front().name);
  const auto edge = std::find_if(map.edges.begin(), map.edges.end(), [&](const doc::NamedElem& e) {
    const auto& faces = std::get<doc::EdgeName>(e.name).faces;
    return std::find(faces.begin(), faces.end(), face) != faces.end();
  });
  ASSERT_NE(edge, map.edges.end());
  const ElemName& newest = edge->name;
  EXPECT_EQ(name_generations(newest), kMaxNameGenerations);

  const doc::Fillet fillet = fillet_of(newest);
  auto reopened = save_and_reopen(fillet);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ(*reopened, doc::StepKind{fillet});
}

TEST(NamingNesting, BoundedNamesComeBackFromTheCache) {
  auto shape = unit_box();
  auto map = std::make_shared<const ElementMap>(seventy());
  auto body = new_exact_body_from_shape(0.05, std::move(shape), doc::BodyId{71, 0}, "Těleso1", map);
  ASSERT_TRUE(body.has_value()) << body.error();
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(std::move(*body));
  auto evaluator = make_step_evaluator(0.05);
  const auto bytes = doc::evaluator_store_output(*evaluator, out);
  ASSERT_TRUE(bytes.has_value());
  const auto back = doc::evaluator_load_output(*evaluator, *bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ((*back)->bodies.size(), 1u);
  EXPECT_EQ(*(*back)->bodies[0].elements, *map);
}

TEST(NamingNesting, UnboundedSeventyGenerationsArePastTheDocumentLimit) {
  // The same history kept whole along one line of faces: what bounding prevents.
  FaceName face{doc::OriginId{1}, "prim_box_f0", {}, 0};
  for (doc::StepId step = 2; step <= 71; ++step) {
    ElemName edge = doc::EdgeName{{face}, 0};
    face = FaceName{doc::OriginId{step}, "fillet", {doc::Box<ElemName>{std::move(edge)}}, 0};
  }
  EXPECT_EQ(name_generations(face), 70u);
  EXPECT_FALSE(save_and_reopen(fillet_of(doc::EdgeName{{face}, 0})).has_value());
  // Bounded the way the naming bounds it, the same reference opens again.
  const ElemName bounded = name_bounded(doc::EdgeName{{face}, 0}, kMaxNameGenerations);
  EXPECT_TRUE(save_and_reopen(fillet_of(bounded)).has_value());
}

} // namespace
} // namespace kovra::eval
