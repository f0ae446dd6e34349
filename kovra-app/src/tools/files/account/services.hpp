#pragma once

// The web services every App of the process shares.

#include <memory>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

// The process's one services bundle, built at the first call from the account folder under the
// product folder, KOVRA_SERVER and COMPUTERNAME. It is never destroyed: detached worker threads
// may still hold it while the process ends.
[[nodiscard]] std::shared_ptr<const WebServices> process_web_services();

} // namespace kovra::app
