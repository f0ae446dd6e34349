// The demonstration models of `--demo`: each model's steps written as the tools store them, one
// after the other through the shell's step edits, so that each one is named, evaluated and
// undoable like a user's.

#include "kovra-app/src/tools/model/create_demo.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-core/src/number_text.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::model {

namespace {

// Builds small sample models by adding steps one at a time, where later steps refer to bodies and
// faces that earlier ones produced. Faces are not known in advance: `top_face` and `shank_face`
// search the result of an earlier step, so that step has to be in the document first. Each builder
// returns none at its first failure and leaves the steps already added in place.
// `create_demo_steps` chooses the builder by number and, except for model 6, opens the last step
// in its editor.
constexpr std::string_view kFeature = "Prvek";

std::string num(double v) {
  return core::format_decimal_shortest(v);
}

doc::ExprVec3 offset_of(const std::array<double, 3>& values) {
  const auto texts = demo_offset_texts(values);
  return {doc::ExprText{texts[0]}, doc::ExprText{texts[1]}, doc::ExprText{texts[2]}};
}

// Fixes what the samples share: the XY origin plane and no corner click. Callers pass an empty
// target list with `new_body` and name the body to change with `join` or `cut`.
doc::Primitive primitive(doc::PrimShape shape, const std::array<double, 3>& offset, doc::Operation op,
                         std::vector<doc::BodyId> targets) {
  doc::Primitive p;
  p.shape = std::move(shape);
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = offset_of(offset);
  p.operation = op;
  p.targets = std::move(targets);
  p.click_corner = false;
  return p;
}

doc::PrimShape cylinder(double diameter, double height) {
  return doc::PrimCylinder{num(diameter), num(height)};
}

// Looks only at body 0 of the step, and callers must test for null. The entry belongs to the
// document, so it is used up before another step is added; the face searches hand back values, not
// pointers into it.
const doc::BodyEntry* body_of(const App& app, doc::StepId step) {
  const doc::Document* d = app.real_document();
  return d ? doc::doc_body_entry(*d, doc::BodyId{step, 0}) : nullptr;
}

doc::TopoRef face_ref(const doc::BodyEntry& entry, const doc::NamedElem& face) {
  return doc::TopoRef{entry.body.key, face.name, face.hint};
}

// The top face of the step's body: the first face whose hint normal points up.
std::optional<doc::TopoRef> top_face(const App& app, doc::StepId step) {
  const doc::BodyEntry* entry = body_of(app, step);
  if (!entry || !entry->body.elements)
    return std::nullopt;
  // For a unit normal, 0.999 admits a tilt of about 2.5 degrees from vertical. Faces without a
  // hint or a normal are passed over. The first match is enough here because the search is used on
  // plain boxes, which have one upward face.
  for (const doc::NamedElem& face : entry->body.elements->faces)
    if (face.hint && face.hint->normal && (*face.hint->normal)[2] > 0.999)
      return face_ref(*entry, face);
  return std::nullopt;
}

// The shank of the bolt: the first face of the body on a cylinder of radius 5.
std::optional<doc::TopoRef> shank_face(const App& app, doc::StepId step) {
  // Each link may be missing: the body, its geometry, or an exact solid form of it. The surface
  // test below needs the exact solid, so without one there is no answer.
  const doc::BodyEntry* entry = body_of(app, step);
  const eval::BodyGeom* geom = entry ? eval::body_geom_ref(entry->body) : nullptr;
  const eval::ExactSolid* solid = geom ? eval::geom_as_exact_on_thread(*geom) : nullptr;
  if (!solid || !entry->body.elements)
    return std::nullopt;
  const auto& faces = entry->body.elements->faces;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The named faces and the faces of the solid are matched by position, but the solid counts
    // from 1: entry 0 of the list is face 1.
    const auto params =
        occt::shape_cylinder_face_params(solid->shape_unchecked(), static_cast<std::int32_t>(i + 1));
    // The head, 16 in diameter, has radius 8 and misses by 3; the shank, 10 in diameter, has
    // radius 5 and passes. Changing the shank's diameter in `bolt` means changing this number too.
    if (params && std::abs(params->numbers[9] - 5.0) <= 1e-6)
      return face_ref(*entry, faces[i]);
  }
  return std::nullopt;
}

// The steps of each model; the last step's id when every step was added.
std::optional<doc::StepId> bolt(App& app, bool modeled) {
  // The head fills z from 0 to 6 and the shank stands on it from 6 to 31.
  const auto head =
      doc_add_step(app, kFeature, primitive(cylinder(16, 6), {0, 0, 0}, doc::Operation::new_body, {}));
  if (!head)
    return std::nullopt;
  // The shank is joined into the head's body, so the result is still addressed through the head's
  // step; the face search below relies on that.
  const doc::BodyId body{*head, 0};
  if (!doc_add_step(app, kFeature, primitive(cylinder(10, 25), {0, 0, 6}, doc::Operation::join, {body})))
    return std::nullopt;
  // Possible only after the join, because the head alone has no face of radius 5.
  auto face = shank_face(app, *head);
  if (!face)
    return std::nullopt;
  doc::Thread t;
  t.face = std::move(*face);
  t.size = "0";
  t.pitch = "0";
  t.offset = "0";
  t.length = "15";
  t.modeled = modeled;
  // With this off the length text counts, so the thread takes 15 of the shank's 25.
  t.full_length = false;
  t.left_hand = false;
  t.flip = true;
  return doc_add_step(app, "Závit", std::move(t));
}

