#pragma once

// The App's file side as start-up builds it: the workspace (document tabs, recent documents,
// this run's recovery session), the web-services state (the one services bundle, the signed-in
// account and the slots where replies of web-service workers arrive) and the cloud data panel
// (its lists, jobs and the local cloud index; tools/files/data_panel).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"

namespace kovra::app {

struct FileSide {
  Workspace workspace;
  WebState web;
  DataPanel cloud;
  std::optional<SaveDialog> save_dialog; // the open save dialog
};

} // namespace kovra::app
