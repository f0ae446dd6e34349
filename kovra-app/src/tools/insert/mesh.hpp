#pragma once

// The insert mesh tool: an STL file brought into the design as an `import_stl` step whose bytes
// live in the document's file store, with the file's length unit and whether the mesh is centred
// on the Z axis and set down onto the XY plane. The command asks for the file, checks that it
// reads as STL, stores its bytes and opens the tool; a 3MF or STEP file goes to the direct import
// instead. Reopening an `import_stl` step opens the same tool on it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::insert {

// The label of a new step when the file has no stem.
[[nodiscard]] std::string default_mesh_name();

// The extent (dx, dy, dz) of the bounding box of the STL bytes, in the file's units; none when
// the bytes do not read or the mesh is empty.
[[nodiscard]] std::optional<std::array<double, 3>> stl_mesh_size(std::span<const std::uint8_t> bytes);

class InsertMeshTool final : public Tool {
public:
  std::optional<std::array<double, 3>> size;
  std::string name;         // the label of a new step, shown as the file
  std::string file;         // the store key of the STL bytes
  edit::EditedStep editing; // the step and its `import_stl` payload as it was opened
  bool center = false;
  bool ground = false;
  doc::Unit unit = doc::Unit::mm;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The rows "Soubor", "Jednotky", "Rozměry" (when the size is known), "Na střed", "Na podložku".
void insert_mesh_panel(InsertMeshTool& tool, ToolPanel& panel);
// The unit drop-down of the panel: mm, cm, m, palce, stopy.
void insert_mesh_unit(ToolPanel& panel, doc::Unit& unit);

// The file dialog (STL and 3MF, or STEP); an STL file opens the tool, any other is imported
// (`import_run_background`).
void insert_mesh_command(App& app);
// The STL file read, checked and stored, and the tool opened on it; every failure is a status
// warning and opens nothing.
void insert_mesh_start(App& app, const std::filesystem::path& path);
// The same for the command: the file is read, checked and hashed on a thread of its own while the
// window goes on (app/file_read.hpp), and stored with the tool opened when the read has ended.
void insert_mesh_start_background(App& app, const std::filesystem::path& path);
// Reopens an `import_stl` step; false in the demo document or for any other step.
[[nodiscard]] bool edit_import_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::insert
