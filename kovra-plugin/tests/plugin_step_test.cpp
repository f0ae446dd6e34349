// Plugin steps in real documents on the engine's own evaluator, with the plugin host installed as
// the program installs it: the plugin's bodies become the step's, a saved design reopens from its
// cache without running the plugin, a changed module runs again after a restart, and a plugin's
// error is its step's while the rest of the design evaluates.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-plugin/src/host/plugin_host_impl.hpp"
#include "kovra-plugin/src/host/run.hpp"
#include "kovra-plugin/tests/plugin_fixture.hpp"

namespace kovra::plugin {
namespace {

using testing::PluginFolders;

// Installs the host of a fresh scan of the folders, as a start of the program does, and puts
// the engine's own back at the end.
struct ProgramStart {
  explicit ProgramStart(const std::filesystem::path& folders) { restart(folders); }
  ~ProgramStart() { eval::install_plugin_host(nullptr); }
  void restart(const std::filesystem::path& folders) {
    eval::install_plugin_host(
        registry_plugin_host(std::make_shared<const PluginRegistry>(scan_plugins({folders}))));
  }
};

std::string status_text(const doc::Document& d, doc::StepId step) {
  const doc::StepStatus s = doc::doc_step_status(d, step);
  return s.kind == doc::StepStatus::Kind::Done ? "hotovo" : fmt::format("{}: {}", int(s.kind), s.text);
}

// Volume and bounding box of a body of the document, or nothing.
std::string body_text(const doc::Document& d, doc::BodyId id) {
  const doc::BodyEntry* entry = doc::doc_body_entry(d, id);
  if (!entry)
    return "žádné";
  const eval::BodyGeom* geom = eval::body_geom_ref(entry->body);
  const eval::ExactSolid* solid = geom ? std::get_if<eval::ExactSolid>(geom) : nullptr;
  if (!solid)
    return "bez tělesa";
  const std::vector<double> box = occt::shape_bounding_box_tight(solid->shape_unchecked());
  std::string out = fmt::format("{:.3f}", occt::shape_volume(solid->shape_unchecked()));
  for (double v : box)
    out += fmt::format(" {:.3f}", v + 0.0);
  return out;
}

const std::string kFirstBox = "6000.000 0.000 0.000 0.000 10.000 20.000 30.000";
const std::string kMovedBox = "6000.000 20.000 0.000 0.000 30.000 20.000 30.000";

std::filesystem::path install_boxes(PluginFolders& folders, const std::vector<std::uint8_t>& module) {
  return folders.add("krabice", "kovra.krabice",
                     testing::number_params({{"x", "10"}, {"y", "20"}, {"z", "30"}}), &module);
}

TEST(PluginStep, BodiesSavedAndReopenedFromTheCache) {
  PluginFolders folders;
  std::vector<std::uint8_t> module = testing::plugin_module("plugin_boxes");
  const std::filesystem::path dir = install_boxes(folders, module);
  ProgramStart program(folders.root);

  auto design = doc::doc_new(eval::make_step_evaluator(0.05));
  const std::uint64_t before = plugin_runs_started();
  const doc::StepId step =
      doc::doc_insert_new_step(*design, "Krabice", doc::PluginStep{"kovra.krabice", "1.0.0", {}});
  doc::doc_wait_recompute(*design);
  EXPECT_EQ(plugin_runs_started(), before + 1);
  EXPECT_EQ(status_text(*design, step), "hotovo");
  EXPECT_EQ(body_text(*design, {step, 0}), kFirstBox);
  EXPECT_EQ(body_text(*design, {step, 1}), kMovedBox);
  EXPECT_EQ(body_text(*design, {step, 2}), "žádné");

  const auto saved = doc::save_document(*design, 1);
  ASSERT_TRUE(saved) << saved.error();
  const std::uint64_t saved_runs = plugin_runs_started();
  {
    auto opened = doc::open_document(*saved, eval::make_step_evaluator(0.05));
    ASSERT_TRUE(opened) << opened.error();
    doc::doc_wait_recompute(**opened);
    EXPECT_EQ(plugin_runs_started(), saved_runs) << "reopening ran the plugin";
    EXPECT_EQ(status_text(**opened, step), "hotovo");
    EXPECT_EQ(body_text(**opened, {step, 0}), kFirstBox);
    EXPECT_EQ(body_text(**opened, {step, 1}), kMovedBox);
  }

  // One byte of the module changed (a letter of its log text) and the program started again:
  // the cached outputs are another module's, so the plugin runs.
  const std::string marker = "krabice";
  auto at = std::search(module.begin(), module.end(), marker.begin(), marker.end());
  ASSERT_NE(at, module.end());
  *at = 'K';
  PluginFolders::write_module(dir, module);
  program.restart(folders.root);
  auto reopened = doc::open_document(*saved, eval::make_step_evaluator(0.05));
  ASSERT_TRUE(reopened) << reopened.error();
  doc::doc_wait_recompute(**reopened);
  EXPECT_EQ(plugin_runs_started(), saved_runs + 1);
  EXPECT_EQ(status_text(**reopened, step), "hotovo");
  EXPECT_EQ(body_text(**reopened, {step, 1}), kMovedBox);
}

TEST(PluginStep, APluginsErrorIsItsStepsAlone) {
  PluginFolders folders;
  install_boxes(folders, testing::plugin_module("plugin_boxes"));
  ProgramStart program(folders.root);

  auto design = doc::doc_new(eval::make_step_evaluator(0.05));
  const doc::StepId flat =
      doc::doc_insert_new_step(*design, "Plochá", doc::PluginStep{"kovra.krabice", "1.0.0", {{"y", {"0"}}}});
  const doc::StepId good =
      doc::doc_insert_new_step(*design, "Krabice", doc::PluginStep{"kovra.krabice", "1.0.0", {}});
  const doc::StepId missing =
      doc::doc_insert_new_step(*design, "Chybí", doc::PluginStep{"kovra.nic", "1.0.0", {}});
  doc::doc_wait_recompute(*design);
  EXPECT_EQ(status_text(*design, flat), "2: plugin: špatné zadání: rozměr kvádru musí být kladný");
  EXPECT_EQ(body_text(*design, {flat, 0}), "žádné");
  EXPECT_EQ(status_text(*design, good), "hotovo");
  EXPECT_EQ(body_text(*design, {good, 0}), kFirstBox);
  EXPECT_EQ(status_text(*design, missing).substr(0, 3), "1: ");
}

} // namespace
} // namespace kovra::plugin
