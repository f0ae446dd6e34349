/*
 * Builds step kinds from a few arguments and finds a document's steps by id, so that a model test
 * can state its recipe in a few lines. The builders only return values; a test adds them to the
 * fixture's document, whose steps are answered by the scripted evaluator.
 */
#pragma once

// A document on the scripted evaluator, with helpers to build the recipes the model tests use.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/document/doc_fixture.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc::test {

inline StepKind sketch_with(std::vector<SketchDim> dims, nlohmann::json data = nlohmann::json::object()) {
  return Sketch{PlaneRef{OriginPlane::xy}, std::move(dims), SketchJson{std::move(data)}};
}

inline StepKind extrude_of(StepId sketch, std::string distance = "10", std::string taper = "0") {
  Extrude e;
  e.profile = ProfileSketch{StepRef{sketch}, {}};
  e.extent = Extent{ExprText{std::move(distance)}};
  e.taper = ExprText{std::move(taper)};
  return e;
}

inline StepKind joint_of(std::optional<CompId> one, std::optional<CompId> two) {
  Joint j;
  j.one_comp = one;
  j.two_comp = two;
  return j;
}

struct ModelFixture : DocFixture {
  // The lookup result is dereferenced unchecked, so the id must belong to a step of the recipe.
  const Step& step(StepId id) const { return *recipe_step_by_id(doc->recipe, id); }
};

} // namespace kovra::doc::test
