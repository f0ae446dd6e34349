/*
 * Gives step payloads one vocabulary for pointing at geometry and choosing options: small value
 * types, paired with descriptors that hold their external names as strings. Structs hold the data
 * of a choice (step references, topology references, sketch entity ids, expressions), and unions
 * pick one of them. Unions also nest, so a GeomRef wraps a PointRef, AxisRef or PlaneRef. Nothing
 * is resolved or evaluated here. Declaration order matters, since a type held by value must be
 * complete first: PlaneRef comes before Extent, Extent before DirectionTwo, and that before
 * Direction.
 */
#pragma once

// Shared reference records of step payloads.

#include <cstdint>
#include <optional>
#include <vector>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {

// Values do not pair a plane with its normal axis: xy is 0 but its normal z is OriginAxis 2, and
// yz is 2 but its normal x is 0. Only xz and y share a value (1), so map between the two enums by
// case, not by cast.
enum class OriginPlane : std::uint8_t { xy, xz, yz };
// Names are matched to enumerators by position alone, so a new enumerator needs its string at the
// same place in this list.
KOVRA_ENUM_DESC(OriginPlane, "xy", "xz", "yz");
enum class OriginAxis : std::uint8_t { x, y, z };
KOVRA_ENUM_DESC(OriginAxis, "x", "y", "z");

// PlaneRef ------------------------------------------------------------------------------------
struct PlaneExplicit {
  ExprVec3 origin;
  // The components are expressions, so the length is known only after evaluation and the record
  // promises no unit vector.
  ExprVec3 normal;
  friend bool operator==(const PlaneExplicit&, const PlaneExplicit&) = default;
};
KOVRA_RECORD(PlaneExplicit, required("origin", &PlaneExplicit::origin),
             required("normal", &PlaneExplicit::normal));

struct PlaneFacePoint {
  TopoRef face;
  Point2 at{};
  friend bool operator==(const PlaneFacePoint&, const PlaneFacePoint&) = default;
};
KOVRA_RECORD(PlaneFacePoint, required("face", &PlaneFacePoint::face), required("at", &PlaneFacePoint::at));

// origin | construction (step) | face | explicit {origin, normal} | face_point {face, at}
KOVRA_UNION(PlaneRef, OriginPlane, StepRef, TopoRef, PlaneExplicit, PlaneFacePoint);
// Names follow the order of the union's alternatives. vfields marks those that are records with
// named fields, vnew those that wrap a single value, so an alternative added or moved in the union
// must be added or moved here too.
KOVRA_UNION_DESC(PlaneRef, external, "", vnew("origin"), vnew("construction"), vnew("face"),
                 vfields("explicit"), vfields("face_point"));

// AxisRef -------------------------------------------------------------------------------------
struct AxisSketchLine {
  StepRef sketch;
  // Names an entity within `sketch`, so the two fields are only meaningful together. The 0 merely
  // gives a default-constructed record a defined value; the descriptor still lists the field as
  // required.
  SketchEntityId entity = 0;
  friend bool operator==(const AxisSketchLine&, const AxisSketchLine&) = default;
};
KOVRA_RECORD(AxisSketchLine, required("sketch", &AxisSketchLine::sketch),
             required("entity", &AxisSketchLine::entity));

struct AxisExplicit {
  ExprVec3 origin;
  ExprVec3 dir;
  friend bool operator==(const AxisExplicit&, const AxisExplicit&) = default;
};
KOVRA_RECORD(AxisExplicit, required("origin", &AxisExplicit::origin), required("dir", &AxisExplicit::dir));

// origin | construction | edge | sketch_line {sketch, entity} | explicit {origin, dir}
KOVRA_UNION(AxisRef, OriginAxis, StepRef, TopoRef, AxisSketchLine, AxisExplicit);
// The TopoRef here stands for an edge, while in PlaneRef it is a face and in PointRef a vertex.
// The C++ type is the same in all three, so the enclosing union is what tells the expected kind.
KOVRA_UNION_DESC(AxisRef, external, "", vnew("origin"), vnew("construction"), vnew("edge"),
                 vfields("sketch_line"), vfields("explicit"));

// PointRef ------------------------------------------------------------------------------------
KOVRA_UNIT_TYPE(PointOrigin);
struct PointSketchPoint {
  StepRef sketch;
  SketchEntityId entity = 0;
  friend bool operator==(const PointSketchPoint&, const PointSketchPoint&) = default;
};
KOVRA_RECORD(PointSketchPoint, required("sketch", &PointSketchPoint::sketch),
             required("entity", &PointSketchPoint::entity));

