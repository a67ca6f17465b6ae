/*
 * Gives the tests temporary folders, environment variables and shell commands through POSIX calls.
 */
#include "tests/test_system.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>

namespace dvs::testing {

std::filesystem::path new_temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp writes the final name over the Xs in `pattern`; on failure the path is empty.
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

void set_environment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) {
  unsetenv(name.c_str());
}

int run_shell_command(const std::string& command) {
  int raw = std::system(command.c_str());
  // A shell ended by a signal gives -1.
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace dvs::testing
