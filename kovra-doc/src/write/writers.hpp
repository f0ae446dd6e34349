#pragma once

// The JSON writers of the document records, in three forms:
//   - indented text (`*_pretty`): "document.json" and "cache/index.json", two blanks per level;
//   - compact text (`*_compact`): the bytes of a step kind that the step fingerprint hashes;
//   - value tree (`*_value`): an nlohmann::json, through which the document model collects
//     and rewrites the references of a step.
// All three come from one walk over the record's description, so they write the same members
// in the same order with the same skip rules, and record the same references in the calling
// thread's RefsContext. The text writers append to the sink of the JsonTextWriter they are
// given; the writer's layout (compact or indented) decides the bytes, so a `*_compact` writer
// expects a compact writer and a `*_pretty` writer an indented one.
//
// No writer can fail: every record and every value has a JSON form (a float that is not
// finite is written as null, any text can be escaped).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {

using core::JsonTextWriter;

// Entry points (the file record and the cache index: writers_file.hpp) ----------------------------

void write_recipe_pretty(const Recipe& recipe, JsonTextWriter& out);

void write_step_kind_pretty(const StepKind& kind, JsonTextWriter& out);
void write_step_kind_compact(const StepKind& kind, JsonTextWriter& out);
[[nodiscard]] nlohmann::json write_step_kind_value(const StepKind& kind);

void write_step_pretty(const Step& step, JsonTextWriter& out);
[[nodiscard]] nlohmann::json write_step_value(const Step& step);
// The value tree of a list of steps, each written whole (its own id recorded as an identifier).
[[nodiscard]] nlohmann::json json_value_from_steps(const std::vector<Step>& steps);

void write_component_pretty(const Component& component, JsonTextWriter& out);
void write_user_param_pretty(const UserParam& param, JsonTextWriter& out);
void write_variant_table_pretty(const VariantTable& table, JsonTextWriter& out);
void write_analysis_pretty(const Analysis& analysis, JsonTextWriter& out);

// Whole texts in fresh sinks (128 bytes reserved), as the save and the recompute make them.
[[nodiscard]] std::string step_kind_compact_text(const StepKind& kind);
[[nodiscard]] std::string step_kind_pretty_text(const StepKind& kind);

// Writers of the records inside step kinds -----------------------------------------------------
// Each writes exactly one JSON value. The payload records of step kinds written alone carry no
// tag member; inside a step kind the step-kind writer puts "type" first.

#define KOVRA_DOC_RECORD_WRITERS(Type, name)                                                                 \
  void write_##name##_compact(const Type& v, JsonTextWriter& out);                                           \
  void write_##name##_pretty(const Type& v, JsonTextWriter& out);                                            \
  [[nodiscard]] nlohmann::json write_##name##_value(const Type& v)

KOVRA_DOC_RECORD_WRITERS(TopoRef, topo_ref);
KOVRA_DOC_RECORD_WRITERS(ElemName, elem_name);
KOVRA_DOC_RECORD_WRITERS(FaceName, face_name);
KOVRA_DOC_RECORD_WRITERS(Source, source);
KOVRA_DOC_RECORD_WRITERS(GeomHint, geom_hint);
KOVRA_DOC_RECORD_WRITERS(PlaneRef, plane_ref);
KOVRA_DOC_RECORD_WRITERS(AxisRef, axis_ref);
KOVRA_DOC_RECORD_WRITERS(PointRef, point_ref);
KOVRA_DOC_RECORD_WRITERS(GeomRef, geom_ref);
KOVRA_DOC_RECORD_WRITERS(ProfileSel, profile_sel);
KOVRA_DOC_RECORD_WRITERS(RegionRef, region_ref);
KOVRA_DOC_RECORD_WRITERS(PathRef, path_ref);
KOVRA_DOC_RECORD_WRITERS(Extent, extent);
KOVRA_DOC_RECORD_WRITERS(RevolveExtent, revolve_extent);
KOVRA_DOC_RECORD_WRITERS(Direction, direction);
KOVRA_DOC_RECORD_WRITERS(Transform, transform);
KOVRA_DOC_RECORD_WRITERS(SplitTool, split_body_tool_ref);
KOVRA_DOC_RECORD_WRITERS(HoleKind, hole_kind);
KOVRA_DOC_RECORD_WRITERS(ChamferKind, chamfer_kind);
KOVRA_DOC_RECORD_WRITERS(FilletSet, fillet_set);
KOVRA_DOC_RECORD_WRITERS(ChamferSet, chamfer_set);
KOVRA_DOC_RECORD_WRITERS(PrimShape, prim_shape);
KOVRA_DOC_RECORD_WRITERS(StlFeatureKind, stl_feature_kind);
KOVRA_DOC_RECORD_WRITERS(SketchDim, sketch_dim);
KOVRA_DOC_RECORD_WRITERS(MeshPlace, mesh_place);
KOVRA_DOC_RECORD_WRITERS(LoftSection, loft_section);
KOVRA_DOC_RECORD_WRITERS(LoftEnd, loft_end);
KOVRA_DOC_RECORD_WRITERS(RibExtent, rib_extent);
KOVRA_DOC_RECORD_WRITERS(PatternObjects, pattern_objects);
KOVRA_DOC_RECORD_WRITERS(PatternKind, pattern_kind);
KOVRA_DOC_RECORD_WRITERS(PatternDir, pattern_dir);
KOVRA_DOC_RECORD_WRITERS(CircularExtent, circular_extent);
KOVRA_DOC_RECORD_WRITERS(PluginParam, plugin_param);
KOVRA_DOC_RECORD_WRITERS(SplitFaceTool, split_face_tool);
KOVRA_DOC_RECORD_WRITERS(ReplaceTarget, replace_face_target);
KOVRA_DOC_RECORD_WRITERS(JointLimit, joint_limit);

#undef KOVRA_DOC_RECORD_WRITERS

// Single values --------------------------------------------------------------------------------

[[nodiscard]] nlohmann::json write_unit_value(Unit unit);
void write_unit_compact(Unit unit, JsonTextWriter& out);
void write_unit_pretty(Unit unit, JsonTextWriter& out);
[[nodiscard]] nlohmann::json write_operation_value(Operation op);
[[nodiscard]] nlohmann::json write_combine_operation_value(CombineOperation op);

// A copy of a value tree built anew; a float that is not finite becomes null. Records nothing.
[[nodiscard]] nlohmann::json json_value_copy(const nlohmann::json& value);

} // namespace kovra::doc
