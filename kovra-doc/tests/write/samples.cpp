/*
 * Builds the table of sample steps that tests loop over. Each entry ties a step record to its
 * compact JSON, spelled out by hand, and to the references to be gathered from it, in the order
 * they occur in that text. Small helpers supply the recurring face and edge references both as
 * records and as text, and these pairs must be changed together. The table is made once, on first
 * use, and shared read-only from then on.
 */
#include "kovra-doc/tests/write/samples.hpp"

#include <fmt/format.h>

namespace kovra::doc::test {

// The origin serves twice, as the body's first number and as the face's origin, so face_ref(2,
// "end") is the face of body [2,0] that step 2 made. The empty list and the zero index have no
// place in the JSON text.
TopoRef face_ref(StepId origin, const char* role) {
  return TopoRef{BodyId{origin, 0}, ElemName{FaceName{OriginId{origin}, role, {}, 0}}, std::nullopt};
}

// An edge is named by the two faces that meet in it. Both have origin 4, which is why samples
// using this edge list ident 4 twice but body [4,0] once.
TopoRef edge_ref() {
  return TopoRef{
      BodyId{4, 0},
      ElemName{EdgeName{{FaceName{OriginId{4}, "side", {}, 0}, FaceName{OriginId{4}, "start", {}, 0}}, 0}},
      std::nullopt};
}

namespace {

// Text twin of face_ref. Doubled braces are how fmt writes a literal brace, and {0} is used for
// both the body and the origin. The missing hint is written as null, not left out.
std::string F(StepId origin, const char* role) {
  return fmt::format(R"({{"body":[{0},0],"name":{{"face":{{"origin":{0},"role":"{1}"}}}},"hint":null}})",
                     origin, role);
}
// Text twin of edge_ref.
const std::string E =
    R"({"body":[4,0],"name":{"edge":{"faces":[{"origin":4,"role":"side"},{"origin":4,"role":"start"}]}},"hint":null})";

using Exprs = std::vector<std::string>;
using Ids = std::vector<StepId>;
using Bodies = std::vector<BodyId>;

// The order is steps, bodies, expressions, files, idents. The first and last lists share a type,
// as do expressions and files, so swapped arguments would still compile.
CollectedRefs refs(Ids steps, Bodies bodies, Exprs exprs, Exprs files, Ids idents) {
  return CollectedRefs{std::move(steps), std::move(bodies), std::move(exprs), std::move(files),
                       std::move(idents)};
}

// Numbers inside references are plain data here: a sample can be written and read alone, without a
// step of that id existing. The whole-document test, however, takes step ids from the order of
// this table, so inserting an entry shifts the ids after it.
std::vector<StepSample> make() {
  std::vector<StepSample> s;
  auto add = [&](StepKind k, std::string compact, CollectedRefs r) {
    s.push_back(StepSample{std::move(k), std::move(compact), std::move(r)});
  };

  // The keys are inserted as b, then a, but expected as a, then b, because nlohmann's default
  // object keeps its keys sorted.
  nlohmann::json data = nlohmann::json::object();
  data["b"] = std::uint64_t{1};
  data["a"] = nlohmann::json::array({true, nullptr});
  add(Sketch{PlaneRef{OriginPlane::xy}, {SketchDim{"d1", Unit::mm, "10 mm"}}, SketchJson{data}},
      R"({"type":"sketch","plane":{"origin":"xy"},"dims":[{"name":"d1","unit":"mm","expr":"10 mm"}],"data":{"a":[true,null],"b":1}})",
      refs({}, {}, {"10 mm"}, {}, {}));

  // Region ids are not references, so only sketch 1 is listed as a step. The region has no inside
  // point and the member is left out; the loft sample below shows it present.
  add(Extrude{ProfileSel{ProfileSketch{StepRef{1}, {RegionRef{{1, 2, 3}, std::nullopt}}}},
              Direction{DirectionTwo{Extent{ExtentAll{}}}},
              Extent{ExprText{"20"}},
              "0",
              "0",
              Operation::join,
              {BodyId{2, 0}}},
      R"({"type":"extrude","profile":{"sketch":{"sketch":1,"regions":[{"ids":[1,2,3]}]}},"direction":{"two":{"second":"all"}},"extent":{"distance":"20"},"taper":"0","start_offset":"0","operation":"join","targets":[[2,0]]})",
      refs({1}, {{2, 0}}, {"20", "0", "0"}, {}, {}));

  // Body [2,0] is listed twice, first from the profile face and then from the targets, because
  // repeats are kept.
  add(Revolve{ProfileSel{face_ref(2, "side")},
              AxisRef{OriginAxis::z},
              RevolveExtent{ExprText{"360 deg"}},
              true,
              Operation::cut,
              {BodyId{2, 0}}},
      R"({"type":"revolve","profile":{"face":)" + F(2, "side") +
          R"(},"axis":{"origin":"z"},"extent":{"angle":"360 deg"},"symmetric":true,"operation":"cut","targets":[[2,0]]})",
      refs({}, {{2, 0}, {2, 0}}, {"360 deg"}, {}, {2}));

  // Expressions follow the order of the text, so the counterbore's 8 and 2 come before the hole's
  // own diameter 5. The sketch point's entity 7 is not reported.
  add(Hole{PlaneRef{StepRef{5}},
           {PointRef{PointSketchPoint{StepRef{1}, 7}}, PointRef{ExprVec3{"1", "2", "3"}}},
           HoleKind{HoleCounterbore{"8", "2"}},
           "5",
           Extent{ExprText{"10"}},
           "118 deg",
           {}},
      R"({"type":"hole","face":{"construction":5},"points":[{"sketch_point":{"sketch":1,"entity":7}},{"explicit":["1","2","3"]}],"kind":{"counterbore":{"diameter":"8","depth":"2"}},"diameter":"5","extent":{"distance":"10"},"tip_angle":"118 deg","targets":[]})",
      refs({5, 1}, {}, {"1", "2", "3", "8", "2", "5", "10", "118 deg"}, {}, {}));

  // Eleven expressions: two from the cylinder, six from the explicit plane's origin and normal,
  // and three from the offset. A plane given this way refers to no step.
  add(Primitive{PrimShape{PrimCylinder{"10", "20"}},
                PlaneRef{PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}}},
                {"0", "0", "0"},
                Operation::new_body,
                {},
                false},
      R"({"type":"primitive","shape":{"shape":"cylinder","diameter":"10","height":"20"},"plane":{"explicit":{"origin":["0","0","10"],"normal":["0","0","1"]}},"offset":["0","0","0"],"operation":"new_body","targets":[],"click_corner":false})",
      refs({}, {}, {"10", "20", "0", "0", "10", "0", "0", "1", "0", "0", "0"}, {}, {}));

