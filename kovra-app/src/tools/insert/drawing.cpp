// The insert drawing tool: the commands that read a drawing file, the panel with its placement
// rows and counts, and the build of the new sketch step.

#include "kovra-app/src/tools/insert/drawing.hpp"

#include <algorithm>
#include <chrono>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-eval/src/steps/sketch.hpp"
#include "kovra-sketch/src/drawing/dxf_import.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::insert {

namespace {

// Turns a DXF or SVG file into a new sketch step. The file is read and parsed once, and its curves
// move into an InsertDrawingTool. The panel changes placement and layers; build resolves them into
// a DrawingPlacement and asks converted() for matching sketch data. Small drawings are converted
// on the spot, larger ones in one background job at a time, while build goes on with the previous
// result. After settle_build, a build that reaches the conversion waits for the exact result.
constexpr std::string_view kDrawingPickPlane = "Vyberte rovinnou plochu nebo rovinu";
constexpr std::string_view kNothingPlaced = "Žádná hladina není zapnuta";

// Millimetres per unit of the unit rows 1 … 5 (mm, cm, m, in, ft).
constexpr std::array<double, 5> kUnitFactors{1.0, 10.0, 1000.0, 25.4, 304.8};

// The unit word of the file's factor; exact comparisons, "?" for any other factor.
std::string_view unit_word_of_factor(double factor) {
  // Matched by index with kUnitFactors, so a new unit has to be added at the same place in both.
  constexpr std::array<std::string_view, 5> words{"mm", "cm", "m", "in", "ft"};
  for (std::size_t i = 0; i < kUnitFactors.size(); ++i)
    if (factor == kUnitFactors[i])
      return words[i];
  return "?";
}

// Beyond this many curves a conversion can outlast a frame, and is made on a worker.
constexpr std::size_t kConvertBesideCurves = 2'000;

// The curves placed and turned into the sketch's stored form; none when `cancel` was set on the
// way (it is looked at between the stages).
std::optional<std::expected<doc::SketchJson, std::string>>
convert_drawing(const kovra::sketch::ImportedDrawing& drawing,
                const kovra::sketch::DrawingPlacement& placement, const std::vector<bool>& layers_on,
                const std::atomic<bool>* cancel) {
  // A null `cancel` means the conversion cannot be stopped. Relaxed order is enough, since the
  // flag guards no other data.
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  const std::vector<kovra::sketch::DrawingShape> shapes =
      kovra::sketch::drawing_place_curves(drawing, placement, &layers_on);
  if (cancelled())
    return std::nullopt;
  // A failure is returned inside the optional, so an empty optional means cancelled and nothing
  // else.
  auto data = kovra::sketch::drawing_to_sketch_data(shapes);
  if (!data)
    return std::unexpected(std::move(data.error()));
  if (cancelled())
    return std::nullopt;
  // Its text and the drawing itself, made here beside the frames: "OK" then only moves them into
  // the step, whose fingerprint hashes that text and whose evaluation takes the drawing.
  return eval::sketch_json_given(std::move(*data));
}

bool slot_picked(std::span<const ToolInput> inputs) {
  return !inputs.empty() && !inputs[0].picks.empty();
}

} // namespace

std::string InsertDrawingTool::title() const {
  return is_dxf ? "Vložit DXF" : "Vložit SVG";
}

ToolId InsertDrawingTool::id() const {
  return ToolId{is_dxf ? "insert_dxf" : "insert_svg", 29};
}

