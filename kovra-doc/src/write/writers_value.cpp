/*
 * Builds nlohmann::json trees from document records by passing each one to the shared walk,
 * tree_value. Copying a tree that already exists takes another path: a recursive function that
 * rebuilds arrays and objects and filters the floats inside them.
 */
#include "kovra-doc/src/write/writers.hpp"

#include "kovra-doc/src/write/emit.hpp"

// The value-tree writers, kept apart from the text writers so that the two instantiations of
// the walk compile in parallel.

namespace kovra::doc {

namespace write_detail {

// Recurses once per nesting level, so the depth of the input sets the stack use. The input is only
// read.
Json json_copy_finite(const Json& v) {
  using T = Json::value_t;
  switch (v.type()) {
  case T::number_float:
    // A plain copy would keep NaN or infinity in the tree; tree_float is what makes those null.
    // For example, an array holding 1.5 and NaN comes out as 1.5 and null.
    return tree_float(v.get_ref<const Json::number_float_t&>());
  case T::array: {
    const auto& src = v.get_ref<const Json::array_t&>();
    Json arr = Json::array();
    // Works on the array inside `arr` directly, so the reserve and the appends apply to the value
    // that is returned.
    auto& a = arr.get_ref<Json::array_t&>();
    a.reserve(src.size());
    for (const auto& e : src)
      a.push_back(json_copy_finite(e));
    return arr;
  }
  case T::object: {
    Json obj = Json::object();
    auto& o = obj.get_ref<Json::object_t&>();
    // Members are copied one by one instead of copying the object whole, since a float may sit at
    // any depth below it.
    for (const auto& [k, m] : v.get_ref<const Json::object_t&>())
      insert(o, k, json_copy_finite(m));
    return obj;
  }
  // The library marks a value rejected during parsing as discarded; it has no JSON form, so null
  // takes its place.
  case T::discarded:
    return Json(nullptr);
  // Null, booleans, integers, strings and binary values cannot contain a float, so the library's
  // own copy is enough.
  default:
    return v;
  }
}

} // namespace write_detail

using write_detail::tree_value;

nlohmann::json json_value_from_steps(const std::vector<Step>& steps) {
  return tree_value(steps);
}
nlohmann::json write_combine_operation_value(CombineOperation op) {
  return tree_value(op);
}

nlohmann::json write_step_kind_value(const StepKind& kind) {
  return tree_value(kind);
}

nlohmann::json write_step_value(const Step& step) {
  return tree_value(step);
}

nlohmann::json write_unit_value(Unit unit) {
  return tree_value(unit);
}

nlohmann::json write_operation_value(Operation op) {
  return tree_value(op);
}

// Does not go through tree_value, as the input is already a tree and has no record description to
// walk.
nlohmann::json json_value_copy(const nlohmann::json& value) {
  return write_detail::json_copy_finite(value);
}

// Defines the value writer of one record; topo_ref gives write_topo_ref_value.
#define KOVRA_DOC_VALUE_WRITERS(Type, name)                                                                  \
  nlohmann::json write_##name##_value(const Type& v) {                                                       \
    return tree_value(v);                                                                                    \
  }

// Holds the same pairs as the text writers' list and the header's. A new record needs a line in
// all three, or one of its declared writers has no definition to link to.
KOVRA_DOC_VALUE_WRITERS(TopoRef, topo_ref)
KOVRA_DOC_VALUE_WRITERS(ElemName, elem_name)
KOVRA_DOC_VALUE_WRITERS(FaceName, face_name)
KOVRA_DOC_VALUE_WRITERS(Source, source)
KOVRA_DOC_VALUE_WRITERS(GeomHint, geom_hint)
KOVRA_DOC_VALUE_WRITERS(PlaneRef, plane_ref)
KOVRA_DOC_VALUE_WRITERS(AxisRef, axis_ref)
KOVRA_DOC_VALUE_WRITERS(PointRef, point_ref)
KOVRA_DOC_VALUE_WRITERS(GeomRef, geom_ref)
KOVRA_DOC_VALUE_WRITERS(ProfileSel, profile_sel)
KOVRA_DOC_VALUE_WRITERS(RegionRef, region_ref)
KOVRA_DOC_VALUE_WRITERS(PathRef, path_ref)
KOVRA_DOC_VALUE_WRITERS(Extent, extent)
KOVRA_DOC_VALUE_WRITERS(RevolveExtent, revolve_extent)
KOVRA_DOC_VALUE_WRITERS(Direction, direction)
KOVRA_DOC_VALUE_WRITERS(Transform, transform)
KOVRA_DOC_VALUE_WRITERS(SplitTool, split_body_tool_ref)
KOVRA_DOC_VALUE_WRITERS(HoleKind, hole_kind)
KOVRA_DOC_VALUE_WRITERS(ChamferKind, chamfer_kind)
KOVRA_DOC_VALUE_WRITERS(FilletSet, fillet_set)
KOVRA_DOC_VALUE_WRITERS(ChamferSet, chamfer_set)
KOVRA_DOC_VALUE_WRITERS(PrimShape, prim_shape)
KOVRA_DOC_VALUE_WRITERS(StlFeatureKind, stl_feature_kind)
KOVRA_DOC_VALUE_WRITERS(SketchDim, sketch_dim)
KOVRA_DOC_VALUE_WRITERS(MeshPlace, mesh_place)
KOVRA_DOC_VALUE_WRITERS(LoftSection, loft_section)
KOVRA_DOC_VALUE_WRITERS(LoftEnd, loft_end)
KOVRA_DOC_VALUE_WRITERS(RibExtent, rib_extent)
KOVRA_DOC_VALUE_WRITERS(PatternObjects, pattern_objects)
KOVRA_DOC_VALUE_WRITERS(PatternKind, pattern_kind)
KOVRA_DOC_VALUE_WRITERS(PatternDir, pattern_dir)
KOVRA_DOC_VALUE_WRITERS(CircularExtent, circular_extent)
KOVRA_DOC_VALUE_WRITERS(PluginParam, plugin_param)
KOVRA_DOC_VALUE_WRITERS(SplitFaceTool, split_face_tool)
KOVRA_DOC_VALUE_WRITERS(ReplaceTarget, replace_face_target)
KOVRA_DOC_VALUE_WRITERS(JointLimit, joint_limit)

#undef KOVRA_DOC_VALUE_WRITERS

} // namespace kovra::doc
