// The insert mesh tool: the command that reads and stores an STL file, the panel with the unit,
// the size and the placement flags, the build of the `import_stl` step and its editor.

#include "kovra-app/src/tools/insert/mesh.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app::tools::insert {

namespace {

// Takes an STL file into the document's file store and opens a panel whose settings become an
// `import_stl` step. Both entry points run the same two halves: `read_insert_stl` works without
// the App or the document, and `insert_stl_apply` then stores the bytes and opens the tool. Files
// with another extension leave for the general import before either half runs. Reopening a stored
// step skips both halves and fills the tool from the step's payload and its stored bytes.
constexpr std::string_view kMeshLabel = "Vložit síť";

// The dot is dropped and only A to Z are folded, so ".STL" gives "stl" whatever the locale, and
// bytes of multi-byte characters stay as they are. A path without an extension gives an empty
// text, which the callers send to the general import.
std::string lower_ascii_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty())
    ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext;
}

void mesh_check_row(const platform::Fonts* fonts, std::string_view label, const char* id, bool& value,
                    const char* hover) {
  ui::grid_row_begin(fonts, label);
  ui::checkbox(id, &value);
  // ImGui answers for the item drawn last, so this has to follow the checkbox directly. The text
  // goes through "%s" so that a percent sign in it is not read as a format.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", hover);
}

} // namespace

std::string default_mesh_name() {
  return "STL";
}

namespace {

std::optional<std::array<double, 3>> mesh_size(const mesh::MeshBody& body) {
  const auto box = mesh::mesh_bounding_box(body);
  if (!box)
    return std::nullopt;
  // Differences only, so the mesh's position drops out: a box from (-5, 0, 2) to (5, 10, 12) gives
  // 10, 10, 10. The values stay in the file's units.
  return std::array<double, 3>{box->max[0] - box->min[0], box->max[1] - box->min[1],
                               box->max[2] - box->min[2]};
}

} // namespace

// Parses the whole file again, which is why only the reopening of a step uses it; a fresh insert
// measures the mesh it has already read.
std::optional<std::array<double, 3>> stl_mesh_size(std::span<const std::uint8_t> bytes) {
  const auto body = mesh::stl_to_mesh_body(bytes);
  return body ? mesh_size(*body) : std::nullopt;
}

std::string InsertMeshTool::title() const {
  return editing ? "Upravit: Vložit síť" : std::string(kMeshLabel);
}

ToolId InsertMeshTool::id() const {
  return ToolId{"insert_mesh", 51};
}

void insert_mesh_unit(ToolPanel& panel, doc::Unit& unit) {
  ui::option_combo(panel.fonts, "insert_mesh_unit", "Jednotky", unit,
                   std::span<const ui::OptionRow<doc::Unit>>(ui::kMeshUnitRows));
}

void insert_mesh_panel(InsertMeshTool& tool, ToolPanel& panel) {
  ui::grid_text_row(panel.fonts, "Soubor", tool.name);
  insert_mesh_unit(panel, tool.unit);
  if (tool.size) {
    // The size is kept in file units and scaled on each draw, after the unit row above, so a newly
    // chosen unit shows at once without measuring again. A size of 2 x 1 x 0.5 in centimetres
    // reads 20.0 x 10.0 x 5.0 mm.
    const double f = doc::unit_factor(tool.unit);
    const auto& s = *tool.size;
    ui::grid_text_row(panel.fonts, "Rozměry",
                      fmt::format("{:.1f} x {:.1f} x {:.1f} mm", s[0] * f, s[1] * f, s[2] * f));
  }
  mesh_check_row(panel.fonts, "Na střed", "##mesh_center", tool.center, "Střed sítě v X a Y do počátku");
  mesh_check_row(panel.fonts, "Na podložku", "##mesh_ground", tool.ground,
                 "Nejnižší bod sítě na rovinu XY (Z = 0)");
}

void InsertMeshTool::options_ui(ToolPanel& panel, App& /*app*/) {
  insert_mesh_panel(*this, panel);
}

// Uses only the tool's own fields, since the tool is started without input slots. New and reopened
// steps take the same path; `editing` tells `step_outcome` which of the two it has.
ToolOutcome InsertMeshTool::build(std::span<const ToolInput> /*inputs*/, const App& /*app*/) const {
  doc::ImportStl step{doc::FileKey{file}, unit, doc::MeshPlace{center, ground}};
  return edit::step_outcome(editing, doc::StepKind{std::move(step)}, name);
}

void insert_mesh_command(App& app) {
  // Nothing can be inserted into the demo document: no file is asked for.
  if (refused_on_demo(app, kMeshLabel))
    return;
  // The callback receives the App as an argument and captures nothing, so no reference is held
  // while the dialog is open.
  ask_open_file(app, std::string(kMeshLabel),
                {platform::FileFilter{"Sit", {"stl", "3mf"}}, platform::FileFilter{"STEP", {"step", "stp"}}},
                [](App& a, const std::filesystem::path& path) { insert_mesh_start_background(a, path); });
}

