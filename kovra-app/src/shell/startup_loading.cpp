// Start-up loading: while the splash shows a progress bar, each frame loads the next batch of
// icons; the frame after the last batch opens the start-up document, hands a deep link to the
// cloud panel and performs the scripted run's start action, and then the splash is dropped.

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/shell/scripts/demo_documents.hpp"
#include "kovra-app/src/shell/scripts/inspect_scripts.hpp"
#include "kovra-app/src/shell/scripts/stl_scripts.hpp"
#include "kovra-app/src/shell/scripts/workspace_scripts.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/src/tools/files/demo_scenes.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/model/create_demo.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kStartupLoadingLog = "kovra_app::app";

// The start action of a scripted run, once; every run word has its own.
void start_action(App& app) {
  using F = DemoMode::Family;
  switch (app.startup.demo.family) {
  case F::None:
  case F::Splash:
    return;
  case F::Select:
    // A face of the demo document's cube selected and another one highlighted.
    if (app.mock_document()) {
      app.selection = {SelectionItem{0, 0, 5, 1, 0}};
      app.hover = SelectionItem{0, 0, 1, 1, 0};
    }
    return;
  case F::Integration:
    integration_demo(app);
    return;
  case F::Account:
    if (app.startup.demo.variant == 2) {
      build_demo_model(app);
      stage_demo_update(app);
      return;
    }
    // Signed out, with nothing awaited: the start-up check's answer no longer counts.
    login_form_reset(app.files.web);
    return;
  case F::Workspace:
    build_demo_model(app);
    e2e_script(app, static_cast<int>(app.startup.demo.variant));
    return;
  case F::IntegrationStl:
    integration_stl_demo(app);
    return;
  case F::IntegrationAxis:
    integration_axis_demo(app);
    return;
  case F::Command:
    command_demo(app);
    return;
  case F::FacePick:
    face_pick_demo(app);
    return;
  case F::Construct:
    stage_demo_scene(app, app.startup.demo.variant);
    return;
  case F::Sketch:
    tools::sketch::sketch_demo_scene(app, app.startup.demo.variant);
    // The drawing framed in the part of the view that the palette leaves free, once it is drawn.
    if (app.sketch_session) {
      app.view.fit_box = tools::sketch::sketch_drawing_box(*app.sketch_session, app.scripted_cursor);
      app.view.fit_request = app.view.fit_box.has_value();
    }
    return;
  case F::DetailFeature:
    tools::model::create_demo(app, static_cast<std::uint8_t>(app.startup.demo.variant));
    return;
  case F::Section: {
    // Through the middle of the demo document's block and cylinder, hatched; the command may
    // change the view's section, so the cut is set once more after it.
    const SectionView cut{doc::SectionXz{}, 0.0f, true, true, true};
    app.section = cut;
    run_command(app, "section_analysis");
    app.section = cut;
    if (auto* tool = app.tool_session ? dynamic_cast<tools::edit::SectionTool*>(app.tool_session->tool.get())
                                      : nullptr)
      tool->section = cut;
    return;
  }
  case F::InspectInsert:
    scenario_e3g4(app, app.startup.demo.variant);
    return;
  case F::Stl:
    scenario_e2d(app, static_cast<int>(app.startup.demo.variant));
    return;
  // The scripted demo documents: the feature, view, recompute and model words.
  case F::Model:
    model_demo_run(app, app.startup.demo.variant);
    return;
  case F::ProfileFeature:
    build_demo_by_kind(app, static_cast<DemoKind>(app.startup.demo.variant));
    return;
  case F::E4a:
    build_view_demo(app, app.startup.demo.variant);
    return;
  case F::E4r:
    build_recompute_demo(app, app.startup.demo.variant);
    return;
  case F::PluginGear:
    // A new empty design with the shipped gear plugin's step, open for editing.
    app.set_document(doc_new_empty());
    refresh_doc_caches_and_fit(app);
    tools::plugins::insert_demo_plugin_step(app);
    return;
  case F::Preferences:
    build_demo_model(app);
    app.show_preferences = true;
    return;
  case F::Axis:
    if (MockDocument* mock = app.mock_document())
      mock->marker = std::min<std::uint64_t>(4, mock->features.size());
    app.status.reset();
    refresh_doc_caches(app);
    return;
  }
}

} // namespace

void startup_step(App& app, platform::FrameContext& frame) {
  if (std::holds_alternative<StartupDone>(app.startup_stage))
    return;
  StartupStage stage = std::exchange(app.startup_stage, StartupDone{});
  frame.repaint->request_repaint();

  if (auto* icons = std::get_if<LoadingIcons>(&stage)) {
    const bool splash_run = app.startup.demo.family == DemoMode::Family::Splash;
    const auto& files = icons->loader.files;
    float fraction =
        files.empty() ? 1.0f : static_cast<float>(icons->loader.next) / static_cast<float>(files.size());
    // The splash run holds at the first batch boundary at or above one half, for as long as it runs.
    const bool hold = splash_run && fraction >= 0.5f;
    if (!hold)
      fraction = icon_pack_load_batch(icons->loader, frame.textures, kIconBatch);
    if (app.splash) {
      app.splash->progress = 0.8f * fraction;
      app.splash->text = fmt::format("Načítání ikon ({:.0f} %)", 100.0f * fraction);
    }
    if (icons->loader.next < icons->loader.files.size() || (splash_run && fraction >= 0.5f)) {
      app.startup_stage = std::move(stage);
      return;
    }
    icon_pack_memory_store(app.gui, std::move(icons->loader.name), std::move(icons->loader.textures));
    if (app.splash) {
      app.splash->progress = 0.85f;
      app.splash->text = "Otevírání dokumentu";
    }
    app.startup_stage = OpeningDocument{};
    return;
  }

  // OpeningDocument, always a later frame than the last icon batch.
  if (app.startup.open)
    open_in_tab(app, *app.startup.open);
  app.startup.read_ahead.reset(); // a model file imported instead did not take it
  app.files.web.pending_link = std::exchange(app.startup.deep_link, std::nullopt);
  start_action(app);
  app.automation = app.startup.demo.family != DemoMode::Family::None || app.startup.screenshot.has_value();
  app.splash.reset();
  app.ready_frame = app.frame_count;
}

} // namespace kovra::app
