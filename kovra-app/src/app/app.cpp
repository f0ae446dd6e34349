// The App's creation in its fixed order, the document slot and its view caches, the status line,
// opening a document file, and screenshot mode.

#include "kovra-app/src/app/app.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numbers>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kAppLog = "kovra_app::app";
constexpr std::string_view kDocLog = "kovra_app::app::doc";
constexpr std::string_view kPluginsLog = "kovra_app::tools::plugins";

// A document file larger than this is not read into memory.
constexpr std::uintmax_t kDocumentFileLimit = 2ull << 30;

ImVec4 rgb(int r, int g, int b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// The GUI's light theme with the selection background, the panel background and the spacing
// between items changed.
void apply_look() {
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_TextSelectedBg] = rgb(198, 220, 246);
  style.Colors[ImGuiCol_Header] = rgb(198, 220, 246);
  style.Colors[ImGuiCol_WindowBg] = rgb(250, 250, 251);
  style.Colors[ImGuiCol_Text] = rgb(48, 51, 56);
  style.ItemSpacing = ImVec2(6.0f, 4.0f);
}

float radians(float degrees) {
  return degrees * std::numbers::pi_v<float> / 180.0f;
}

} // namespace

ViewState new_tab_state() {
  ViewState v;
  v.camera.yaw = radians(-55.0f);
  v.camera.pitch = radians(28.0f);
  v.camera.distance = 250.0f;
  v.camera.fov = radians(30.0f);
  return v;
}

// Creation ---------------------------------------------------------------------------------------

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
    core::log_error(kAppLog, "okno bezi bez GPU, 3D pohled se nebude kreslit");

  creation_steps.push_back("settings");
  user_settings = settings_at_creation(ctx.storage, screenshot_mode(), std::nullopt);
  creation_steps.push_back("iconpack_override");
  if (startup.iconpack)
    user_settings.iconpack = *startup.iconpack == "-" ? std::string() : *startup.iconpack;

  creation_steps.push_back("commands");
  auto registry = std::make_shared<CommandRegistry>();
  register_commands(*registry);
  // The plugin folders are read once per process, here; a plugin that is not offered is
  // explained by its line in the log.
  const auto program = platform::program_path();
  const auto plugins = plugin::plugin_registry(
      {program ? std::optional(program->parent_path()) : std::nullopt, platform::user_plugin_folder()});
  for (const std::string& error : plugins->errors)
    core::log_warn(kPluginsLog, "plugin: {}", error);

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

  creation_steps.push_back("workspace");
  files.workspace = start_session(!screenshot_mode());
  creation_steps.push_back("web");
  files.web = create_web_state();
  creation_steps.push_back("cloud");
  files.cloud = cloud_panel_new(!screenshot_mode());

  creation_steps.push_back("refresh");
  refresh_doc_caches(*this);
}

App::~App() {
  ui::drop_ui_memory(gui);
}

doc::Document* App::real_document() noexcept {
  auto* slot = std::get_if<std::unique_ptr<doc::Document>>(&document);
  return slot ? slot->get() : nullptr;
}

const doc::Document* App::real_document() const noexcept {
  const auto* slot = std::get_if<std::unique_ptr<doc::Document>>(&document);
  return slot ? slot->get() : nullptr;
}

bool App::recompute_running() const {
  const doc::Document* d = real_document();
  return d && doc::doc_job_progress(*d).has_value();
}

void App::set_document(std::unique_ptr<doc::Document> doc) {
  document = std::move(doc);
  pending_report.reset();
}

void App::set_mock_document(MockDocument doc) {
  document = std::move(doc);
  pending_report.reset();
}

void App::save(platform::Storage& storage) {
  settings_save(storage, user_settings, screenshot_mode());
}

// Document operations --------------------------------------------------------------------------

void doc_status_str(App& app, std::string_view text) {
  app.status = StatusLine{std::string(text), false};
  core::log_info(kDocLog, "{}", text);
}

void doc_status_warn_str(App& app, std::string_view text) {
  app.status = StatusLine{std::string(text), true};
  core::log_warn(kDocLog, "{}", text);
}

void report_step_status(App& app, std::string_view name, const doc::StepStatus& status) {
  switch (status.kind) {
  case doc::StepStatus::Kind::Done:
    return doc_status_str(app, fmt::format("{}: hotovo", name));
  case doc::StepStatus::Kind::Warning:
    return doc_status_warn_str(app, fmt::format("{}: varování: {}", name, status.text));
  case doc::StepStatus::Kind::Error:
    return doc_status_warn_str(app, fmt::format("{}: chyba: {}", name, status.text));
  case doc::StepStatus::Kind::Suppressed:
    return doc_status_str(app, fmt::format("{}: potlačeno", name));
  }
}

void doc_undo_redo(App& app, bool undo) {
  doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, kMockNoHistory);
    return;
  }
  if (undo ? doc::doc_undo(*d) : doc::doc_redo(*d))
    refresh_doc_caches(app);
}

