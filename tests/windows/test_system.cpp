/*
 * Folders come from std::filesystem, environment and shell from the C runtime, so a command run
 * later inherits the variables set here.
 */
#include "tests/test_system.h"

#include <stdlib.h>

#include <cstdlib>
#include <random>

namespace dvs::testing {

std::filesystem::path new_temp_folder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::error_code error;
    // False for a name already taken as well as on an error, so a returned folder is new.
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  return {};
}

void set_environment(const std::string& name, const std::string& value) {
  // An empty `value` removes the variable, just as unset_environment does.
  _putenv_s(name.c_str(), value.c_str());
}

void unset_environment(const std::string& name) {
  _putenv_s(name.c_str(), "");  // an empty value takes the variable away
}

// cmd's status is the command's exit code.
int run_shell_command(const std::string& command) {
  return std::system(command.c_str());
}

}  // namespace dvs::testing