namespace {

// An STL file as the command reads it before anything is stored: the bytes and their store key,
// and the mesh itself, checked whole, which the step's evaluation takes instead of reading it again.
struct InsertStlRead {
  std::shared_ptr<const doc::StoredFile> stored; // a large file's copy written by the reading
  std::string key;
  mesh::MeshBody mesh;
};

// Takes no App, so it can run on a worker thread. Failure texts are complete, with label and path,
// and the caller shows them as they are; a stopped read returns an empty text. The default token
// never asks to stop.
std::expected<InsertStlRead, std::string> read_insert_stl(const std::filesystem::path& path,
                                                          const std::filesystem::path& copies_folder,
                                                          std::stop_token stop = {}) {
  auto file = read_stl_import(path, copies_folder, stop);
  // Tested before the file's own error, so a read that was interrupted is not reported as a broken
  // file.
  if (stop.stop_requested())
    return std::unexpected(std::string());
  if (!file)
    return std::unexpected(fmt::format("{} {}: {}", kMeshLabel, path.string(), file.error()));
  auto read = mesh::mesh_body_from_welded(std::move(file->welded));
  if (!read)
    return std::unexpected(
        fmt::format("{} {}: {}", kMeshLabel, path.string(), mesh::mesh_error_fmt(read.error())));
  if (stop.stop_requested())
    return std::unexpected(std::string());
  // Keeping the file can fail although it was read well. This is looked at last, so when the mesh
  // is bad too, the mesh error is the one reported.
  auto& kept = file->kept;
  if (!kept)
    return std::unexpected(fmt::format("{} {}: {}", kMeshLabel, path.string(), kept.error()));
  return InsertStlRead{std::move(kept->stored), std::move(kept->key), std::move(*read)};
}

void insert_stl_apply(App& app, const std::filesystem::path& path,
                      std::expected<InsertStlRead, std::string> read) {
  if (!read) {
    doc_status_warn(app, std::move(read.error()));
    return;
  }
  // Asked again because the window goes on during a background read and the document may have been
  // exchanged since the command asked. The uses of `real_document()` below depend on it.
  if (refused_on_demo(app, kMeshLabel))
    return;
  auto tool = std::make_unique<InsertMeshTool>();
  // Measured now, because the mesh is moved away further down.
  tool->size = mesh_size(read->mesh);
  auto key = doc::doc_store_stl_file(*app.real_document(), std::move(read->stored), std::move(read->key));
  if (!key) {
    doc_status_warn(app, fmt::format("{} {}: {}", kMeshLabel, path.string(), key.error()));
    return;
  }
  // The evaluation of the step over these stored bytes takes this reading instead of its own.
  hand_over_read_mesh(*app.real_document(), *key, std::move(read->mesh));
  // Moved only after the hand-over above, which still needs the key.
  tool->file = std::move(*key);
  const std::string stem = path.stem().string();
  tool->name = stem.empty() ? default_mesh_name() : stem;
  start_tool(app, std::move(tool), {});
}

} // namespace

void insert_mesh_start(App& app, const std::filesystem::path& path) {
  if (lower_ascii_extension(path) != "stl") {
    import_run(app, path);
    return;
  }
  insert_stl_apply(app, path, read_insert_stl(path, copies_folder_of(app)));
}

void insert_mesh_start_background(App& app, const std::filesystem::path& path) {
  if (lower_ascii_extension(path) != "stl") {
    import_run_background(app, path);
    return;
  }
  // The path and the folder are copied into the closure here, so the worker never touches the App;
  // only the continuation it returns is given one.
  start_file_read(
      app, path.filename().string(),
      [path, folder = copies_folder_of(app)](std::stop_token stop) -> std::optional<FileReadThen> {
        auto read = read_insert_stl(path, folder, stop);
        // Mutable so that the mesh is moved on rather than copied, which makes the continuation
        // good for a single call.
        return [path, read = std::move(read)](App& a) mutable { insert_stl_apply(a, path, std::move(read)); };
      });
}

bool edit_import_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::ImportStl>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::ImportStl kept = *stored;
  auto tool = std::make_unique<InsertMeshTool>();
  // Without the stored bytes, or when they do not parse, the size stays unset and the panel leaves
  // out its row; the step still opens.
  if (const auto bytes = doc::doc_file_bytes(*d, kept.file.name))
    tool->size = stl_mesh_size(*bytes);
  tool->name = step->name;
  tool->file = kept.file.name;
  tool->unit = kept.unit;
  tool->center = kept.place.center;
  tool->ground = kept.place.ground;
  tool->editing = std::pair{step_id, doc::StepKind{kept}};
  start_tool(app, std::move(tool), {});
  return true;
}

} // namespace kovra::app::tools::insert
