// The pattern tool: its panel, its build (checks in a fixed order, the first failure is what the
// user reads), the click targets of the instances, its commands and the editor of stored
// patterns; and the object resolution the mirror tool shares.

#include "kovra-app/src/tools/model/pattern.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/pattern_engine.hpp"

namespace kovra::app::tools::model {

namespace {

// Builds doc::Pattern steps (rectangular, circular or along a path) from the panel and three
// slots, and loads stored ones back. build resolves the objects, then the arrangement selected by
// kind, then the suppressed list. The circular axis and the path use the slot of the first
// direction, so kind decides how its pick is read. Suppressed instances live in the tool as text:
// typing, click_point and the edit handler write it, and build parses it. That text counts from 1
// and the step from 0.
constexpr std::string_view kPatternLabel = "Pole";
constexpr std::string_view kMeshTitle = "Pole STL";
constexpr std::string_view kPatternEditTitle = "Upravit pole";
constexpr std::string_view kPatternPickAxis = "Vyberte přímkovou hranu nebo konstrukční osu";
constexpr std::string_view kPatternPickPath = "Vyberte hranu cesty";
constexpr std::string_view kPathNotFound = "Hrana cesty nenalezena";

using ui::ObjectTypeChoice;
using ui::PatternAxisChoice;
using ui::PatternKindChoice;

// The axis of a direction or of the circle: an origin axis by choice, else the slot's pick (or
// the stored edge it carries when that no longer names an edge).
std::expected<doc::AxisRef, std::string> resolve_pattern_axis(const App& app, PatternAxisChoice choice,
                                                              const ToolInput* slot) {
  // An origin axis is answered at once and ignores the slot, so a pick left there does no harm.
  // Only the selected choice goes on to it.
  switch (choice) {
  case PatternAxisChoice::x:
    return doc::AxisRef{doc::OriginAxis::x};
  case PatternAxisChoice::y:
    return doc::AxisRef{doc::OriginAxis::y};
  case PatternAxisChoice::z:
    return doc::AxisRef{doc::OriginAxis::z};
  case PatternAxisChoice::selected:
    break;
  }
  // Carried references count only while there is no pick. A pick that gives no axis is an error
  // and does not fall back to the carried edge.
  if (slot && !slot->picks.empty()) {
    if (auto axis = axis_ref_from_selection(app, slot->picks.front()))
      return std::move(*axis);
  } else if (slot && !slot->carried.empty()) {
    return doc::AxisRef{slot->carried.front()};
  }
  return std::unexpected(std::string(kPatternPickAxis));
}

// Checks count, distance and axis in that order, which is also the order in which the user meets
// the errors. slot is the one belonging to this direction and may be null.
std::expected<doc::PatternDir, std::string> resolve_dir(const App& app, const PatternDirFields& fields,
                                                        const ToolInput* slot) {
  if (auto error = value_field_error_text(app, fields.count))
    return std::unexpected(std::move(*error));
  if (auto error = value_field_error_text(app, fields.distance))
    return std::unexpected(std::move(*error));
  auto axis = resolve_pattern_axis(app, fields.axis, slot);
  if (!axis)
    return std::unexpected(std::move(axis.error()));
  doc::PatternDir dir;
  dir.axis = std::move(*axis);
  // The step keeps the field's text, not the number it resolved to, and the edit handler puts the
  // same text back into the field.
  dir.count = doc::ExprText{ui::value_field_display_text(fields.count)};
  dir.distance = doc::ExprText{ui::value_field_display_text(fields.distance)};
  dir.distribution = fields.distribution;
  dir.symmetric = fields.symmetric;
  dir.flip = fields.flip;
  return dir;
}

std::expected<doc::PatternPath, std::string> resolve_path(const App& app, const PatternTool& tool,
                                                          const ToolInput* slot) {
  // All three fields are checked before the edge, so a bad number is reported ahead of a missing
  // path.
  for (const ui::ValueField* field : {&tool.path_count, &tool.path_distance, &tool.path_start})
    if (auto error = value_field_error_text(app, *field))
      return std::unexpected(std::move(*error));
  std::optional<doc::TopoRef> edge;
  if (slot && !slot->picks.empty()) {
    const SelectionItem& pick = slot->picks.front();
    // The slot is shared with the axes and also accepts construction elements, which cannot serve
    // as a path.
    if (pick.kind != kSelectionEdge)
      return std::unexpected(std::string(kPatternPickPath));
    edge = doc_edge_ref(app, pick.id, pick.index);
    if (!edge)
      return std::unexpected(std::string(kPathNotFound));
  } else if (slot && !slot->carried.empty()) {
    // The stored edge could not be shown as a pick when the step was reopened. It is used again as
    // long as the user picks nothing else.
    edge = slot->carried.front();
  } else {
    return std::unexpected(std::string(kPatternPickPath));
  }
  doc::PatternPath path;
  path.path = std::move(*edge);
  path.count = doc::ExprText{ui::value_field_display_text(tool.path_count)};
  path.distance = doc::ExprText{ui::value_field_display_text(tool.path_distance)};
  path.distribution = tool.path_distribution;
  path.start = doc::ExprText{ui::value_field_display_text(tool.path_start)};
  path.flip = tool.path_flip;
  path.along_path = tool.along_path;
  return path;
}

// Uses the axis choice of the first direction, so dir1 must hold the circle's axis while this kind
// is active.
std::expected<doc::PatternCircular, std::string> resolve_circular(const App& app, const PatternTool& tool,
                                                                  const ToolInput* slot) {
  if (const auto count = ui::resolve_value_field(tool.circular_count, app); !count)
    return std::unexpected("Počet: " + count.error());
  // A full circle has no angle row, so an error in the hidden angle field must not stop the build.
  const bool full = tool.extent == ui::CircularExtentChoice::full;
  if (!full) {
    if (const auto angle = ui::resolve_value_field(tool.circular_angle, app); !angle)
      return std::unexpected("Úhel: " + angle.error());
  }
  auto axis = resolve_pattern_axis(app, tool.dir1.axis, slot);
  if (!axis)
    return std::unexpected(std::move(axis.error()));
  doc::PatternCircular circular;
  circular.axis = std::move(*axis);
  circular.count = doc::ExprText{ui::value_field_display_text(tool.circular_count)};
  const doc::ExprText angle{ui::value_field_display_text(tool.circular_angle)};
  // For a full circle neither branch runs and the extent keeps the value doc::PatternCircular
  // starts with.
  if (tool.extent == ui::CircularExtentChoice::angle)
    circular.extent = doc::circular_partial(angle);
  else if (tool.extent == ui::CircularExtentChoice::symmetric)
    circular.extent = doc::circular_symmetric(angle);
  return circular;
}

PatternAxisChoice axis_choice_of(const doc::OriginAxis axis) {
  // Indexed by the value of the stored axis, so this order has to match the order of
  // doc::OriginAxis.
  constexpr PatternAxisChoice choices[] = {PatternAxisChoice::x, PatternAxisChoice::y, PatternAxisChoice::z};
  return choices[static_cast<std::size_t>(axis)];
}

// A stored axis into the choice and the slot; false for an axis no pick or row shows.
bool load_axis(const App& app, const doc::AxisRef& axis, PatternAxisChoice& choice, ToolInput& slot) {
  if (const auto* origin = std::get_if<doc::OriginAxis>(&axis)) {
    choice = axis_choice_of(*origin);
    return true;
  }
  // From here on the axis is not an origin axis, and build will look for it in the slot.
  choice = PatternAxisChoice::selected;
  if (const auto* construction = std::get_if<doc::StepRef>(&axis)) {
    slot.picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
    return true;
  }
  if (const auto* edge = std::get_if<doc::TopoRef>(&axis)) {
    if (auto pick = topo_ref_to_selection(app, *edge))
      slot.picks.push_back(*pick);
    else
      slot.carried.push_back(*edge); // kept and written back, not lost
    return true;
  }
  return false;
}

// Clears ok when the axis cannot be shown and never sets it again, so the caller can load two
// directions and test once. After a failure the next axis is not loaded, while the texts and flags
// still are.
void load_dir(const App& app, const doc::PatternDir& stored, PatternDirFields& fields, ToolInput& slot,
              bool& ok) {
  ok = ok && load_axis(app, stored.axis, fields.axis, slot);
  fields.count.text = stored.count.text;
  fields.distance.text = stored.distance.text;
  fields.distribution = stored.distribution;
  fields.symmetric = stored.symmetric;
  fields.flip = stored.flip;
}

void dir_rows(const platform::Fonts* fonts, App& app, PatternDirFields& fields, int n) {
  const std::string prefix = fmt::format("pa_d{}", n);
  // Both directions have rows with equal labels, such as the symmetric and flip boxes. The pushed
  // id, pa_d1 or pa_d2, keeps their ImGui state apart.
  ImGui::PushID(prefix.c_str());
  ui::option_combo<PatternAxisChoice>(fonts, prefix + "_ax", fmt::format("Směr {}", n), fields.axis,
                                      ui::kPatternAxisRows);
  ui::value_row(fields.count, fonts, app);
  ui::value_row(fields.distance, fonts, app);
  ui::option_combo<doc::PatternDistribution>(fonts, prefix + "_dk", "Rozložení", fields.distribution,
                                             ui::kPatternDirSpacingRows);
  checkbox_row(fonts, "Symetricky", fields.symmetric);
  checkbox_row(fonts, "Obrátit směr", fields.flip);
  ImGui::PopID();
}

// The inverse of parse_suppressed_instances: indices 1 and 4 become "2, 5", and an empty list
// becomes an empty text.
std::string instance_numbers_text(std::span<const std::uint32_t> indices) {
  std::string out;
  for (const std::uint32_t index : indices) {
    if (!out.empty())
      out += ", ";
    // Widened before adding one, so the largest 32-bit index does not wrap round to 0.
    out += std::to_string(static_cast<std::uint64_t>(index) + 1);
  }
  return out;
}

bool is_separator(char c) {
  return c == ' ' || c == ',' || c == ';';
}

} // namespace

// Object resolution -------------------------------------------------------------------------------

std::expected<PatternObjectsResult, std::string>
pattern_objects_from_slot(const App& app, ObjectTypeChoice type, std::span<const SelectionItem> picks,
                          std::span<const doc::TopoRef> carried) {
  // Bodies use the picks alone. Carried references are not looked at, and the result has no
  // separate targets because the bodies are the objects.
  if (type == ObjectTypeChoice::bodies) {
    std::vector<doc::BodyId> bodies = selection_body_ids(picks);
    if (bodies.empty())
      return std::unexpected(std::string("Vyberte tělesa"));
    return PatternObjectsResult{doc::PatternObjects{std::move(bodies)}, {}};
  }
  std::vector<doc::TopoRef> faces;
  for (const SelectionItem& item : picks) {
    // Picks that are not faces, and faces without a reference, are dropped silently. An error
    // follows only if no face is left at all.
    if (item.kind != kSelectionFace)
      continue;
    if (auto ref = doc_face_ref(app, item.id, item.index))
      faces.push_back(std::move(*ref));
  }
  // A carried face that is also picked must not be listed twice.
  for (const doc::TopoRef& ref : carried)
    if (std::ranges::find(faces, ref) == faces.end())
      faces.push_back(ref);
  if (faces.empty())
    return std::unexpected(
        std::string(type == ObjectTypeChoice::features ? "Vyberte plochu prvku" : "Vyberte plochy"));
  std::vector<doc::BodyId> targets;
  std::vector<std::uint64_t> features;
  // Each face yields the body it lies on as a target, and a face with a FaceName also yields the
  // step its name originates from as a feature.
  for (const doc::TopoRef& ref : faces) {
    targets.push_back(ref.body);
    if (const auto* name = std::get_if<doc::FaceName>(&ref.name))
      features.push_back(name->origin.id);
  }
  // unique removes only neighbouring equals, so both lists are sorted first: faces on bodies of
  // steps 5, 3 and 5 give the targets 3 and 5. It also makes targets and features independent of
  // pick order, which helps the comparison with a stored step.
  std::ranges::sort(targets, {}, [](const doc::BodyId& b) { return std::pair{b.step, b.index}; });
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  std::ranges::sort(features);
  features.erase(std::unique(features.begin(), features.end()), features.end());
  std::vector<doc::StepRef> feature_refs;
  for (const std::uint64_t id : features)
    feature_refs.push_back(doc::StepRef{id});
  // Features store the steps without the faces. The faces type stores both, with the faces still
  // in pick order.
  if (type == ObjectTypeChoice::features)
    return PatternObjectsResult{doc::PatternObjects{std::move(feature_refs)}, std::move(targets)};
  return PatternObjectsResult{
      doc::PatternObjects{doc::PatternFaces{std::move(faces), std::move(feature_refs)}}, std::move(targets)};
}

// Replaces the whole accept set, so exactly one pick class stays on: bodies for the bodies type,
// faces for features and faces alike.
void pattern_objects_slot_accepts(ToolInput& slot, ObjectTypeChoice type) {
  slot.accepts = {};
  slot.accepts[static_cast<std::size_t>(type == ObjectTypeChoice::bodies ? PickClass::Body
                                                                         : PickClass::Face)] = true;
}

// The reverse of pattern_objects_from_slot. It empties the slot, fills it from the stored objects
// and returns the object type the panel must show with it. targets matters only for features,
// which are looked up on those bodies.
ObjectTypeChoice pattern_objects_to_slot(const App& app, const doc::PatternObjects& objects,
                                         std::span<const doc::BodyId> targets, ToolInput& slot) {
  slot.picks.clear();
  slot.carried.clear();
  ObjectTypeChoice type = ObjectTypeChoice::bodies;
  if (const auto* bodies = std::get_if<std::vector<doc::BodyId>>(&objects)) {
    for (const doc::BodyId& body : *bodies)
      slot.picks.push_back(SelectionItem{kSelectionBody, 0, 0,
                                         pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  } else if (const auto* faces = std::get_if<doc::PatternFaces>(&objects)) {
    type = ObjectTypeChoice::faces;
    face_slot_load_refs(app, slot, faces->faces);
  } else if (const auto* features = std::get_if<std::vector<doc::StepRef>>(&objects)) {
    type = ObjectTypeChoice::features;
    // A feature has no pick kind in this slot and is shown by a face. The target bodies are
    // searched for faces whose name originates from one of the stored steps, and the position in
    // the body's face list becomes the index of the pick.
    for (const doc::BodyId& body : targets) {
      const std::uint64_t packed = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
      const doc::BodyEntry* entry = doc_body_by_id(app, packed);
      // A target that cannot be found or has no named elements gives no pick.
      if (!entry || !entry->body.elements)
        continue;
      const auto& named = entry->body.elements->faces;
      for (std::size_t i = 0; i < named.size(); ++i) {
        const auto* face = std::get_if<doc::FaceName>(&named[i].name);
        if (face && std::ranges::find(*features, face->origin.id, &doc::StepRef::id) != features->end()) {
          slot.picks.push_back(SelectionItem{kSelectionFace, 0, static_cast<std::uint32_t>(i), packed, 0});
          break;
        }
      }
    }
  }
  pattern_objects_slot_accepts(slot, type);
  return type;
}

// Suppressed instances ----------------------------------------------------------------------------

std::expected<std::vector<std::uint32_t>, std::string> parse_suppressed_instances(std::string_view text) {
  // Reads numbers split by any run of spaces, commas and semicolons: "2, 5;7" gives 1, 4, 6. An
  // empty text, or one of separators only, gives an empty list and no error.
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_separator(text[end]))
      ++end;
    const std::string_view part = text.substr(i, end - i);
    i = end;
    std::string_view digits = part;
    // from_chars does not accept a leading plus, so one is taken off here. The error text below
    // still quotes the part as typed.
    if (digits.starts_with('+'))
      digits.remove_prefix(1);
    std::uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole part must be consumed, so "3x" fails, and so does a number too large for 32 bits.
    // The empty test has to come before front(), which a lone "+" would otherwise call on an empty
    // view.
    if (digits.empty() || ec != std::errc{} || ptr != digits.data() + digits.size() ||
        !std::isdigit(static_cast<unsigned char>(digits.front())))
      return std::unexpected(fmt::format("Potlačené instance: '{}' není číslo", part));
    // Without this check 0 would wrap round in the subtraction below and become the largest index.
    if (n == 0)
      return std::unexpected(std::string("Potlačené instance se číslují od 1"));
    out.push_back(n - 1);
  }
  // Order and repeats in the text do not matter: "5, 2, 5" gives 1, 4. click_point relies on the
  // sorted result for its insertion.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The tool ----------------------------------------------------------------------------------------

PatternDirFields::PatternDirFields(int n)
    : count(fmt::format("Počet {}", n), "3", doc::Unit::none),
      distance(fmt::format("Vzdálenost {}", n), "20 mm", doc::Unit::mm),
      axis(n == 1 ? PatternAxisChoice::x : PatternAxisChoice::y) {}

std::string PatternTool::title() const {
  if (editing)
    return std::string(kPatternEditTitle);
  return std::string(mesh ? kMeshTitle : kPatternLabel);
}

ToolId PatternTool::id() const {
  return ToolId{"pattern", 43};
}

void PatternTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ToolInput* objects = kPatternObjectSlot < panel.inputs.size() ? &panel.inputs[kPatternObjectSlot] : nullptr;

  const PatternKindChoice kind_before = kind;
  ui::option_combo<PatternKindChoice>(fonts, "pa_kind", "Typ pole", kind, ui::kPatternKindRows);
  // A new circular pattern usually turns about a hole's or a shaft's axis, not an origin axis.
  if (kind != kind_before && kind == PatternKindChoice::circular && !editing)
    dir1.axis = PatternAxisChoice::selected;

  if (mesh) {
    // Set on every draw, because the object type row that could change it is not shown for meshes.
    object = ObjectTypeChoice::bodies;
  } else {
    const ObjectTypeChoice object_before = object;
    ui::option_combo<ObjectTypeChoice>(fonts, "pa_obj", "Typ objektu", object, ui::kObjectTypeRows);
    // The two object groups are read from different pick kinds, so old picks and carried
    // references are dropped together with the old type.
    if (object != object_before && objects) {
      objects->picks.clear();
      objects->carried.clear();
    }
  }
  // Done on every draw, so the slot follows the type however it was set.
  if (objects)
    pattern_objects_slot_accepts(*objects, object);

  switch (kind) {
  case PatternKindChoice::rectangular:
    dir_rows(fonts, app, dir1, 1);
    checkbox_row(fonts, "Druhý směr", second);
    if (second)
      dir_rows(fonts, app, dir2, 2);
    break;
  case PatternKindChoice::circular:
    // The same field as the first direction's axis, so a choice made here is still set after
    // switching to a rectangular pattern.
    ui::option_combo<PatternAxisChoice>(fonts, "pa_cax", "Osa", dir1.axis, ui::kPatternAxisRows);
    ui::value_row(circular_count, fonts, app);
    ui::option_combo<ui::CircularExtentChoice>(fonts, "pa_cext", "Rozsah", extent, ui::kCircularExtentRows);
    if (extent != ui::CircularExtentChoice::full)
      ui::value_row(circular_angle, fonts, app);
    break;
  case PatternKindChoice::path:
    ui::value_row(path_count, fonts, app);
    ui::value_row(path_distance, fonts, app);
    ui::option_combo<doc::PatternDistribution>(fonts, "pa_pk", "Rozložení", path_distribution,
                                               ui::kPatternSpacingRows);
    ui::value_row(path_start, fonts, app);
    checkbox_row(fonts, "Obrátit směr", path_flip);
    ui::option_combo(fonts, ui::kPatternOrient, along_path);
    break;
  }

  ui::grid_row_begin(fonts, "Potlačit instance");
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  // The click error says that the text must be corrected first, so any edit of the text takes it
  // down.
  if (ImGui::InputTextWithHint("##pa_sup", "např. 2, 5", &suppressed))
    click_error.reset();
  if (click_error) {
    if (ImGui::GetCurrentTable()) {
      // Below the text box, in its column.
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TableNextColumn();
    }
    ui::FontScope font(fonts, ui::kHintSize);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kErrorRed);
    // The message can quote what the user typed, so it is passed as an argument and not as the
    // format, where a percent sign would be interpreted.
    ImGui::TextWrapped("%s", click_error->c_str());
    ImGui::PopStyleColor();
  }

