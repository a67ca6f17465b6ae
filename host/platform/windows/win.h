// What the Windows platform's files share: the system's headers in the order Winsock needs, and
// the conversions between the program's UTF-8 strings and the system's UTF-16 ones.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

namespace dvs::windows {

// UTF-8 to UTF-16 and back (bytes that are not UTF-8 are taken as the ANSI code page's).
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// The system's words for an error code (GetLastError, WSAGetLastError), without its line end.
std::string error_text(DWORD error);

// A handle closed when this goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace dvs::windows
