#include "kovra-app/src/app/app.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/job.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kAppLog = "kovra_app::app";
constexpr std::string_view kDocLog = "kovra_app::app::doc";

// Until the evaluation engine is built in, a document evaluates nothing: a new design has no
// steps, and a step that reaches this evaluator fails with a clear text instead of a fake result.
class PendingEvaluator final : public doc::StepEvaluator {
public:
  std::uint64_t cache_version() const override { return 0; }
  std::uint64_t plugin_fingerprint(const doc::StepKind&) const override { return 0; }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext&) override {
    return std::unexpected(std::string("Vyhodnocení kroků zatím není k dispozici"));
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr&) override { return std::nullopt; }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t>) override { return std::nullopt; }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    return std::make_unique<PendingEvaluator>();
  }
  void adopt_thread_id() override {}
  void release_thread_id() override {}
};

ImVec4 rgb(int r, int g, int b, int a = 255) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void apply_look() {
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_TextSelectedBg] = rgb(198, 220, 246);
  style.Colors[ImGuiCol_Header] = rgb(198, 220, 246);
  style.Colors[ImGuiCol_WindowBg] = rgb(250, 250, 251);
  style.Colors[ImGuiCol_Text] = rgb(48, 51, 56);
  style.ItemSpacing = ImVec2(6.0f, 4.0f);
}

CloudIndex read_cloud_index() {
  const auto path = cloud_index_path();
  if (!path)
    return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec || size > doc::kJsonTextLimit)
    return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof())
    return {};
  auto index = cloud_index_from_json(std::string_view(text.str()));
  return index ? std::move(*index) : CloudIndex{};
}

} // namespace

// Creation ---------------------------------------------------------------------------------------

App::App(platform::CreationContext& ctx, StartupArgs args) : startup(std::move(args)) {
  apply_look();
  has_gpu = ctx.gpu.has_value();
  if (!has_gpu)
    core::log_error(kAppLog, "okno bezi bez GPU, 3D pohled se nebude kreslit");
  user_settings = settings_at_creation(ctx.storage, screenshot_mode(), startup.iconpack);
  auto registry = std::make_shared<CommandRegistry>();
  register_commands(*registry);
  commands = std::move(registry);
  repaint = ctx.repaint;
  recompute_wake = !screenshot_mode();
  set_document(doc_new_empty());
  if (!screenshot_mode())
    cloud_index = read_cloud_index();
  if (startup.demo.family != DemoMode::Family::None)
    core::log_info(kAppLog, "skriptovany beh zatim neni k dispozici, program bezi normalne");
}

App::~App() = default;

void App::set_document(std::unique_ptr<doc::Document> doc) {
  document = std::move(doc);
  reported_generation_ = ~std::uint64_t{0};
  if (document && recompute_wake && repaint) {
    doc::doc_set_recompute_hook(*document, std::make_shared<const doc::RecomputeHook>(
                                               [signal = repaint] { signal->request_repaint(); }));
  }
}

void App::save(platform::Storage& storage) {
  settings_save(storage, user_settings, screenshot_mode());
}

// Frame ------------------------------------------------------------------------------------------