// origin | construction | vertex | sketch_point {sketch, entity} | explicit (three expressions)
KOVRA_UNION(PointRef, PointOrigin, StepRef, TopoRef, PointSketchPoint, ExprVec3);
// "explicit" wraps a bare ExprVec3 and therefore uses vnew, unlike the "explicit" of PlaneRef and
// AxisRef, which are records with two fields.
KOVRA_UNION_DESC(PointRef, external, "", vunit("origin"), vnew("construction"), vnew("vertex"),
                 vfields("sketch_point"), vnew("explicit"));

// GeomRef: point | axis | plane
KOVRA_UNION(GeomRef, PointRef, AxisRef, PlaneRef);
// A StepRef or TopoRef does not say which kind of geometry is meant, so it has to be wrapped
// first: an edge goes in as an AxisRef holding a TopoRef.
KOVRA_UNION_DESC(GeomRef, external, "", vnew("point"), vnew("axis"), vnew("plane"));

// Sketch regions, profiles and paths ----------------------------------------------------------
// One closed region of a sketch (written untagged: RegionRefRepr, a bare id list or the record).
struct RegionRef {
  // Equality compares the list in order: ids {4, 7} and {7, 4} make unequal RegionRefs even though
  // they hold the same ids.
  std::vector<std::uint64_t> ids;
  std::optional<Point2> inside;
  friend bool operator==(const RegionRef&, const RegionRef&) = default;
};
KOVRA_RECORD(RegionRef, required("ids", &RegionRef::ids), skippable("inside", &RegionRef::inside));

struct ProfileSketch {
  StepRef sketch;
  std::vector<RegionRef> regions;
  friend bool operator==(const ProfileSketch&, const ProfileSketch&) = default;
};
KOVRA_RECORD(ProfileSketch, required("sketch", &ProfileSketch::sketch),
             required("regions", &ProfileSketch::regions));

// sketch {sketch, regions} | face
KOVRA_UNION(ProfileSel, ProfileSketch, TopoRef);
KOVRA_UNION_DESC(ProfileSel, external, "", vfields("sketch"), vnew("face"));

struct PathSketch {
  StepRef sketch;
  std::vector<SketchEntityId> entities;
  friend bool operator==(const PathSketch&, const PathSketch&) = default;
};
KOVRA_RECORD(PathSketch, required("sketch", &PathSketch::sketch),
             required("entities", &PathSketch::entities));

// sketch {sketch, entities} | edges (list of TopoRef)
KOVRA_UNION(PathRef, PathSketch, std::vector<TopoRef>);
KOVRA_UNION_DESC(PathRef, external, "", vfields("sketch"), vnew("edges"));

// Extent and direction ------------------------------------------------------------------------
KOVRA_UNIT_TYPE(ExtentAll);
// distance (expression) | to_face | to_plane | all
KOVRA_UNION(Extent, ExprText, TopoRef, PlaneRef, ExtentAll);
// A face can be given in two ways: directly as "to_face", or as "to_plane" holding a PlaneRef
// whose alternative is "face". They are different alternatives, so code that handles extents has
// to cover both.
KOVRA_UNION_DESC(Extent, external, "", vnew("distance"), vnew("to_face"), vnew("to_plane"), vunit("all"));

KOVRA_UNIT_TYPE(DirectionOne);
KOVRA_UNIT_TYPE(DirectionSymmetric);
struct DirectionTwo {
  // Only the second side's extent is kept here; the first side's is not part of Direction and has
  // to come from the record that holds it.
  Extent second;
  friend bool operator==(const DirectionTwo&, const DirectionTwo&) = default;
};
KOVRA_RECORD(DirectionTwo, required("second", &DirectionTwo::second));
// one | symmetric | two {second}
KOVRA_UNION(Direction, DirectionOne, DirectionSymmetric, DirectionTwo);
KOVRA_UNION_DESC(Direction, external, "", vunit("one"), vunit("symmetric"), vfields("two"));

enum class Operation : std::uint8_t { new_body, join, cut, intersect };
KOVRA_ENUM_DESC(Operation, "new_body", "join", "cut", "intersect");
// Has no new_body, so values are shifted against Operation: join is 0 here but 1 there, and value
// 1 here is cut. Casting Operation::join to this type would give cut, so convert by name.
enum class CombineOperation : std::uint8_t { join, cut, intersect };
KOVRA_ENUM_DESC(CombineOperation, "join", "cut", "intersect");

