// The test programs' Apps talk to no outside server: unless a test names its own stand-in
// service, the web services point at a loopback port where nothing listens, so a start-up
// update check is refused at once instead of reaching for the network.

#include <cstdlib>

namespace {

const bool kOffline = [] {
  ::setenv("KOVRA_SERVER", "http://127.0.0.1:9", 0);
  return true;
}();

} // namespace
