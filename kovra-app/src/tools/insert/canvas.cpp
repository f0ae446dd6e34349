// The canvas tool: image reading and storing, the panel with its calibration, the build and
// the editor of stored canvas steps.

#include "kovra-app/src/tools/insert/canvas.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::insert {

namespace {

// Lays a picture on a plane of the model as a document step. A chosen file is read, decoded and
// stored in the document, and its key goes into a CanvasTool handed to start_tool; reopening a
// stored step fills the same kind of tool from that step instead. The panel edits the tool's
// fields in place, and build turns them into a doc::Canvas without changing the tool. The two
// calibration points live in App, not in the tool, so finish has to clear them.
constexpr std::string_view kCanvasLabel = "Plátno";
constexpr std::string_view kCanvasPickPlane = "Vyberte rovinnou plochu nebo rovinu";
constexpr ImU32 kAccent = IM_COL32(31, 111, 197, 255);
constexpr ImU32 kCanvasGrey = IM_COL32(112, 116, 122, 255);

// Without a precision argument to_chars writes the fewest digits that read back as the same
// double, so 211.67 stays "211.67", with a point in any locale.
std::string shortest(double v) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("0");
}

double point_distance3(const Vec3d& a, const Vec3d& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The whole file, refused above the size limit before anything is read.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::filesystem::path& path) {
  // The error_code overload reports a missing or unreadable path through `ec` instead of throwing.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec)
    return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  if (size > kCanvasMaxFileBytes)
    return std::unexpected(
        fmt::format("Obrázek nejde načíst: soubor je větší než {} MiB", kCanvasMaxFileBytes / (1024 * 1024)));
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A file that shrank after its size was taken ends as a short read and becomes an error here. An
  // empty file passes with no bytes and is left to the decoder. The stream keeps no cause, hence
  // the general io_error text.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::unexpected(
        fmt::format("{}: {}", path.string(), std::make_error_code(std::errc::io_error).message()));
  return bytes;
}

} // namespace

std::string canvas_default_width_text(std::uint32_t pixel_width) {
  // For 1920 pixels this gives 508 and the text "508 mm"; one pixel gives 0.2646, rounded to "0.26
  // mm".
  const double mm = static_cast<double>(pixel_width) * 0.26458333333333334;
  // std::round rounds half away from zero.
  return shortest(std::round(mm * 100.0) / 100.0) + " mm";
}

std::string CanvasTool::title() const {
  return editing ? "Upravit: Plátno" : std::string(kCanvasLabel);
}

ToolId CanvasTool::id() const {
  return ToolId{"canvas", 29};
}

void CanvasTool::options_ui(ToolPanel& panel, App& app) {
  ui::grid_text_row(panel.fonts, "Obrázek", file_name);
  // The origin row shows just when build would use it: a picked plane comes first, then the kept
  // plane of an edited canvas, then the origin plane.
  const bool picked = !panel.inputs.empty() && !panel.inputs[0].picks.empty();
  if (!picked && !kept_plane) {
    // Clamped before the cast, so a number above 2 becomes the last origin plane and not a value
    // outside the enum.
    auto plane = static_cast<doc::OriginPlane>(std::min<std::uint8_t>(origin_plane, 2));
    ui::option_combo(panel.fonts, "canvas_origin", "Rovina počátku", plane,
                     std::span<const ui::OptionRow<doc::OriginPlane>>(ui::kOriginPlaneRows));
    origin_plane = static_cast<std::uint8_t>(plane);
  }
  // real_distance is left out here, as it belongs to the calibration and gets its row once both
  // points are set.
  for (ui::ValueField* f : {&offset_x, &offset_y, &angle, &width})
    ui::value_row(*f, panel.fonts, app);

  ui::grid_row_begin(panel.fonts, "Neprůhlednost");
  const double lo = 0.0, hi = 1.0;
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  ImGui::SliderScalar("##canvas_opacity", ImGuiDataType_Double, &opacity, &lo, &hi, "%.2f");

  ui::grid_row_begin(panel.fonts, "Převrátit");
  ui::checkbox("Vodorovně", &flip_h);
  ImGui::SameLine();
  ui::checkbox("Svisle", &flip_v);

  ui::grid_row_begin(panel.fonts, "Kalibrace");
  // The optional carries the calibration's state: empty means off, fewer than two points means
  // waiting for clicks, two points means ready to apply. The clicks are not handled here; this
  // code reads the list and starts, restarts or ends it.
  auto& points = app.calibration_points;
  if (!points) {
    if (ImGui::Button("Kalibrovat"))
      points.emplace();
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "Klikněte na dva body na plátně a zadejte jejich vzdálenost");
  } else if (points->size() < 2) {
    const std::string text = fmt::format("Klikněte na bod {} na plátně", points->size() + 1);
    ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
  } else {
    const std::string text = fmt::format("Naměřeno {:.2f} mm", point_distance3((*points)[0], (*points)[1]));
    ImGui::PushStyleColor(ImGuiCol_Text, kCanvasGrey);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ui::value_row(real_distance, panel.fonts, app);
    ui::grid_row_begin(panel.fonts, "");
    // Applying may reset the optional that `points` refers to, so `points` must not be read after
    // this button in the same pass.
    if (ImGui::Button("Použít"))
      apply_calibration(app);
    ImGui::SameLine();
    // A fresh empty list replaces the two points, so the prompt starts again at point 1.
    if (ImGui::Button("Znovu"))
      app.calibration_points.emplace();
  }
}

