// The program's entry: the allocator's hand-back limit, the installer's hooks, logging, the
// command line, the window options and the window layer's run loop with the creator of the one
// App.

#include <cstdio>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/read_ahead.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/main/window_icon.hpp"
#include "kovra-app/src/platform/memory.hpp"
#include "kovra-app/src/platform/url_scheme.hpp"
#include "kovra-app/src/platform/window.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/text_rules.hpp"

int main(int argc, char** argv) {
  using namespace kovra;
  app::platform::return_large_blocks_promptly();
  app::platform::updater_startup_hooks({[] { app::platform::register_url_protocol(true); },
                                        [] { app::platform::register_url_protocol(true); },
                                        [] { app::platform::register_url_protocol(false); }});
  core::log_init();

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  app::StartupArgs startup =
      app::parse_command_line(args, app::default_sample_mesh(KOVRA_APP_SOURCE_DIR),
                              [] { (void)app::platform::register_url_protocol(true); });
  startup.quit_on_signals = true;
  // The design to open is read while the window opens and the splash shows; a mesh or STEP file
  // is imported into a new design instead, which needs the App.
  if (startup.open && !core::is_model_file_name(*startup.open))
    startup.read_ahead = std::make_shared<app::DocumentReadAhead>(*startup.open);

  app::platform::WindowOptions options;
  if (auto icon = app::platform::decode_image(app::window_icon_png()))
    options.icon = std::move(*icon);
  else
    core::log_warn("kovra_app", "ikona okna: {}", icon.error());

  const auto result = app::platform::run("Kovra", options, app::app_creator(std::move(startup)));
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().debug_text().c_str());
    return 1;
  }
  return 0;
}
