// The move tool, and copies of bodies in place for duplicating and for the body clipboard.

#include "kovra-app/src/tools/edit/arrange.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {

namespace {

// The body commands leave the bodies alone while a sketch is edited.
bool sketch_is_open(const App& app) {
  return app.sketch_session.has_value();
}

// The gate of the insert, duplicate, copy and paste commands, which return without a message when
// it is false. After a true answer they may dereference real_document().
bool acts_here(App& app) {
  return app.real_document() && !sketch_is_open(app);
}

} // namespace

// Adds a single step that copies all the bodies, then selects the copies in place of the old
// selection. `label` only names the command in the warning for an empty list.
void insert_body_copies(App& app, std::span<const doc::BodyId> bodies, std::string_view label) {
  if (!acts_here(app))
    return;
  if (bodies.empty()) {
    doc_status_warn(app, fmt::format("{}: vyberte tělesa", label));
    return;
  }
  doc::MoveCopy copy;
  copy.bodies.assign(bodies.begin(), bodies.end());
  // No shift and no turn, so the copies lie exactly on their originals until they are moved.
  copy.transform = doc::TransformFree{{"0 mm", "0 mm", "0 mm"}, {"0 deg", "0 deg", "0 deg"}};
  copy.copy = true;
  const auto id = doc_add_step(app, "Kopie", std::move(copy));
  // Without a new step the selection stays as it was.
  if (!id)
    return;
  // The copies are keyed by the new step and their index; once the recompute has ended only
  // those it made are selected.
  const doc::Document* d = app.real_document();
  // While a recompute is running the entries cannot be checked yet, so every expected copy is
  // selected.
  const bool known = d && !doc::doc_job_progress(*d);
  std::vector<SelectionItem> selected;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The copy of the i-th body has index i: three bodies copied by step 7 become (7, 0), (7, 1)
    // and (7, 2).
    const doc::BodyId key{*id, static_cast<std::uint32_t>(i)};
    if (known && !doc::doc_body_entry(*d, key))
      continue;
    SelectionItem item;
    item.kind = kSelectionBody;
    item.id = pack_body_id(key.step, static_cast<std::uint16_t>(key.index));
    selected.push_back(item);
  }
  app.selection = std::move(selected);
}

void duplicate_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  const std::vector<doc::BodyId> bodies = selection_body_ids(app.selection);
  insert_body_copies(app, bodies, "Duplikovat");
}

void copy_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  std::vector<doc::BodyId> bodies = selection_body_ids(app.selection);
  if (bodies.empty()) {
    doc_status_warn_str(app, "Kopírovat: vyberte tělesa");
    return;
  }
  // Counted before the list is moved into the clipboard, which leaves `bodies` empty.
  const std::size_t count = bodies.size();
  // Only ids are kept, not geometry, so a body changed between copying and pasting is pasted as it
  // is by then. The tab identity is kept with them because an id has a meaning only in its own
  // document.
  app.body_clipboard = BodyClipboard{tab_identity(app), std::move(bodies)};
  doc_status(app, fmt::format("Zkopírováno těles: {}", count));
}

void paste_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  if (!app.body_clipboard) {
    doc_status_warn_str(app, "Vložit: nejdřív zkopírujte tělesa (Ctrl+C)");
    return;
  }
  // An id is a step and an index; in another document the same pair could name a different body.
  if (app.body_clipboard->document != tab_identity(app)) {
    doc_status_warn_str(app, "Vložit: tělesa jdou vložit jen do dokumentu, ze kterého jsou zkopírovaná");
    return;
  }
  const doc::Document& d = *app.real_document();
  // Bodies that have gone since they were copied are left out. If none remain, insert_body_copies
  // gives its warning. The clipboard is not cleared, so the same bodies can be pasted again.
  std::vector<doc::BodyId> existing;
  for (const doc::BodyId& b : app.body_clipboard->bodies)
    if (doc::doc_body_entry(d, b))
      existing.push_back(b);
  insert_body_copies(app, existing, "Vložit");
}

