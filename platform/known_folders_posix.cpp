/*
 * Finds the desktop and applications folders from the XDG environment variables, falling back to
 * folders under HOME. Nothing is returned when HOME is also unset or empty.
 */
#ifndef _WIN32
#include "platform/known_folders.h"

#include <cstdlib>

namespace vellora::platform {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so the fallback applies.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

class XdgFolders final : public KnownFolders {
 public:
  std::optional<std::string> desktop() override {
    if (auto d = env("XDG_DESKTOP_DIR")) return d;
    if (auto h = env("HOME")) return *h + "/Desktop";
    return std::nullopt;
  }
  std::optional<std::string> programs() override {
    if (auto d = env("XDG_DATA_HOME")) return *d + "/applications";
    if (auto h = env("HOME")) return *h + "/.local/share/applications";
    return std::nullopt;
  }
};

}  // namespace

KnownFolders& system_known_folders() {
  static XdgFolders f;
  return f;
}

}  // namespace vellora::platform
#endif
