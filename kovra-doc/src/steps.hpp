/*
 * Defines what each modelling step stores as plain value structs and joins them into one tagged
 * union that can be stored, copied and compared. A struct holds the data, and the descriptor after
 * it pairs stored keys with members and says which keys may be missing; unions pair their
 * alternatives with tag words by position. Nothing is evaluated here: dimensions stay expression
 * text and geometry stays references. A new kind therefore needs its struct and descriptor, an
 * entry at the same position in the type list and the tag list at the end, a higher count, and an
 * identifier in steps.cpp.
 */
#pragma once

// Step payloads and the StepKind union of all 45 kinds.
// Defaults of the "absent" columns are the default member values; `required(...)` marks the
// fields without which a stored payload is rejected.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {

// ============================================================================================
// Profile feature payloads

struct SketchDim {
  std::string name; // the dimension's parameter name
  // The initialiser serves dimensions built in code; a stored one has to name its unit, because
  // the key is required.
  Unit unit = Unit::mm;
  ExprText expr;
  friend bool operator==(const SketchDim&, const SketchDim&) = default;
};
KOVRA_RECORD(SketchDim, required("name", &SketchDim::name), required("unit", &SketchDim::unit),
             required("expr", &SketchDim::expr));

// Only the plane is needed to load a sketch. Without dims the list is empty, and without data the
// drawing is null, so code that reads the drawing has to allow for a sketch that has none.
struct Sketch {
  PlaneRef plane;
  // Compared element by element in order, so the same dimensions listed differently make two
  // unequal sketches.
  std::vector<SketchDim> dims;
  SketchJson data; // the drawing (SketchData in its JSON form), null when absent
  friend bool operator==(const Sketch&, const Sketch&) = default;
};
KOVRA_RECORD(Sketch, required("plane", &Sketch::plane), defaulted("dims", &Sketch::dims),
             defaulted("data", &Sketch::data));

// Serves both as a step of its own and as an alternative of StlFeatureKind, so a change to its
// keys changes the stored form of both.
struct Extrude {
  ProfileSel profile;
  Direction direction;
  Extent extent;
  // This and start_offset have no default text and their keys are required, so an extrude without
  // a taper still has to state one, for instance "0".
  ExprText taper;
  ExprText start_offset;
  // new_body is only the starting value for steps built in code. A stored extrude without the key
  // is rejected, so a lost operation does not quietly load as a new body.
  Operation operation = Operation::new_body;
  // A missing key gives an empty list. The record does not relate the list to the operation, so a
  // combination such as new_body with targets can be held and stored.
  std::vector<BodyId> targets;
  friend bool operator==(const Extrude&, const Extrude&) = default;
};
KOVRA_RECORD(Extrude, required("profile", &Extrude::profile), required("direction", &Extrude::direction),
             required("extent", &Extrude::extent), required("taper", &Extrude::taper),
             required("start_offset", &Extrude::start_offset), required("operation", &Extrude::operation),
             defaulted("targets", &Extrude::targets));

// Carries no data. As a type of its own it keeps a full turn apart from an angle text, even one
// that works out to 360 degrees.
KOVRA_UNIT_TYPE(RevolveFull);
// angle (expression) | full
KOVRA_UNION(RevolveExtent, ExprText, RevolveFull);
// Tag words pair with the union's types by position: index 0 is the expression, stored as angle,
// and index 1 the full turn. Reordering one list without the other would swap their meanings.
KOVRA_UNION_DESC(RevolveExtent, external, "", vnew("angle"), vunit("full"));

struct Revolve {
  ProfileSel profile;
  AxisRef axis;
  RevolveExtent extent;
  // Required on load although it has an initialiser. The flags of the same name in PatternDir and
  // Thicken may be missing and then read as false.
  bool symmetric = false;
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Revolve&, const Revolve&) = default;
};
KOVRA_RECORD(Revolve, required("profile", &Revolve::profile), required("axis", &Revolve::axis),
             required("extent", &Revolve::extent), required("symmetric", &Revolve::symmetric),
             required("operation", &Revolve::operation), defaulted("targets", &Revolve::targets));

// Has nothing to store beyond its tag, since the bore's own diameter lives in Hole whichever kind
// is chosen.
KOVRA_UNIT_TYPE(HoleSimple);
// Describes the widened part only. Hole::diameter is a required key besides this one, so a
// counterbored hole stores two diameters.
struct HoleCounterbore {
  ExprText diameter;
  ExprText depth;
  friend bool operator==(const HoleCounterbore&, const HoleCounterbore&) = default;
};
KOVRA_RECORD(HoleCounterbore, required("diameter", &HoleCounterbore::diameter),
             required("depth", &HoleCounterbore::depth));
struct HoleCountersink {
  ExprText diameter;
  ExprText angle;
  friend bool operator==(const HoleCountersink&, const HoleCountersink&) = default;
};
KOVRA_RECORD(HoleCountersink, required("diameter", &HoleCountersink::diameter),
             required("angle", &HoleCountersink::angle));
// simple | counterbore {diameter, depth} | countersink {diameter, angle}
KOVRA_UNION(HoleKind, HoleSimple, HoleCounterbore, HoleCountersink);
// Index 0 is simple, 1 counterbore and 2 countersink. The last two share the key diameter and
// differ in the second one, depth or angle, so the tag is needed to know which key to expect.
KOVRA_UNION_DESC(HoleKind, external, "", vunit("simple"), vfields("counterbore"), vfields("countersink"));

// One hole step can drill at several points, which then share one kind, diameter and extent. Holes
// of different sizes need separate steps. The record is also an alternative of StlFeatureKind, so
// its keys belong to two stored forms.
struct Hole {
  // Declared as a plane reference and not as a TopoRef, although the member is called face.
  PlaneRef face;
  std::vector<PointRef> points;
  HoleKind kind;
  ExprText diameter;
  Extent extent;
  // Required for every hole kind and extent, so a payload has to carry a text here even where the
  // value has no effect on the shape.
  ExprText tip_angle;
  std::vector<BodyId> targets;
  friend bool operator==(const Hole&, const Hole&) = default;
};
KOVRA_RECORD(Hole, required("face", &Hole::face), required("points", &Hole::points),
             required("kind", &Hole::kind), required("diameter", &Hole::diameter),
             required("extent", &Hole::extent), required("tip_angle", &Hole::tip_angle),
             defaulted("targets", &Hole::targets));

struct PrimBox {
  ExprText length, width, height;
  friend bool operator==(const PrimBox&, const PrimBox&) = default;
};
KOVRA_RECORD(PrimBox, required("length", &PrimBox::length), required("width", &PrimBox::width),
             required("height", &PrimBox::height));
struct PrimCylinder {
  ExprText diameter, height;
  friend bool operator==(const PrimCylinder&, const PrimCylinder&) = default;
};
KOVRA_RECORD(PrimCylinder, required("diameter", &PrimCylinder::diameter),
             required("height", &PrimCylinder::height));
struct PrimSphere {
  ExprText diameter;
  friend bool operator==(const PrimSphere&, const PrimSphere&) = default;
};
KOVRA_RECORD(PrimSphere, required("diameter", &PrimSphere::diameter));
struct PrimTorus {
  ExprText major_diameter, minor_diameter;
  friend bool operator==(const PrimTorus&, const PrimTorus&) = default;
};
KOVRA_RECORD(PrimTorus, required("major_diameter", &PrimTorus::major_diameter),
             required("minor_diameter", &PrimTorus::minor_diameter));