// Transform -----------------------------------------------------------------------------------
struct TransformFree {
  ExprVec3 translate;
  ExprVec3 rotate;
  friend bool operator==(const TransformFree&, const TransformFree&) = default;
};
KOVRA_RECORD(TransformFree, required("translate", &TransformFree::translate),
             required("rotate", &TransformFree::rotate));
struct TransformRotate {
  AxisRef axis;
  ExprText angle;
  friend bool operator==(const TransformRotate&, const TransformRotate&) = default;
};
KOVRA_RECORD(TransformRotate, required("axis", &TransformRotate::axis),
             required("angle", &TransformRotate::angle));
// The order of the points is part of the value: swapping `from` and `to` gives a record that
// compares unequal unless both points are equal.
struct TransformPointToPoint {
  PointRef from;
  PointRef to;
  friend bool operator==(const TransformPointToPoint&, const TransformPointToPoint&) = default;
};
KOVRA_RECORD(TransformPointToPoint, required("from", &TransformPointToPoint::from),
             required("to", &TransformPointToPoint::to));
// free {translate, rotate} | rotate {axis, angle} | point_to_point {from, to}
KOVRA_UNION(Transform, TransformFree, TransformRotate, TransformPointToPoint);
KOVRA_UNION_DESC(Transform, external, "", vfields("free"), vfields("rotate"), vfields("point_to_point"));

// Loft sections and ends ----------------------------------------------------------------------
struct LoftSectionSketch {
  StepRef sketch;
  std::vector<RegionRef> regions;
  friend bool operator==(const LoftSectionSketch&, const LoftSectionSketch&) = default;
};
KOVRA_RECORD(LoftSectionSketch, required("sketch", &LoftSectionSketch::sketch),
             required("regions", &LoftSectionSketch::regions));
// sketch {sketch, regions} | face | point
KOVRA_UNION(LoftSection, LoftSectionSketch, TopoRef, PointRef);
// A bare TopoRef is a face section. A vertex section must be wrapped in a PointRef, or it would be
// taken for a face.
KOVRA_UNION_DESC(LoftSection, external, "", vfields("sketch"), vnew("face"), vnew("point"));

KOVRA_UNIT_TYPE(LoftEndFree);
struct LoftEndDirection {
  ExprText weight;
  friend bool operator==(const LoftEndDirection&, const LoftEndDirection&) = default;
};
KOVRA_RECORD(LoftEndDirection, required("weight", &LoftEndDirection::weight));
// free | direction {weight}
KOVRA_UNION(LoftEnd, LoftEndFree, LoftEndDirection);
KOVRA_UNION_DESC(LoftEnd, external, "", vunit("free"), vfields("direction"));

// Split-face tool -----------------------------------------------------------------------------
struct SplitFaceSketch {
  StepRef sketch;
  std::vector<SketchEntityId> entities;
  friend bool operator==(const SplitFaceSketch&, const SplitFaceSketch&) = default;
};
// `entities` is declared defaulted here, whereas PathSketch requires its list, so an empty list
// has to be expected when reading this tool.
KOVRA_RECORD(SplitFaceSketch, required("sketch", &SplitFaceSketch::sketch),
             defaulted("entities", &SplitFaceSketch::entities));
// plane | face | body | sketch {sketch, entities}
KOVRA_UNION(SplitFaceTool, PlaneRef, TopoRef, BodyId, SplitFaceSketch);
KOVRA_UNION_DESC(SplitFaceTool, external, "", vnew("plane"), vnew("face"), vnew("body"), vfields("sketch"));

// Pattern objects -----------------------------------------------------------------------------
struct PatternFaces {
  std::vector<TopoRef> faces;
  std::vector<StepRef> features;
  friend bool operator==(const PatternFaces&, const PatternFaces&) = default;
};
KOVRA_RECORD(PatternFaces, required("faces", &PatternFaces::faces),
             defaulted("features", &PatternFaces::features));
// bodies | features (step ids) | faces {faces, features}
KOVRA_UNION(PatternObjects, std::vector<BodyId>, std::vector<StepRef>, PatternFaces);
// The first two alternatives are both lists and differ only in element type, so an empty list of
// bodies and an empty list of features remain distinct values.
KOVRA_UNION_DESC(PatternObjects, external, "", vnew("bodies"), vnew("features"), vfields("faces"));

} // namespace kovra::doc
