// kovra-fakecloud: the stand-in web service for running the program against it by hand.
//   kovra-fakecloud [--port N] [--release V]
// (N = 0: a port the system picks; the default is 8765. V: the version the release feed offers, by default
// the running one.) It serves until interrupted, with one user (whom /oauth/authorize signs in at once), one
// project with a folder and a file, and the release feed. When stopped it lists the requests it
// received.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovra-services/src/web/update.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

int main(int argc, char** argv) {
  int port = 8765;
  std::string release(kovra::services::kovra_version());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) {
        std::fprintf(stderr, "kovra-fakecloud: neplatny port '%s'\n", argv[i]);
        return 2;
      }
      port = static_cast<int>(value);
    } else if (arg == "--release" && i + 1 < argc) {
      release = argv[++i];
    } else {
      std::fprintf(stderr, "pouziti: kovra-fakecloud [--port N] [--release V]\n");
      return 2;
    }
  }

  // Signals are taken by sigwait below, so they must be blocked before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  using namespace kovra::services;
  fake::FakeCloud cloud;
  cloud.add_user({Me{"u1", "Jana Nováková", "jana@example.cz"}, false, true});
  cloud.set_browser_user("u1"); // the browser is signed in at the service as that user
  const auto project = cloud.add_project("Dílna");
  const auto folder = cloud.add_folder(project, "Přípravky");
  cloud.add_file(project, "Držák", folder);
  cloud.set_update_feed({{"version", release},
                         {"notes", "## Novinky\n- rychlejší ukládání velkých návrhů"},
                         {"size", 48'000'000},
                         {"sha256", std::string(64, '0')},
                         {"url", "https://kovra.cz/stahnout/kovra.deb"}});
  if (!cloud.start(port)) {
    std::fprintf(stderr, "kovra-fakecloud: port %d nejde otevrit na 127.0.0.1\n", port);
    return 1;
  }
  std::printf("kovra-fakecloud: %s\n", cloud.base().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  cloud.stop();
  // What the program asked for during the run, without any header (tokens stay out of it).
  const auto requests = cloud.requests();
  std::printf("kovra-fakecloud: %zu pozadavku\n", requests.size());
  for (const auto& r : requests)
    std::printf("  %s %s\n", r.method.c_str(), r.target.c_str());
  return 0;
}