// Both diameters are required, so a cone that runs to a point still has to store its top diameter.
struct PrimCone {
  ExprText bottom_diameter, top_diameter, height;
  friend bool operator==(const PrimCone&, const PrimCone&) = default;
};
KOVRA_RECORD(PrimCone, required("bottom_diameter", &PrimCone::bottom_diameter),
             required("top_diameter", &PrimCone::top_diameter), required("height", &PrimCone::height));
// box | cylinder | sphere | torus | cone, internally tagged by "shape"
KOVRA_UNION(PrimShape, PrimBox, PrimCylinder, PrimSphere, PrimTorus, PrimCone);
// The tag stands among the shape's own keys, so no shape may have a field called shape. In a
// stored Primitive the word appears twice: its shape key holds an object whose shape entry reads,
// for example, "box", beside length, width and height.
KOVRA_UNION_DESC(PrimShape, internal, "shape", vfields("box"), vfields("cylinder"), vfields("sphere"),
                 vfields("torus"), vfields("cone"));

struct Primitive {
  PrimShape shape;
  PlaneRef plane;
  // Three expression texts without defaults; the key is required even for a primitive that is not
  // moved.
  ExprVec3 offset;
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  // May be missing and then reads as false. It takes part in equality like the other members, so
  // two primitives that differ only here are unequal.
  bool click_corner = false;
  friend bool operator==(const Primitive&, const Primitive&) = default;
};
KOVRA_RECORD(Primitive, required("shape", &Primitive::shape), required("plane", &Primitive::plane),
             required("offset", &Primitive::offset), required("operation", &Primitive::operation),
             defaulted("targets", &Primitive::targets), defaulted("click_corner", &Primitive::click_corner));

enum class SweepScaling : std::uint8_t { none, scale };
// The descriptor is given only the type and the strings, so the strings have to follow the order
// of the enumerators. The same holds for the other enum descriptors below.
KOVRA_ENUM_DESC(SweepScaling, "none", "scale");
enum class SweepOrientation : std::uint8_t { perpendicular, parallel };
KOVRA_ENUM_DESC(SweepOrientation, "perpendicular", "parallel");

// A payload with only profile, path and operation is complete: it loads with no guide, scaling
// none, distance "1", orientation perpendicular, twist "0", taper "0" and an empty target list.
// Changing an initialiser here therefore changes what such stored sweeps mean.
struct Sweep {
  ProfileSel profile;
  PathRef path;
  // The guide path and the guide surface are independent optionals, so the record can hold
  // neither, one or both of them.
  std::optional<PathRef> guide;
  std::optional<TopoRef> guide_surface;
  SweepScaling scaling = SweepScaling::none;
  // Expression text like the other lengths and angles, so the default is the text "1" and not a
  // number.
  ExprText distance = "1";
  SweepOrientation orientation = SweepOrientation::perpendicular;
  ExprText twist = "0";
  ExprText taper = "0";
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Sweep&, const Sweep&) = default;
};
KOVRA_RECORD(Sweep, required("profile", &Sweep::profile), required("path", &Sweep::path),
             defaulted("guide", &Sweep::guide), defaulted("guide_surface", &Sweep::guide_surface),
             defaulted("scaling", &Sweep::scaling), defaulted("distance", &Sweep::distance),
             defaulted("orientation", &Sweep::orientation), defaulted("twist", &Sweep::twist),
             defaulted("taper", &Sweep::taper), required("operation", &Sweep::operation),
             defaulted("targets", &Sweep::targets));

struct Loft {
  // Order is part of the value: the same sections listed the other way round compare unequal.
  std::vector<LoftSection> sections;
  // A missing start or end takes the initial value of LoftEnd, so that type and not this one
  // decides what an unstated end means.
  LoftEnd start;
  LoftEnd end;
  std::optional<PathRef> centerline;
  bool closed = false;
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Loft&, const Loft&) = default;
};
KOVRA_RECORD(Loft, required("sections", &Loft::sections), defaulted("start", &Loft::start),
             defaulted("end", &Loft::end), defaulted("centerline", &Loft::centerline),
             defaulted("closed", &Loft::closed), required("operation", &Loft::operation),
             defaulted("targets", &Loft::targets));

enum class RibSide : std::uint8_t { symmetric, one, other };
KOVRA_ENUM_DESC(RibSide, "symmetric", "one", "other");
// The alternative without data. It is a type of its own, so no special depth text is needed to
// express it.
KOVRA_UNIT_TYPE(RibToNext);
// to_next | depth (expression)
KOVRA_UNION(RibExtent, RibToNext, ExprText);
// The data-less alternative comes first and the expression second, the other way round from
// RevolveExtent, so an index must not be carried over from one union to the other.
KOVRA_UNION_DESC(RibExtent, external, "", vunit("to_next"), vnew("depth"));

// The payload of "rib" and, as Web, of "web".
struct Rib {
  StepRef sketch;
  // May be missing and is then empty. The record accepts that, so code that uses the list has to
  // decide what an empty selection means.
  std::vector<SketchEntityId> entities;
  ExprText thickness;
  RibSide side = RibSide::symmetric;
  RibExtent extent;
  bool flip = false;
  bool extend = false;
  // One required body instead of a target list, and no operation key beside it: unlike extrude or
  // sweep, this record offers no choice of operation.
  BodyId target;
  friend bool operator==(const Rib&, const Rib&) = default;
};
KOVRA_RECORD(Rib, required("sketch", &Rib::sketch), defaulted("entities", &Rib::entities),
             required("thickness", &Rib::thickness), defaulted("side", &Rib::side),
             required("extent", &Rib::extent), defaulted("flip", &Rib::flip),
             defaulted("extend", &Rib::extend), required("target", &Rib::target));
// The "web" kind: the Rib record under another variant, so a rib never equals a web.
struct Web : Rib {
  // A defaulted comparison covers the base class, so the inherited fields are compared although
  // Web adds none of its own.
  friend bool operator==(const Web&, const Web&) = default;
};
// Inheriting the descriptor gives both kinds one key list. This works because pointers to Rib's
// members also apply to a Web. A field described for Rib is picked up by webs without a further
// line here.
template <> struct RecordDesc<Web> : RecordDesc<Rib> {};

// Each of the first three names a pair out of revolutions, height and pitch; Coil stores all three
// texts whichever is chosen.
enum class CoilKind : std::uint8_t { revolutions_height, revolutions_pitch, height_pitch, spiral };
KOVRA_ENUM_DESC(CoilKind, "revolutions_height", "revolutions_pitch", "height_pitch", "spiral");
enum class CoilSection : std::uint8_t { circle, square, triangle_out, triangle_in };
KOVRA_ENUM_DESC(CoilSection, "circle", "square", "triangle_out", "triangle_in");
enum class CoilPosition : std::uint8_t { inside, center, outside };
KOVRA_ENUM_DESC(CoilPosition, "inside", "center", "outside");