  add(Fillet{{FilletSet{{edge_ref()}, "2"}}, true},
      R"({"type":"fillet","sets":[{"edges":[)" + E + R"(],"radius":"2"}],"tangent_chain":true})",
      refs({}, {{4, 0}}, {"2"}, {}, {4, 4}));

  add(Chamfer{{ChamferSet{{edge_ref()}, ChamferKind{ChamferEqual{"1"}}}}, false},
      R"({"type":"chamfer","sets":[{"edges":[)" + E +
          R"(],"kind":{"equal":{"distance":"1"}}}],"tangent_chain":false})",
      refs({}, {{4, 0}}, {"1"}, {}, {4, 4}));

  add(Combine{BodyId{2, 0}, {BodyId{3, 0}}, CombineOperation::join, false},
      R"({"type":"combine","target":[2,0],"tools":[[3,0]],"operation":"join","keep_tools":false})",
      refs({}, {{2, 0}, {3, 0}}, {}, {}, {}));

  add(SplitBody{BodyId{2, 0}, SplitTool{PlaneRef{OriginPlane::xz}}},
      R"({"type":"split_body","body":[2,0],"tool":{"plane":{"origin":"xz"}}})",
      refs({}, {{2, 0}}, {}, {}, {}));

  // Translation comes before rotation in both the text and the expression list.
  add(MoveCopy{{BodyId{2, 0}}, Transform{TransformFree{{"1", "2", "3"}, {"0", "0", "90 deg"}}}, true},
      R"({"type":"move_copy","bodies":[[2,0]],"transform":{"free":{"translate":["1","2","3"],"rotate":["0","0","90 deg"]}},"copy":true})",
      refs({}, {{2, 0}}, {"1", "2", "3", "0", "0", "90 deg"}, {}, {}));