  if (object == ObjectTypeChoice::bodies)
    ui::option_combo(fonts, ui::kPatternOp, join);
}

// Objects are resolved first, then the arrangement, then the suppressed text, and nothing is
// stored until all three succeed. It changes no tool state, and every result is returned as an
// outcome.
ToolOutcome PatternTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const ToolInput* objects_slot = tool_input_at(inputs, kPatternObjectSlot);
  auto objects = pattern_objects_from_slot(
      app, object,
      objects_slot ? std::span<const SelectionItem>(objects_slot->picks) : std::span<const SelectionItem>(),
      objects_slot ? std::span<const doc::TopoRef>(objects_slot->carried) : std::span<const doc::TopoRef>());
  if (!objects)
    return ToolError{std::move(objects.error())};

  doc::Pattern payload;
  switch (kind) {
  case PatternKindChoice::rectangular: {
    auto first = resolve_dir(app, dir1, tool_input_at(inputs, kPatternDirSlot));
    if (!first)
      return ToolError{std::move(first.error())};
    doc::PatternRectangular rect{std::move(*first), std::nullopt};
    // The second direction has a slot of its own, which is not read while the box is off.
    if (second) {
      auto next = resolve_dir(app, dir2, tool_input_at(inputs, kPatternDir2Slot));
      if (!next)
        return ToolError{std::move(next.error())};
      rect.second = std::move(*next);
    }
    payload.kind = std::move(rect);
    break;
  }
  case PatternKindChoice::circular: {
    auto circular = resolve_circular(app, *this, tool_input_at(inputs, kPatternDirSlot));
    if (!circular)
      return ToolError{std::move(circular.error())};
    payload.kind = std::move(*circular);
    break;
  }
  case PatternKindChoice::path: {
    auto path = resolve_path(app, *this, tool_input_at(inputs, kPatternDirSlot));
    if (!path)
      return ToolError{std::move(path.error())};
    payload.kind = std::move(*path);
    break;
  }
  }

  // The text is parsed again here, so what the step stores is what the box shows, whether typed or
  // clicked.
  auto indices = parse_suppressed_instances(suppressed);
  if (!indices)
    return ToolError{std::move(indices.error())};

  payload.objects = std::move(objects->objects);
  payload.suppressed = std::move(*indices);
  // Joining applies to bodies only. The box is hidden for the other types, and a tick left from
  // before is ignored.
  payload.join = join && object == ObjectTypeChoice::bodies;
  payload.targets = std::move(objects->targets);

  if (editing) {
    // A face the step's own result has moved still names the stored face.
    const auto* stored = std::get_if<doc::Pattern>(&editing->second);
    auto* faces = std::get_if<doc::PatternFaces>(&payload.objects);
    const auto* stored_faces = stored ? std::get_if<doc::PatternFaces>(&stored->objects) : nullptr;
    if (faces && stored_faces)
      keep_stored_refs(faces->faces, stored_faces->faces);
    auto* path = std::get_if<doc::PatternPath>(&payload.kind);
    const auto* stored_path = stored ? std::get_if<doc::PatternPath>(&stored->kind) : nullptr;
    if (path && stored_path) {
      // The single edge goes through a one-element vector because keep_stored_refs takes one. It
      // is moved out of the path, so it must be moved back.
      std::vector<doc::TopoRef> edge{std::move(path->path)};
      keep_stored_refs(edge, std::span(&stored_path->path, 1));
      path->path = std::move(edge.front());
    }
  }

  doc::StepKind step{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(step), std::string(kPatternLabel)};
  // Compared after the stored references are restored, so reopening and confirming without a
  // change yields nothing to do.
  if (step == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(step)};
}