struct Coil {
  PlaneRef plane;
  // A coil stored without a center loads with the texts "0" and "0", while its plane has to be
  // stated.
  ExprVec2 center{"0", "0"};
  ExprText diameter;
  CoilKind kind = CoilKind::revolutions_height;
  // The keys revolutions, height and pitch are required together whatever the kind says. With
  // revolutions_height, for example, the payload still carries a pitch, so changing the kind later
  // loses none of the three texts.
  ExprText revolutions;
  ExprText height;
  ExprText pitch;
  ExprText angle = "0";
  bool clockwise = false;
  CoilSection section = CoilSection::circle;
  CoilPosition position = CoilPosition::center;
  // The dimension of the section. It has no default, although the section's shape and position do.
  ExprText size;
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Coil&, const Coil&) = default;
};
KOVRA_RECORD(Coil, required("plane", &Coil::plane), defaulted("center", &Coil::center),
             required("diameter", &Coil::diameter), defaulted("kind", &Coil::kind),
             required("revolutions", &Coil::revolutions), required("height", &Coil::height),
             required("pitch", &Coil::pitch), defaulted("angle", &Coil::angle),
             defaulted("clockwise", &Coil::clockwise), defaulted("section", &Coil::section),
             defaulted("position", &Coil::position), required("size", &Coil::size),
             required("operation", &Coil::operation), defaulted("targets", &Coil::targets));

enum class PipeSection : std::uint8_t { circle, square, triangle };
KOVRA_ENUM_DESC(PipeSection, "circle", "square", "triangle");

// Path, size and operation are enough to load a pipe, which then has a circular section, distance
// "1" and no hollow.
struct Pipe {
  PathRef path;
  ExprText distance = "1";
  PipeSection section = PipeSection::circle;
  ExprText size;
  bool hollow = false;
  // Stored independently of hollow: a payload that sets hollow but gives no thickness loads with
  // the text "0" here.
  ExprText thickness = "0";
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Pipe&, const Pipe&) = default;
};
KOVRA_RECORD(Pipe, required("path", &Pipe::path), defaulted("distance", &Pipe::distance),
             defaulted("section", &Pipe::section), required("size", &Pipe::size),
             defaulted("hollow", &Pipe::hollow), defaulted("thickness", &Pipe::thickness),
             required("operation", &Pipe::operation), defaulted("targets", &Pipe::targets));

// Refers to an existing face by topology. StlThread, the mesh counterpart, has no such face and
// stores a plane, a point and a diameter instead.
struct Thread {
  TopoRef face;
  ExprText size;
  ExprText pitch;
  // Member and stored key differ because class is a C++ keyword; the descriptor below maps one to
  // the other.
  std::string class_; // key "class": the thread class designation, plain text
  bool modeled = false;
  // Does not make the two lengths below optional: offset and length are required keys even when
  // this is true.
  bool full_length = false;
  ExprText offset;
  ExprText length;
  bool left_hand = false;
  bool flip = false;
  friend bool operator==(const Thread&, const Thread&) = default;
};
KOVRA_RECORD(Thread, required("face", &Thread::face), required("size", &Thread::size),
             required("pitch", &Thread::pitch), defaulted("class", &Thread::class_),
             required("modeled", &Thread::modeled), required("full_length", &Thread::full_length),
             required("offset", &Thread::offset), required("length", &Thread::length),
             defaulted("left_hand", &Thread::left_hand), defaulted("flip", &Thread::flip));

enum class EmbossEffect : std::uint8_t { emboss, deboss };
KOVRA_ENUM_DESC(EmbossEffect, "emboss", "deboss");

// flip_normal is the only key that may be missing. The effect has to be stated on load, although
// steps built in code start out as emboss.
struct Emboss {
  ProfileSel profile;
  TopoRef face;
  EmbossEffect effect = EmbossEffect::emboss;
  ExprText depth;
  ExprText h_distance;
  ExprText v_distance;
  ExprText angle;
  bool flip_normal = false;
  friend bool operator==(const Emboss&, const Emboss&) = default;
};
KOVRA_RECORD(Emboss, required("profile", &Emboss::profile), required("face", &Emboss::face),
             required("effect", &Emboss::effect), required("depth", &Emboss::depth),
             required("h_distance", &Emboss::h_distance), required("v_distance", &Emboss::v_distance),
             required("angle", &Emboss::angle), defaulted("flip_normal", &Emboss::flip_normal));

// ============================================================================================
// Modify, body and assembly payloads

struct FilletSet {
  // A set is a group of edges that share one radius. Four edges at "2" and one at "5" are one
  // fillet step with two sets, not two steps.
  std::vector<TopoRef> edges;
  ExprText radius;
  friend bool operator==(const FilletSet&, const FilletSet&) = default;
};
KOVRA_RECORD(FilletSet, required("edges", &FilletSet::edges), required("radius", &FilletSet::radius));

struct Fillet {
  std::vector<FilletSet> sets;
  // Applies to the whole step and not to a single set. A missing key reads as true, so a fillet
  // that must not follow tangent edges has to store false.
  bool tangent_chain = true;
  friend bool operator==(const Fillet&, const Fillet&) = default;
};
KOVRA_RECORD(Fillet, required("sets", &Fillet::sets), defaulted("tangent_chain", &Fillet::tangent_chain));

struct ChamferEqual {
  ExprText distance;
  friend bool operator==(const ChamferEqual&, const ChamferEqual&) = default;
};
KOVRA_RECORD(ChamferEqual, required("distance", &ChamferEqual::distance));
struct ChamferTwoDistances {
  ExprText d1, d2;
  friend bool operator==(const ChamferTwoDistances&, const ChamferTwoDistances&) = default;
};
KOVRA_RECORD(ChamferTwoDistances, required("d1", &ChamferTwoDistances::d1),
             required("d2", &ChamferTwoDistances::d2));
// Holds two expressions just as ChamferTwoDistances does. Being a separate type with its own keys
// keeps an angle from being taken for a second distance.
struct ChamferDistanceAngle {
  ExprText distance, angle;
  friend bool operator==(const ChamferDistanceAngle&, const ChamferDistanceAngle&) = default;
};
KOVRA_RECORD(ChamferDistanceAngle, required("distance", &ChamferDistanceAngle::distance),
             required("angle", &ChamferDistanceAngle::angle));
// equal {distance} | two_distances {d1, d2} | distance_angle {distance, angle}
KOVRA_UNION(ChamferKind, ChamferEqual, ChamferTwoDistances, ChamferDistanceAngle);
// Position 0 is equal, 1 two_distances and 2 distance_angle; the tag words have to move together
// with the types.
KOVRA_UNION_DESC(ChamferKind, external, "", vfields("equal"), vfields("two_distances"),
                 vfields("distance_angle"));

// The kind belongs to the set, so one chamfer step can mix, for example, an equal set with a
// distance and angle set.
struct ChamferSet {
  std::vector<TopoRef> edges;
  ChamferKind kind;
  friend bool operator==(const ChamferSet&, const ChamferSet&) = default;
};
KOVRA_RECORD(ChamferSet, required("edges", &ChamferSet::edges), required("kind", &ChamferSet::kind));