  add(DeleteBodies{{BodyId{3, 0}}}, R"({"type":"delete","bodies":[[3,0]]})", refs({}, {{3, 0}}, {}, {}, {}));

  // The method and its members lie directly beside the type tag, not in a nested object.
  add(ConstructPlane{PlaneOffset{PlaneRef{OriginPlane::xy}, "5"}},
      R"({"type":"construct_plane","method":"offset","plane":{"origin":"xy"},"distance":"5"})",
      refs({}, {}, {"5"}, {}, {}));

  add(ConstructAxis{AxisThroughEdge{edge_ref()}},
      R"({"type":"construct_axis","method":"through_edge","edge":)" + E + "}",
      refs({}, {{4, 0}}, {}, {}, {4, 4}));

  // Steps appear in text order, the line's sketch 1 before the plane's 11; entity 3 inside the
  // sketch is left out of the lists.
  add(ConstructPoint{PointEdgeAndPlane{AxisRef{AxisSketchLine{StepRef{1}, 3}}, PlaneRef{StepRef{11}}}},
      R"({"type":"construct_point","method":"edge_and_plane","edge":{"sketch_line":{"sketch":1,"entity":3}},"plane":{"construction":11}})",
      refs({1, 11}, {}, {}, {}, {}));

  // A file path goes to the file list and never among the expressions, where a rewrite of
  // expressions could reach it.
  add(ImportStl{"stl/00000000000000ab.stl", Unit::mm, MeshPlace{true, false}},
      R"({"type":"import_stl","file":"stl/00000000000000ab.stl","unit":"mm","place":{"center":true,"ground":false}})",
      refs({}, {}, {}, {"stl/00000000000000ab.stl"}, {}));

  add(StlCut{BodyId{14, 0}, BodyId{2, 0}, StlCutMode::split, false},
      R"({"type":"stl_cut","body":[14,0],"tool":[2,0],"mode":"split","keep_tool":false})",
      refs({}, {{14, 0}, {2, 0}}, {}, {}, {}));

  add(StlMoveRegion{BodyId{14, 0}, PlaneRef{OriginPlane::yz}, "3", StlMoveMethod::boolean},
      R"({"type":"stl_move_region","body":[14,0],"plane":{"origin":"yz"},"distance":"3","method":"boolean"})",
      refs({}, {{14, 0}}, {"3"}, {}, {}));

  add(StlRotateRegion{BodyId{14, 0}, PlaneRef{OriginPlane::xy}, AxisRef{StepRef{12}}, "45 deg"},
      R"({"type":"stl_rotate_region","body":[14,0],"plane":{"origin":"xy"},"axis":{"construction":12},"angle":"45 deg"})",
      refs({12}, {{14, 0}}, {"45 deg"}, {}, {}));

  // The point is a pair of plain numbers, not expressions, so it is absent from the lists. A whole
  // double keeps its fraction in the text, hence -2.0.
  add(Stick{face_ref(2, "end"), face_ref(3, "start"), "0", true, Point2{1.5, -2.0}},
      R"({"type":"stick","moving":)" + F(2, "end") + R"(,"target":)" + F(3, "start") +
          R"(,"overlap":"0","join":true,"at":[1.5,-2.0]})",
      refs({}, {{2, 0}, {3, 0}}, {"0"}, {}, {2, 3}));

  // The wrapped Combine adds no level of its own: its members stand flat under a different type
  // tag.
  add(CombineStlSolid{Combine{BodyId{14, 0}, {BodyId{2, 0}}, CombineOperation::cut, true}},
      R"({"type":"combine_stl_solid","target":[14,0],"tools":[[2,0]],"operation":"cut","keep_tools":true})",
      refs({}, {{14, 0}, {2, 0}}, {}, {}, {}));

  add(StlFeature{BodyId{14, 0}, StlFeatureKind{StlPattern{AxisRef{OriginAxis::x}, "4", "10"}}, "0.1"},
      R"({"type":"stl_feature","target":[14,0],"feature":{"feature":"pattern","axis":{"origin":"x"},"count":"4","spacing":"10"},"tolerance":"0.1"})",
      refs({}, {{14, 0}}, {"4", "10", "0.1"}, {}, {}));