namespace tools::edit {

namespace {

constexpr std::string_view kMoveLabel = "Přesunout/kopírovat";
// The handles index this by their number modulo 3, so a shift and a turn with the same remainder
// share an axis.
constexpr std::array<std::array<float, 3>, 3> kAxes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// For the handles and the preview only: a field that is half typed or does not resolve counts as
// 0, so they stay on screen. build reports the same field as an error instead.
double resolved_or_zero(const ui::ValueField& field, const App& app) {
  const auto v = ui::resolve_value_field(field, app);
  return v && std::isfinite(*v) ? *v : 0.0;
}

// Whether the text, without a trailing unit and blanks, is a plain decimal number: a handle
// drag would overwrite anything else (a formula, a parameter).
bool plain_number(std::string_view text) {
  // "12,5 mm" is reduced to "12,5" and accepted. "2*a" becomes "2*" and "width" becomes empty, so
  // both are refused.
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t')
      s.push_back(c);
  while (!s.empty() &&
         (std::isalpha(static_cast<unsigned char>(s.back())) || s.back() == '"' || s.back() == '\''))
    s.pop_back();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])))
      digits = true;
    else if ((s[i] == '.' || s[i] == ',') && !point)
      point = true;
    else
      return false;
  }
  // At least one digit is required, so an empty text, a lone sign or a lone point is not a number.
  return digits;
}

std::string trimmed_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // A text of blanks only gives an empty string. Past this test a last non-blank character must
  // exist.
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Sets `error` exactly when it returns none. The picks matter only for the `selected` choice, and
// then just the first one.
std::optional<doc::AxisRef> axis_of(const App& app, ui::MoveAxisChoice choice,
                                    std::span<const SelectionItem> picks, std::string& error) {
  // The other choices lie one above the OriginAxis values: choice 1 is axis 0. move_edit_handler
  // adds the 1 back, so both enums must keep the same order.
  if (choice != ui::MoveAxisChoice::selected)
    return doc::AxisRef{static_cast<doc::OriginAxis>(static_cast<int>(choice) - 1)};
  if (picks.empty()) {
    error = "Vyberte osu (hranu nebo konstrukční osu)";
    return std::nullopt;
  }
  auto ref = model::axis_ref_from_selection(app, picks.front());
  if (!ref)
    error = "Vybraný prvek není osa";
  return ref;
}

// The committed list as it was before the step: the copies the step made (their id's step part
// is the step) are left out, and each body the stored step names is taken from the output of
// the last step before it that made or changed that body. Later steps that changed the same
// bodies are outside what an instant preview can show: the named bodies show their state before
// the step without them, every other body its committed state. A named body that a later step
// consumed is not in the committed list and stays out.
BodyList bodies_before_step(const doc::Document& d, const BodyList& committed, doc::StepId step,
                            std::span<const doc::BodyId> named) {
  // Null stands for a body with no state found before the step; such a body is shown as committed.
  std::map<doc::BodyId, const doc::CBody*> before;
  for (const doc::BodyId& b : named)
    before.emplace(b, nullptr);
  // The records stay in the document's step outputs while the list is made.
  for (const doc::Step& s : d.recipe.steps) {
    if (s.id == step)
      break;
    const doc::COutPtr out = doc::doc_step_result(d, s.id);
    if (!out)
      continue;
    // Later steps overwrite earlier ones. For a body made by step 2 and changed by step 5, editing
    // step 7 ends with the record from step 5.
    for (const doc::CBody& body : out->bodies)
      if (auto it = before.find(body.key); it != before.end())
        it->second = &body;
    // A body that a step removed loses the record taken from earlier steps.
    for (const doc::BodyId& gone : out->removed)
      if (auto it = before.find(gone); it != before.end())
        it->second = nullptr;
  }
  BodyList out;
  out.reserve(committed.size());
  for (const BodyView& body : committed) {
    const doc::BodyId key = unpack_body_id(body.id);
    if (body.id <= kLastDocumentBody && key.step == step)
      continue;
    // Only the geometry goes back in time; whether the body is shown still follows the committed
    // list.
    const auto it = before.find(key);
    if (it != before.end() && it->second)
      out.push_back(body_view_of(*it->second, body.visible != 0));
    else
      out.push_back(body);
  }
  return out;
}

} // namespace