struct Chamfer {
  std::vector<ChamferSet> sets;
  // As in Fillet, a missing key means true.
  bool tangent_chain = true;
  friend bool operator==(const Chamfer&, const Chamfer&) = default;
};
KOVRA_RECORD(Chamfer, required("sets", &Chamfer::sets), defaulted("tangent_chain", &Chamfer::tangent_chain));

// The payload of "combine" and, as CombineStlSolid, of "combine_stl_solid".
struct Combine {
  // The one body the tools act on. It is kept apart from the tool list, because which body is the
  // target matters when the operation is not symmetric.
  BodyId target;
  std::vector<BodyId> tools;
  // Another type than the Operation of the profile features. The join here is just a start value
  // for code; the stored key is required.
  CombineOperation operation = CombineOperation::join;
  bool keep_tools = false;
  friend bool operator==(const Combine&, const Combine&) = default;
};
KOVRA_RECORD(Combine, required("target", &Combine::target), required("tools", &Combine::tools),
             required("operation", &Combine::operation), required("keep_tools", &Combine::keep_tools));
// Adds no field. What differs is the position in StepKind, 19 instead of 7, and with it the stored
// tag.
struct CombineStlSolid : Combine {
  friend bool operator==(const CombineStlSolid&, const CombineStlSolid&) = default;
};
// As with Web, one key list serves both kinds, so a change to Combine's descriptor changes both
// stored forms.
template <> struct RecordDesc<CombineStlSolid> : RecordDesc<Combine> {};

// plane | face | body
KOVRA_UNION(SplitTool, PlaneRef, TopoRef, BodyId);
// The three alternatives are different types, but a stored tool is told apart by its tag word, so
// the words have to keep the order of the types.
KOVRA_UNION_DESC(SplitTool, external, "", vnew("plane"), vnew("face"), vnew("body"));

struct SplitBody {
  BodyId body;
  SplitTool tool;
  friend bool operator==(const SplitBody&, const SplitBody&) = default;
};
KOVRA_RECORD(SplitBody, required("body", &SplitBody::body), required("tool", &SplitBody::tool));

struct MoveCopy {
  std::vector<BodyId> bodies;
  Transform transform;
  // Has to be stated in a stored step, so a payload that lacks it is rejected instead of being
  // read as a move.
  bool copy = false;
  friend bool operator==(const MoveCopy&, const MoveCopy&) = default;
};
KOVRA_RECORD(MoveCopy, required("bodies", &MoveCopy::bodies), required("transform", &MoveCopy::transform),
             required("copy", &MoveCopy::copy));

// Stored under the tag "delete", which is also its identifier, although the type has a longer
// name.
struct DeleteBodies {
  std::vector<BodyId> bodies;
  friend bool operator==(const DeleteBodies&, const DeleteBodies&) = default;
};
KOVRA_RECORD(DeleteBodies, required("bodies", &DeleteBodies::bodies));

struct Stick {
  TopoRef moving;
  TopoRef target;
  ExprText overlap;
  bool join = false;
  // Unset is a state of its own and not the same as a point at 0, 0, so two sticks differ when
  // only one of them has a point.
  std::optional<Point2> at;
  friend bool operator==(const Stick&, const Stick&) = default;
};
KOVRA_RECORD(Stick, required("moving", &Stick::moving), required("target", &Stick::target),
             required("overlap", &Stick::overlap), required("join", &Stick::join),
             skippable("at", &Stick::at));

// Objects and plane are required. A payload without the other keys loads with join false and no
// targets.
struct Mirror {
  PatternObjects objects;
  PlaneRef plane;
  bool join = false;
  std::vector<BodyId> targets;
  friend bool operator==(const Mirror&, const Mirror&) = default;
};
KOVRA_RECORD(Mirror, required("objects", &Mirror::objects), required("plane", &Mirror::plane),
             defaulted("join", &Mirror::join), defaulted("targets", &Mirror::targets));

enum class PatternDistribution : std::uint8_t { extent, spacing };
KOVRA_ENUM_DESC(PatternDistribution, "extent", "spacing");

struct PatternDir {
  AxisRef axis;
  // An expression and not an integer: whether it gives a whole, positive number is not known until
  // it is evaluated, and the record does not check it.
  ExprText count;
  ExprText distance;
  // Says how distance is to be read, so the stored form requires it: the same distance text
  // describes a different pattern under each value.
  PatternDistribution distribution = PatternDistribution::extent;
  bool symmetric = false;
  bool flip = false;
  friend bool operator==(const PatternDir&, const PatternDir&) = default;
};
KOVRA_RECORD(PatternDir, required("axis", &PatternDir::axis), required("count", &PatternDir::count),
             required("distance", &PatternDir::distance), required("distribution", &PatternDir::distribution),
             defaulted("symmetric", &PatternDir::symmetric), defaulted("flip", &PatternDir::flip));

KOVRA_UNIT_TYPE(CircularFull);
// full | partial (angle) | symmetric (angle): two alternatives of one type, told apart by index.
KOVRA_UNION(CircularExtent, CircularFull, ExprText, ExprText);
// Positions 1 and 2 both hold an ExprText, so the tag word is the only thing in the stored form
// that separates partial from symmetric.
KOVRA_UNION_DESC(CircularExtent, external, "", vunit("full"), vnew("partial"), vnew("symmetric"));
// These are positions in CircularExtent's type list, where full is 0. They have to follow any
// change to that list by hand: both angle forms have the same type, so the compiler would not
// notice if the two were swapped.
inline constexpr std::size_t kCircularPartial = 1;
inline constexpr std::size_t kCircularSymmetric = 2;
// Selects the alternative by index, because ExprText fits both angle forms and a bare text could
// not say which is meant. The angle is taken by value and moved into the union.
[[nodiscard]] inline CircularExtent circular_partial(ExprText angle) {
  return CircularExtent{std::in_place_index<kCircularPartial>, std::move(angle)};
}
// Gives a different extent for the same text: "90" lands at index 2 here and at index 1 through
// circular_partial, so the two are stored under different tags.
[[nodiscard]] inline CircularExtent circular_symmetric(ExprText angle) {
  return CircularExtent{std::in_place_index<kCircularSymmetric>, std::move(angle)};
}

struct PatternRectangular {
  PatternDir first;
  // A missing key means a pattern in one direction. When it is set, it is a full PatternDir with
  // its own axis, count, distance and distribution.
  std::optional<PatternDir> second;
  friend bool operator==(const PatternRectangular&, const PatternRectangular&) = default;
};
KOVRA_RECORD(PatternRectangular, required("first", &PatternRectangular::first),
             defaulted("second", &PatternRectangular::second));
// The angle sits inside the extent, so a full circle needs no angle text at all, unlike the
// partial and symmetric forms.
struct PatternCircular {
  AxisRef axis;
  ExprText count;
  CircularExtent extent;
  friend bool operator==(const PatternCircular&, const PatternCircular&) = default;
};
KOVRA_RECORD(PatternCircular, required("axis", &PatternCircular::axis),
             required("count", &PatternCircular::count), required("extent", &PatternCircular::extent));