  add(ImportStep{"step/a.step", Unit::in}, R"({"type":"import_step","file":"step/a.step","unit":"in"})",
      refs({}, {}, {}, {"step/a.step"}, {}));

  // This tag has no underscore, unlike import_stl and import_step, and the object number 2 is not
  // a reference.
  add(Import3mf{"3mf/b.3mf", 2, Unit::cm},
      R"({"type":"import3mf","file":"3mf/b.3mf","object":2,"unit":"cm"})",
      refs({}, {}, {}, {"3mf/b.3mf"}, {}));

  {
    // Only the profile and the path are set; the rest of the text comes from the record's
    // defaults, such as distance 1 and null guides. Changing a default therefore breaks this
    // sample. Sketch 1 is listed twice, once for each member.
    Sweep sw;
    sw.profile = ProfileSel{ProfileSketch{StepRef{1}, {}}};
    sw.path = PathRef{PathSketch{StepRef{1}, {5, 6}}};
    add(sw,
        R"({"type":"sweep","profile":{"sketch":{"sketch":1,"regions":[]}},"path":{"sketch":{"sketch":1,"entities":[5,6]}},"guide":null,"guide_surface":null,"scaling":"none","distance":"1","orientation":"perpendicular","twist":"0","taper":"0","operation":"new_body","targets":[]})",
        refs({1, 1}, {}, {"1", "0", "0"}, {}, {}));
  }

  // The missing centerline is written as null, while a region without an inside point drops that
  // member, so absence is not spelled the same way everywhere.
  add(Loft{{LoftSection{LoftSectionSketch{StepRef{1}, {RegionRef{{1}, Point2{0.5, 0.25}}}}},
            LoftSection{PointRef{PointOrigin{}}}},
           LoftEnd{LoftEndFree{}},
           LoftEnd{LoftEndDirection{"1"}},
           std::nullopt,
           false,
           Operation::new_body,
           {}},
      R"({"type":"loft","sections":[{"sketch":{"sketch":1,"regions":[{"ids":[1],"inside":[0.5,0.25]}]}},{"point":"origin"}],"start":"free","end":{"direction":{"weight":"1"}},"centerline":null,"closed":false,"operation":"new_body","targets":[]})",
      refs({1}, {}, {"1"}, {}, {}));

  const Rib rib{StepRef{1}, {4}, "2", RibSide::one, RibExtent{ExprText{"5"}}, false, true, BodyId{2, 0}};
  // Starts with a comma so that either type tag can be put in front. Rib and Web share these
  // members and differ only in the tag.
  const std::string rib_members =
      R"(,"sketch":1,"entities":[4],"thickness":"2","side":"one","extent":{"depth":"5"},"flip":false,"extend":true,"target":[2,0]})";
  add(rib, R"({"type":"rib")" + rib_members, refs({1}, {{2, 0}}, {"2", "5"}, {}, {}));
  add(Web{rib}, R"({"type":"web")" + rib_members, refs({1}, {{2, 0}}, {"2", "5"}, {}, {}));

  {
    // The center, the operation, the targets and the clockwise flag keep their defaults. The two
    // zeros that open the expression list come from that default center.
    Coil c;
    c.plane = PlaneRef{OriginPlane::xy};
    c.diameter = "20";
    c.kind = CoilKind::revolutions_pitch;
    c.revolutions = "5";
    c.height = "0";
    c.pitch = "3";
    c.angle = "15";
    c.section = CoilSection::square;
    c.position = CoilPosition::outside;
    c.size = "2";
    add(c,
        R"({"type":"coil","plane":{"origin":"xy"},"center":["0","0"],"diameter":"20","kind":"revolutions_pitch","revolutions":"5","height":"0","pitch":"3","angle":"15","clockwise":false,"section":"square","position":"outside","size":"2","operation":"new_body","targets":[]})",
        refs({}, {}, {"0", "0", "20", "5", "0", "3", "15", "2"}, {}, {}));
  }