// The text is drawn on the XY plane while the emboss names the plate's top face at z = 6, so the
// sketch and the target face are separate inputs. The text starts at (6, 9) with height 12, which
// keeps it within the 70 by 30 plate.
std::optional<doc::StepId> relief(App& app) {
  const auto plate = demo_box(app, {70, 30, 6}, {0, 0, 0});
  if (!plate)
    return std::nullopt;
  kovra::sketch::SketchData data;
  kovra::sketch::SkText text;
  text.text = "Kovra";
  text.font = "Arial";
  text.at = {6, 9};
  text.height = 12;
  text.angle = 0;
  data.texts.push_back(std::move(text));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(kovra::sketch::sketch_data_to_json(data));
  const auto sketch = doc_add_step(app, "Náčrt", std::move(s));
  if (!sketch)
    return std::nullopt;
  // Searched by the plate's step, not the sketch's, because the sketch makes no body.
  auto top = top_face(app, *plate);
  if (!top)
    return std::nullopt;
  doc::Emboss e;
  e.profile = doc::ProfileSketch{doc::StepRef{*sketch}, {}};
  e.face = std::move(*top);
  e.effect = doc::EmbossEffect::emboss;
  e.depth = "1.5";
  e.h_distance = "0";
  e.v_distance = "0";
  e.angle = "0";
  e.flip_normal = false;
  return doc_add_step(app, "Vytlačení", std::move(e));
}

// The plate runs in x from 5 to 35 and the upright from 30 to 35, so their ends are flush. The
// hole's cylinder reaches from z = -1 to 6, one beyond each side of the 5 thick plate, so the cut
// leaves no skin on a shared plane. The plate starts at x = 5, so its mirror image ends at x = -5.
std::optional<doc::StepId> bracket(App& app) {
  const auto plate = demo_box(app, {30, 20, 5}, {5, 0, 0});
  if (!plate)
    return std::nullopt;
  const doc::BodyId body{*plate, 0};
  if (!doc_add_step(app, kFeature,
                    primitive(doc::PrimBox{"5", "20", "20"}, {30, 0, 0}, doc::Operation::join, {body})))
    return std::nullopt;
  if (!doc_add_step(app, kFeature, primitive(cylinder(6, 7), {18, 10, -1}, doc::Operation::cut, {body})))
    return std::nullopt;
  doc::Mirror m;
  m.objects = doc::PatternObjects{std::vector<doc::BodyId>{body}};
  m.plane = doc::PlaneRef{doc::OriginPlane::yz};
  m.join = true;
  return doc_add_step(app, "Zrcadlit", std::move(m));
}

std::optional<doc::StepId> disc_demo(App& app) {
  const auto disc =
      doc_add_step(app, kFeature, primitive(cylinder(80, 8), {0, 0, 0}, doc::Operation::new_body, {}));
  if (!disc)
    return std::nullopt;
  const doc::BodyId body{*disc, 0};
  const auto hole =
      doc_add_step(app, kFeature, primitive(cylinder(8, 10), {30, 0, -1}, doc::Operation::cut, {body}));
  if (!hole)
    return std::nullopt;
  // The pattern repeats the cutting step rather than a body, so the disc is named separately as
  // the target. Eight places on a full circle are 45 degrees apart, at radius 30 on a disc of
  // radius 40; the entry in `suppressed` leaves one of them out.
  doc::Pattern p;
  p.objects = doc::PatternObjects{std::vector<doc::StepRef>{doc::StepRef{*hole}}};
  p.kind =
      doc::PatternCircular{doc::AxisRef{doc::OriginAxis::z}, "8", doc::CircularExtent{doc::CircularFull{}}};
  p.suppressed = {3};
  p.join = false;
  p.targets = {body};
  return doc_add_step(app, "Pole", std::move(p));
}

std::optional<doc::StepId> mesh_cubes(App& app) {
  doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  // The file goes into the store first, because the step can only name it by the key that comes
  // back.
  const std::string stl = demo_cube_stl();
  auto key = doc::doc_store_stl_file(*d, doc::FileBytes(stl.begin(), stl.end()));
  if (!key)
    return std::nullopt;
  doc::ImportStl import;
  import.file = std::move(*key);
  import.unit = doc::Unit::mm;
  import.place = doc::MeshPlace{false, false};
  const auto cube = doc_add_step(app, "Kostka", std::move(import));
  if (!cube)
    return std::nullopt;
  // Three by two cubes at a spacing of 15: each is 10 wide, so gaps of 5 remain and the whole
  // covers 40 by 25.
  doc::Pattern p;
  p.objects = doc::PatternObjects{std::vector<doc::BodyId>{doc::BodyId{*cube, 0}}};
  p.kind = doc::PatternRectangular{pattern_dir_demo(0, '3'), pattern_dir_demo(1, '2')};
  p.join = false;
  return doc_add_step(app, "Pole", std::move(p));
}

