/*
 * Turns the brand constants into strings and works out per-OS folders from an OsKind and an
 * environment lookup passed in, so the rules for any system can be run on any machine. The
 * no-argument default_install_dir feeds in the running system and the real process environment.
 * The home folder falls back step by step and ends at "." when nothing answers.
 */
#include "services/desktop/product_brand.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>

namespace vellora {

std::string app_name() { return APP_NAME; }
std::string app_name_short() { return APP_NAME_SHORT; }
std::string brand_tagline() { return BRAND_TAGLINE; }
std::string process_mutex_name() { return MUTEX_NAME; }

OsKind current_os() {
#if defined(_WIN32)
  return OsKind::Windows;
#elif defined(__APPLE__)
  return OsKind::MacOS;
#else
  return OsKind::Other;
#endif
}

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

namespace {
// A variable that is unset and one that is set but empty both come back empty, so every caller
// treats the two alike.
std::string env_nonempty(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  return v ? *v : std::string();
}
}  // namespace

std::filesystem::path home_dir(OsKind os, const EnvLookup& env) {
  if (os == OsKind::Windows) {
    std::string profile = env_nonempty(env, "USERPROFILE");
    if (!profile.empty()) return profile;
    std::string drive = env_nonempty(env, "HOMEDRIVE"), path = env_nonempty(env, "HOMEPATH");
    // Only HOMEPATH has to be set; HOMEDRIVE is put in front as found, even when it is empty.
    if (!path.empty()) return drive + path;
  }
  std::string home = env_nonempty(env, "HOME");
  if (!home.empty()) return home;
#ifndef _WIN32
  // Without HOME, POSIX builds take the home folder from the password-database entry of the real
  // user id.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
#endif
  return ".";
}

std::filesystem::path local_appdata_dir(OsKind os, const EnvLookup& env) {
  std::string local = env_nonempty(env, "LOCALAPPDATA");
  if (!local.empty()) return local;
  return home_dir(os, env) / "AppData" / "Local";
}

std::filesystem::path default_install_dir(OsKind os, const EnvLookup& env) {
  // macOS answers the shared Applications folder without the install folder name; other systems
  // use ~/.local/share under the home folder.
  switch (os) {
    case OsKind::Windows:
      return local_appdata_dir(os, env) / "Programs" / INSTALL_DIRNAME;
    case OsKind::MacOS:
      return "/Applications";
    case OsKind::Other:
      break;
  }
  return home_dir(os, env) / ".local" / "share" / INSTALL_DIRNAME;
}

std::filesystem::path default_install_dir() { return default_install_dir(current_os(), process_env()); }

}  // namespace vellora