void InsertDrawingTool::options_ui(ToolPanel& panel, App& app) {
  ui::grid_text_row(panel.fonts, "Soubor", path.filename().string());
  // The origin choice counts just while no plane is picked; build tests the slot the same way.
  if (!slot_picked(panel.inputs))
    ui::option_combo(panel.fonts, "insert_origin", "Rovina počátku", origin,
                     std::span<const ui::OptionRow<doc::OriginPlane>>(ui::kOriginPlaneRows));
  if (is_dxf) {
    const auto rows = std::span<const ui::OptionRow<std::uint8_t>>(ui::kDrawingUnitRows);
    // Empty when the file names no unit, which differs from "?", a unit whose factor is not among
    // the known ones.
    const std::optional<std::string_view> file_unit =
        units ? std::optional<std::string_view>(unit_word_of_factor(*units)) : std::nullopt;
    const std::string selected = ui::drawing_unit_selected_text(units_choice, file_unit);
    const auto picked = ui::detail::combo_row(
        panel.fonts, "insert_units", "Jednotky", selected, rows.size(),
        [&](std::size_t i) { return rows[i].text; },
        [&](std::size_t i) { return rows[i].value == units_choice; });
    // The row's value is stored, not its index, so the rows can be reordered without changing what
    // a choice means.
    if (picked)
      units_choice = rows[*picked].value;
  }
  for (ui::ValueField* f : {&offset_x, &offset_y, &angle, &scale})
    ui::value_row(*f, panel.fonts, app);
  ui::grid_row_begin(panel.fonts, "Převrátit");
  ui::checkbox("Vodorovně", &flip_h);
  ImGui::SameLine();
  ui::checkbox("Svisle", &flip_v);
  if (is_dxf && drawing.layers.size() > 1) {
    ui::grid_row_begin(panel.fonts, "Hladiny");
    // Grouped so that the column of checkboxes counts as one item in its row.
    ImGui::BeginGroup();
    // Entry i of layers_on belongs to layer i; the second bound guards against lists of unequal
    // length.
    for (std::size_t i = 0; i < drawing.layers.size() && i < layers_on.size(); ++i) {
      // A vector<bool> has no bool whose address the checkbox could take, so a copy is edited and
      // written back on a change.
      bool on = layers_on[i];
      // ImGui tells widgets apart by label, so the index keeps two layers of the same name from
      // sharing one checkbox.
      ImGui::PushID(static_cast<int>(i));
      if (ui::checkbox(drawing.layers[i].c_str(), &on))
        layers_on[i] = on;
      ImGui::PopID();
    }
    ImGui::EndGroup();
  }
  // The summary is hidden while a placement field does not resolve, though the counts themselves
  // depend on the layers alone.
  if (insert_drawing_placement(*this, app)) {
    const kovra::sketch::DrawingCounts& n = counts();
    const std::string summary =
        fmt::format("čáry {}, oblouky {}, kružnice {}, křivky {}", n.lines, n.arcs, n.circles, n.polylines);
    ui::grid_row_begin(panel.fonts, "");
    ImGui::TextUnformatted(summary.c_str());
  }
  if (!note.empty()) {
    ui::grid_row_begin(panel.fonts, "");
    ImGui::TextUnformatted(note.c_str());
  }
}

InsertDrawingTool::~InsertDrawingTool() {
  // The worker reads this tool's drawing, and destroying a std::async future waits for its task.
  // The flag makes a running conversion stop at its next check, which shortens that wait. The
  // pointer is null if no job was ever started.
  if (job_cancel_)
    job_cancel_->store(true);
}

const kovra::sketch::DrawingCounts& InsertDrawingTool::counts() const {
  // The cache is keyed by the layer switches, so the curves are counted again when a layer changes
  // and not on every frame. The returned reference holds until a later call with other switches.
  if (!counts_ || counts_->first != layers_on)
    counts_.emplace(layers_on, kovra::sketch::drawing_counts(drawing, &layers_on));
  return counts_->second;
}

void InsertDrawingTool::settle_build() {
  // Leaves a one-time request that build takes up at its conversion.
  settle_ = true;
}

