// The modelling commands of the tool bar's "VYTVOŘIT", "UPRAVIT" and "KONTROLA" menus, and the
// step editors that reopen their tools on a timeline step. Each command's handler refuses the
// read-only demo document with its word before it starts its tool.

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/edit/align.hpp"
#include "kovra-app/src/tools/edit/appearance.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/tools/edit/draft.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/src/tools/edit/material.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-app/src/tools/edit/replace_face.hpp"
#include "kovra-app/src/tools/edit/scale.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/tools/edit/shell.hpp"
#include "kovra-app/src/tools/edit/split_face.hpp"
#include "kovra-app/src/tools/edit/thicken.hpp"
#include "kovra-app/src/tools/model/coil.hpp"
#include "kovra-app/src/tools/model/emboss.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/tools/model/hole.hpp"
#include "kovra-app/src/tools/model/loft.hpp"
#include "kovra-app/src/tools/model/mirror.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-app/src/tools/model/pipe.hpp"
#include "kovra-app/src/tools/model/press_pull.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/model/revolve.hpp"
#include "kovra-app/src/tools/model/rib.hpp"
#include "kovra-app/src/tools/model/sweep.hpp"
#include "kovra-app/src/tools/model/thread.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"

namespace kovra::app {

namespace {

using platform::Key;
using platform::Shortcut;

// One command of the tables below, filled by position. Unlike the rows for inserted files it
// carries an optional shortcut, and its group comes after the shortcut, just before the handler.
struct ModelRow {
  std::string_view id, label, icon;
  std::uint8_t painted_icon = 0;
  std::uint8_t section = 0;
  bool primary = false;
  std::optional<Shortcut> shortcut;
  CommandGroup group = CommandGroup::Create;
  CommandHandler run = nullptr;
};

// press_pull picks the tool by the first selected item.
void press_pull_command(App& app);
// Fillet and chamfer are one tool with a flag: false starts it for a fillet, true for a chamfer.
// press_pull_command also passes false when an edge is selected.
void fillet_command(App& app) {
  tools::edit::start_edges_tool(app, false);
}
void chamfer_command(App& app) {
  tools::edit::start_edges_tool(app, true);
}

constexpr auto C = CommandGroup::Create;
constexpr auto M = CommandGroup::Modify;
constexpr auto I = CommandGroup::Inspect;

// Section numbers start again in each group: Create uses 0 to 3 and Modify 0, 1, 2 and 8 here,
// while other tables add 3, 4, 5 and 9 to Modify. A shortcut has to be free across all the tables;
// J belongs to `joint`, and plain S opens the quick box and ends the shortcut step for that frame.
// The ids `copy_bodies` and `paste_bodies` are also queued by name from the window's copy and
// paste events, so renaming them here alone would break those.
const std::array kCreateModify = {
    ModelRow{"extrude", "Vysunutí", "extrude", 34, 0, true, plain_key(Key::E), C,
             tools::model::extrude_command},
    ModelRow{"revolve", "Rotace", "revolve", 35, 0, true, std::nullopt, C, tools::model::revolve_command},
    ModelRow{"sweep", "Tažení", "sweep", 34, 0, false, std::nullopt, C, tools::model::sweep_command},
    ModelRow{"loft", "Šablonování", "loft", 34, 0, false, std::nullopt, C, tools::model::loft_command},
    ModelRow{"rib", "Žebro", "rib", 34, 0, false, std::nullopt, C, tools::model::rib_command},
    ModelRow{"web", "Síť žeber", "web", 34, 0, false, std::nullopt, C, tools::model::web_command},
    ModelRow{"emboss", "Vytlačení", "emboss", 34, 0, false, std::nullopt, C, tools::model::emboss_command},
    ModelRow{"hole", "Díra", "hole", 36, 1, true, plain_key(Key::H), C, tools::model::drill_hole_command},
    ModelRow{"thread", "Závit", "thread", 36, 1, false, std::nullopt, C, tools::model::thread_command},
    ModelRow{"box", "Kvádr", "box", 37, 2, false, std::nullopt, C, tools::sketch::box_command},
    ModelRow{"cylinder", "Válec", "cylinder", 37, 2, false, std::nullopt, C, tools::sketch::cylinder_command},
    ModelRow{"sphere", "Koule", "sphere", 37, 2, false, std::nullopt, C, tools::model::sphere_command},
    ModelRow{"torus", "Torus", "torus", 37, 2, false, std::nullopt, C, tools::model::torus_command},
    ModelRow{"coil", "Šroubovice", "coil", 37, 2, false, std::nullopt, C, tools::model::coil_command},
    ModelRow{"pipe", "Trubka", "pipe", 37, 2, false, std::nullopt, C, tools::model::pipe_command},
    ModelRow{"pattern", "Pole", "pattern", 43, 3, false, std::nullopt, C, tools::model::pattern_command},
    ModelRow{"mirror", "Zrcadlit", "mirror", 43, 3, false, std::nullopt, C, tools::model::mirror_command},
    ModelRow{"thicken", "Zesilit", "thicken", 64, 3, false, std::nullopt, C, tools::edit::thicken_command},
    ModelRow{"press_pull", "Tlačit/táhnout", "press_pull", 40, 0, true, plain_key(Key::Q), M,
             press_pull_command},
    ModelRow{"fillet", "Zaoblení", "fillet", 38, 0, true, plain_key(Key::F), M, fillet_command},
    ModelRow{"chamfer", "Zkosení", "chamfer", 39, 0, true, std::nullopt, M, chamfer_command},
    ModelRow{"shell", "Skořepina", "shell", 64, 0, false, std::nullopt, M, tools::edit::shell_command},
    ModelRow{"draft", "Úklon", "draft", 64, 0, false, std::nullopt, M, tools::edit::draft_command},
    ModelRow{"scale", "Změnit měřítko", "scale", 43, 0, false, std::nullopt, M, tools::edit::scale_command},
    ModelRow{"combine", "Kombinovat", "combine", 41, 1, false, std::nullopt, M, tools::edit::combine_command},
    ModelRow{"offset_face", "Odsadit plochu", "offset_face", 40, 1, false, std::nullopt, M,
             tools::model::offset_face_command},
    ModelRow{"replace_face", "Nahradit plochu", "replace_face", 40, 1, false, std::nullopt, M,
             tools::edit::replace_face_command},
    ModelRow{"split_face", "Rozdělit plochu", "split_face", 42, 1, false, std::nullopt, M,
             tools::edit::split_face_command},
    ModelRow{"split_body", "Rozdělit těleso", "split", 42, 1, false, std::nullopt, M,
             tools::edit::split_body_command},
    ModelRow{"move", "Přesunout/kopírovat", "move", 43, 2, true, plain_key(Key::M), M,
             tools::edit::move_command},
    ModelRow{"delete_bodies", "Smazat", "delete", 70, 2, false, std::nullopt, M,
             tools::edit::delete_bodies_command},
    ModelRow{"align", "Zarovnat", "align", 43, 2, false, std::nullopt, M, tools::edit::align_command},
    ModelRow{"duplicate", "Duplikovat", "duplicate", 43, 2, false, ctrl_key(Key::D), M,
             duplicate_bodies_command},
    ModelRow{"copy_bodies", "Kopírovat", "copy_bodies", 43, 2, false, ctrl_key(Key::C), M,
             copy_bodies_command},
    ModelRow{"paste_bodies", "Vložit kopii", "paste_bodies", 43, 2, false, ctrl_key(Key::V), M,
             paste_bodies_command},
    ModelRow{"physical_material", "Fyzikální materiál", "physical_material", 64, 8, false, std::nullopt, M,
             tools::edit::physical_material_command},
    ModelRow{"appearance", "Vzhled", "appearance", 64, 8, false, plain_key(Key::A), M,
             tools::edit::appearance_command},
};

// Kept apart from kCreateModify because register_model_commands places the construction commands
// between the two. The command id and the icon name may differ, as in `section_analysis` with the
// icon "section".
const std::array kInspect = {
    ModelRow{"measure", "Měření", "measure", 49, 0, true, plain_key(Key::I), I, tools::edit::measure_command},
    ModelRow{"interference", "Kolize", "interference", 49, 0, false, std::nullopt, I,
             tools::edit::interference_command},
    ModelRow{"section_analysis", "Analýza řezu", "section", 50, 1, true, std::nullopt, I,
             tools::edit::section_analysis_command},
    ModelRow{"center_of_mass", "Těžiště", "center_of_mass", 48, 1, false, std::nullopt, I,
             tools::edit::center_of_mass_command},
};

// The fillet or chamfer step that made the face, or 0.
std::uint64_t edges_step_of_face(const App& app, const SelectionItem& item) {
  // Each lookup depends on the one before it, and a failure at any point leaves `face` null: no
  // real document, no reference for the face, or a name that is not a FaceName. `face` points into
  // `ref`, so `ref` has to stay alive as long as `face` is used.
  const doc::Document* d = app.real_document();
  const auto ref = d ? doc_face_ref(app, item.id, item.index) : std::nullopt;
  const auto* face = ref ? std::get_if<doc::FaceName>(&ref->name) : nullptr;
  if (!face)
    return 0;
  // The face's name carries the id of the step it came from, and that step counts only if it is a
  // fillet or a chamfer. With origin id 7, the result is 7 when step 7 is a Fillet, and 0 when it
  // is an extrusion or no longer in the recipe.
  const auto step = std::ranges::find(d->recipe.steps, face->origin.id, &doc::Step::id);
  if (step == d->recipe.steps.end() ||
      !(std::holds_alternative<doc::Fillet>(step->kind) || std::holds_alternative<doc::Chamfer>(step->kind)))
    return 0;
  return step->id;
}

// Only the first selected item decides; the rest of the selection plays no part in the choice. The
// other tools are called directly and not through run_command, so the running command and the
// entry in the recent list remain those of `press_pull`.
void press_pull_command(App& app) {
  if (refused_on_demo(app, "Tlačit/táhnout"))
    return;
  if (!app.selection.empty()) {
    // A copy, because the selection is cleared below while the item's data has already been taken
    // from it.
    const SelectionItem first = app.selection.front();
    if (first.kind == kSelectionFace) {
      // A face made by a fillet or chamfer reopens that step, so that pulling it changes the
      // existing step and adds no new one. A step id of 0 means that there is none, and the face
      // then goes to the offset tool.
      if (const std::uint64_t step = edges_step_of_face(app, first)) {
        // Cleared before the step opens, so the edges tool does not start with the clicked face
        // still selected. If the step cannot be opened, control leaves the branches and reaches
        // the offset tool below.
        app.selection.clear();
        if (tools::edit::edit_edges_step(app, step))
          return;
      }
    } else if (first.kind == kSelectionEdge) {
      // An edge starts the same tool as the `fillet` command.
      tools::edit::start_edges_tool(app, false);
      return;
    } else if (first.kind == kSelectionSketch || first.kind == kSelectionRegion) {
      // A sketch or a region goes to the extrude command, which reads the selection itself, since
      // nothing but the App is passed on.
      tools::model::extrude_command(app);
      return;
    }
  }
  // Reached with an empty selection, with a face that no fillet or chamfer made, and with a first
  // item of any other kind.
  tools::model::offset_face_tool_start(app, true);
}

// Copies each row into the registry's own field order, where the group comes after the section.
// None of these commands belongs to a family, hence the leading nullopt.
void register_model_rows(CommandRegistry& r, std::span<const ModelRow> rows) {
  for (const ModelRow& row : rows) {
    command_registry_insert(r, {std::nullopt, row.id, row.label, row.run, row.icon, row.painted_icon,
                                row.shortcut, row.section, row.group, row.primary});
  }
}

// Has no handler field, because these rows only give a step kind its icon; register_model_commands
// enters them with a null handler.
struct ModelEditorRow {
  std::string_view tag, icon;
  std::uint8_t painted_icon;
};

// The timeline's icon of each step kind; the editors registered after these rows replace them
// for every kind that reopens in its tool (all but `delete`). Note that coil steps carry the
// painted icon 34 while the coil command shows 37.
constexpr std::array<ModelEditorRow, 28> kModelEditors = {{
    {"extrude", "extrude", 34},  {"revolve", "revolve", 35},
    {"sweep", "sweep", 34},      {"loft", "loft", 34},
    {"rib", "rib", 34},          {"web", "rib", 34},
    {"coil", "coil", 34},        {"pipe", "pipe", 34},
    {"hole", "hole", 36},        {"primitive", "box", 37},
    {"fillet", "fillet", 38},    {"chamfer", "chamfer", 39},
    {"combine", "combine", 41},  {"split_body", "split", 42},
    {"move_copy", "move", 43},   {"delete", "delete", 70},
    {"shell", "shell", 64},      {"draft", "draft", 64},
    {"scale", "scale", 43},      {"replace_face", "replace_face", 40},
    {"split_face", "split", 42}, {"align", "align", 43},
    {"thread", "thread", 36},    {"emboss", "emboss", 34},
    {"mirror", "mirror", 43},    {"pattern", "pattern", 43},
    {"thicken", "thicken", 64},  {"offset_face", "press_pull", 40},
}};

// A step editor that needs only the step's id.
template <bool (*Edit)(App&, std::uint64_t)> bool by_step_id(App& app, const doc::Step& step) {
  // The edit function is a template argument, so each instantiation is an ordinary function that
  // fits StepEditHandler without capturing anything. The result is passed on unchanged, since
  // edit_step opens the value tool when it is false.
  return Edit(app, step.id);
}

// The editors of the body tools' steps; a `delete` step has none of its own.
void register_body_tool_editors(CommandRegistry& registry) {
  // The icon name and number are repeated from kModelEditors because the new StepEditor replaces
  // the whole entry, not just its handler. A change to an icon has to be made in both places, or
  // the value given here wins.
  edit_handler_map_insert(registry, "split_body",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::edit::split_body_edit_handler(app, step.id);
                                     },
                                     "split", 42});
  // This is the kind for combining bodies; `combine_stl_solid` is a separate tag with its own row
  // among the inserted-file editors.
  edit_handler_map_insert(registry, "combine",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::edit::combine_edit_handler(app, step.id);
                                     },
                                     "combine", 41});
  // The step kind is called `move_copy` while the command is `move`, so the command id would not
  // work as the key here.
  edit_handler_map_insert(
      registry, "move_copy",
      StepEditor{[](App& app, const doc::Step& step) { return tools::edit::move_edit_handler(app, step.id); },
                 "move", 43});
  edit_handler_map_insert(registry, "align",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::edit::align_edit_handler(app, step.id);
                                     },
                                     "align", 43});
}

} // namespace

