#include "kovra-app/src/tools/files/demo_scenes.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/commands.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {

void stage_workspace_demo(App& app, int variant) {
  build_demo_model(app);
  doc::Document* d = app.real_document();
  if (!d)
    return;
  switch (variant) {
  case 0: {
    const auto frame = doc::doc_add_component(*d, "Rám", std::nullopt);
    if (!frame)
      return;
    (void)doc::doc_add_component(*d, "Víko", *frame);
    (void)doc::doc_set_active_component(*d, *frame);
    refresh_doc_caches(app);
    return;
  }
  case 1:
    // A second parameter with a comment and a favourite, so the window shows its sections.
    (void)doc::doc_add_param(*d, doc::UserParam{"prumer", doc::Unit::mm, "8", "průměr díry"});
    (void)doc::doc_set_param_favorite(*d, "sirka", true);
    run_command(app, "change_parameters");
    return;
  case 4:
    run_command(app, "new_component");
    return;
  default:
    return;
  }
}

} // namespace kovra::app