// Looks for a match in the last result, then in a finished job, and converts anew if neither fits.
// Without `wait`, a large drawing may get an older result, or null before the first one. With
// `wait`, the result belongs to exactly this placement and these layers.
InsertDrawingTool::ConvertedPtr InsertDrawingTool::converted(const kovra::sketch::DrawingPlacement& placement,
                                                             const App& app, bool wait) const {
  const auto matches = [&](const ConvertedPtr& c) {
    return c && c->placement == placement && c->layers_on == layers_on;
  };
  if (matches(converted_))
    return converted_;
  // A zero timeout asks whether the job is done without holding up the frame; with `wait` set,
  // get() blocks instead. get() also empties the future, which makes room for the next job.
  if (job_.valid() && (wait || job_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
    // Kept even if the settings have moved on meanwhile, as it is newer than what was there. A
    // cancelled job gives null and leaves the old result.
    if (ConvertedPtr done = job_.get())
      converted_ = std::move(done);
    if (matches(converted_))
      return converted_;
  }
  if (wait || drawing.curves.size() <= kConvertBesideCurves) {
    // With no cancel flag the optional always holds a value, so the dereference below is sound. A
    // conversion error is kept too, so the same settings are not tried again.
    auto data = convert_drawing(drawing, placement, layers_on, nullptr);
    converted_ = std::make_shared<const Converted>(Converted{placement, layers_on, std::move(*data)});
    return converted_;
  }
  // A running job is not replaced when the settings change. Its result is collected first, and
  // then a job starts for the latest settings, so those in between are skipped.
  if (!job_.valid()) {
    job_cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Placement and layers are copied, because the panel may change them during the job. The
    // drawing is read through `this`, so it must not change while a job runs.
    job_ = std::async(
        std::launch::async,
        [this, placement, layers = layers_on, cancel = job_cancel_, repaint = app.repaint]() -> ConvertedPtr {
          auto data = convert_drawing(drawing, placement, layers, cancel.get());
          if (!data)
            return nullptr;
          auto done = std::make_shared<const Converted>(Converted{placement, layers, std::move(*data)});
          // The result is picked up by a later converted() call, so the worker asks for a repaint.
          if (repaint)
            repaint->request_repaint();
          return done;
        });
  }
  // Not a match at this point: the previous result, or null if there has been none.
  return converted_;
}

std::expected<kovra::sketch::DrawingPlacement, std::string>
insert_drawing_placement(const InsertDrawingTool& tool, const App& app) {
  // Puts the field's label before the error, so the message tells which value to mend.
  const auto field = [&app](const ui::ValueField& f) -> std::expected<double, std::string> {
    auto v = ui::resolve_value_field(f, app);
    if (!v)
      return std::unexpected(fmt::format("{}: {}", f.label, v.error()));
    return *v;
  };
  kovra::sketch::DrawingPlacement p;
  auto scale = field(tool.scale);
  if (!scale)
    return std::unexpected(std::move(scale.error()));
  p.scale = *scale;
  if (tool.is_dxf) {
    // Choices 1 to 5 take a fixed factor and 0 takes the file's own. Scale 2 with choice 2 (cm)
    // gives 2 * 10 = 20 mm per drawing unit. With choice 0 and no unit in the file the scale stays
    // as typed, so one unit counts as one millimetre.
    if (tool.units_choice >= 1 && tool.units_choice <= kUnitFactors.size())
      p.scale *= kUnitFactors[tool.units_choice - 1];
    else if (tool.units_choice == 0 && tool.units)
      p.scale *= *tool.units;
  }
  auto ox = field(tool.offset_x);
  if (!ox)
    return std::unexpected(std::move(ox.error()));
  auto oy = field(tool.offset_y);
  if (!oy)
    return std::unexpected(std::move(oy.error()));
  auto angle = field(tool.angle);
  if (!angle)
    return std::unexpected(std::move(angle.error()));
  p.offset_x = *ox;
  p.offset_y = *oy;
  // The field is in degrees and the placement takes radians: 90 becomes about 1.5708.
  p.angle = *angle * std::numbers::pi / 180.0;
  p.flip_h = tool.flip_h;
  p.flip_v = tool.flip_v;
  // Set for SVG and not for DXF.
  p.center = !tool.is_dxf;
  return p;
}

ToolOutcome InsertDrawingTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::Sketch sketch;
  if (slot_picked(inputs)) {
    auto plane = model::plane_ref_from_selection(app, inputs[0].picks.front());
    if (!plane)
      return ToolError{std::string(kDrawingPickPlane)};
    sketch.plane = std::move(*plane);
  } else {
    sketch.plane = doc::PlaneRef{origin};
  }
  auto placement = insert_drawing_placement(*this, app);
  if (!placement)
    return ToolError{std::move(placement.error())};
  // Counts equal to a default object mean no curve is left on the layers switched on, so the
  // conversion is not started at all.
  if (counts() == kovra::sketch::DrawingCounts{})
    return ToolError{std::string(kNothingPlaced)};
  // The exchange clears the request as it reads it, so one settle_build makes one conversion wait
  // and later builds are back to not blocking.
  const ConvertedPtr c = converted(*placement, app, std::exchange(settle_, false));
  if (!c)
    return ToolNothing{}; // the first conversion is still on its way
  if (!c->data)
    return ToolError{c->data.error()};
  // Copied, because the converted result is shared and const and serves the following builds too.
  sketch.data = *c->data;
  return ToolNewStep{doc::StepKind{std::move(sketch)}, is_dxf ? "DXF" : "SVG"};
}

