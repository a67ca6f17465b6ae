/*
 * Converts text by asking the system for the length first, then filling a string of exactly that
 * size; error messages pass through the same UTF-8 step.
 */
#include "host/platform/windows/win.h"

namespace dvs::windows {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  UINT page = CP_UTF8;
  // The strict flag makes a single malformed byte fail the call, so the whole text, not just that
  // byte, is reread below as ANSI.
  int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    page = CP_ACP;
    n = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  }
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  // The system call treats a zero length as an error.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string error_text(DWORD error) {
  // The system allocates this buffer, so it is released with LocalFree once copied.
  wchar_t* words = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&words),
      0, nullptr);
  std::string text = n && words ? narrow(std::wstring(words, n)) : "";
  if (words) LocalFree(words);
  // Drops the full stop too: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace dvs::windows
