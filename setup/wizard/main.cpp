// Vellora-PDF-Solution-Setup: the setup program's entry. Its bundle (the folder of this file) holds
// "payload" and the Tcl/Tk script libraries in "lib".
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "setup/wizard/setup_wizard.h"

namespace {

std::filesystem::path own_folder() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return std::filesystem::path(buf).parent_path();
#else
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
#endif
}

#ifdef _WIN32
// Tcl and Tk are linked in; their script libraries lie beside the program, not where Tcl looks by
// default (a "lib" folder beside the program's parent folder).
void use_bundled_script_libraries(const std::filesystem::path& bundle) {
  const std::pair<const wchar_t*, const wchar_t*> libs[] = {{L"TCL_LIBRARY", L"tcl8.6"}, {L"TK_LIBRARY", L"tk8.6"}};
  for (const auto& [var, name] : libs) {
    std::filesystem::path dir = bundle / "lib" / name;
    if (std::filesystem::is_directory(dir)) _wputenv_s(var, dir.wstring().c_str());
  }
}
#endif

}  // namespace

int main() {
  using namespace vellora::setup;
  const std::filesystem::path bundle = own_folder();
#ifdef _WIN32
  use_bundled_script_libraries(bundle);
#endif
  int code = setup_main([&] {
    const std::u8string utf8 = bundle.u8string();
    const std::string dir(utf8.begin(), utf8.end());
    return machine_wizard_parts(SetupFolders{dir, dir});
  });
  std::fflush(nullptr);
  // The installation worker is detached: end without running static destructors under it.
  std::_Exit(code);
}