std::vector<ToolInput> insert_drawing_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Rovina", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

void insert_drawing_command(App& app, bool is_dxf) {
  platform::FileFilter filter =
      is_dxf ? platform::FileFilter{"DXF", {"dxf"}} : platform::FileFilter{"SVG", {"svg"}};
  ask_open_file(
      app, is_dxf ? "Vložit DXF" : "Vložit SVG", {std::move(filter)},
      [is_dxf](App& a, const std::filesystem::path& path) { insert_drawing_start(a, is_dxf, path); });
}

void insert_svg_command(App& app) {
  insert_drawing_command(app, false);
}

void insert_dxf_command(App& app) {
  insert_drawing_command(app, true);
}

void insert_drawing_start(App& app, bool is_dxf, const std::filesystem::path& path) {
  if (refused_on_demo(app, "Vložit"))
    return;
  // A file over the reader's bound is refused before a byte of it is read.
  const std::size_t limit = is_dxf ? kovra::sketch::kDxfMaxFileBytes : kovra::sketch::kSvgMaxFileBytes;
  std::error_code ec;
  // If the size cannot be read the check is passed over, and read_import_file below, given the
  // same limit, reports the failure.
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > limit) {
    if (is_dxf)
      doc_status_warn_str(app, "DXF: there was a general parsing error at line/offset 0");
    else
      doc_status_warn_str(app, kovra::sketch::kSvgTooLarge);
    return;
  }
  auto bytes = read_import_file(path, limit);
  if (!bytes) {
    doc_status_warn(app, fmt::format("{}: {}", path.string(), bytes.error()));
    return;
  }
  if (is_dxf) {
    auto imported = kovra::sketch::dxf_import(*bytes);
    if (!imported) {
      doc_status_warn(app, std::move(imported.error()));
      return;
    }
    insert_drawing_open(app, true, path, std::move(*imported));
    return;
  }
  auto drawing = kovra::sketch::svg_import(*bytes);
  if (!drawing) {
    doc_status_warn(app, std::move(drawing.error()));
    return;
  }
  // The SVG drawing is wrapped as a DxfImport with no unit and nothing skipped, so both formats
  // open the tool the same way.
  insert_drawing_open(app, false, path, kovra::sketch::DxfImport{std::nullopt, std::move(*drawing), 0});
}

void insert_drawing_open(App& app, bool is_dxf, const std::filesystem::path& path,
                         kovra::sketch::DxfImport imported) {
  if (refused_on_demo(app, "Vložit"))
    return;
  auto tool = std::make_unique<InsertDrawingTool>();
  tool->is_dxf = is_dxf;
  tool->path = path;
  tool->units = is_dxf ? imported.units : std::nullopt;
  tool->drawing = std::move(imported.drawing);
  // Sized from the tool's drawing, since the imported one has been moved from; every layer starts
  // switched on.
  tool->layers_on.assign(tool->drawing.layers.size(), true);
  if (is_dxf && imported.skipped > 0)
    tool->note = fmt::format("Přeskočeno entit (text, kóta, blok...): {}", imported.skipped);
  start_tool(app, std::move(tool), insert_drawing_slots());
}

} // namespace kovra::app::tools::insert