struct PatternPath {
  // Declared as a TopoRef, where Sweep and Pipe declare their path as a PathRef.
  TopoRef path;
  ExprText count;
  ExprText distance;
  PatternDistribution distribution = PatternDistribution::extent;
  // Has no default, and its key is required, so a pattern that begins at the path's start has to
  // say so.
  ExprText start;
  bool flip = false;
  bool along_path = false;
  friend bool operator==(const PatternPath&, const PatternPath&) = default;
};
KOVRA_RECORD(PatternPath, required("path", &PatternPath::path), required("count", &PatternPath::count),
             required("distance", &PatternPath::distance),
             required("distribution", &PatternPath::distribution), required("start", &PatternPath::start),
             defaulted("flip", &PatternPath::flip), defaulted("along_path", &PatternPath::along_path));
// rectangular | circular | path, internally tagged by "kind"
KOVRA_UNION(PatternKind, PatternRectangular, PatternCircular, PatternPath);
// The tag is called kind, and Pattern stores the union under a key of the same name. A stored
// circular pattern thus has a kind object whose own kind entry reads "circular", beside axis,
// count and extent.
KOVRA_UNION_DESC(PatternKind, internal, "kind", vfields("rectangular"), vfields("circular"), vfields("path"));

struct Pattern {
  PatternObjects objects;
  PatternKind kind;
  // The numbers are kept as given. The instance count is an expression whose value is not known
  // here, so a number may lie beyond the instances that the count yields.
  std::vector<std::uint32_t> suppressed; // instance numbers left out
  bool join = false;
  std::vector<BodyId> targets;
  friend bool operator==(const Pattern&, const Pattern&) = default;
};
KOVRA_RECORD(Pattern, required("objects", &Pattern::objects), required("kind", &Pattern::kind),
             defaulted("suppressed", &Pattern::suppressed), defaulted("join", &Pattern::join),
             defaulted("targets", &Pattern::targets));

// Works from faces instead of a profile but keeps the operation and target pair of the profile
// features, with the same rule: operation required, targets empty when missing.
struct Thicken {
  std::vector<TopoRef> faces;
  ExprText thickness;
  bool symmetric = false;
  Operation operation = Operation::new_body;
  std::vector<BodyId> targets;
  friend bool operator==(const Thicken&, const Thicken&) = default;
};
KOVRA_RECORD(Thicken, required("faces", &Thicken::faces), required("thickness", &Thicken::thickness),
             defaulted("symmetric", &Thicken::symmetric), required("operation", &Thicken::operation),
             defaulted("targets", &Thicken::targets));

enum class ShellDirection : std::uint8_t { inside, outside, both };
KOVRA_ENUM_DESC(ShellDirection, "inside", "outside", "both");

struct Shell {
  // Faces and bodies may each be missing, and the record accepts a shell in which both lists are
  // empty.
  std::vector<TopoRef> faces;
  std::vector<BodyId> bodies;
  ShellDirection direction = ShellDirection::inside;
  // Required even when the direction is outside, whereas the outside text falls back to "0".
  ExprText inside;
  ExprText outside = "0";
  bool rounded = false;
  friend bool operator==(const Shell&, const Shell&) = default;
};
// A payload with only inside is complete: it loads with direction inside, outside "0", rounded
// false and two empty lists.
KOVRA_RECORD(Shell, defaulted("faces", &Shell::faces), defaulted("bodies", &Shell::bodies),
             defaulted("direction", &Shell::direction), required("inside", &Shell::inside),
             defaulted("outside", &Shell::outside), defaulted("rounded", &Shell::rounded));

enum class DraftSides : std::uint8_t { one, two, symmetric };
KOVRA_ENUM_DESC(DraftSides, "one", "two", "symmetric");

struct Draft {
  std::vector<TopoRef> faces;
  PlaneRef plane;
  bool flip = false;
  DraftSides sides = DraftSides::one;
  ExprText angle;
  // Only the second angle has a fallback. A draft stored with sides "two" and no angle2 loads with
  // "0" here, while a missing first angle is rejected.
  ExprText angle2 = "0";
  friend bool operator==(const Draft&, const Draft&) = default;
};
KOVRA_RECORD(Draft, required("faces", &Draft::faces), required("plane", &Draft::plane),
             defaulted("flip", &Draft::flip), defaulted("sides", &Draft::sides),
             required("angle", &Draft::angle), defaulted("angle2", &Draft::angle2));

struct Scale {
  std::vector<BodyId> bodies;
  PointRef point;
  // A missing key means uniform scaling, so a step that scales the axes differently has to store
  // false.
  bool uniform = true;
  // Required whatever uniform says; a step with separate factors still carries this text.
  ExprText factor;
  // Starts as "1" on each axis, which leaves sizes unchanged, so a payload without the key does
  // not collapse the body.
  ExprVec3 factors{"1", "1", "1"};
  friend bool operator==(const Scale&, const Scale&) = default;
};
KOVRA_RECORD(Scale, required("bodies", &Scale::bodies), required("point", &Scale::point),
             defaulted("uniform", &Scale::uniform), required("factor", &Scale::factor),
             defaulted("factors", &Scale::factors));

// plane | face
KOVRA_UNION(ReplaceTarget, PlaneRef, TopoRef);
// Has the first two words of SplitTool but no body alternative, so the two unions are not
// interchangeable.
KOVRA_UNION_DESC(ReplaceTarget, external, "", vnew("plane"), vnew("face"));

struct ReplaceFace {
  std::vector<TopoRef> faces;
  ReplaceTarget target;
  friend bool operator==(const ReplaceFace&, const ReplaceFace&) = default;
};
KOVRA_RECORD(ReplaceFace, required("faces", &ReplaceFace::faces), required("target", &ReplaceFace::target));

struct SplitFace {
  std::vector<TopoRef> faces;
  SplitFaceTool tool;
  friend bool operator==(const SplitFace&, const SplitFace&) = default;
};
KOVRA_RECORD(SplitFace, required("faces", &SplitFace::faces), required("tool", &SplitFace::tool));

// The two references are not interchangeable: equality compares from with from and to with to, so
// a step with the two swapped is a different value. The bodies and both references are required; a
// missing angle is "0" and missing flags are false.
struct Align {
  std::vector<BodyId> bodies;
  GeomRef from;
  GeomRef to;
  bool flip = false;
  ExprText angle = "0";
  bool keypoints = false;
  bool join = false;
  friend bool operator==(const Align&, const Align&) = default;
};
KOVRA_RECORD(Align, required("bodies", &Align::bodies), required("from", &Align::from),
             required("to", &Align::to), defaulted("flip", &Align::flip), defaulted("angle", &Align::angle),
             defaulted("keypoints", &Align::keypoints), defaulted("join", &Align::join));

struct OffsetFace {
  std::vector<TopoRef> faces;
  ExprText distance;
  friend bool operator==(const OffsetFace&, const OffsetFace&) = default;
};
KOVRA_RECORD(OffsetFace, required("faces", &OffsetFace::faces), required("distance", &OffsetFace::distance));

// Both lists are required, so a group without holes still stores an empty list for them.
struct Group {
  std::vector<BodyId> solids;
  std::vector<BodyId> holes;
  friend bool operator==(const Group&, const Group&) = default;
};
KOVRA_RECORD(Group, required("solids", &Group::solids), required("holes", &Group::holes));

// rigid is what a joint loads as when its motion key is missing.
enum class JointMotion : std::uint8_t { rigid, revolute, slider, cylindrical, planar, ball };
KOVRA_ENUM_DESC(JointMotion, "rigid", "revolute", "slider", "cylindrical", "planar", "ball");
enum class JointAxis : std::uint8_t { x, y, z };
KOVRA_ENUM_DESC(JointAxis, "x", "y", "z");

