/*
 * Answers KnownFolders queries on Windows by asking the shell for the desktop and Start menu
 * Programs folder paths. system_known_folders hands out one shared instance.
 */
#ifdef _WIN32
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win_text.h"

namespace vellora::platform {

namespace {

std::optional<std::string> known(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) out = win::narrow(p);
  // The buffer is freed whether or not the lookup succeeded, and CoTaskMemFree accepts null.
  CoTaskMemFree(p);
  return out;
}

class ShellFolders final : public KnownFolders {
 public:
  std::optional<std::string> desktop() override { return known(FOLDERID_Desktop); }
  std::optional<std::string> programs() override { return known(FOLDERID_Programs); }
};

}  // namespace

KnownFolders& system_known_folders() {
  static ShellFolders f;
  return f;
}

}  // namespace vellora::platform
#endif