  // The path is a list of edges instead of a sketch, so body [4,0] is reported ahead of the target
  // [2,0].
  add(Pipe{PathRef{std::vector<TopoRef>{edge_ref()}},
           "1",
           PipeSection::triangle,
           "4",
           true,
           "0.5",
           Operation::join,
           {BodyId{2, 0}}},
      R"({"type":"pipe","path":{"edges":[)" + E +
          R"(]},"distance":"1","section":"triangle","size":"4","hollow":true,"thickness":"0.5","operation":"join","targets":[[2,0]]})",
      refs({}, {{4, 0}, {2, 0}}, {"1", "4", "0.5"}, {}, {4, 4}));

  // The class 6g is plain text and stays out of the expressions, although the size and pitch
  // around it are listed.
  add(Thread{face_ref(2, "side"), "8", "1.25", "6g", true, false, "0", "10", false, false},
      R"({"type":"thread","face":)" + F(2, "side") +
          R"(,"size":"8","pitch":"1.25","class":"6g","modeled":true,"full_length":false,"offset":"0","length":"10","left_hand":false,"flip":false})",
      refs({}, {{2, 0}}, {"8", "1.25", "0", "10"}, {}, {2}));

  add(Emboss{ProfileSel{ProfileSketch{StepRef{1}, {}}}, face_ref(2, "end"), EmbossEffect::deboss, "1", "0",
             "0", "0", false},
      R"({"type":"emboss","profile":{"sketch":{"sketch":1,"regions":[]}},"face":)" + F(2, "end") +
          R"(,"effect":"deboss","depth":"1","h_distance":"0","v_distance":"0","angle":"0","flip_normal":false})",
      refs({1}, {{2, 0}}, {"1", "0", "0", "0"}, {}, {2}));

  add(Mirror{PatternObjects{std::vector<BodyId>{{2, 0}}}, PlaneRef{OriginPlane::xz}, true, {BodyId{2, 0}}},
      R"({"type":"mirror","objects":{"bodies":[[2,0]]},"plane":{"origin":"xz"},"join":true,"targets":[[2,0]]})",
      refs({}, {{2, 0}, {2, 0}}, {}, {}, {}));

  // The feature entry 3 counts as a step reference, but the suppressed 2 is only a number and is
  // not reported.
  add(Pattern{PatternObjects{PatternFaces{{face_ref(2, "side")}, {StepRef{3}}}},
              PatternKind{PatternCircular{AxisRef{OriginAxis::z}, "6", circular_partial("180 deg")}},
              {2},
              false,
              {}},
      R"({"type":"pattern","objects":{"faces":{"faces":[)" + F(2, "side") +
          R"(],"features":[3]}},"kind":{"kind":"circular","axis":{"origin":"z"},"count":"6","extent":{"partial":"180 deg"}},"suppressed":[2],"join":false,"targets":[]})",
      refs({3}, {{2, 0}}, {"6", "180 deg"}, {}, {2}));

  add(Thicken{{face_ref(2, "side")}, "1", false, Operation::new_body, {}},
      R"({"type":"thicken","faces":[)" + F(2, "side") +
          R"(],"thickness":"1","symmetric":false,"operation":"new_body","targets":[]})",
      refs({}, {{2, 0}}, {"1"}, {}, {2}));

  add(Shell{{face_ref(2, "end")}, {}, ShellDirection::outside, "1", "0", false},
      R"({"type":"shell","faces":[)" + F(2, "end") +
          R"(],"bodies":[],"direction":"outside","inside":"1","outside":"0","rounded":false})",
      refs({}, {{2, 0}}, {"1", "0"}, {}, {2}));

  add(Draft{{face_ref(2, "side")}, PlaneRef{OriginPlane::xy}, false, DraftSides::two, "3 deg", "2 deg"},
      R"({"type":"draft","faces":[)" + F(2, "side") +
          R"(],"plane":{"origin":"xy"},"flip":false,"sides":"two","angle":"3 deg","angle2":"2 deg"})",
      refs({}, {{2, 0}}, {"3 deg", "2 deg"}, {}, {2}));

  // The single factor is written and reported even though uniform is false, so the expressions
  // start with 1 twice.
  add(Scale{{BodyId{2, 0}}, PointRef{PointOrigin{}}, false, "1", {"1", "2", "3"}},
      R"({"type":"scale","bodies":[[2,0]],"point":"origin","uniform":false,"factor":"1","factors":["1","2","3"]})",
      refs({}, {{2, 0}}, {"1", "1", "2", "3"}, {}, {}));

