/*
 * Holds the design as plain value records, each stored one followed by a description that pairs
 * its members with their keys in the document text. The readers work from the descriptions, so a
 * member and its entry have to change together. A recompute evaluates the user parameters, then
 * walks the steps in list order up to the marker and files the results under the step ids. Records
 * refer to steps, bodies and components by id, not by pointer, so a plain copy stays consistent.
 */
#pragma once

// Recipe records: the recipe, its steps, components, user parameters, variant
// table and analyses; deep copy and full structural equality; step summaries.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {

// The recompute files status, output and fingerprint under the id, so ids must be unique within a
// recipe. A suppressed step leaves no output, and a later step that refers to it fails its input
// check.
struct Step {
  StepId id = 0;
  std::string name;
  bool suppressed = false;
  StepKind kind;
  std::optional<CompId> component; // none: the root
  friend bool operator==(const Step&, const Step&) = default;
};
// `id` is written as an element origin (reported to origin_steps when whole steps are written).
KOVRA_RECORD(Step, required_as(FieldRole::origin, "id", &Step::id), required("name", &Step::name),
             defaulted("suppressed", &Step::suppressed), required("kind", &Step::kind),
             skippable("component", &Step::component));

struct Component {
  CompId id = 1;
  std::string name;
  std::optional<CompId> parent; // none: directly under the root
  friend bool operator==(const Component&, const Component&) = default;
};
KOVRA_RECORD(Component, required("id", &Component::id), required("name", &Component::name),
             required("parent", &Component::parent));

// The expression stays text until a recompute evaluates the table. An error in it fails the steps
// whose expressions name the parameter, not the whole recompute.
struct UserParam {
  std::string name;
  Unit unit = Unit::mm;
  ExprText expr;
  std::string comment;
  friend bool operator==(const UserParam&, const UserParam&) = default;
};
KOVRA_RECORD(UserParam, required("name", &UserParam::name), required("unit", &UserParam::unit),
             required("expr", &UserParam::expr), defaulted("comment", &UserParam::comment));

// Cells match parameters by position: with params {w, h} and rows {{10, 20}, {30, 40}}, rows[1][0]
// is the text 30 for w. Moving a parameter means moving its cell in every row.
struct VariantTable {
  std::vector<std::string> params;            // parameter names
  std::vector<std::vector<std::string>> rows; // one cell text per entry of params
  friend bool operator==(const VariantTable&, const VariantTable&) = default;
};
KOVRA_RECORD(VariantTable, required("params", &VariantTable::params), required("rows", &VariantTable::rows));

KOVRA_UNIT_TYPE(SectionXy);
KOVRA_UNIT_TYPE(SectionXz);
KOVRA_UNIT_TYPE(SectionYz);
struct SectionCustom {
  Vec3f origin{};
  Vec3f normal{};
  Vec3f u{};
  friend bool operator==(const SectionCustom&, const SectionCustom&) = default;
};
KOVRA_RECORD(SectionCustom, required("origin", &SectionCustom::origin),
             required("normal", &SectionCustom::normal), required("u", &SectionCustom::u));
// xy | xz | yz | custom {origin, normal, u}, internally tagged by "kind"
KOVRA_UNION(SectionPlaneData, SectionXy, SectionXz, SectionYz, SectionCustom);
// Names pair with the alternatives above by position, so both lists must keep one order: index 3
// is SectionCustom and "custom". Its members sit beside the tag in one object, so none may use the
// key "kind".
KOVRA_UNION_DESC(SectionPlaneData, internal, "kind", vunit("xy"), vunit("xz"), vunit("yz"),
                 vfields("custom"));

struct SectionAnalysis {
  std::string name;
  bool enabled = true;
  SectionPlaneData plane;
  float offset = 0.0f;
  bool flip = false;
  bool hatch = false;
  friend bool operator==(const SectionAnalysis&, const SectionAnalysis&) = default;
};
KOVRA_RECORD(SectionAnalysis, required("name", &SectionAnalysis::name),
             required("enabled", &SectionAnalysis::enabled), required("plane", &SectionAnalysis::plane),
             required("offset", &SectionAnalysis::offset), required("flip", &SectionAnalysis::flip),
             required("hatch", &SectionAnalysis::hatch));