// Gives the centre the handles sit on and half the box diagonal, which sets their size. None when
// no picked body has a point.
std::optional<MoveBox> move_box(const std::vector<BodyView>& bodies, std::span<const SelectionItem> picks) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Starting from inverted infinities lets the first point set both limits without a special case.
  std::array<float, 3> lo_all{inf, inf, inf}, hi_all{-inf, -inf, -inf};
  std::array<float, 3> lo_exact = lo_all, hi_exact = hi_all;
  bool any = false, exact = false;
  for (const BodyView& body : bodies) {
    const bool picked = std::ranges::any_of(
        picks, [&](const SelectionItem& item) { return item.kind == kSelectionBody && item.id == body.id; });
    if (!picked)
      continue;
    for (const Vec3f& p : body.positions) {
      for (int k = 0; k < 3; ++k) {
        lo_all[k] = std::min(lo_all[k], p[k]);
        hi_all[k] = std::max(hi_all[k], p[k]);
        // Bodies with a mesh count towards the size but not towards the pivot.
        if (!body.mesh) {
          lo_exact[k] = std::min(lo_exact[k], p[k]);
          hi_exact[k] = std::max(hi_exact[k], p[k]);
        }
      }
      any = true;
      exact = exact || !body.mesh;
    }
  }
  if (!any)
    return std::nullopt;
  MoveBox box;
  float d2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // With mesh bodies alone the pivot keeps the value a new MoveBox has.
    if (exact)
      box.pivot[k] = (lo_exact[k] + hi_exact[k]) / 2.0f;
    const float d = hi_all[k] - lo_all[k];
    d2 += d * d;
  }
  // Sides of 30, 40 and 0 give a diagonal of 50, so the result is 25.
  box.half_diagonal = std::sqrt(d2) / 2.0f;
  return box;
}

std::string MoveTool::title() const {
  return editing ? "Upravit přesun" : std::string(kMoveLabel);
}

ToolId MoveTool::id() const {
  return ToolId{"move", 43};
}

void MoveTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, "mv_kind", "Typ", kind, std::span(ui::kMoveKindRows));
  // The third kind, point to point, has no values to type; its two points come from the slots.
  if (kind == ui::MoveKindChoice::free) {
    for (ui::ValueField& field : fields)
      ui::value_row(field, fonts, app);
  } else if (kind == ui::MoveKindChoice::rotate) {
    ui::option_combo(fonts, "mv_axis", "Osa", axis, std::span(ui::kMoveAxisRows));
    ui::value_row(angle, fonts, app);
  }
  model::checkbox_row(fonts, "Vytvořit kopii", copy);
}

