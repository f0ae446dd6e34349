// Copies of bodies in place, for duplicating and for the body clipboard.

#include "kovra-app/src/tools/edit/arrange.hpp"

#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {

namespace {

// The body commands leave the bodies alone while a sketch is edited.
bool sketch_is_open(const App& app) {
  return app.sketch_session.has_value();
}

bool acts_here(App& app) {
  return app.real_document() && !sketch_is_open(app);
}

} // namespace

void insert_body_copies(App& app, std::span<const doc::BodyId> bodies, std::string_view label) {
  if (!acts_here(app))
    return;
  if (bodies.empty()) {
    doc_status_warn(app, fmt::format("{}: vyberte tělesa", label));
    return;
  }
  doc::MoveCopy copy;
  copy.bodies.assign(bodies.begin(), bodies.end());
  copy.transform = doc::TransformFree{{"0 mm", "0 mm", "0 mm"}, {"0 deg", "0 deg", "0 deg"}};
  copy.copy = true;
  const auto id = doc_add_step(app, "Kopie", std::move(copy));
  if (!id)
    return;
  // The copies are keyed by the new step and their index; once the recompute has ended only
  // those it made are selected.
  const doc::Document* d = app.real_document();
  const bool known = d && !doc::doc_job_progress(*d);
  std::vector<SelectionItem> selected;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const doc::BodyId key{*id, static_cast<std::uint32_t>(i)};
    if (known && !doc::doc_body_entry(*d, key))
      continue;
    SelectionItem item;
    item.kind = kSelectionBody;
    item.id = pack_body_id(key.step, static_cast<std::uint16_t>(key.index));
    selected.push_back(item);
  }
  app.selection = std::move(selected);
}

void duplicate_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  const std::vector<doc::BodyId> bodies = selection_body_ids(app.selection);
  insert_body_copies(app, bodies, "Duplikovat");
}

void copy_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  std::vector<doc::BodyId> bodies = selection_body_ids(app.selection);
  if (bodies.empty()) {
    doc_status_warn_str(app, "Kopírovat: vyberte tělesa");
    return;
  }
  const std::size_t count = bodies.size();
  app.body_clipboard = BodyClipboard{tab_identity(app), std::move(bodies)};
  doc_status(app, fmt::format("Zkopírováno těles: {}", count));
}

void paste_bodies_command(App& app) {
  if (!acts_here(app))
    return;
  if (!app.body_clipboard) {
    doc_status_warn_str(app, "Vložit: nejdřív zkopírujte tělesa (Ctrl+C)");
    return;
  }
  if (app.body_clipboard->document != tab_identity(app)) {
    doc_status_warn_str(app, "Vložit: tělesa jdou vložit jen do dokumentu, ze kterého jsou zkopírovaná");
    return;
  }
  const doc::Document& d = *app.real_document();
  std::vector<doc::BodyId> existing;
  for (const doc::BodyId& b : app.body_clipboard->bodies)
    if (doc::doc_body_entry(d, b))
      existing.push_back(b);
  insert_body_copies(app, existing, "Vložit");
}

} // namespace kovra::app
