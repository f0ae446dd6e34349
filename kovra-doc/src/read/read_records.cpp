// The entry points of the readers. The reading engine is instantiated here only, for the whole
// recipe (and with it every step payload record) and for the buffered readers of nested values.

#include "kovra-doc/src/read/engine.hpp"
#include "kovra-doc/src/read/read.hpp"

namespace kovra::doc {

namespace {
// Turns the engine's ReadFailure exception into the error side of the result, so malformed input
// reaches the caller as a returned text. Other exceptions, such as std::bad_alloc, still pass
// through. Ctx{false} says the value is not buffered, which sets these reads apart from
// read_buffered.
template <class T> std::expected<T, std::string> read_tree(nlohmann::json&& v) {
  try {
    return reader::read_value<T>(v, reader::Ctx{false});
  } catch (reader::ReadFailure& f) {
    // Caught by non-const reference so that the text can be moved out of the exception.
    return std::unexpected(std::move(f.text));
  }
}
} // namespace

std::expected<DocFile, std::string> json_value_to_doc_file(nlohmann::json&& v) {
  return read_tree<DocFile>(std::move(v));
}
// Has its own try block because the context needs more than the flag: with steps_apart set, the
// engine also gets the address of the tree, otherwise a null pointer. That address stays valid for
// the whole read, since the caller's tree outlives this call.
std::expected<DocFile, std::string> json_value_to_doc_file(DocFileTree&& tree) {
  try {
    return reader::read_value<DocFile>(tree.value, reader::Ctx{false, tree.steps_apart ? &tree : nullptr});
  } catch (reader::ReadFailure& f) {
    return std::unexpected(std::move(f.text));
  }
}
std::expected<Recipe, std::string> json_value_to_recipe(nlohmann::json&& v) {
  return read_tree<Recipe>(std::move(v));
}
std::expected<Step, std::string> json_value_to_step(nlohmann::json&& v) {
  return read_tree<Step>(std::move(v));
}
std::expected<Component, std::string> json_value_to_component(nlohmann::json&& v) {
  return read_tree<Component>(std::move(v));
}
std::expected<UserParam, std::string> json_value_to_user_param(nlohmann::json&& v) {
  return read_tree<UserParam>(std::move(v));
}
std::expected<VariantTable, std::string> json_value_to_variant_table(nlohmann::json&& v) {
  return read_tree<VariantTable>(std::move(v));
}
std::expected<TopoRef, std::string> json_value_to_topo_ref(nlohmann::json&& v) {
  return read_tree<TopoRef>(std::move(v));
}
std::expected<FaceName, std::string> json_value_to_face_name(nlohmann::json&& v) {
  return read_tree<FaceName>(std::move(v));
}
std::expected<GeomHint, std::string> json_value_to_geom_hint(nlohmann::json&& v) {
  return read_tree<GeomHint>(std::move(v));
}
std::expected<Analysis, std::string> json_value_to_analysis(nlohmann::json&& v) {
  return read_tree<Analysis>(std::move(v));
}
// Reads a step's kind by itself, without the id and name that json_value_to_step needs around it.
std::expected<StepKind, std::string> read_step_kind(nlohmann::json&& v) {
  return read_tree<StepKind>(std::move(v));
}

// Values nested in step payloads, read as buffered content.
template <class T> std::expected<T, std::string> read_buffered(nlohmann::json&& v) {
  try {
    // The flag is the one difference from read_tree. Types such as TopoRef can be read both ways,
    // so picking the wrong entry point still compiles.
    return reader::read_value<T>(v, reader::Ctx{true});
  } catch (reader::ReadFailure& f) {
    return std::unexpected(std::move(f.text));
  }
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated below: a new nested type needs its own line here, or its caller fails at link time.
// The macro takes one argument, so a type with a comma in it, such as a std::pair, would need an
// alias first.
#define KOVRA_READ_BUFFERED(T) template std::expected<T, std::string> read_buffered<T>(nlohmann::json &&)
KOVRA_READ_BUFFERED(bool);
KOVRA_READ_BUFFERED(std::uint32_t);
KOVRA_READ_BUFFERED(std::uint64_t);
KOVRA_READ_BUFFERED(double);
KOVRA_READ_BUFFERED(ExprText);
KOVRA_READ_BUFFERED(ExprVec2);
KOVRA_READ_BUFFERED(ExprVec3);
KOVRA_READ_BUFFERED(Point2);
KOVRA_READ_BUFFERED(Vec3f);
KOVRA_READ_BUFFERED(BodyId);
KOVRA_READ_BUFFERED(std::vector<BodyId>);
KOVRA_READ_BUFFERED(std::vector<ExprText>);
KOVRA_READ_BUFFERED(std::optional<ExprText>);
KOVRA_READ_BUFFERED(SketchJson);
KOVRA_READ_BUFFERED(Unit);
KOVRA_READ_BUFFERED(OriginPlane);
KOVRA_READ_BUFFERED(OriginAxis);
KOVRA_READ_BUFFERED(JointAxis);
KOVRA_READ_BUFFERED(Operation);
KOVRA_READ_BUFFERED(CombineOperation);
KOVRA_READ_BUFFERED(SweepOrientation);
KOVRA_READ_BUFFERED(StlCutMode);
KOVRA_READ_BUFFERED(CoilKind);
KOVRA_READ_BUFFERED(PlaneRef);
KOVRA_READ_BUFFERED(AxisRef);
KOVRA_READ_BUFFERED(PointRef);
KOVRA_READ_BUFFERED(GeomRef);
KOVRA_READ_BUFFERED(TopoRef);
KOVRA_READ_BUFFERED(FaceName);
KOVRA_READ_BUFFERED(GeomHint);
KOVRA_READ_BUFFERED(ElemName);
KOVRA_READ_BUFFERED(Source);
KOVRA_READ_BUFFERED(RegionRef);
KOVRA_READ_BUFFERED(ProfileSel);
KOVRA_READ_BUFFERED(PathRef);
KOVRA_READ_BUFFERED(LoftSection);
KOVRA_READ_BUFFERED(LoftEnd);
KOVRA_READ_BUFFERED(SplitFaceTool);
KOVRA_READ_BUFFERED(PatternObjects);
KOVRA_READ_BUFFERED(Extent);
KOVRA_READ_BUFFERED(Direction);
KOVRA_READ_BUFFERED(RevolveExtent);
KOVRA_READ_BUFFERED(RibExtent);
KOVRA_READ_BUFFERED(HoleKind);
KOVRA_READ_BUFFERED(CircularExtent);
KOVRA_READ_BUFFERED(ConstructPlane);
KOVRA_READ_BUFFERED(ConstructPoint);
KOVRA_READ_BUFFERED(PrimShape);
KOVRA_READ_BUFFERED(PatternKind);
KOVRA_READ_BUFFERED(SectionPlaneData);
KOVRA_READ_BUFFERED(StlFeatureKind);
KOVRA_READ_BUFFERED(Sketch);
KOVRA_READ_BUFFERED(Extrude);
KOVRA_READ_BUFFERED(Revolve);
KOVRA_READ_BUFFERED(Sweep);
#undef KOVRA_READ_BUFFERED

} // namespace kovra::doc