// Checks the input in the order bodies, then values or picks of the chosen kind, and answers with
// the first error. Slots that belong to another kind are not looked at, so leftover picks there do
// no harm.
ToolOutcome MoveTool::build(std::span<const ToolInput> inputs, const App& app) const {
  std::vector<doc::BodyId> bodies = selection_body_ids(tool_input_picks(inputs, kMoveBodiesSlot));
  if (bodies.empty())
    return ToolError{"Vyberte tělesa"};
  doc::Transform transform;
  if (kind == ui::MoveKindChoice::free) {
    // All six fields are checked before a transform is made, so a step never holds only part of
    // the values.
    for (const ui::ValueField& field : fields)
      if (auto error = model::value_field_error_text(app, field))
        return ToolError{std::move(*error)};
    // The texts are stored, not the resolved numbers, so a formula or a parameter survives in the
    // step. Fields 0 to 2 are the shift, 3 to 5 the turn.
    doc::TransformFree f;
    for (std::size_t k = 0; k < 3; ++k) {
      f.translate[k].text = ui::value_field_display_text(fields[k]);
      f.rotate[k].text = ui::value_field_display_text(fields[k + 3]);
    }
    transform = std::move(f);
  } else if (kind == ui::MoveKindChoice::rotate) {
    if (auto error = model::value_field_error_text(app, angle))
      return ToolError{std::move(*error)};
    std::string error;
    auto ref = axis_of(app, axis, tool_input_picks(inputs, kMoveAxisSlot), error);
    if (!ref)
      return ToolError{std::move(error)};
    transform = doc::TransformRotate{std::move(*ref), ui::value_field_display_text(angle)};
  } else {
    const auto from_picks = tool_input_picks(inputs, kMoveFromSlot);
    // The emptiness test guards front(), which must not be called on an empty span.
    auto from =
        from_picks.empty() ? std::nullopt : model::point_ref_from_selection_or_xyz(app, from_picks.front());
    if (!from)
      return ToolError{"Vyberte výchozí bod (vrchol nebo konstrukční bod)"};
    const auto to_picks = tool_input_picks(inputs, kMoveToSlot);
    auto to = to_picks.empty() ? std::nullopt : model::point_ref_from_selection_or_xyz(app, to_picks.front());
    if (!to)
      return ToolError{"Vyberte cílový bod (vrchol nebo konstrukční bod)"};
    transform = doc::TransformPointToPoint{std::move(*from), std::move(*to)};
  }
  // A reopened rotation about an edge is matched with the stored edge reference first. This has to
  // happen before the comparison with the stored step below, which decides between ToolNothing and
  // ToolReplace.
  if (auto* r = std::get_if<doc::TransformRotate>(&transform); r && editing) {
    const auto* stored =
        std::get_if<doc::TransformRotate>(&std::get<doc::MoveCopy>(editing->second).transform);
    auto* edge = std::get_if<doc::TopoRef>(&r->axis);
    const auto* stored_edge = stored ? std::get_if<doc::TopoRef>(&stored->axis) : nullptr;
    if (edge && stored_edge)
      keep_stored_ref(*edge, *stored_edge);
  }
  doc::StepKind payload{doc::MoveCopy{std::move(bodies), std::move(transform), copy}};
  if (!editing)
    return ToolNewStep{std::move(payload), copy ? "Kopie" : "Přesun"};
  // Confirming a reopened step without a change leaves the document alone.
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(payload)};
}

// Six handles on the pivot: 0 to 2 shift along X, Y and Z, 3 to 5 turn about them. A handle's
// number is also the number of its field, which set_handle_value and handle_info rely on.
std::vector<ToolHandle> MoveTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  if (kind != ui::MoveKindChoice::free)
    return {};
  const auto box = cached_box(app, tool_input_picks(inputs, kMoveBodiesSlot));
  if (!box)
    return {};
  // Kept for handle_info, which uses it as the radius of the turning handles, so this method has
  // to run first. A half diagonal of 50 gives 45; one of 0.5 would give 0.45 and is raised to 1.
  handle_size = std::max(0.9f * box->half_diagonal, 1.0f);
  std::vector<ToolHandle> out;
  out.reserve(6);
  for (std::size_t i = 0; i < 6; ++i)
    out.push_back(ToolHandle{resolved_or_zero(fields[i], app), box->pivot, kAxes[i % 3]});
  return out;
}

void MoveTool::set_handle_value(std::size_t handle, double value) {
  if (handle < fields.size())
    ui::value_field_set_number(fields[handle], value);
}

HandleInfo MoveTool::handle_info(std::size_t handle) const {
  HandleInfo info;
  if (handle >= fields.size())
    return info;
  const ui::ValueField& field = fields[handle];
  // A locked handle protects a formula or a parameter name from being replaced by a dragged
  // number.
  info.locked = !plain_number(field.text);
  if (handle >= 3) {
    info.label = fmt::format("{}: {}", field.label, trimmed_blanks(field.text));
    info.drag_kind = 3;
    // The next axis in the cycle is perpendicular to the one turned about: handle 3 turns about X
    // and takes Y, 4 takes Z and 5 takes X.
    info.reference = kAxes[(handle - 3 + 1) % 3];
    info.radius = handle_size;
  }
  return info;
}