// The points were clicked on the canvas as drawn, so the real over the measured distance is the
// factor its width is off by. With a width of 100 mm, 40 mm measured and 60 mm real, the new width
// is 100 * 60 / 40 = 150 mm.
void CanvasTool::apply_calibration(App& app) {
  const auto& points = app.calibration_points;
  if (!points || points->size() < 2)
    return;
  const auto w = ui::resolve_value_field(width, app);
  const auto real = ui::resolve_value_field(real_distance, app);
  const double measured = point_distance3((*points)[0], (*points)[1]);
  // The negated comparisons also turn away NaN, and the lower bound on `measured` keeps the
  // division below from blowing up on two coinciding points. On refusal the points stay, so the
  // distance can be corrected and applied again.
  if (!w || !real || !(*w > 0.0) || !(*real > 0.0) || !(measured > 1e-9))
    return;
  ui::value_field_set_number(width, *w * *real / measured);
  app.calibration_points.reset();
}

ToolOutcome CanvasTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::Canvas canvas;
  if (!inputs.empty() && !inputs[0].picks.empty()) {
    // A pick that gives no plane is an error; it does not fall back to the kept or origin plane.
    auto plane = model::plane_ref_from_selection(app, inputs[0].picks.front());
    if (!plane)
      return ToolError{std::string(kCanvasPickPlane)};
    canvas.plane = std::move(*plane);
  } else if (kept_plane) {
    canvas.plane = *kept_plane;
  } else {
    canvas.plane = doc::PlaneRef{static_cast<doc::OriginPlane>(std::min<std::uint8_t>(origin_plane, 2))};
  }
  // The step stores the texts of these fields, not their numbers, so a text that does not resolve
  // has to be stopped before it is copied. The first failing field gives the message.
  for (const ui::ValueField* f : {&offset_x, &offset_y, &angle, &width})
    if (auto error = model::value_field_error_text(app, *f))
      return ToolError{std::move(*error)};
  // Just the file-store key; the bytes were stored before the tool opened.
  canvas.image = image;
  canvas.file_name = file_name;
  canvas.offset = {doc::ExprText{ui::value_field_display_text(offset_x)},
                   doc::ExprText{ui::value_field_display_text(offset_y)}};
  canvas.angle.text = ui::value_field_display_text(angle);
  canvas.width.text = ui::value_field_display_text(width);
  canvas.opacity = opacity;
  canvas.flip_h = flip_h;
  canvas.flip_v = flip_v;
  return edit::step_outcome(editing, doc::StepKind{std::move(canvas)}, kCanvasLabel);
}

std::vector<ui::ValueField*> CanvasTool::value_fields() {
  // Pointers to the tool's own members, valid while the tool lives.
  return {&offset_x, &offset_y, &angle, &width};
}

void CanvasTool::finish(App& app, bool /*commit*/) {
  // Done whether the tool was committed or cancelled; otherwise the next canvas tool would open
  // with old points.
  app.calibration_points.reset();
}

std::vector<ToolInput> canvas_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Rovina", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

