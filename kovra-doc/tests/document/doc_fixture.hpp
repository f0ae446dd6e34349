#pragma once

// A new document on the scripted evaluator, for the tests that edit one.

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc::test {

struct DocFixture : ::testing::Test {
  FakeEvaluator* fake = nullptr;
  std::unique_ptr<Document> doc;
  void SetUp() override {
    auto ev = std::make_unique<FakeEvaluator>();
    fake = ev.get();
    doc = doc_new(std::move(ev));
  }
  // Inserts a new step at the marker.
  StepId add(std::string name, StepKind kind) {
    return doc_insert_new_step(*doc, std::move(name), std::move(kind));
  }
};

} // namespace kovra::doc::test
