// The one place that names the product: names, version, file and folder names, support and update
// addresses. Nothing changes these at run time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellora {

inline constexpr char APP_NAME[] = "Vellora PDF Solution";
inline constexpr char APP_NAME_SHORT[] = "Vellora";
inline constexpr char BRAND_TAGLINE[] = "PDF Solution";
inline constexpr char APP_VERSION[] = "2.1.0";
inline constexpr char EXE_STEM[] = "Vellora-PDF-Solution";
inline constexpr char INSTALL_DIRNAME[] = "VelloraPDFSolution";
inline constexpr char MUTEX_NAME[] = "Vellora_PDF_Solution_Licensed_v1";

// Settings chosen by the maker.
inline constexpr char SUPPORT_EMAIL[] = "support@vellorapdf.in";
inline constexpr char PUBLISHER[] = "Vellora Legal Software";
inline constexpr char MAKER_CREDIT[] = "Crafted by Vellora Legal Software, New Delhi";
inline constexpr char AUDIENCE_LINE[] = "For advocates, law chambers and court filing clerks";
inline constexpr char WEB_HOST[] = "https://www.vellorapdf.in";
inline constexpr char UPDATE_MANIFEST_URL[] = "https://www.vellorapdf.in/downloads/vellora-release.json";
inline constexpr char DOWNLOAD_PAGE_URL[] = "https://www.vellorapdf.in/product-dovrin-pdf.html";

std::string app_name();
std::string app_name_short();
std::string brand_tagline();
std::string process_mutex_name();
std::filesystem::path default_install_dir();

// Operating-system kind and environment lookup, so that the per-OS folder rules can be checked on any
// machine. The lookup answers nothing for an unset variable.
enum class OsKind { Windows, MacOS, Other };
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

OsKind current_os();
EnvLookup process_env();
// The user's home folder: USERPROFILE (then HOMEDRIVE+HOMEPATH) on Windows, HOME elsewhere, then the
// password database.
std::filesystem::path home_dir(OsKind os, const EnvLookup& env);
// LOCALAPPDATA when set and not empty, else the home folder's AppData\Local.
std::filesystem::path local_appdata_dir(OsKind os, const EnvLookup& env);
std::filesystem::path default_install_dir(OsKind os, const EnvLookup& env);

}  // namespace vellora