// Gives one clickable point for each instance after the first, taken from an evaluated result.
// There are none without a document, a step to look at, or pattern information in its result.
std::vector<ClickPoint> PatternTool::click_points(const App& app) const {
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  // The preview step has priority because it reflects the current panel. The edited step itself is
  // used only while there is no preview.
  std::optional<std::uint64_t> step = d->preview_step;
  if (!step && editing)
    step = editing->first;
  if (!step)
    return {};
  const doc::COutPtr out = doc::doc_step_result(*d, *step);
  const eval::PatternInfo* info = out ? eval::step_output_pattern_info(*out) : nullptr;
  if (!info)
    return {};
  std::vector<ClickPoint> points;
  points.reserve(info->positions.size());
  // Starts at 1, so the first instance cannot be clicked and point k stands for instance k + 1.
  // click_point undoes this shift and must change together with it.
  for (std::size_t i = 1; i < info->positions.size(); ++i) {
    const doc::Vec3d& p = info->positions[i];
    // The flag list may be shorter than the positions; an instance beyond its end counts as not
    // suppressed.
    const bool suppressed_now = i < info->suppressed.size() && info->suppressed[i] != 0;
    points.push_back(
        ClickPoint{{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])},
                   suppressed_now ? 0u : 1u});
  }
  return points;
}