// Registers the commands first and the step editors after them. `construction` must be a real
// function, as it is called without a check; it runs between the Modify and the Inspect rows to
// give its commands that place.
void register_model_commands(CommandRegistry& registry, Registration construction) {
  register_model_rows(registry, kCreateModify);
  construction(registry);
  register_model_rows(registry, kInspect);
  // Has to come before the calls below. Run after them, it would put null handlers back over the
  // real editors, and each of those steps would open in the step value tool. An editor that
  // `construction` registered under one of these tags would be lost in the same way.
  for (const ModelEditorRow& e : kModelEditors)
    edit_handler_map_insert(registry, e.tag, StepEditor{nullptr, e.icon, e.painted_icon});
  edit_handler_map_insert(registry, "extrude",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::extrude_edit_handler(app, step.id);
                                     },
                                     "extrude", 34});
  // One handler for both kinds: the id is enough for edit_edges_step to find the step.
  // press_pull_command opens fillet and chamfer steps through the same function, so a change to it
  // shows in both places.
  const StepEditHandler edges = [](App& app, const doc::Step& step) {
    return tools::edit::edit_edges_step(app, step.id);
  };
  edit_handler_map_insert(registry, "fillet", StepEditor{edges, "fillet", 38});
  edit_handler_map_insert(registry, "chamfer", StepEditor{edges, "chamfer", 39});
  // Steps of this kind reopen in the press and pull editor and show the "press_pull" icon,
  // although the `offset_face` command has an icon name of its own.
  edit_handler_map_insert(registry, "offset_face",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::press_pull_edit_handler(app, step.id);
                                     },
                                     "press_pull", 40});
  // From here to `replace_face` the editors use by_step_id in place of a lambda; the two forms
  // behave the same. The template fits only a function that takes the App and a 64-bit step id and
  // returns bool.
  edit_handler_map_insert(registry, "shell",
                          StepEditor{by_step_id<tools::edit::shell_edit_handler>, "shell", 64});
  edit_handler_map_insert(registry, "draft",
                          StepEditor{by_step_id<tools::edit::draft_edit_handler>, "draft", 64});
  edit_handler_map_insert(registry, "thicken",
                          StepEditor{by_step_id<tools::edit::thicken_edit_handler>, "thicken", 64});
  edit_handler_map_insert(registry, "scale",
                          StepEditor{by_step_id<tools::edit::scale_edit_handler>, "scale", 43});
  // The step shows the icon "split", the same as a `split_body` step, while the `split_face`
  // command has the icon "split_face".
  edit_handler_map_insert(registry, "split_face",
                          StepEditor{by_step_id<tools::edit::split_face_edit_handler>, "split", 42});
  edit_handler_map_insert(registry, "replace_face",
                          StepEditor{by_step_id<tools::edit::replace_face_edit_handler>, "replace_face", 40});
  edit_handler_map_insert(registry, "revolve",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::revolve_edit_handler(app, step.id);
                                     },
                                     "revolve", 35});
  edit_handler_map_insert(registry, "pattern",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::pattern_edit_handler(app, step.id);
                                     },
                                     "pattern", 43});
  edit_handler_map_insert(registry, "mirror",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::mirror_edit_handler(app, step.id);
                                     },
                                     "mirror", 43});
  edit_handler_map_insert(registry, "sweep",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::sweep_edit_handler(app, step.id);
                                     },
                                     "sweep", 34});
  edit_handler_map_insert(registry, "loft",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::loft_edit_handler(app, step.id);
                                     },
                                     "loft", 34});
  edit_handler_map_insert(
      registry, "pipe",
      StepEditor{[](App& app, const doc::Step& step) { return tools::model::edit_pipe_step(app, step.id); },
                 "pipe", 34});
  // A single kind with the box icon; the tables have no tags for box, cylinder, sphere or torus,
  // though each of them is a command. Coil and pipe are different, with a kind and an editor of
  // their own.
  edit_handler_map_insert(registry, "primitive",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::edit_primitive_step(app, step.id);
                                     },
                                     "box", 37});
  // Rib and web steps share this editor and the icon "rib", while the `web` command shows its own
  // icon "web".
  const StepEditHandler ribs = [](App& app, const doc::Step& step) {
    return tools::model::edit_rib_step(app, step.id);
  };
  edit_handler_map_insert(registry, "rib", StepEditor{ribs, "rib", 34});
  edit_handler_map_insert(registry, "web", StepEditor{ribs, "rib", 34});
  // The 34 repeats the number from kModelEditors, so the timeline keeps its icon for coil steps
  // once the handler is in place.
  edit_handler_map_insert(
      registry, "coil",
      StepEditor{[](App& app, const doc::Step& step) { return tools::model::edit_coil_step(app, step.id); },
                 "coil", 34});
  edit_handler_map_insert(registry, "emboss",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::model::emboss_edit_handler(app, step.id);
                                     },
                                     "emboss", 34});
  // Must also stay behind the loop over kModelEditors, because its four tags appear there with
  // null handlers. Among the calls after that loop the order is free, since no two of them use the
  // same tag.
  register_body_tool_editors(registry);
  edit_handler_map_insert(
      registry, "hole",
      StepEditor{[](App& app, const doc::Step& step) { return tools::model::edit_hole_step(app, step.id); },
                 "hole", 36});
  // The last of the replacements: 27 of the 28 tags now have a handler. A new step kind needs its
  // row in kModelEditors, with the array size raised, and a call of this sort if it is to reopen
  // in its tool.
  edit_handler_map_insert(
      registry, "thread",
      StepEditor{[](App& app, const doc::Step& step) { return tools::model::edit_thread_step(app, step.id); },
                 "thread", 36});
}

} // namespace kovra::app
