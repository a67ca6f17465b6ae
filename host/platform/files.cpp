#include "host/platform/files.h"

#include <cstring>

namespace dvs {

FileStatus FileStatus::failure(std::string_view doing, int error_number) {
  FileStatus status;
  // An errno of 0 would read as success: a failure always keeps some reason.
  status.error_number_ = error_number != 0 ? error_number : EIO;
  status.text_ = std::string(doing) + ": " + std::strerror(status.error_number_);
  return status;
}

FileStatus FileStatus::failure(std::string_view doing, int error_number, std::string_view reason) {
  FileStatus status = failure(doing, error_number);
  status.text_ = std::string(doing) + ": " + std::string(reason);
  return status;
}

}  // namespace dvs