// Toggles one instance by rewriting the suppressed text. With "2, 5" in the box, a click on point
// 2 means index 3, so 1, 4 becomes 1, 3, 4 and the box reads "2, 4, 5". A second click takes the 4
// out again.
void PatternTool::click_point(std::size_t index) {
  // An unreadable text is left untouched and explained, since rewriting it from a partial list
  // would lose what the user typed.
  auto indices = parse_suppressed_instances(suppressed);
  if (!indices) {
    click_error = indices.error() + ". Klik na instanci se nepoužil, opravte nejdřív text.";
    return;
  }
  click_error.reset();
  // Keeps the addition and the narrowing to 32 bits below from overflowing.
  if (index >= std::numeric_limits<std::uint32_t>::max())
    return;
  const auto instance = static_cast<std::uint32_t>(index + 1);
  // The list is sorted and free of repeats, so one erase removes the instance entirely, and
  // upper_bound keeps the order when adding.
  if (const auto it = std::ranges::find(*indices, instance); it != indices->end())
    indices->erase(it);
  else
    indices->insert(std::ranges::upper_bound(*indices, instance), instance);
  suppressed = instance_numbers_text(*indices);
}

// The order has to match the kPatternObjectSlot, kPatternDirSlot and kPatternDir2Slot indices. The
// object slot starts with bodies and is switched by pattern_objects_slot_accepts.
std::vector<ToolInput> pattern_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Objekty", {PickClass::Body}, true));
  slots.push_back(tool_input("Směr 1 / osa / cesta", {PickClass::Edge, PickClass::Construction}, false));
  slots.push_back(tool_input("Směr 2", {PickClass::Edge, PickClass::Construction}, false));
  return slots;
}

