// The per-user application data folder and the version stamp kept in it; also the atomic small-file
// writer that every JSON settings file goes through.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "services/desktop/product_brand.h"

namespace vellora {

inline constexpr char APP_DATA_DIRNAME[] = "Vrex-PDFTool";
inline constexpr char VERSION_STAMP_NAME[] = "app_version.json";

std::filesystem::path app_data_dir();
std::filesystem::path app_data_dir(OsKind os, const EnvLookup& env);
std::filesystem::path version_stamp_path();
// Creates the folder and replaces the stamp; never fails to its caller.
void record_app_update();

// "Windows", "Darwin" or "Linux", as the platform names itself.
std::string platform_name();

// UTC time as ISO 8601 with the offset "+00:00": with microseconds, or to whole seconds.
std::string utc_iso_micro(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());
std::string utc_iso_seconds(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// Writes the whole file through a temporary file in the same folder renamed over the target, so a
// crash never leaves half a file. Creates missing parent folders. Throws on failure (the target then
// keeps its previous content).
void write_file_atomic(const std::filesystem::path& path, const std::string& data);

}  // namespace vellora