struct CenterOfMassAnalysis {
  std::string name;
  bool enabled = true;
  std::vector<BodyId> bodies;
  double density = 0.0;
  friend bool operator==(const CenterOfMassAnalysis&, const CenterOfMassAnalysis&) = default;
};
KOVRA_RECORD(CenterOfMassAnalysis, required("name", &CenterOfMassAnalysis::name),
             required("enabled", &CenterOfMassAnalysis::enabled),
             required("bodies", &CenterOfMassAnalysis::bodies),
             required("density", &CenterOfMassAnalysis::density));

// section | center_of_mass, internally tagged by "type"
KOVRA_UNION(Analysis, SectionAnalysis, CenterOfMassAnalysis);
KOVRA_UNION_DESC(Analysis, internal, "type", vfields("section"), vfields("center_of_mass"));

struct Recipe {
  std::vector<Step> steps;
  std::vector<UserParam> params;
  // Clamped to the step count by the recompute: with 5 steps, a marker of 3 covers the first three
  // and gives the other two the status done without outputs, while 9 covers all five.
  std::uint64_t marker = 0;  // number of leading steps that are evaluated
  // Has to stay above every id in steps, or a new step would share an existing step's results.
  std::uint64_t next_id = 1; // the StepId of the next new step
  std::set<BodyId> hidden;
  std::vector<Component> components;
  // Each pair is read as a two-element array. As this is a list, its order counts in equality,
  // unlike that of the sets.
  std::vector<std::pair<BodyId, std::optional<CompId>>> body_comp;
  std::optional<CompId> active;
  std::set<CompId> hidden_comps;
  std::set<std::string> favorites;
  std::map<std::string, std::string> param_comments;
  Unit units = Unit::mm;
  VariantTable variants;
  std::vector<Analysis> analyses;
  std::set<BodyId> holes;
  std::set<CompId> grounded;
  std::vector<std::pair<BodyId, std::string>> materials;
  std::vector<std::pair<BodyId, std::string>> appearances;
  std::vector<std::pair<TopoRef, std::string>> face_appearances;
  // Not defaulted here: recipe.cpp defines it, so includers do not instantiate the comparison of
  // every nested record.
  friend bool operator==(const Recipe&, const Recipe&);
};
// The order of entries matters: in a record written as an array, elements are matched by position,
// marker being the third. An entry inserted in the middle shifts those after it.
KOVRA_RECORD(Recipe, required("steps", &Recipe::steps), required("params", &Recipe::params),
             required("marker", &Recipe::marker), required("next_id", &Recipe::next_id),
             defaulted("hidden", &Recipe::hidden), defaulted("components", &Recipe::components),
             defaulted("body_comp", &Recipe::body_comp), defaulted("active", &Recipe::active),
             defaulted("hidden_comps", &Recipe::hidden_comps), defaulted("favorites", &Recipe::favorites),
             defaulted("param_comments", &Recipe::param_comments), defaulted("units", &Recipe::units),
             skippable("variants", &Recipe::variants), skippable("analyses", &Recipe::analyses),
             skippable("holes", &Recipe::holes), skippable("grounded", &Recipe::grounded),
             skippable("materials", &Recipe::materials), skippable("appearances", &Recipe::appearances),
             skippable("face_appearances", &Recipe::face_appearances));

// Deep copy and full structural equality (all 19 fields; 0.0 == -0.0; NaN equals nothing).
[[nodiscard]] Recipe recipe_clone(const Recipe& r);
// A recipe that holds a NaN therefore differs even from its own clone.
[[nodiscard]] bool recipe_equals(const Recipe& a, const Recipe& b);

// One entry of the timeline panel (doc_step_summaries belongs to the document).
struct StepSummary {
  std::uint8_t status = 0; // 0 none, 1 warning, 2 error, 3 suppressed
  std::optional<std::string> text;
  // A view, not a copy: the characters it points at have to outlive the summary.
  std::string_view kind; // step_kind_identifier
  std::string name;
  StepId id = 0;
  friend bool operator==(const StepSummary&, const StepSummary&) = default;
};

} // namespace kovra::doc
