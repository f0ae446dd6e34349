#pragma once

// A new empty document, and what the 3D view draws while the document shows a live preview of
// an uncommitted step: the displayed bodies with preview-only bodies appended or targets
// restored, and the indices drawn tinted and hatched.

#include <cstdint>
#include <memory>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

// The tessellation tolerance of the documents the App makes (mm).
inline constexpr double kDocumentTolerance = 0.05;

// A new empty Document around the evaluation engine's evaluator (no owner id, tolerance 0.05);
// its first recompute has run.
[[nodiscard]] std::unique_ptr<doc::Document> doc_new_empty();

// The display record of a body of the document: its display mesh and edges (empty when the
// engine left none), (step << 16) | index as id, visible unless hidden.
[[nodiscard]] BodyView body_view_of(const doc::CBody& body, bool visible);

struct PreviewBodies {
  std::vector<BodyView> bodies;
  std::vector<std::uint32_t> tinted;
  std::vector<std::uint32_t> hole_marked;
};

// Only reads the document (and triangulates a join's or cut's tool solid when this thread owns
// it); missing results, payloads or other operations leave the bodies as given with the produced
// ones tinted.
[[nodiscard]] PreviewBodies preview_view_bodies(const doc::Document& doc, doc::StepId preview_step,
                                                const std::vector<BodyView>& bodies);

} // namespace kovra::app