std::optional<doc::StepId> thickened(App& app) {
  const auto box = demo_box(app, {40, 25, 10}, {0, 0, 0});
  if (!box)
    return std::nullopt;
  auto top = top_face(app, *box);
  if (!top)
    return std::nullopt;
  // The operation is `new_body`, so the slab made from the top face stays apart from the box.
  doc::Thicken t;
  t.faces = {std::move(*top)};
  t.thickness = "4";
  t.symmetric = false;
  t.operation = doc::Operation::new_body;
  return doc_add_step(app, "Zesilit", std::move(t));
}

} // namespace

std::array<std::string, 3> demo_offset_texts(const std::array<double, 3>& values) {
  return {num(values[0]), num(values[1]), num(values[2])};
}

// Returns the id of the step, not of a body; callers make the body id from it with index 0.
std::optional<std::uint64_t> demo_box(App& app, const std::array<double, 3>& sizes,
                                      const std::array<double, 3>& offsets) {
  return doc_add_step(app, kFeature,
                      primitive(doc::PrimBox{num(sizes[0]), num(sizes[1]), num(sizes[2])}, offsets,
                                doc::Operation::new_body, {}));
}

// Axis 0 is X and any other value is Y. The count is one character, so it can only be a single
// digit: '3' gives the text "3" and, at spacing 15, places at 0, 15 and 30.
doc::PatternDir pattern_dir_demo(std::uint8_t axis, char count) {
  doc::PatternDir dir;
  dir.axis = doc::AxisRef{axis == 0 ? doc::OriginAxis::x : doc::OriginAxis::y};
  dir.count = std::string(1, count);
  dir.distance = "15";
  dir.distribution = doc::PatternDistribution::spacing;
  dir.symmetric = false;
  dir.flip = false;
  return dir;
}

std::string demo_cube_stl() {
  constexpr std::array<std::array<double, 3>, 8> kCorners = {
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}}};
  // Corners 0 to 3 go round the bottom and 4 to 7 lie above them; each side takes two triangles.
  // The corner order gives the outward direction: 0, 2, 1 turns so that its normal points down,
  // out of the bottom. Swapping two indices would turn that triangle inside out.
  constexpr std::array<std::array<int, 3>, 12> kTriangles = {{{0, 2, 1},
                                                              {0, 3, 2},
                                                              {4, 5, 6},
                                                              {4, 6, 7},
                                                              {0, 1, 5},
                                                              {0, 5, 4},
                                                              {1, 2, 6},
                                                              {1, 6, 5},
                                                              {2, 3, 7},
                                                              {2, 7, 6},
                                                              {3, 0, 4},
                                                              {3, 4, 7}}};
  std::string out = "solid kostka\n";
  for (const auto& t : kTriangles) {
    // Zero normals leave the direction to the corner order, as is usual in STL.
    out += " facet normal 0 0 0\n  outer loop\n";
    for (const int corner : t) {
      const auto& p = kCorners[static_cast<std::size_t>(corner)];
      out += fmt::format("   vertex {} {} {}\n", num(p[0]), num(p[1]), num(p[2]));
    }
    out += "  endloop\n endfacet\n";
  }
  out += "endsolid kostka\n";
  return out;
}

void create_demo(App& app, std::uint8_t model) {
  app.set_document(doc_new_empty());
  // Done before any step is added, so that the steps do not meet caches of the document just
  // replaced.
  refresh_doc_caches(app);
  create_demo_steps(app, model);
}

// Adds to the current document without clearing it, unlike `create_demo`. Models 0 and 6 are the
// same bolt, with the thread modeled only in 0; any number not listed gives the thickened box.
void create_demo_steps(App& app, std::uint8_t model) {
  std::optional<doc::StepId> last;
  switch (model) {
  case 0:
  case 6:
    last = bolt(app, model == 0);
    break;
  case 1:
    last = relief(app);
    break;
  case 2:
    last = bracket(app);
    break;
  case 3:
    last = disc_demo(app);
    break;
  case 4:
    last = mesh_cubes(app);
    break;
  default:
    last = thickened(app);
    break;
  }
  // After a failed build the view is not refitted and no editor opens.
  if (!last)
    return;
  app.view.fit_request = true;
  if (model == 6)
    return;
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  // `edit_step` takes a position in the recipe, while the builders return an id, so the id is
  // looked up. For the bolt in a new document the thread is the third step, position 2.
  const auto it = std::ranges::find(d->recipe.steps, *last, &doc::Step::id);
  if (it != d->recipe.steps.end())
    edit_step(app, static_cast<std::size_t>(it - d->recipe.steps.begin()));
}

} // namespace kovra::app::tools::model
