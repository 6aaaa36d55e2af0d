/*
 * Implements Processes on Windows. A Toolhelp snapshot lists processes, adding the full image path
 * where a process can be opened, and TerminateProcess ends one. CreateProcessW starts a detached
 * program, and system_processes returns one shared instance.
 */
#ifdef _WIN32
#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win_text.h"

namespace vellora::platform {

namespace {

using win::narrow;
using win::widen;

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

class WinProcesses final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> out;
    Handle snap;
    snap.h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap.h == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.h, &e); ok; ok = Process32NextW(snap.h, &e)) {
      ProcessEntry p;
      p.pid = e.th32ProcessID;
      p.name = narrow(e.szExeFile);
      Handle proc;
      // Processes that refuse this access keep an empty image path.
      proc.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
      if (proc.h) {
        wchar_t buf[32768];
        // len goes in as the buffer size in characters and comes back as the path length without
        // the terminator.
        DWORD len = 32768;
        if (QueryFullProcessImageNameW(proc.h, 0, buf, &len)) p.image_path = narrow(std::wstring(buf, len));
      }
      out.push_back(std::move(p));
    }
    return out;
  }

  bool terminate(uint32_t pid, std::chrono::milliseconds wait) override {
    Handle proc;
    proc.h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    // ERROR_INVALID_PARAMETER means no process has this id, which counts as already gone; other
    // failures such as access denied give false.
    if (!proc.h) return GetLastError() == ERROR_INVALID_PARAMETER;  // already gone
    if (!TerminateProcess(proc.h, 1)) return false;
    return WaitForSingleObject(proc.h, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
  }

  void start_detached(const std::string& program, const std::string& cwd) override {
    // The command line holds only the quoted program, so it gets no arguments, and the program
    // path is also passed as the application name.
    std::wstring cmd = L"\"" + widen(program) + L"\"";
    std::wstring dir = widen(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(widen(program).c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, dir.empty() ? nullptr : dir.c_str(), &si,
                        &pi))
      throw std::runtime_error(win::error_text(GetLastError()) + " ('" + program + "')");
    // Both handles are closed at once; the program keeps running and is not tracked.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }

};

}  // namespace

Processes& system_processes() {
  static WinProcesses p;
  return p;
}

}  // namespace vellora::platform
#endif