void refresh_doc_caches(App& app) {
  if (app.recompute_running())
    return;
  const bool had_bodies = !app.caches.bodies->empty();
  if (const MockDocument* mock = app.mock_document()) {
    auto bodies = std::make_shared<const std::vector<BodyView>>(mock_body_views(*mock));
    app.caches.bodies = bodies;
    app.caches.pick_bodies = bodies;
    app.caches.steps = std::make_shared<const std::vector<MockFeature>>(mock->features);
    app.caches.tinted.clear();
    app.caches.hole_marked.clear();
  } else if (const doc::Document* d = app.real_document()) {
    std::vector<BodyView> list;
    for (const auto& [key, entry] : d->bodies)
      list.push_back(body_view_of(entry.body, !d->recipe.hidden.contains(key)));
    std::vector<MockFeature> steps;
    for (const doc::Step& s : d->recipe.steps) {
      const doc::StepStatus st = doc::doc_step_status(*d, s.id);
      FeatureStatus status;
      if (st.kind == doc::StepStatus::Kind::Warning)
        status = {FeatureStatus::Kind::Warning, st.text};
      else if (st.kind == doc::StepStatus::Kind::Error)
        status = {FeatureStatus::Kind::Error, st.text};
      steps.push_back(MockFeature{status, std::string(doc::step_kind_tag(s.kind)), s.name, s.id});
    }
    app.caches.steps = std::make_shared<const std::vector<MockFeature>>(std::move(steps));
    if (d->preview_step) {
      // The picking list keeps the committed bodies of the last refresh without a preview.
      PreviewBodies shown = preview_view_bodies(*d, *d->preview_step, list);
      app.caches.bodies = std::make_shared<const std::vector<BodyView>>(std::move(shown.bodies));
      app.caches.tinted = std::move(shown.tinted);
      app.caches.hole_marked = std::move(shown.hole_marked);
    } else {
      auto bodies = std::make_shared<const std::vector<BodyView>>(std::move(list));
      app.caches.bodies = bodies;
      app.caches.pick_bodies = bodies;
      app.caches.tinted.clear();
      app.caches.hole_marked.clear();
    }
  }
  if (!had_bodies && !app.caches.bodies->empty())
    app.view.fit_request = true;
  app.caches.scene_dirty = true;
}

void app_open_document(App& app, const std::filesystem::path& path) {
  auto fail = [&](std::string_view why) {
    doc_status_warn_str(app, fmt::format("Otevřít {}: {}", path.string(), why));
  };
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec)
    return fail(fmt::format("Chyba souboru: {}", ec.message()));
  if (size > kDocumentFileLimit)
    return fail("Chyba souboru: soubor je příliš velký");
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() && !in)
    return fail("Chyba souboru: soubor nelze přečíst");
  auto opened = doc::open_document(bytes, eval::make_step_evaluator(kDocumentTolerance));
  if (!opened)
    return fail(opened.error());
  app.set_document(std::move(*opened));
  app.selection.clear();
  app.caches.bodies = std::make_shared<const std::vector<BodyView>>();
  refresh_doc_caches(app);
  const doc::Document& d = *app.real_document();
  doc_status_str(app, fmt::format("Otevřeno {}: z mezipaměti {} kroků, přepočítáno {}", path.string(),
                                  d.reused_steps.size(), d.evaluated_steps.size()));
}

// Screenshot mode --------------------------------------------------------------------------------

std::expected<void, std::string> save_screenshot(const std::filesystem::path& path,
                                                 const platform::Image& image) {
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
      return std::unexpected(ec.message());
  }
  if (image.width <= 0 || image.height <= 0 ||
      static_cast<std::uint64_t>(image.width) * 4u * static_cast<std::uint64_t>(image.height) >
          image.rgba.size())
    return std::unexpected(std::string("špatná velikost snímku"));
  return platform::write_image_file(path, image);
}

platform::CaptureCallback screenshot_capture_callback(std::filesystem::path path,
                                                      std::shared_ptr<std::atomic<bool>> done) {
  // The path and the flag move into the callback; the window layer runs it once.
  return [path = std::move(path), done = std::move(done)](platform::Image image) {
    if (auto saved = save_screenshot(path, image); !saved)
      core::log_error(kAppLog, "snimek se nepodarilo ulozit {}: {}", path.string(), saved.error());
    else
      core::log_info(kAppLog, "snimek ulozen: {}", path.string());
    done->store(true, std::memory_order_release);
  };
}

void request_screenshot(App& app, platform::FrameContext& frame) {
  if (!app.startup.screenshot)
    return;
  frame.repaint->request_repaint();
  const bool splash = app.startup.demo.family == DemoMode::Family::Splash;
  if (app.startup_finished() || splash) {
    const std::uint64_t threshold =
        splash ? kScreenshotDelayFrames : app.ready_frame + kScreenshotDelayFrames;
    if (app.frame_count >= threshold && !app.screenshot_requested) {
      app.screenshot_requested = true;
      frame.request_capture(screenshot_capture_callback(*app.startup.screenshot, app.screenshot_done));
    }
  }
  if (app.screenshot_done->load(std::memory_order_acquire) || app.frame_count >= kScreenshotGiveUpFrame) {
    if (app.frame_count >= kScreenshotGiveUpFrame)
      core::log_error(kAppLog, "snimek nedorazil, koncim");
    frame.close_window();
  }
}

platform::AppCreator app_creator(StartupArgs startup) {
  return [startup = std::move(startup)](platform::CreationContext& ctx) mutable {
    return std::make_unique<App>(ctx, std::move(startup));
  };
}

} // namespace kovra::app
