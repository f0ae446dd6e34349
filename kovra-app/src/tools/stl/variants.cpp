// The variant table tool and its export: the command that fits the stored table to the
// document's parameters, the table panel, the row-by-row export with its file names and checks,
// and the restoring of the parameters afterwards.

#include "kovra-app/src/tools/stl/variants.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::app::tools::stl {

namespace {

constexpr std::string_view kWord = "Varianty";
constexpr float kCellWidth = 60.0f;
// ImGui tables hold at most 64 columns: the number, the parameters and the delete button.
constexpr std::size_t kMaxShownParams = 62;

// Faces, edges and vertices pass as well as bodies, because the export reads only the body out of
// the pick's id.
bool is_geometry_pick(const SelectionItem& item) {
  return item.kind == kSelectionFace || item.kind == kSelectionEdge || item.kind == kSelectionVertex ||
         item.kind == kSelectionBody;
}

// Only the kind changes. The id is carried over as it is, and the export button later takes the
// body out of it with unpack_body_id, so a picked face stands for the body it lies on.
SelectionItem body_pick(const SelectionItem& item) {
  SelectionItem body;
  body.kind = kSelectionBody;
  body.id = item.id;
  return body;
}

// The steps whose last recompute failed.
std::set<doc::StepId> failed_steps(const doc::Document& d) {
  // Taken before the first row is applied, so that recompute_failure can tell the errors a row
  // causes from those the document already had.
  std::set<doc::StepId> out;
  for (const auto& [id, status] : d.step_status)
    if (status.kind == doc::StepStatus::Kind::Error)
      out.insert(id);
  return out;
}

// Why the recompute of a row did not give the row's model: it was cancelled, or a step fails
// that did not fail before the export.
std::optional<std::string> recompute_failure(const doc::Document& d,
                                             const std::set<doc::StepId>& failing_before) {
  // Cancelling comes first: with the recompute cut short, the row has no finished model to judge
  // by its steps.
  if (d.recompute_interrupted)
    return std::string(doc::kCancelledText);
  // Steps are walked in recipe order, so the text returned belongs to the earliest failing step
  // that counts and not to the lowest step id.
  for (const doc::Step& step : d.recipe.steps) {
    const auto it = d.step_status.find(step.id);
    if (it == d.step_status.end() || it->second.kind != doc::StepStatus::Kind::Error)
      continue;
    // An old error is let through unless its text says the recompute was cancelled. If step 4
    // failed before the export and steps 4 and 7 fail now, step 4 is skipped and the text of step
    // 7 is returned.
    if (it->second.text == doc::kCancelledText || !failing_before.contains(step.id))
      return it->second.text;
  }
  return std::nullopt;
}

// The parameters as they were before the export, by name, for every column the document has.
using StartingExprs = std::vector<std::pair<std::string, std::string>>;

// The texts are copied, since the export overwrites the expressions in the recipe. A column
// without a parameter of its name gets no entry, so nothing is written back for it.
StartingExprs starting_exprs(const doc::Recipe& recipe, std::span<const std::string> columns) {
  StartingExprs out;
  for (const std::string& name : columns) {
    const auto it = std::ranges::find(recipe.params, name, &doc::UserParam::name);
    if (it != recipe.params.end())
      out.emplace_back(name, it->expr.text);
  }
  return out;
}

// Returns the document to its parameters before the export. Undoing is exact and keeps the
// variants on the redo stack, but the history holds only so many states: past that, undoing
// would stop on a variant, so the starting expressions are written back in one commit instead.
void restore_params(doc::Document& d, std::size_t commits, const StartingExprs& start) {
  // `commits` has to match the history states the export added: one too many would also undo the
  // user's last edit before it, one too few would leave a variant's value in place.
  if (commits <= doc::kHistoryLimit) {
    // One recompute, of the state reached: the variants in between were computed already.
    doc::doc_undo_steps(d, commits);
    return;
  }
  (void)doc::doc_commit(d, [&](doc::Recipe& r) -> std::expected<void, doc::DocError> {
    // Parameters are found again by name in the recipe being edited. One that is no longer there
    // is skipped, so the edit itself reports no error.
    for (const auto& [name, expr] : start) {
      const auto it = std::ranges::find(r.params, name, &doc::UserParam::name);
      if (it != r.params.end())
        it->expr = doc::ExprText{expr};
    }
    return {};
  });
}

} // namespace

std::string VariantsTool::title() const {
  return std::string(kWord);
}

ToolId VariantsTool::id() const {
  return ToolId{"variants", 65};
}

ToolOutcome VariantsTool::build(std::span<const ToolInput> inputs, const App& app) const {
  return tool_build_nothing(inputs, app);
}

