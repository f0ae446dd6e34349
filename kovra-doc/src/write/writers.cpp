/*
 * Turns document records into JSON text by handing each one to the shared walk, text_value. The
 * pretty and compact functions have the same body: the layout is a property of the JsonTextWriter
 * passed in, so the name only states which writer the caller must bring. The two functions that
 * return a string build a sink and a writer of the matching layout themselves, then go through the
 * same entry points.
 */
#include "kovra-doc/src/write/writers.hpp"

#include "kovra-doc/src/write/emit.hpp"

namespace kovra::doc {

using write_detail::text_value;

namespace {
// Only a starting capacity: longer text makes the string grow, and the bytes written do not depend
// on it.
constexpr std::size_t kInitialSink = 128;
}

void write_recipe_pretty(const Recipe& recipe, JsonTextWriter& out) {
  text_value(recipe, out);
}

void write_step_kind_pretty(const StepKind& kind, JsonTextWriter& out) {
  text_value(kind, out);
}
// Nothing here checks the layout. An indented writer would add line breaks and blanks, and the
// step fingerprint hashes these bytes.
void write_step_kind_compact(const StepKind& kind, JsonTextWriter& out) {
  text_value(kind, out);
}

void write_step_pretty(const Step& step, JsonTextWriter& out) {
  text_value(step, out);
}

void write_component_pretty(const Component& component, JsonTextWriter& out) {
  text_value(component, out);
}
void write_user_param_pretty(const UserParam& param, JsonTextWriter& out) {
  text_value(param, out);
}
void write_variant_table_pretty(const VariantTable& table, JsonTextWriter& out) {
  text_value(table, out);
}
void write_analysis_pretty(const Analysis& analysis, JsonTextWriter& out) {
  text_value(analysis, out);
}

std::string step_kind_compact_text(const StepKind& kind) {
  std::string sink;
  sink.reserve(kInitialSink);
  // The writer appends to `sink`, so the string is declared first and therefore outlives it.
  JsonTextWriter out(sink, core::JsonLayout::compact);
  write_step_kind_compact(kind, out);
  return sink;
}
std::string step_kind_pretty_text(const StepKind& kind) {
  std::string sink;
  sink.reserve(kInitialSink);
  JsonTextWriter out(sink, core::JsonLayout::indented);
  write_step_kind_pretty(kind, out);
  return sink;
}

// Defines the compact and the pretty writer of one record. `name` is pasted into the function
// names, so TopoRef with topo_ref gives write_topo_ref_compact and write_topo_ref_pretty.
#define KOVRA_DOC_TEXT_WRITERS(Type, name)                                                                   \
  void write_##name##_compact(const Type& v, JsonTextWriter& out) {                                          \
    text_value(v, out);                                                                                      \
  }                                                                                                          \
  void write_##name##_pretty(const Type& v, JsonTextWriter& out) {                                           \
    text_value(v, out);                                                                                      \
  }

// The pairs must match the header's list, since a writer declared there but not defined fails to
// link once it is used. The function name does not always follow the type: SplitTool is written by
// write_split_body_tool_ref_compact, ReplaceTarget by write_replace_face_target_compact.
KOVRA_DOC_TEXT_WRITERS(TopoRef, topo_ref)
KOVRA_DOC_TEXT_WRITERS(ElemName, elem_name)
KOVRA_DOC_TEXT_WRITERS(FaceName, face_name)
KOVRA_DOC_TEXT_WRITERS(Source, source)
KOVRA_DOC_TEXT_WRITERS(GeomHint, geom_hint)
KOVRA_DOC_TEXT_WRITERS(PlaneRef, plane_ref)
KOVRA_DOC_TEXT_WRITERS(AxisRef, axis_ref)
KOVRA_DOC_TEXT_WRITERS(PointRef, point_ref)
KOVRA_DOC_TEXT_WRITERS(GeomRef, geom_ref)
KOVRA_DOC_TEXT_WRITERS(ProfileSel, profile_sel)
KOVRA_DOC_TEXT_WRITERS(RegionRef, region_ref)
KOVRA_DOC_TEXT_WRITERS(PathRef, path_ref)
KOVRA_DOC_TEXT_WRITERS(Extent, extent)
KOVRA_DOC_TEXT_WRITERS(RevolveExtent, revolve_extent)
KOVRA_DOC_TEXT_WRITERS(Direction, direction)
KOVRA_DOC_TEXT_WRITERS(Transform, transform)
KOVRA_DOC_TEXT_WRITERS(SplitTool, split_body_tool_ref)
KOVRA_DOC_TEXT_WRITERS(HoleKind, hole_kind)
KOVRA_DOC_TEXT_WRITERS(ChamferKind, chamfer_kind)
KOVRA_DOC_TEXT_WRITERS(FilletSet, fillet_set)
KOVRA_DOC_TEXT_WRITERS(ChamferSet, chamfer_set)
KOVRA_DOC_TEXT_WRITERS(PrimShape, prim_shape)
KOVRA_DOC_TEXT_WRITERS(StlFeatureKind, stl_feature_kind)
KOVRA_DOC_TEXT_WRITERS(SketchDim, sketch_dim)
KOVRA_DOC_TEXT_WRITERS(MeshPlace, mesh_place)
KOVRA_DOC_TEXT_WRITERS(LoftSection, loft_section)
KOVRA_DOC_TEXT_WRITERS(LoftEnd, loft_end)
KOVRA_DOC_TEXT_WRITERS(RibExtent, rib_extent)
KOVRA_DOC_TEXT_WRITERS(PatternObjects, pattern_objects)
KOVRA_DOC_TEXT_WRITERS(PatternKind, pattern_kind)
KOVRA_DOC_TEXT_WRITERS(PatternDir, pattern_dir)
KOVRA_DOC_TEXT_WRITERS(CircularExtent, circular_extent)
KOVRA_DOC_TEXT_WRITERS(PluginParam, plugin_param)
KOVRA_DOC_TEXT_WRITERS(SplitFaceTool, split_face_tool)
KOVRA_DOC_TEXT_WRITERS(ReplaceTarget, replace_face_target)
KOVRA_DOC_TEXT_WRITERS(JointLimit, joint_limit)

#undef KOVRA_DOC_TEXT_WRITERS

void write_unit_compact(Unit unit, JsonTextWriter& out) {
  // A unit is passed by value, so its writers are spelled out instead of coming from the macro,
  // which takes its argument by const reference.
  text_value(unit, out);
}
void write_unit_pretty(Unit unit, JsonTextWriter& out) {
  text_value(unit, out);
}

} // namespace kovra::doc