namespace {
void start_pattern(App& app, bool mesh) {
  if (refused_on_demo(app, kPatternLabel))
    return;
  auto tool = std::make_unique<PatternTool>();
  tool->mesh = mesh;
  start_tool(app, std::move(tool), pattern_slots());
}
} // namespace

void pattern_command(App& app) {
  start_pattern(app, false);
}

void stl_pattern_command(App& app) {
  start_pattern(app, true);
}

// Returns false when the step is not a pattern or when one of its axes cannot be shown. The tool
// and slots are local until start_tool, so a refusal leaves the application as it was.
bool pattern_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Pattern>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Pattern p = *stored;
  const doc::StepKind kind = step->kind;

  std::vector<ToolInput> slots = pattern_slots();
  auto tool = std::make_unique<PatternTool>();
  tool->object = pattern_objects_to_slot(app, p.objects, p.targets, slots[kPatternObjectSlot]);
  tool->join = p.join;
  // Written in the form the user types, so the box, the clicks and build treat a reopened list
  // like a new one.
  tool->suppressed = instance_numbers_text(p.suppressed);

  bool ok = true;
  if (const auto* circular = std::get_if<doc::PatternCircular>(&p.kind)) {
    tool->kind = PatternKindChoice::circular;
    ok = load_axis(app, circular->axis, tool->dir1.axis, slots[kPatternDirSlot]);
    tool->circular_count.text = circular->count.text;
    // Told apart by index because the partial and the symmetric extent both hold just an angle
    // text. Any other extent leaves the tool's default choice.
    if (circular->extent.index() == doc::kCircularPartial) {
      tool->extent = ui::CircularExtentChoice::angle;
      tool->circular_angle.text = std::get<doc::kCircularPartial>(circular->extent).text;
    } else if (circular->extent.index() == doc::kCircularSymmetric) {
      tool->extent = ui::CircularExtentChoice::symmetric;
      tool->circular_angle.text = std::get<doc::kCircularSymmetric>(circular->extent).text;
    }
  } else if (const auto* rect = std::get_if<doc::PatternRectangular>(&p.kind)) {
    tool->kind = PatternKindChoice::rectangular;
    load_dir(app, rect->first, tool->dir1, slots[kPatternDirSlot], ok);
    if (rect->second) {
      tool->second = true;
      load_dir(app, *rect->second, tool->dir2, slots[kPatternDir2Slot], ok);
    }
  } else if (const auto* path = std::get_if<doc::PatternPath>(&p.kind)) {
    tool->kind = PatternKindChoice::path;
    // An edge that no longer resolves is carried, and resolve_path writes it back unless the user
    // picks another.
    if (auto pick = topo_ref_to_selection(app, path->path))
      slots[kPatternDirSlot].picks.push_back(*pick);
    else
      slots[kPatternDirSlot].carried.push_back(path->path);
    tool->path_count.text = path->count.text;
    tool->path_distance.text = path->distance.text;
    tool->path_start.text = path->start.text;
    tool->path_distribution = path->distribution;
    tool->path_flip = path->flip;
    tool->along_path = path->along_path;
  }
  if (!ok)
    return false;
  // The copy of the whole step is what build compares against and takes its stored references
  // from.
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