// Gives the free move as a matrix for the picked bodies, so a drag can be shown without evaluating
// the step. The turn is about the pivot of the box, and the shift is added after it.
std::optional<PreviewTransform> MoveTool::preview_transform(const App& app,
                                                            std::span<const ToolInput> inputs) const {
  if (kind != ui::MoveKindChoice::free)
    return std::nullopt;
  const std::span<const SelectionItem> picks = tool_input_picks(inputs, kMoveBodiesSlot);
  const auto box = cached_box(app, picks);
  if (!box)
    return std::nullopt;
  // Degrees to radians; the trigonometric functions below take radians.
  constexpr double kRadians = 0.017453292;
  const double a = resolved_or_zero(fields[3], app) * kRadians;
  const double b = resolved_or_zero(fields[4], app) * kRadians;
  const double g = resolved_or_zero(fields[5], app) * kRadians;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cg = std::cos(g), sg = std::sin(g);
  // R = Rz(g)·Ry(b)·Rx(a), rows.
  const double r[3][3] = {{cg * cb, cg * sb * sa - sg * ca, cg * sb * ca + sg * sa},
                          {sg * cb, sg * sb * sa + cg * ca, sg * sb * ca - cg * sa},
                          {-sb, cb * sa, cb * ca}};
  const std::array<double, 3> c{box->pivot[0], box->pivot[1], box->pivot[2]};
  PreviewTransform out;
  for (int row = 0; row < 3; ++row) {
    // Adds up c + t - R·c, so that the pivot c moves only by the shift t. With c = (10, 0, 0), a
    // quarter turn about Z and no shift, R·c is (0, 10, 0) and the sum is (10, -10, 0), which
    // takes c back to itself.
    double shift = c[row] + resolved_or_zero(fields[row], app);
    for (int col = 0; col < 3; ++col) {
      // The matrix is stored by columns: row 1 of column 2 is element 9, and the shift fills
      // elements 12 to 14.
      out.matrix[col * 4 + row] = static_cast<float>(r[row][col]);
      shift -= r[row][col] * c[col];
    }
    out.matrix[12 + row] = static_cast<float>(shift);
  }
  out.matrix[15] = 1.0f;
  for (const SelectionItem& item : picks)
    if (item.kind == kSelectionBody)
      out.bodies.push_back(item.id);
  out.copy = copy;
  return out;
}

std::optional<MoveBox> MoveTool::cached_box(const App& app, std::span<const SelectionItem> picks) const {
  // Not the shown list: a preview of the step being built shows the bodies where it put them.
  const std::shared_ptr<const BodyList> base = transform_base(app);
  // A weak reference does not keep an old list alive. Once that list is gone the lock gives null,
  // so a new list at the same address cannot be taken for it.
  const auto list = box_cache_.list.lock();
  if (!list || list != base || !std::ranges::equal(box_cache_.picks, picks)) {
    box_cache_.list = base;
    box_cache_.picks.assign(picks.begin(), picks.end());
    // An empty result is cached as well, so picks without a box are not measured again on each
    // call.
    box_cache_.box = move_box(*base, picks);
  }
  return box_cache_.box;
}

// Answers the list the transform starts from. For a new step this is the committed list. For an
// edited step it is rebuilt without that step's effect, since the move would otherwise be applied
// twice in the preview.
std::shared_ptr<const BodyList> MoveTool::transform_base(const App& app) const {
  const doc::Document* d = app.real_document();
  const std::shared_ptr<const BodyList>& committed = app.caches.pick_bodies;
  if (!editing || !d)
    return committed;
  // While a recompute runs the document's results are those of the last one, which the kept
  // base was made from (the generation has already moved on).
  if (app.recompute_running())
    return base_cache_.list && base_cache_.document == d ? base_cache_.list : committed;
  // The committed list is part of the key because the rebuilt list takes the visibility and the
  // bodies not named by the step from it.
  if (base_cache_.list && base_cache_.document == d && base_cache_.generation == d->generation &&
      base_cache_.committed.lock() == committed)
    return base_cache_.list;
  const auto& stored = std::get<doc::MoveCopy>(editing->second);
  base_cache_ = BaseCache{
      d, d->generation, committed,
      std::make_shared<const BodyList>(bodies_before_step(*d, *committed, editing->first, stored.bodies))};
  return base_cache_.list;
}

std::unique_ptr<MoveTool> move_tool_new() {
  return std::make_unique<MoveTool>();
}