  add(ReplaceFace{{face_ref(2, "end")}, ReplaceTarget{PlaneRef{StepRef{11}}}},
      R"({"type":"replace_face","faces":[)" + F(2, "end") + R"(],"target":{"plane":{"construction":11}}})",
      refs({11}, {{2, 0}}, {}, {}, {2}));

  add(SplitFace{{face_ref(2, "side")}, SplitFaceTool{SplitFaceSketch{StepRef{1}, {3}}}},
      R"({"type":"split_face","faces":[)" + F(2, "side") +
          R"(],"tool":{"sketch":{"sketch":1,"entities":[3]}}})",
      refs({1}, {{2, 0}}, {}, {}, {2}));

  add(Align{{BodyId{3, 0}},
            GeomRef{PointRef{StepRef{13}}},
            GeomRef{PlaneRef{OriginPlane::xy}},
            false,
            "0",
            false,
            false},
      R"({"type":"align","bodies":[[3,0]],"from":{"point":{"construction":13}},"to":{"plane":{"origin":"xy"}},"flip":false,"angle":"0","keypoints":false,"join":false})",
      refs({13}, {{3, 0}}, {"0"}, {}, {}));

  add(OffsetFace{{face_ref(2, "end")}, "-1"},
      R"({"type":"offset_face","faces":[)" + F(2, "end") + R"(],"distance":"-1"})",
      refs({}, {{2, 0}}, {"-1"}, {}, {2}));

  // Only the parameter's expression is reported; its name and the plugin's id and version are not.
  add(PluginStep{"gear", "1.0.0", {PluginParam{"teeth", "12"}}},
      R"({"type":"plugin","id":"gear","version":"1.0.0","params":[{"name":"teeth","expr":"12"}]})",
      refs({}, {}, {"12"}, {}, {}));

  // Only the image path is reported as a file. The file_name member beside it, foto.png, appears
  // in the text but in none of the lists.
  add(Canvas{PlaneRef{OriginPlane::xy}, "img/c.png", "foto.png", {"0", "0"}, "0", "100", 0.5, true, false},
      R"({"type":"canvas","plane":{"origin":"xy"},"image":"img/c.png","file_name":"foto.png","offset":["0","0"],"angle":"0","width":"100","opacity":0.5,"flip_h":true,"flip_v":false})",
      refs({}, {}, {"0", "0", "0", "100"}, {"img/c.png"}, {}));

  add(Group{{BodyId{2, 0}}, {BodyId{3, 0}}}, R"({"type":"group","solids":[[2,0]],"holes":[[3,0]]})",
      refs({}, {{2, 0}, {3, 0}}, {}, {}, {}));

  // Two kinds of absence meet here: the missing second component is written as 0, while the limit
  // without a minimum drops that member. Component numbers are not among the gathered references.
  add(Joint{GeomRef{AxisRef{OriginAxis::z}},
            GeomRef{PointRef{PointOrigin{}}},
            CompId{2},
            std::nullopt,
            {BodyId{2, 0}},
            JointMotion::revolute,
            JointAxis::z,
            {"0", "0", "0"},
            "0",
            false,
            {"30 deg"},
            {JointLimit{std::nullopt, ExprText{"90 deg"}}}},
      R"({"type":"joint","one":{"axis":{"origin":"z"}},"two":{"point":"origin"},"one_comp":2,"two_comp":0,"bodies":[[2,0]],"motion":"revolute","axis":"z","offset":["0","0","0"],"angle":"0","flip":false,"values":["30 deg"],"limits":[{"max":"90 deg"}]})",
      refs({}, {{2, 0}}, {"0", "0", "0", "0", "30 deg", "90 deg"}, {}, {}));

  return s;
}

} // namespace

// The static is filled on the first call and lives until the program ends, so callers may keep
// references into it. That first call needs the string E above to be initialized already, so it
// belongs in a running test, not in another file's static initializer.
const std::vector<StepSample>& step_samples() {
  static const std::vector<StepSample> samples = make();
  return samples;
}

} // namespace kovra::doc::test