// Each bound is set or unset on its own. An unset bound differs from the text "0", so a limit can
// be open on one side or on both.
struct JointLimit {
  std::optional<ExprText> min;
  std::optional<ExprText> max;
  friend bool operator==(const JointLimit&, const JointLimit&) = default;
};
KOVRA_RECORD(JointLimit, skippable("min", &JointLimit::min), skippable("max", &JointLimit::max));

struct Joint {
  GeomRef one;
  GeomRef two;
  // Optional in memory but required in the stored form: the key has to be there even for the root,
  // so a lost component reference is rejected and not read as the root.
  std::optional<CompId> one_comp; // none: the root
  std::optional<CompId> two_comp;
  std::vector<BodyId> bodies;
  JointMotion motion = JointMotion::rigid;
  JointAxis axis = JointAxis::z;
  // Offset and angle start as zero texts and the axis as z, so a joint stored without them has no
  // added shift or turn.
  ExprVec3 offset{"0", "0", "0"};
  ExprText angle = "0";
  bool flip = false;
  // Values and limits are separate lists, either of which may be missing from a payload. The
  // record does not tie their lengths to each other or to the motion.
  std::vector<ExprText> values;
  std::vector<JointLimit> limits;
  friend bool operator==(const Joint&, const Joint&) = default;
};
KOVRA_RECORD(Joint, required("one", &Joint::one), required("two", &Joint::two),
             required("one_comp", &Joint::one_comp), required("two_comp", &Joint::two_comp),
             required("bodies", &Joint::bodies), defaulted("motion", &Joint::motion),
             defaulted("axis", &Joint::axis), defaulted("offset", &Joint::offset),
             defaulted("angle", &Joint::angle), defaulted("flip", &Joint::flip),
             skippable("values", &Joint::values), skippable("limits", &Joint::limits));

// ============================================================================================
// Construction, import, mesh and plugin payloads

struct PlaneOffset {
  // The first of the methods for a construction plane. Its fields end up directly in the step
  // object, beside both tags.
  PlaneRef plane;
  ExprText distance;
  friend bool operator==(const PlaneOffset&, const PlaneOffset&) = default;
};
KOVRA_RECORD(PlaneOffset, required("plane", &PlaneOffset::plane),
             required("distance", &PlaneOffset::distance));
struct PlaneAtAngle {
  AxisRef axis;
  ExprText angle;
  friend bool operator==(const PlaneAtAngle&, const PlaneAtAngle&) = default;
};
KOVRA_RECORD(PlaneAtAngle, required("axis", &PlaneAtAngle::axis), required("angle", &PlaneAtAngle::angle));
// Three required keys: besides the face and the angle, a plane reference has to be given.
struct PlaneTangent {
  TopoRef face;
  ExprText angle;
  PlaneRef reference;
  friend bool operator==(const PlaneTangent&, const PlaneTangent&) = default;
};
KOVRA_RECORD(PlaneTangent, required("face", &PlaneTangent::face), required("angle", &PlaneTangent::angle),
             required("reference", &PlaneTangent::reference));
// The planes are compared by position, so swapping a and b gives an unequal payload.
struct PlaneMidplane {
  PlaneRef a, b;
  friend bool operator==(const PlaneMidplane&, const PlaneMidplane&) = default;
};
KOVRA_RECORD(PlaneMidplane, required("a", &PlaneMidplane::a), required("b", &PlaneMidplane::b));
struct PlanePerpendicular {
  AxisRef axis;
  PointRef point;
  friend bool operator==(const PlanePerpendicular&, const PlanePerpendicular&) = default;
};
KOVRA_RECORD(PlanePerpendicular, required("axis", &PlanePerpendicular::axis),
             required("point", &PlanePerpendicular::point));
struct PlaneTwoEdges {
  AxisRef a, b;
  friend bool operator==(const PlaneTwoEdges&, const PlaneTwoEdges&) = default;
};
KOVRA_RECORD(PlaneTwoEdges, required("a", &PlaneTwoEdges::a), required("b", &PlaneTwoEdges::b));
struct PlaneThreePoints {
  PointRef a, b, c;
  friend bool operator==(const PlaneThreePoints&, const PlaneThreePoints&) = default;
};
KOVRA_RECORD(PlaneThreePoints, required("a", &PlaneThreePoints::a), required("b", &PlaneThreePoints::b),
             required("c", &PlaneThreePoints::c));
// The position is an expression with no default, and the path a TopoRef, as in PointAlongPath.
struct PlaneAlongPath {
  TopoRef path;
  ExprText position;
  friend bool operator==(const PlaneAlongPath&, const PlaneAlongPath&) = default;
};
KOVRA_RECORD(PlaneAlongPath, required("path", &PlaneAlongPath::path),
             required("position", &PlaneAlongPath::position));
// internally tagged by "method", standing directly in the step object
KOVRA_UNION(ConstructPlane, PlaneOffset, PlaneAtAngle, PlaneTangent, PlaneMidplane, PlanePerpendicular,
            PlaneTwoEdges, PlaneThreePoints, PlaneAlongPath);
// A stored offset plane is one flat object with "type" reading "construct_plane", "method" reading
// "offset", and then plane and distance. No alternative may therefore have a field called type or
// method.
KOVRA_UNION_DESC(ConstructPlane, internal, "method", vfields("offset"), vfields("at_angle"),
                 vfields("tangent"), vfields("midplane"), vfields("perpendicular"), vfields("two_edges"),
                 vfields("three_points"), vfields("along_path"));

struct AxisThroughCylinder {
  TopoRef face;
  friend bool operator==(const AxisThroughCylinder&, const AxisThroughCylinder&) = default;
};
KOVRA_RECORD(AxisThroughCylinder, required("face", &AxisThroughCylinder::face));
struct AxisPerpendicularAtPoint {
  TopoRef face;
  PointRef point;
  friend bool operator==(const AxisPerpendicularAtPoint&, const AxisPerpendicularAtPoint&) = default;
};
KOVRA_RECORD(AxisPerpendicularAtPoint, required("face", &AxisPerpendicularAtPoint::face),
             required("point", &AxisPerpendicularAtPoint::point));
struct AxisTwoPlanes {
  PlaneRef a, b;
  friend bool operator==(const AxisTwoPlanes&, const AxisTwoPlanes&) = default;
};
KOVRA_RECORD(AxisTwoPlanes, required("a", &AxisTwoPlanes::a), required("b", &AxisTwoPlanes::b));
struct AxisTwoPoints {
  PointRef a, b;
  friend bool operator==(const AxisTwoPoints&, const AxisTwoPoints&) = default;
};
KOVRA_RECORD(AxisTwoPoints, required("a", &AxisTwoPoints::a), required("b", &AxisTwoPoints::b));
// Holds the edge as a TopoRef, while the two-edge methods for planes and points hold theirs as
// AxisRef.
struct AxisThroughEdge {
  TopoRef edge;
  friend bool operator==(const AxisThroughEdge&, const AxisThroughEdge&) = default;
};
KOVRA_RECORD(AxisThroughEdge, required("edge", &AxisThroughEdge::edge));
KOVRA_UNION(ConstructAxis, AxisThroughCylinder, AxisPerpendicularAtPoint, AxisTwoPlanes, AxisTwoPoints,
            AxisThroughEdge);
