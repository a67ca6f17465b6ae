// What start-up asks of Windows: its console, the COM ports and handles a board names, and
// what a handle it gave is.
#include "host/platform/system.h"

#include <cstdlib>
#include <string_view>

#include "host/platform/windows/lines.h"
#include "host/platform/windows/win.h"

namespace dvs {

bool stdio_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void close_inherited_handles(const std::vector<int>&) {
  // A Windows process inherits only the handles its parent marked inheritable and passed on,
  // and it cannot tell which they are: the board's own are left to it.
}

std::string serial_port_device(int port) {
  return "\\\\.\\COM" + std::to_string(port);
}

std::string serial_handle_device(int handle) {
  return "handle " + std::to_string(handle);
}

int handle_of_device(const std::string& device) {
  constexpr std::string_view prefix = "handle ";
  if (device.compare(0, prefix.size(), prefix) != 0) return -1;
  return std::atoi(device.c_str() + prefix.size());
}

std::string telnet_socket_problem(int handle) {
  bool duplicated = false;
  std::string error;
  SOCKET socket = windows::adopt_socket(handle, duplicated, error);
  if (socket == INVALID_SOCKET) return error;
  sockaddr_storage peer{};
  int size = sizeof peer;
  const bool connected = getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
  if (duplicated) closesocket(socket);
  return connected ? "" : "socket " + std::to_string(handle) + " is not connected";
}

}  // namespace dvs
