// The App's creation in its fixed order: the look, the GPU side, the settings, the command table
// with the installed plugins, the document, the caches, the view, the icon listing, the splash,
// the workspace, the web services, the cloud panel and the first refresh; and the creator the
// window layer calls once.

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/shell/splash.hpp"
#include "kovra-app/src/tools/files/account/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/tools/plugins/icons.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-plugin/src/host/plugin_host_impl.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kCreationLog = "kovra_app::app";

// The GUI's light theme with the selection background, the panel background and the spacing
// between items changed.
void apply_look() {
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_TextSelectedBg] = ui::rgb_vec(198, 220, 246);
  style.Colors[ImGuiCol_Header] = ui::rgb_vec(198, 220, 246);
  style.Colors[ImGuiCol_WindowBg] = ui::rgb_vec(250, 250, 251);
  style.Colors[ImGuiCol_Text] = ui::rgb_vec(48, 51, 56);
  style.ItemSpacing = ImVec2(6.0f, 4.0f);
}

} // namespace

App::App(platform::CreationContext& ctx, StartupArgs args) : startup(std::move(args)) {
  repaint = ctx.repaint;
  textures = ctx.textures;
  gui = ctx.gui;

  creation_steps.push_back("look");
  apply_look();

  creation_steps.push_back("gpu");
  has_gpu = ctx.gpu.has_value();
  // Without GPU state the view stays empty and everything else works.
  if (has_gpu)
    gpu_resources = create_viewport_pipelines();
  else
    core::log_error(kCreationLog, "okno bezi bez GPU, 3D pohled se nebude kreslit");

  creation_steps.push_back("settings");
  user_settings = settings_at_creation(ctx.storage, screenshot_mode(), std::nullopt);
  creation_steps.push_back("iconpack_override");
  if (startup.iconpack)
    user_settings.iconpack = *startup.iconpack == "-" ? std::string() : *startup.iconpack;

  creation_steps.push_back("commands");
  // The plugin folders are read once per process, here; the plugin commands log a plugin that
  // is not offered.
  const auto program = platform::program_path();
  plugins = plugin::plugin_registry(
      {program ? std::optional(program->parent_path()) : std::nullopt, platform::user_plugin_folder()});
  auto registry = std::make_shared<CommandRegistry>();
  register_commands(*registry, *plugins);
  tools::plugins::plugin_icons_attach(gui, textures);
  // Every document made from now on evaluates its plugin steps with the installed plugins.
  eval::install_plugin_host(plugin::registry_plugin_host(plugins));

  creation_steps.push_back("document");
  recompute_wake = !screenshot_mode();
  const auto family = startup.demo.family;
  if (family == DemoMode::Family::Select || family == DemoMode::Family::Section ||
      family == DemoMode::Family::Axis)
    set_mock_document(build_mock_document(startup.stl));
  else
    set_document(doc_new_empty());

  creation_steps.push_back("caches");
  caches = DocCaches{};

  creation_steps.push_back("view");
  view = new_tab_state();

  creation_steps.push_back("icon_listing");
  startup_stage = LoadingIcons{icon_pack_open(user_settings.iconpack)};

  creation_steps.push_back("splash");
  commands = std::move(registry);
  splash = load_splash(textures);
  dialogs = platform::make_system_dialogs();

  creation_steps.push_back("workspace");
  files.workspace = start_session(!screenshot_mode());
  // The start-up tab's document is as saved from the start: the splash frames run no workspace
  // step, and a file opened at start-up reuses an untouched design.
  sync_saved_state(*this);
  if (startup.quit_on_signals)
    quit_signals = platform::QuitSignals::install([signal = repaint] {
      if (signal)
        signal->request_repaint();
    });
  creation_steps.push_back("web");
  files.web = start_web_services();
  creation_steps.push_back("cloud");
  files.cloud = new_data_panel(!screenshot_mode());

  creation_steps.push_back("refresh");
  // The demo document shows its bodies from the first frame on, framed.
  refresh_doc_caches_and_fit(*this);
}

App::~App() {
  ui::drop_ui_memory(gui);
}

platform::AppCreator app_creator(StartupArgs startup) {
  return [startup = std::move(startup)](platform::CreationContext& ctx) mutable {
    return std::make_unique<App>(ctx, std::move(startup));
  };
}

} // namespace kovra::app
