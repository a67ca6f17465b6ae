// A Windows board for the end-to-end tests, as small as one can be: it listens on a loopback
// port, and for each caller that connects (as many at once as come) it greets him, writes the
// node's DOOR32.SYS (comm type 2 and the socket's handle, as Mystic, Synchronet and EleBBS do),
// makes the socket inheritable and starts the door with inherited handles in the records folder,
// as those boards start a native door. When the door ends the caller is back at the board, which
// says so and how the door ended, and hangs up.
//
//   fake_board PORT CALLERS DOOR RECORDS NODES_FOLDER [NAME]
//   fake_board --serial COMn DOOR RECORDS NODES_FOLDER [NAME]
//
// With --serial the caller is on the serial port COMn: the board opens it, writes DOOR32.SYS
// with comm type 1 and the port's handle, and starts the door with the handle inherited.
// PORT 0 takes any free port; the port is said on stdout ("listening on PORT") before anyone is
// taken. CALLERS callers are taken, then the board ends once their doors have; each caller's
// node is the next number from 1, its drop file NODES_FOLDER\nodeN\DOOR32.SYS. NAME is the
// caller's name in the drop file (default "Ann Lee"); a second caller is "Bob Ray", then "Cy
// Fox". Each door's end is said on stdout: "node N: the door ended with status S".
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

void say(SOCKET caller, const std::string& text) {
  send(caller, text.data(), static_cast<int>(text.size()), 0);
}

// The node's DOOR32.SYS for a caller on `handle` (comm type 2, a socket; 1, a serial port), and
// the door started on it with the handle inherited; its exit status.
DWORD run_door(int comm_type, HANDLE handle, int node, const std::string& door,
               const std::string& records, const std::string& nodes, const std::string& name) {
  const std::string folder = nodes + "\\node" + std::to_string(node);
  CreateDirectoryW(wide(folder).c_str(), nullptr);
  const std::string drop = folder + "\\DOOR32.SYS";
  const std::string lines[] = {std::to_string(comm_type),
                               std::to_string(reinterpret_cast<uintptr_t>(handle)),
                               "38400",
                               "Fake BBS 1.0",
                               std::to_string(node),
                               name,
                               "alias",
                               "100",
                               "30",
                               "1",
                               std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (FILE* f = _wfopen(wide(drop).c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The door gets the caller's line as an inherited handle, and only the handles marked so.
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  std::wstring command = L"\"" + wide(door) + L"\" \"" + wide(drop) + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  DWORD status = 255;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     wide(records).c_str(), &start, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "fake_board: the door could not be started (error %lu)\n", GetLastError());
  }
  return status;
}

// One caller's visit on a socket: greeted, the door, and the caller back at the board.
void visit(SOCKET caller, int node, const std::string& door, const std::string& records,
           const std::string& nodes, const std::string& name) {
  say(caller, "Welcome to the Fake BBS, " + name + ". Starting Dravons and Slingards...\r\n");
  DWORD status = run_door(2, reinterpret_cast<HANDLE>(caller), node, door, records, nodes, name);
  say(caller, "\r\nBack at the Fake BBS, " + name + ". Goodbye!\r\n");
  std::printf("node %d: the door ended with status %lu\n", node, status);
  std::fflush(stdout);
  shutdown(caller, SD_BOTH);
  closesocket(caller);
}

}  // namespace

// A caller on a serial port: the board's own handle of it, passed on.
int serial_visit(const std::string& port, const std::string& door, const std::string& records,
                 const std::string& nodes, const std::string& name) {
  HANDLE line = CreateFileW(wide("\\\\.\\" + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (line == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "fake_board: cannot open %s (error %lu)\n", port.c_str(), GetLastError());
    return 1;
  }
  DWORD status = run_door(1, line, 1, door, records, nodes, name);
  std::printf("node 1: the door ended with status %lu\n", status);
  std::fflush(stdout);
  CloseHandle(line);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "--serial")
    return serial_visit(argv[2], argv[3], argv[4], argv[5], argc > 6 ? argv[6] : "Ann Lee");
  if (argc < 6) {
    std::fprintf(stderr, "usage: fake_board PORT CALLERS DOOR RECORDS NODES_FOLDER [NAME]\n");
    return 2;
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const int callers = std::atoi(argv[2]);
  const std::string door = argv[3], records = argv[4], nodes = argv[5];
  const std::vector<std::string> names = {argc > 6 ? argv[6] : "Ann Lee", "Bob Ray", "Cy Fox"};
  // Not WSASocket's overlapped default: boards hand doors plain sockets.
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener, 8) != 0) {
    std::fprintf(stderr, "fake_board: cannot listen (error %d)\n", WSAGetLastError());
    return 1;
  }
  int size = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  std::printf("listening on %d\n", ntohs(at.sin_port));
  std::fflush(stdout);
  std::vector<std::thread> visits;
  for (int node = 1; node <= callers; ++node) {
    SOCKET caller = accept(listener, nullptr, nullptr);
    if (caller == INVALID_SOCKET) break;
    const std::string name = names[static_cast<size_t>(node - 1) % names.size()];
    visits.emplace_back(visit, caller, node, door, records, nodes, name);
  }
  for (std::thread& t : visits) t.join();
  closesocket(listener);
  return 0;
}