// The slots must be pushed in the order of the slot constants used to read them. All four are made
// whatever the kind, so switching the kind in the panel needs no new slots.
std::vector<ToolInput> move_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Z bodu", {PickClass::Vertex, PickClass::Construction}, false));
  slots.push_back(tool_input("Do bodu", {PickClass::Vertex, PickClass::Construction}, false));
  slots.push_back(tool_input("Osa (hrana, osa)", {PickClass::Edge, PickClass::Construction}, false));
  return slots;
}

void move_command(App& app) {
  if (refused_on_demo(app, "Přesunout"))
    return;
  std::vector<ToolInput> slots = move_slots();
  slots[kMoveBodiesSlot].picks = body_picks(selection_body_ids(app.selection));
  start_tool(app, move_tool_new(), std::move(slots));
}

// Opens a stored move for editing. False means that the step is no move, or that its transform has
// no picks to show it; nothing in the App has changed by then.
bool move_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Step* step = real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::MoveCopy>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Works on a copy, because `stored` points into the document's recipe.
  const doc::MoveCopy move = *stored;
  auto tool = move_tool_new();
  std::vector<ToolInput> slots = move_slots();
  slots[kMoveBodiesSlot].picks = body_picks(move.bodies);
  tool->copy = move.copy;
  // The kind is not set in this branch, so it depends on a new tool starting as a free move.
  if (const auto* f = std::get_if<doc::TransformFree>(&move.transform)) {
    for (std::size_t k = 0; k < 3; ++k) {
      tool->fields[k].text = f->translate[k].text;
      tool->fields[k + 3].text = f->rotate[k].text;
    }
  } else if (const auto* r = std::get_if<doc::TransformRotate>(&move.transform)) {
    tool->kind = ui::MoveKindChoice::rotate;
    tool->angle.text = r->angle.text;
    if (const auto* origin = std::get_if<doc::OriginAxis>(&r->axis)) {
      tool->axis = static_cast<ui::MoveAxisChoice>(1 + static_cast<int>(*origin));
    } else if (const auto* construction = std::get_if<doc::StepRef>(&r->axis)) {
      tool->axis = ui::MoveAxisChoice::selected;
      slots[kMoveAxisSlot].picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
    } else if (const auto* edge = std::get_if<doc::TopoRef>(&r->axis)) {
      tool->axis = ui::MoveAxisChoice::selected;
      // If the edge can no longer be found the tool still opens, with an empty axis slot, and
      // build asks for an axis.
      if (auto item = model::topo_ref_to_selection(app, *edge))
        slots[kMoveAxisSlot].picks.push_back(*item);
    } else {
      return false; // an explicit axis or a sketch line: no pick shows it
    }
  } else {
    return false; // point to point: the points may be coordinates no pick shows
  }
  // Set before the tool is handed over. build compares its result with this copy, and
  // transform_base reads from it which bodies to take back to their earlier state.
  tool->editing = std::pair{step_id, doc::StepKind{move}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// Swaps the tool inside the running session, so the slots and their picks stay. The values are a
// shift of 50 mm along X and a turn of 30 degrees about Z, as a copy.
void move_tool_with_demo_values(App& app) {
  if (!app.tool_session)
    return;
  auto tool = move_tool_new();
  tool->fields[0].text = "50 mm";
  tool->fields[5].text = "30 deg";
  tool->copy = true;
  app.tool_session->tool = std::move(tool);
}

void move_demo_body(App& app, doc::BodyId body) {
  // The selection comes first because the move command fills its body slot from it; the demo
  // values need the session that the command opens.
  app.selection = body_picks(std::vector{body});
  run_command(app, "move");
  move_tool_with_demo_values(app);
  app.hover = SelectionItem{};
}

void move_demo_on_model(App& app) {
  build_demo_model(app);
  doc::Document* d = app.real_document();
  // The demo takes its body from the second step, so with fewer than two steps there is nothing to
  // show.
  if (!d || d->recipe.steps.size() < 2)
    return;
  const doc::StepId extrusion = d->recipe.steps[1].id;
  doc::doc_set_marker(*d, 2);
  // Refreshed after the marker is set and before the tool starts, because the tool measures its
  // box on the cached bodies.
  refresh_doc_caches(app);
  move_demo_body(app, doc::BodyId{extrusion, 0});
}

} // namespace tools::edit

} // namespace kovra::app
