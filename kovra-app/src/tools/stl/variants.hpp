#pragma once

// Parameter variants: a table of user-parameter values, one column per parameter and one row per
// variant, kept in the document and exported as one binary STL file per row. The export runs on
// the UI thread: each row's values are committed as ordinary parameter edits, the recompute is
// waited for, the chosen body is checked and written, and at the end the parameters return to
// what they were. The tool never makes a step.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app::tools::stl {

class VariantsTool final : public Tool {
public:
  doc::VariantTable table;
  // The file names written by the last export that went through every row.
  std::vector<std::string> exported;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The stored table fitted to the document's user parameters: their names as the columns, each
// row's cell taken over from the column of that name (empty where there was none); a table
// without rows gets one of the parameters' current expressions.
[[nodiscard]] doc::VariantTable variant_table_for(const doc::VariantTable& stored,
                                                  std::span<const doc::UserParam> params);

// The file of row n (from 1): the base name, the row number and a part "name-value" for every
// cell that is not blank, joined by "_", with ".stl"; the value keeps ASCII letters, digits, "-"
// and "." and has "_" for every other character ("2,5" → "2_5"). The base comes already made so.
[[nodiscard]] std::string variant_file_name(std::string_view base, std::size_t n,
                                            std::span<const std::string> params,
                                            std::span<const std::string> row);

// The one slot "Těleso k exportu": a body.
[[nodiscard]] std::vector<ToolInput> variants_slots();

void variants_command(App& app);

// Writes one STL file per row of the tool's table into the folder, then restores the
// parameters; the outcome is the App's status line.
void export_variants(VariantsTool& tool, App& app, doc::BodyId body, const std::filesystem::path& folder);

// Writes the tool's table into the document when it differs (no history, no recompute).
void variants_sync_to_document(App& app, const VariantsTool& tool);

} // namespace kovra::app::tools::stl