void VariantsTool::options_ui(ToolPanel& panel, App& app) {
  ui::grid_row_begin(panel.fonts, "Tabulka");
  // Parameters past the 62nd get no column here, but their cells stay in the table and the export
  // still applies them.
  const std::size_t shown = std::min(table.params.size(), kMaxShownParams);
  // The row to delete is only noted while the grid is drawn and erased after EndTable, so the
  // loop's index and its reference to the row stay valid.
  std::optional<std::size_t> removed;
  if (ImGui::BeginTable("stl_var_grid", static_cast<int>(shown) + 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("#");
    for (std::size_t j = 0; j < shown; ++j) {
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(table.params[j].c_str());
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      // The row index goes on the id stack because "##cell0" and "x" repeat in each row, and ImGui
      // would take equal ids for one widget.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(fmt::format("{}", i + 1).c_str());
      std::vector<std::string>& row = table.rows[i];
      for (std::size_t j = 0; j < std::min(row.size(), shown); ++j) {
        // Column 0 holds the row number, so cell j goes to column j + 1. Setting the index
        // outright also lets a row with fewer cells than columns still get its delete button in
        // the last column.
        ImGui::TableSetColumnIndex(static_cast<int>(j) + 1);
        ImGui::SetNextItemWidth(kCellWidth);
        ImGui::InputText(fmt::format("##cell{}", j).c_str(), &row[j]);
      }
      ImGui::TableSetColumnIndex(static_cast<int>(shown) + 1);
      if (ImGui::Button("x"))
        removed = i;
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Smazat řádek");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (removed)
    table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(*removed));

  ui::grid_row_begin(panel.fonts, "");
  // A new row starts as a copy of the last one, so only the cells that differ need typing. After
  // the last row was deleted there is nothing to copy, and a blank row with one cell per parameter
  // is added.
  if (ImGui::Button("Přidat řádek")) {
    if (table.rows.empty())
      table.rows.emplace_back(table.params.size());
    else
      table.rows.push_back(table.rows.back());
  }
  ImGui::SameLine();
  if (ImGui::Button("Exportovat vše...")) {
    variants_sync_to_document(app, *this);
    const ToolInput* slot = panel.inputs.empty() ? nullptr : &panel.inputs[0];
    if (!slot || slot->picks.empty() || !is_geometry_pick(slot->picks.front())) {
      doc_status_warn_str(app, "Varianty: vyberte těleso k exportu");
    } else {
      // Only the body id is captured, by value. The tool is looked up again when the folder
      // arrives: if its session has ended or another tool runs by then, the callback does nothing.
      const doc::BodyId body = unpack_body_id(slot->picks.front().id);
      ask_folder(app, "", [body](App& a, const std::filesystem::path& folder) {
        auto* tool = a.tool_session ? dynamic_cast<VariantsTool*>(a.tool_session->tool.get()) : nullptr;
        if (tool)
          export_variants(*tool, a, body, folder);
      });
    }
  }

  for (const std::string& name : exported) {
    ui::grid_row_begin(panel.fonts, "");
    ImGui::TextUnformatted(name.c_str());
  }
  variants_sync_to_document(app, *this);
}

doc::VariantTable variant_table_for(const doc::VariantTable& stored, std::span<const doc::UserParam> params) {
  doc::VariantTable table = stored;
  std::vector<std::string> names;
  names.reserve(params.size());
  for (const doc::UserParam& p : params)
    names.push_back(p.name);
  // Cells follow their column by name, not by position. Columns {a, b} with the row {1, 2} fitted
  // to the parameters {b, c} give the row {2, ""}. A column whose name is gone is dropped with its
  // cells.
  if (table.params != names) {
    for (std::vector<std::string>& row : table.rows) {
      std::vector<std::string> fitted(names.size());
      for (std::size_t j = 0; j < names.size(); ++j) {
        const auto old = std::ranges::find(stored.params, names[j]);
        const auto k = static_cast<std::size_t>(old - stored.params.begin());
        // The second test is for a stored row shorter than its column list; the missing cell
        // becomes empty.
        if (old != stored.params.end() && k < row.size())
          fitted[j] = row[k];
      }
      row = std::move(fitted);
    }
    table.params = std::move(names);
  }
  // Starting from the current expressions, the first row describes the model as it stands and
  // gives the user something to change.
  if (table.rows.empty()) {
    std::vector<std::string> current;
    current.reserve(params.size());
    for (const doc::UserParam& p : params)
      current.push_back(p.expr.text);
    table.rows.push_back(std::move(current));
  }
  return table;
}

// With the base "dil", n = 2, the columns {a, b} and the row {"2,5", " "} the name is
// "dil_2_a-2_5.stl"; a row of blanks gives "dil_2_.stl". The row number keeps the files of two
// equal rows apart.
std::string variant_file_name(std::string_view base, std::size_t n, std::span<const std::string> params,
                              std::span<const std::string> row) {
  std::vector<std::string> parts;
  for (std::size_t j = 0; j < std::min(row.size(), params.size()); ++j) {
    const std::string_view v = doc::trim_white_space(row[j]);
    if (!v.empty())
      parts.push_back(fmt::format("{}-{}", params[j], core::ascii_name_token(v)));
  }
  return fmt::format("{}_{}_{}.stl", base, n, fmt::join(parts, "_"));
}

std::vector<ToolInput> variants_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Těleso k exportu", {PickClass::Body}, false));
  return slots;
}

void variants_command(App& app) {
  if (refused_on_demo(app, kWord))
    return;
  const doc::Recipe& recipe = doc::doc_committed_recipe(*app.real_document());
  // Without parameters the table would have no columns and its rows could not differ.
  if (recipe.params.empty()) {
    doc_status_warn_str(app, "Varianty: dokument nemá uživatelské parametry (Upravit > Parametry)");
    return;
  }
  auto tool = std::make_unique<VariantsTool>();
  tool->table = variant_table_for(recipe.variants, recipe.params);
  std::vector<ToolInput> slots = variants_slots();
  // Only the first selected item is looked at. If it is not geometry the slot starts empty and the
  // user picks the body in the panel.
  if (!app.selection.empty() && is_geometry_pick(app.selection.front())) {
    slots[0].picks.push_back(body_pick(app.selection.front()));
    slots[0].filled_by_command = true;
  }
  start_tool(app, std::move(tool), std::move(slots));
}

// The panel calls this each time it is drawn, so the comparison is what keeps an unchanged table
// from being written again and again.
void variants_sync_to_document(App& app, const VariantsTool& tool) {
  doc::Document* d = app.real_document();
  if (!d || doc::doc_committed_recipe(*d).variants == tool.table)
    return;
  doc::doc_set_variants(*d, tool.table);
}

// Each row goes through the same order: commit its cells, wait for the recompute, take the body's
// shape, check it, write it. The first failure sets `stop` and breaks out instead of returning, so
// the parameters are restored on that path too.
void export_variants(VariantsTool& tool, App& app, doc::BodyId body, const std::filesystem::path& folder) {
  const std::string base = core::ascii_name_token(body_display_name(app, body));
  const doc::VariantTable& table = tool.table;
  doc::Document* d = app.real_document();
  // Both snapshots must be taken before the first commit, as the loop below changes the parameters
  // and the step statuses.
  const StartingExprs start = d ? starting_exprs(d->recipe, table.params) : StartingExprs{};
  const std::set<doc::StepId> failing_before = d ? failed_steps(*d) : std::set<doc::StepId>{};

  std::size_t commits = 0;
  std::vector<std::filesystem::path> written;
  std::vector<std::string> reports;
  std::optional<std::string> stop;
  for (std::size_t r = 0; r < table.rows.size() && !stop; ++r) {
    const std::size_t n = r + 1;
    const std::vector<std::string>& row = table.rows[r];
    for (std::size_t j = 0; j < std::min(row.size(), table.params.size()) && d && !stop; ++j) {
      const std::string v(doc::trim_white_space(row[j]));
      // A blank cell commits nothing, and the parameter keeps the value it has at that moment.
      if (v.empty())
        continue;
      // The copy shows whether the edit changed anything. Only such edits count for the undo:
      // where a is already 5, a cell "5" leaves `commits` as it was.
      const std::vector<doc::UserParam> before = d->recipe.params;
      if (auto set = doc::doc_set_param_expr(*d, table.params[j], v); !set)
        stop =
            fmt::format("varianta {}: {} = {}: {}", n, table.params[j], v, doc::doc_step_label(set.error()));
      else if (d->recipe.params != before)
        ++commits;
    }
    if (stop)
      break;
    const std::filesystem::path path = folder / variant_file_name(base, n, table.params, row);
    if (d) {
      // The statuses and the shape may be read only after this wait; before it they could still
      // belong to the previous row's values.
      doc::doc_wait_recompute(*d);
      if (auto failure = recompute_failure(*d, failing_before)) {
        stop = fmt::format("varianta {}: {}", n, *failure);
        break;
      }
    }
    auto shape = body_export_shape(app, body);
    if (!shape) {
      stop = fmt::format("varianta {}: {}", n, shape.error());
      break;
    }
    // A problem with the pieces does not stop the export. The file is still written, and the text
    // is added to the closing message, which is then shown as a warning.
    if (auto problem = mesh::check_mesh_pieces(mesh::mesh_piece_stats(*shape), 1))
      reports.push_back(fmt::format("varianta {}: {}", n, *problem));
    if (auto done = write_body_stl(*shape, path); !done) {
      stop = fmt::format("varianta {}: {}", n, mesh::mesh_error_fmt(done.error()));
      break;
    }
    written.push_back(path);
  }

  // Reached after a full run and after a stop alike, and before the caches are refreshed, so that
  // the view is rebuilt from the restored parameters.
  if (d)
    restore_params(*d, commits, start);
  refresh_doc_caches_and_fit(app);
  // After a stop the panel keeps the list of the last complete export, while files written by the
  // rows before the failure remain in the folder.
  if (stop) {
    doc_status_warn(app, fmt::format("Varianty: {}", *stop));
    return;
  }
  tool.exported.clear();
  for (const std::filesystem::path& p : written)
    tool.exported.push_back(p.filename().string());
  const std::string message =
      fmt::format("Varianty: exportováno {} STL do {}", written.size(), folder.string());
  if (reports.empty())
    doc_status(app, message);
  else
    doc_status_warn(app, fmt::format("{} ({})", message, fmt::join(reports, "; ")));
}

} // namespace kovra::app::tools::stl