void canvas_command(App& app) {
  // Refused before the dialog opens, so no file is asked for in vain. The callback runs the check
  // again, because it is entered on its own later.
  if (refused_on_demo(app, kCanvasLabel))
    return;
  ask_open_file(app, std::string(kCanvasLabel), {platform::FileFilter{"Obrazek", {"png", "jpg", "jpeg"}}},
                [](App& a, const std::filesystem::path& path) { canvas_tool_from_image_file(a, path); });
}

void canvas_tool_from_image_file(App& app, const std::filesystem::path& path) {
  if (refused_on_demo(app, kCanvasLabel))
    return;
  auto bytes = read_image_file(path);
  if (!bytes) {
    doc_status_warn(app, std::move(bytes.error()));
    return;
  }
  // Decoding comes before storing, so a file that is no readable image leaves nothing in the
  // document.
  auto decoded = decode_canvas_image(*bytes);
  if (!decoded) {
    doc_status_warn(app, fmt::format("Obrázek nejde načíst: {}", decoded.error()));
    return;
  }
  if (refused_on_demo(app, kCanvasLabel))
    return;
  // The dereference relies on the refusal just above.
  doc::Document& d = *app.real_document();
  // The image goes through the store function named for STL files. `bytes` is moved away here, so
  // nothing below may read it.
  auto key = doc::doc_store_stl_file(d, std::move(*bytes));
  if (!key) {
    doc_status_warn(app, std::move(key.error()));
    return;
  }
  // Taken before `decoded` is moved from below. The default width follows the file's own pixels,
  // not the fitted size.
  const auto pixel_width = static_cast<std::uint32_t>(decoded->width);
  // The view would decode the same bytes again in this frame; it takes this decode instead.
  if (auto it = app.canvas_textures.find(*key); it == app.canvas_textures.end() || it->second.bytes_missing) {
    const auto pixel_height = static_cast<std::uint32_t>(decoded->height);
    // Fitting may change the size, so the cache entry holds both: the fitted size with the pixels,
    // and the original size beside them.
    platform::Image fitted = fit_canvas_image(std::move(*decoded));
    auto image = std::make_shared<CanvasImage>();
    image->key = *key;
    image->width = static_cast<std::uint32_t>(fitted.width);
    image->height = static_cast<std::uint32_t>(fitted.height);
    image->pixels = std::move(fitted.rgba);
    // Replaces an entry marked as having no bytes; a plain insert would leave that one in place.
    app.canvas_textures.insert_or_assign(*key,
                                         CanvasTexture{std::move(image), pixel_width, pixel_height, false});
  }
  auto tool = std::make_unique<CanvasTool>();
  tool->image = *key;
  tool->file_name = path.filename().string();
  tool->width = ui::ValueField("Šířka", canvas_default_width_text(pixel_width), doc::Unit::mm);
  start_tool(app, std::move(tool), canvas_slots());
}

bool edit_canvas_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  // A null at any stage passes down the chain, so no document, an unknown id and a step of another
  // kind all end in the one test below.
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Canvas>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Canvas canvas = *stored;
  auto tool = std::make_unique<CanvasTool>();
  // The slot opens without a pick, so the stored plane is kept in the tool: an origin plane as its
  // number, which the panel can change, any other as kept_plane.
  if (const auto* origin = std::get_if<doc::OriginPlane>(&canvas.plane))
    tool->origin_plane = static_cast<std::uint8_t>(*origin);
  else
    tool->kept_plane = canvas.plane;
  tool->image = canvas.image.name;
  tool->file_name = canvas.file_name;
  tool->opacity = canvas.opacity;
  tool->flip_h = canvas.flip_h;
  tool->flip_v = canvas.flip_v;
  // The fields get the stored texts back, so an expression is edited as it was stored and not as
  // its result.
  tool->offset_x = ui::ValueField("Posun X", canvas.offset[0].text, doc::Unit::mm);
  tool->offset_y = ui::ValueField("Posun Y", canvas.offset[1].text, doc::Unit::mm);
  tool->angle = ui::ValueField("Úhel Z", canvas.angle.text, doc::Unit::deg);
  tool->width = ui::ValueField("Šířka", canvas.width.text, doc::Unit::mm);
  // The id and the step as it was go along as `editing`, which build hands to step_outcome.
  tool->editing = std::pair{step_id, doc::StepKind{canvas}};
  start_tool(app, std::move(tool), canvas_slots());
  return true;
}

} // namespace kovra::app::tools::insert