// Laid out like ConstructPlane, with the method beside the step's type, so the same two key names
// are taken here as well.
KOVRA_UNION_DESC(ConstructAxis, internal, "method", vfields("through_cylinder"),
                 vfields("perpendicular_at_point"), vfields("two_planes"), vfields("two_points"),
                 vfields("through_edge"));

struct PointAtVertex {
  TopoRef vertex;
  friend bool operator==(const PointAtVertex&, const PointAtVertex&) = default;
};
KOVRA_RECORD(PointAtVertex, required("vertex", &PointAtVertex::vertex));
// The edges are given as axis references, so the members have the type that other steps use for an
// axis.
struct PointTwoEdges {
  AxisRef a, b;
  friend bool operator==(const PointTwoEdges&, const PointTwoEdges&) = default;
};
KOVRA_RECORD(PointTwoEdges, required("a", &PointTwoEdges::a), required("b", &PointTwoEdges::b));
struct PointThreePlanes {
  PlaneRef a, b, c;
  friend bool operator==(const PointThreePlanes&, const PointThreePlanes&) = default;
};
KOVRA_RECORD(PointThreePlanes, required("a", &PointThreePlanes::a), required("b", &PointThreePlanes::b),
             required("c", &PointThreePlanes::c));
struct PointCircleCenter {
  TopoRef edge;
  friend bool operator==(const PointCircleCenter&, const PointCircleCenter&) = default;
};
KOVRA_RECORD(PointCircleCenter, required("edge", &PointCircleCenter::edge));
// The edge is an AxisRef here but a TopoRef in PointCircleCenter, although both members have the
// same name and key.
struct PointEdgeAndPlane {
  AxisRef edge;
  PlaneRef plane;
  friend bool operator==(const PointEdgeAndPlane&, const PointEdgeAndPlane&) = default;
};
KOVRA_RECORD(PointEdgeAndPlane, required("edge", &PointEdgeAndPlane::edge),
             required("plane", &PointEdgeAndPlane::plane));
struct PointAlongPath {
  TopoRef path;
  ExprText position;
  friend bool operator==(const PointAlongPath&, const PointAlongPath&) = default;
};
KOVRA_RECORD(PointAlongPath, required("path", &PointAlongPath::path),
             required("position", &PointAlongPath::position));
KOVRA_UNION(ConstructPoint, PointAtVertex, PointTwoEdges, PointThreePlanes, PointCircleCenter,
            PointEdgeAndPlane, PointAlongPath);
// Method words are unique only within one union: "two_edges" and "along_path" occur for planes
// too, with other fields behind "two_edges" in type if not in key. The step's type has to be read
// before the method.
KOVRA_UNION_DESC(ConstructPoint, internal, "method", vfields("at_vertex"), vfields("two_edges"),
                 vfields("three_planes"), vfields("circle_center"), vfields("edge_and_plane"),
                 vfields("along_path"));

// Both flags off is also the initial state, so an import stored without a place equals one that
// states both as false.
struct MeshPlace {
  bool center = false;
  bool ground = false;
  friend bool operator==(const MeshPlace&, const MeshPlace&) = default;
};
KOVRA_RECORD(MeshPlace, defaulted("center", &MeshPlace::center), defaulted("ground", &MeshPlace::ground));

struct ImportStl {
  FileKey file;
  // The mm here is a start value for code. The stored key is required, so a payload without a unit
  // is rejected and not taken as millimetres.
  Unit unit = Unit::mm;
  MeshPlace place;
  friend bool operator==(const ImportStl&, const ImportStl&) = default;
};
KOVRA_RECORD(ImportStl, required("file", &ImportStl::file), required("unit", &ImportStl::unit),
             skippable("place", &ImportStl::place));

// Has the file and unit of ImportStl but no place, so there is no centring or grounding flag to
// read for this kind.
struct ImportStep {
  FileKey file;
  Unit unit = Unit::mm;
  friend bool operator==(const ImportStep&, const ImportStep&) = default;
};
KOVRA_RECORD(ImportStep, required("file", &ImportStep::file), required("unit", &ImportStep::unit));

struct Import3mf {
  FileKey file;
  // Selects within the file and has to be stored even when it is 0.
  std::uint32_t object = 0;
  Unit unit = Unit::mm;
  friend bool operator==(const Import3mf&, const Import3mf&) = default;
};
KOVRA_RECORD(Import3mf, required("file", &Import3mf::file), required("object", &Import3mf::object),
             required("unit", &Import3mf::unit));

// Decides what becomes of the cut; StlCut requires the word on load, although code starts with
// remove_inside.
enum class StlCutMode : std::uint8_t { remove_inside, split };
KOVRA_ENUM_DESC(StlCutMode, "remove_inside", "split");
enum class StlMoveMethod : std::uint8_t { warp, boolean };
KOVRA_ENUM_DESC(StlMoveMethod, "warp", "boolean");

struct StlCut {
  BodyId body;
  BodyId tool;
  StlCutMode mode = StlCutMode::remove_inside;
  bool keep_tool = false;
  friend bool operator==(const StlCut&, const StlCut&) = default;
};
KOVRA_RECORD(StlCut, required("body", &StlCut::body), required("tool", &StlCut::tool),
             required("mode", &StlCut::mode), required("keep_tool", &StlCut::keep_tool));

struct StlMoveRegion {
  BodyId body;
  PlaneRef plane;
  ExprText distance;
  // May be missing and then reads as warp. Changing this initialiser would change how such stored
  // steps are carried out.
  StlMoveMethod method = StlMoveMethod::warp;
  friend bool operator==(const StlMoveRegion&, const StlMoveRegion&) = default;
};
KOVRA_RECORD(StlMoveRegion, required("body", &StlMoveRegion::body), required("plane", &StlMoveRegion::plane),
             required("distance", &StlMoveRegion::distance), defaulted("method", &StlMoveRegion::method));

// Plane and axis are two separate required references; the record does not check how they lie to
// each other.
struct StlRotateRegion {
  BodyId body;
  PlaneRef plane;
  AxisRef axis;
  ExprText angle;
  friend bool operator==(const StlRotateRegion&, const StlRotateRegion&) = default;
};
KOVRA_RECORD(StlRotateRegion, required("body", &StlRotateRegion::body),
             required("plane", &StlRotateRegion::plane), required("axis", &StlRotateRegion::axis),
             required("angle", &StlRotateRegion::angle));

// Self-contained: place, diameter, pitch and length are all stored here, and internal has to be
// stated.
struct StlThread {
  PlaneRef face;
  PointRef point;
  ExprText diameter, pitch, length;
  bool internal = false;
  friend bool operator==(const StlThread&, const StlThread&) = default;
};
KOVRA_RECORD(StlThread, required("face", &StlThread::face), required("point", &StlThread::point),
             required("diameter", &StlThread::diameter), required("pitch", &StlThread::pitch),
             required("length", &StlThread::length), required("internal", &StlThread::internal));
