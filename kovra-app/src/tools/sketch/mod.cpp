// The sketch commands and their routing while a sketch is open.

#include "kovra-app/src/tools/sketch/mod.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app::tools::sketch {

void sketch_tool_command(App& app) {
  if (!app.running_command)
    return;
  const std::optional<SketchToolKind> kind = sketch_tool_kind_of(*app.running_command);
  if (!kind)
    return;
  if (!app.sketch_session) {
    doc_status_warn_str(app, "Nástroj náčrtu: nejdřív otevřete náčrt");
    return;
  }
  sketch_select_tool(*app.sketch_session, *kind);
}

void sketch_construction_command(App& app) {
  if (app.sketch_session)
    sketch_toggle_construction(*app.sketch_session);
}

void sketch_finish_command(App& app) {
  close_sketch_session(app);
}

bool sketch_edit_handler(App& app, const doc::Step& step) {
  // The id is read first: writing the open sketch back replaces the recipe the step may live in.
  const doc::StepId id = step.id;
  if (app.sketch_session && app.sketch_session->step == id)
    return true;
  close_sketch_session(app);
  return open_sketch_session(app, id);
}

bool sketch_session_command(App& app, std::string_view id) {
  if (!app.sketch_session)
    return false;
  SketchSession& s = *app.sketch_session;
  if (id == "undo" || id == "redo") {
    const bool undo = id == "undo";
    if (!(undo ? sketch_undo(s) : sketch_redo(s))) {
      s.message = undo ? "Není co vrátit" : "Není co opakovat";
      s.message_is_error = false;
    }
    return true;
  }
  if (id.starts_with("sk_") || id == "sketch_finish")
    return false;
  close_sketch_session(app);
  return false;
}

bool sketch_command_is_active(const App& app, std::string_view id) {
  if (!app.sketch_session)
    return false;
  if (id == "sk_construction")
    return app.sketch_session->display.construction;
  const std::optional<SketchToolKind> kind = sketch_tool_kind_of(id);
  return kind && *kind == app.sketch_session->tool.kind;
}

} // namespace kovra::app::tools::sketch