void App::update(platform::FrameContext& frame) {
  ++frame_count;
  // Nothing is loaded at start-up yet (icon packs, splash), so start-up ends in the first frame.
  if (!ready_frame)
    ready_frame = frame_count;
  recompute_intake();

  const ImVec2 size(frame.width, frame.height);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("kovra_main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  draw_toolbar();
  draw_status_line(frame);
  ImGui::End();

  if (document && doc::doc_job_progress(*document)) {
    job_progress(frame);
  } else {
    recompute_started.reset();
    keyboard_shortcuts(frame);
    perform_actions();
  }

  // No document can be unsaved before the workspace exists, so a close needs no question yet.
  if (frame.close && frame.close->requested())
    frame.close->confirm();
  request_screenshot(*this, frame);
}

// While the document recomputes only the job progress window is offered; what panels queued is
// refused, so nothing edits a recipe that the worker is computing.
void App::job_progress(platform::FrameContext& frame) {
  const auto progress = doc::doc_job_progress(*document);
  if (!progress)
    return;
  if (!pending_actions.empty()) {
    pending_actions.clear();
    doc_status_warn_str(*this, "Počkejte na dokončení přepočtu (nebo ho zrušte)");
  }
  if (!recompute_started)
    recompute_started = frame.time;
  const JobProgressView view{progress->step_name, progress->current, progress->total, progress->cancelled,
                             static_cast<std::uint64_t>(std::max(0.0, frame.time - *recompute_started))};
  bool cancel = frame.input && frame.input->consume_key(platform::Key::Escape);
  job_progress_window(frame.fonts, ImVec2(0.0f, view_top_), ImVec2(frame.width, frame.height), view,
                      frame.time, cancel);
  if (cancel && !progress->cancelled)
    doc::doc_cancel_recompute(*document);
  // The activity strip moves in every frame; the result is polled at the latest 100 ms later.
  frame.repaint->request_repaint();
}

void App::recompute_intake() {
  if (!document)
    return;
  (void)doc::doc_poll_recompute(*document);
  if (doc::doc_job_progress(*document) || document->generation == reported_generation_)
    return;
  reported_generation_ = document->generation;
  for (const auto& [id, st] : document->step_status) {
    if (st.kind == doc::StepStatus::Kind::Error) {
      const doc::Step* step = doc::recipe_step_by_id(*document, id);
      doc_status_warn_str(*this,
                          fmt::format("{}: chyba: {}", step ? step->name : std::to_string(id), st.text));
      return;
    }
  }
  doc_status_str(*this, "Přepočet hotov");
}

void App::draw_toolbar() {
  static constexpr CommandGroup kGroups[] = {
      CommandGroup::Create,  CommandGroup::Modify, CommandGroup::Assemble, CommandGroup::Construct,
      CommandGroup::Inspect, CommandGroup::Insert, CommandGroup::Select};
  ImGui::PushStyleColor(ImGuiCol_Button, rgb(250, 250, 251));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(220, 232, 246));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(196, 220, 246));
  bool first = true;
  for (CommandGroup group : kGroups) {
    const auto sections = commands_by_section(*commands, group);
    if (sections.empty())
      continue;
    if (!first)
      ImGui::SameLine();
    first = false;
    const std::string caption(command_group_caption(group));
    const std::string popup = fmt::format("toolbar_group_{}", static_cast<int>(group));
    if (ImGui::Button(caption.c_str()))
      ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
      bool first_section = true;
      for (const auto& [section, entries] : sections) {
        if (!first_section)
          ImGui::Separator();
        first_section = false;
        for (const CommandEntry* e : entries) {
          const std::string label(e->label);
          const std::string keys = e->shortcut ? platform::shortcut_text(*e->shortcut) : std::string();
          if (ImGui::MenuItem(label.c_str(), keys.empty() ? nullptr : keys.c_str()))
            pending_actions.push_back(UiAction{std::string(e->id)});
        }
      }
      ImGui::EndPopup();
    }
  }
  ImGui::PopStyleColor(3);
  ImGui::Separator();
  view_top_ = ImGui::GetCursorScreenPos().y;
}

void App::draw_status_line(const platform::FrameContext& frame) {
  if (!status)
    return;
  ImFont* font = frame.fonts ? frame.fonts->get(platform::FontStyle::Regular, 12.5f) : nullptr;
  const float line = font ? font->FontSize : ImGui::GetFontSize();
  ImGui::SetCursorPos(ImVec2(8.0f, frame.height - line - 8.0f));
  if (font)
    ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, status->warning ? rgb(192, 42, 34) : rgb(42, 106, 42));
  ImGui::TextUnformatted(status->text.c_str());
  ImGui::PopStyleColor();
  if (font)
    ImGui::PopFont();
}

void App::keyboard_shortcuts(platform::FrameContext& frame) {
  if (!frame.input || ImGui::GetIO().WantTextInput)
    return;
  for (const CommandEntry& e : commands->commands) {
    if (e.shortcut && frame.input->consume_shortcut(*e.shortcut))
      pending_actions.push_back(UiAction{std::string(e.id)});
  }
}

void App::perform_actions() {
  std::vector<UiAction> actions = std::move(pending_actions);
  pending_actions.clear();
  for (const UiAction& a : actions)
    run_command(*this, a.run_command);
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

void doc_undo_redo(App& app, bool undo) {
  if (!app.document)
    return;
  (void)(undo ? doc::doc_undo(*app.document) : doc::doc_redo(*app.document));
}

std::unique_ptr<doc::Document> doc_new_empty() {
  return doc::doc_new(std::make_unique<PendingEvaluator>());
}

std::optional<std::filesystem::path> cloud_index_path() {
  const auto folder = platform::app_data_folder("Kovra");
  if (!folder)
    return std::nullopt;
  return *folder / "account" / "cloud-files.json";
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

void request_screenshot(App& app, platform::FrameContext& frame) {
  if (!app.startup.screenshot)
    return;
  frame.repaint->request_repaint();
  const bool splash = app.startup.demo.family == DemoMode::Family::Splash;
  if (app.ready_frame || splash) {
    const std::uint64_t threshold =
        splash ? kScreenshotDelayFrames : *app.ready_frame + kScreenshotDelayFrames;
    if (app.frame_count >= threshold && !app.screenshot_requested) {
      app.screenshot_requested = true;
      frame.request_capture(
          [path = *app.startup.screenshot, done = app.screenshot_done](platform::Image image) {
            if (auto saved = save_screenshot(path, image); !saved)
              core::log_error(kAppLog, "snimek se nepodarilo ulozit {}: {}", path.string(), saved.error());
            else
              core::log_info(kAppLog, "snimek ulozen: {}", path.string());
            done->store(true, std::memory_order_release);
          });
    }
  }
  if (app.screenshot_done->load(std::memory_order_acquire) || app.frame_count >= kScreenshotGiveUpFrame) {
    if (app.frame_count > kScreenshotGiveUpFrame - 1)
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
