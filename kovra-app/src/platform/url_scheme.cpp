/*
 * Makes the running program the user's handler for its link scheme. Registration finds the
 * applications folder, writes a desktop entry through a temporary file and a rename, and then has
 * xdg-mime name that entry as the default. A failed step ends the sequence with false.
 * Unregistering only deletes the entry and does not run xdg-mime.
 */
#include "kovra-app/src/platform/url_scheme.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kovra-doc/src/doc_zip.hpp"

// POSIX leaves this declaration to the program; it lets the spawned child inherit the environment.
extern char** environ;

namespace kovra::app::platform {

namespace {

std::filesystem::path running_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The bare name leaves it to the desktop to find the program on its search path.
  return ec ? std::filesystem::path("kovra") : p;
}

// Quoting of an Exec argument: inside double quotes, the characters " ` $ and \ get a backslash,
// and a literal % is doubled because % starts a field code.
std::string quote_exec_argument(const std::string& arg) {
  // For example, /opt/a $b%/kovra becomes "/opt/a \$b%%/kovra", quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      out += '\\';
    if (c == '%')
      out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// Blocks until the child ends. The argument pointers refer into `args`, which must stay unchanged
// until the spawn returns.
bool run_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  // The null ends the list for posix_spawnp; the reserve counted it in.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  // Waiting also reaps the child, which would otherwise remain as a zombie.
  if (waitpid(pid, &status, 0) != pid)
    return false;
  // A child killed by a signal counts as a failure, like a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The %u stands outside the quoted path, so it stays a field code that the launcher replaces with
// the link.
std::string url_desktop_entry(const std::filesystem::path& program) {
  return fmt::format("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Kovra\n"
                     "Exec={} %u\n"
                     "MimeType=x-scheme-handler/kovra;\n"
                     "NoDisplay=true\n"
                     "Terminal=false\n",
                     quote_exec_argument(program.string()));
}

std::optional<std::filesystem::path> user_applications_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "applications";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "applications";
  return std::nullopt;
}

bool register_url_protocol(bool register_it) {
  const auto folder = user_applications_folder();
  if (!folder)
    return false;
  const std::filesystem::path file = *folder / kUrlDesktopFile;
  std::error_code ec;
  // Removing an entry that does not exist also answers false.
  if (!register_it)
    return std::filesystem::remove(file, ec) && !ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec)
    return false;
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << url_desktop_entry(running_program());
    out.flush();
    if (!out)
      return false;
  }
  if (!doc::rename_with_retry(temp, file)) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  // Comes last because xdg-mime is given only the entry's file name, so the entry must already be
  // in place.
  return run_and_wait({"xdg-mime", "default", kUrlDesktopFile, "x-scheme-handler/kovra"});
}

bool updater_startup_hooks(const UpdaterHooks& /*hooks*/) {
  return false;
}

} // namespace kovra::app::platform
