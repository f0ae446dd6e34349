// The commands that bring outside files into a design (the tool bar's "VLOŽIT" menu), the mesh
// editing commands of "UPRAVIT", the 3MF and STEP exports of the "Soubor" menu, and the step
// editors of the imported-file, canvas and mesh step kinds. Each command's handler refuses the
// read-only demo document itself where it must.

#include <algorithm>
#include <array>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/insert/canvas.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-app/src/tools/stl/combine.hpp"
#include "kovra-app/src/tools/stl/cut.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// One command of the tables below. The rows are filled by position, so a new field in the middle
// shifts the values of each row. There is no shortcut field, because none of these commands has
// one.
struct InsertRow {
  std::string_view id, label, icon;
  std::uint8_t painted_icon = 0;
  CommandGroup group = CommandGroup::Insert;
  std::uint8_t section = 0;
  bool primary = false;
  CommandHandler run = nullptr;
};

constexpr auto kInsert = CommandGroup::Insert;
constexpr auto kModify = CommandGroup::Modify;
constexpr auto kInsertFileGroup = CommandGroup::File;

// Split from kAfterStlFeatures because the STL feature commands are registered between the two.
// Sections are counted within a group: 0 and 1 here belong to Insert, 3 to Modify. Note that the
// command `stl_region` borrows the icon name `stl_move_region`, which is also the tag of a step
// kind.
const std::array kBeforeStlFeatures = {
    InsertRow{"insert_mesh", "Vložit síť (STL, 3MF)", "insert_mesh", 51, kInsert, 0, true,
              tools::insert::insert_mesh_command},
    InsertRow{"insert_step", "Vložit STEP", "insert_step", 29, kInsert, 0, false, insert_step_command},
    InsertRow{"insert_svg", "Vložit SVG", "insert_svg", 29, kInsert, 1, false,
              tools::insert::insert_svg_command},
    InsertRow{"insert_dxf", "Vložit DXF", "insert_dxf", 29, kInsert, 1, false,
              tools::insert::insert_dxf_command},
    InsertRow{"canvas", "Plátno", "canvas", 29, kInsert, 1, false, tools::insert::canvas_command},
    InsertRow{"stl_cut", "Řez tvarem (STL)", "stl_cut", 69, kModify, 3, true, tools::stl::stl_cut_command},
    InsertRow{"stl_region", "Upravit oblast (STL)", "stl_move_region", 65, kModify, 3, false,
              tools::stl::stl_move_region_command},
    InsertRow{"combine_stl_solid", "Kombinovat STL se solidem", "combine_stl_solid", 41, kModify, 3, false,
              tools::stl::combine_stl_solid_command},
};

const std::array kAfterStlFeatures = {
    InsertRow{"variants", "Varianty (export STL)", "variants", 65, kModify, 4, false,
              tools::stl::variants_command},
    InsertRow{"export_3mf", "Exportovat 3MF...", "export_3mf", 65, kInsertFileGroup, 2, false,
              export_3mf_command},
    InsertRow{"export_step", "Exportovat STEP...", "export_step", 29, kInsertFileGroup, 2, false,
              export_step_command},
};

void register_insert_rows(CommandRegistry& r, std::span<const InsertRow> rows) {
  for (const InsertRow& row : rows) {
    command_registry_insert(r, {std::nullopt, row.id, row.label, row.run, row.icon, row.painted_icon,
                                std::nullopt, row.section, row.group, row.primary});
  }
}

struct InsertEditorRow {
  std::string_view tag, icon;
  std::uint8_t painted_icon;
  StepEditHandler edit = nullptr; // none: a step of this kind cannot be opened in a tool
};

// The adapters from here on turn a StepEditHandler, which receives the whole step, into a call
// that needs only its id. Their result goes back to edit_step, where false means that the step
// value tool opens instead.
bool canvas_editor(App& app, const doc::Step& step) {
  return tools::insert::edit_canvas_step(app, step.id);
}
bool import_stl_editor(App& app, const doc::Step& step) {
  return tools::insert::edit_import_step(app, step.id);
}
bool stl_cut_editor(App& app, const doc::Step& step) {
  return tools::stl::edit_stl_cut_step(app, step.id);
}
bool group_editor(App& app, const doc::Step& step) {
  return tools::stl::edit_group_step(app, step.id);
}
// Serves both the move and the rotate kind, so edit_stl_region_step has to tell them apart from
// the step it finds under the id.
bool stl_region_editor(App& app, const doc::Step& step) {
  return tools::stl::edit_stl_region_step(app, step.id);
}

// The tags have to equal the identifiers of the step kinds, or edit_step does not find the row. A
// row that ends after the number keeps the null default of `edit` and supplies only the icon: an
// `import_step` step is found with a null handler, and edit_step goes on to the step value tool.
constexpr std::array<InsertEditorRow, 11> kInsertEditors = {{
    {"canvas", "canvas", 29, canvas_editor},
    {"import_stl", "insert_mesh", 51, import_stl_editor},
    {"import_3mf", "insert_mesh", 51},
    {"import_step", "insert_step", 29},
    {"stl_cut", "stl_cut", 69, stl_cut_editor},
    {"group", "group", 41, group_editor},
    {"stick", "stick", 43},
    {"stl_move_region", "stl_move_region", 65, stl_region_editor},
    {"stl_rotate_region", "stl_rotate_region", 65, stl_region_editor},
    {"combine_stl_solid", "combine", 41},
    {"stl_feature", "stl_feature", 65},
}};

} // namespace

void register_insert_commands(CommandRegistry& registry, Registration stl_features) {
  register_insert_rows(registry, kBeforeStlFeatures);
  // Called without a check, so the caller must pass a real function. It runs here to place its
  // commands after `combine_stl_solid` and before `variants`.
  stl_features(registry);
  register_insert_rows(registry, kAfterStlFeatures);
  // The position of this loop does not matter to the commands above, since editors are kept in
  // their own map. Each tag occurs once in the table, so no row replaces another.
  for (const InsertEditorRow& e : kInsertEditors)
    edit_handler_map_insert(registry, e.tag, StepEditor{e.edit, e.icon, e.painted_icon});
}

} // namespace kovra::app