// Has one spacing text and no distribution, so there is no choice between extent and spacing as in
// PatternDir.
struct StlPattern {
  AxisRef axis;
  ExprText count, spacing;
  friend bool operator==(const StlPattern&, const StlPattern&) = default;
};
KOVRA_RECORD(StlPattern, required("axis", &StlPattern::axis), required("count", &StlPattern::count),
             required("spacing", &StlPattern::spacing));
// Needs no object or target list of its own, because the enclosing StlFeature names the body.
struct StlMirror {
  PlaneRef plane;
  friend bool operator==(const StlMirror&, const StlMirror&) = default;
};
KOVRA_RECORD(StlMirror, required("plane", &StlMirror::plane));

// hole | extrude | revolve | thread | pattern | mirror, internally tagged by "feature";
// each variant holds a whole record whose keys stand beside the tag.
KOVRA_UNION(StlFeatureKind, Hole, Extrude, Revolve, StlThread, StlPattern, StlMirror);
// These words also occur as step tags, but "thread", "pattern" and "mirror" stand for the Stl
// records here and not for Thread, Pattern and Mirror. "hole", "extrude" and "revolve" do share
// their records with the steps, including their required keys.
KOVRA_UNION_DESC(StlFeatureKind, internal, "feature", vnew("hole"), vnew("extrude"), vnew("revolve"),
                 vnew("thread"), vnew("pattern"), vnew("mirror"));

struct StlFeature {
  // The body the feature belongs to. An Extrude, Revolve or Hole held in the feature brings its
  // own targets list as well, which is a separate member.
  BodyId target;
  // Stored under the key feature, whose object again has a feature entry as its tag, reading for
  // example "hole".
  StlFeatureKind feature;
  ExprText tolerance;
  friend bool operator==(const StlFeature&, const StlFeature&) = default;
};
KOVRA_RECORD(StlFeature, required("target", &StlFeature::target), required("feature", &StlFeature::feature),
             required("tolerance", &StlFeature::tolerance));

struct Canvas {
  PlaneRef plane;
  FileKey image;
  std::string file_name; // plain text: where the image came from (not reported)
  ExprVec2 offset;
  ExprText angle;
  // Only the width is stored and no height, so the height has to come from elsewhere, such as the
  // image's proportions.
  ExprText width;
  // A plain number and not an expression, unlike the other measures of the canvas. A missing key
  // means 1.0. Equality compares it exactly, so values that differ by a rounding error make the
  // canvases unequal.
  double opacity = 1.0;
  bool flip_h = false;
  bool flip_v = false;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};
KOVRA_RECORD(Canvas, required("plane", &Canvas::plane), required("image", &Canvas::image),
             defaulted("file_name", &Canvas::file_name), required("offset", &Canvas::offset),
             required("angle", &Canvas::angle), required("width", &Canvas::width),
             defaulted("opacity", &Canvas::opacity), defaulted("flip_h", &Canvas::flip_h),
             defaulted("flip_v", &Canvas::flip_v));

struct PluginParam {
  std::string name; // the id of one of the manifest's ParamDef entries
  ExprText expr;
  friend bool operator==(const PluginParam&, const PluginParam&) = default;
};
KOVRA_RECORD(PluginParam, required("name", &PluginParam::name), required("expr", &PluginParam::expr));

struct PluginStep {
  // Id and version are both required plain texts, and both count in equality, so the same plugin
  // at another version is a different step.
  std::string id;
  std::string version;
  // A list and not a map: order counts in equality, and the record itself does not rule out two
  // entries with one name.
  std::vector<PluginParam> params;
  friend bool operator==(const PluginStep&, const PluginStep&) = default;
};
KOVRA_RECORD(PluginStep, required("id", &PluginStep::id), required("version", &PluginStep::version),
             defaulted("params", &PluginStep::params));

// ============================================================================================
// StepKind: the 45 kinds in declaration order, internally tagged by "type".

KOVRA_UNION_OUT_OF_LINE(StepKind, Sketch, Extrude, Revolve, Hole, Primitive, Fillet, Chamfer, Combine,
                        SplitBody, MoveCopy, DeleteBodies, ConstructPlane, ConstructAxis, ConstructPoint,
                        ImportStl, StlCut, StlMoveRegion, StlRotateRegion, Stick, CombineStlSolid, StlFeature,
                        ImportStep, Import3mf, Sweep, Loft, Rib, Web, Coil, Pipe, Thread, Emboss, Mirror,
                        Pattern, Thicken, Shell, Draft, Scale, ReplaceFace, SplitFace, Align, OffsetFace,
                        PluginStep, Canvas, Group, Joint);
// Has to follow the type list above entry by entry, since tags are looked up by the alternative's
// index. Mind the 3MF import at 22, whose tag lacks the underscore of its identifier. No payload
// may have a field called type, because the tag stands beside the payload's keys.
KOVRA_UNION_DESC(StepKind, internal, "type", vnew("sketch"), vnew("extrude"), vnew("revolve"), vnew("hole"),
                 vnew("primitive"), vnew("fillet"), vnew("chamfer"), vnew("combine"), vnew("split_body"),
                 vnew("move_copy"), vnew("delete"), vnew("construct_plane"), vnew("construct_axis"),
                 vnew("construct_point"), vnew("import_stl"), vnew("stl_cut"), vnew("stl_move_region"),
                 vnew("stl_rotate_region"), vnew("stick"), vnew("combine_stl_solid"), vnew("stl_feature"),
                 vnew("import_step"), vnew("import3mf"), vnew("sweep"), vnew("loft"), vnew("rib"),
                 vnew("web"), vnew("coil"), vnew("pipe"), vnew("thread"), vnew("emboss"), vnew("mirror"),
                 vnew("pattern"), vnew("thicken"), vnew("shell"), vnew("draft"), vnew("scale"),
                 vnew("replace_face"), vnew("split_face"), vnew("align"), vnew("offset_face"), vnew("plugin"),
                 vnew("canvas"), vnew("group"), vnew("joint"));

// Written by hand and checked in steps.cpp against both the type list and the tag list. It also
// sets the size of the identifier table there.
inline constexpr std::size_t kStepKindCount = 45;

// The serialised "type" tag ("import3mf" for the 3MF import).
[[nodiscard]] std::string_view step_kind_tag(const StepKind& k) noexcept;
// The kind identifier of the step summaries ("import_3mf" for the 3MF import).
[[nodiscard]] std::string_view step_kind_identifier(const StepKind& k) noexcept;
// For callers that have only an index, such as one from step_kind_index_from_tag; an index of 45
// or more gives an empty view.
[[nodiscard]] std::string_view step_kind_identifier(std::size_t index) noexcept;
// The index of a serialised tag, or none.
[[nodiscard]] std::optional<std::size_t> step_kind_index_from_tag(std::string_view tag) noexcept;

// Returns a separate StepKind and leaves the argument as it is; the copying itself is StepKind's
// own, defined out of line.
[[nodiscard]] inline StepKind step_kind_clone(const StepKind& k) {
  return k;
}
// Uses StepKind's own comparison, so the kind counts as well as the fields: a rib and a web with
// the same contents are not equal.
[[nodiscard]] inline bool step_kind_equals(const StepKind& a, const StepKind& b) {
  return a == b;
}

} // namespace kovra::doc
