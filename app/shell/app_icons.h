// The product's window icon and header badge, found among the asset files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"
#include "widgets/photo.h"

namespace vellora::app {

// The folder that holds the asset files ("assets/icons/..."): the program's own folder, beside which
// the build puts them.
std::filesystem::path resource_dir();

// Window icon files in the order they are tried.
std::vector<std::filesystem::path> window_icon_candidates(const std::filesystem::path& resources);
// Badge images in the order they are tried: every name in one folder before the next folder.
std::vector<std::filesystem::path> badge_image_candidates(const std::filesystem::path& resources,
                                                          int preferred_size = 48);

// The largest PNG image stored in an icon (.ico) file; nothing when the bytes are not an icon file or
// hold only bitmap images.
std::optional<Bytes> largest_png_in_ico(const Bytes& ico);

// Makes the first existing candidate the default icon of every window; when that file cannot be used,
// no later one is tried. False when no icon was set. Never throws.
bool apply_window_icon(const std::vector<std::filesystem::path>& candidates);

// The first existing candidate that loads, as RGBA scaled to 44 x 44 (Lanczos); nothing when none does.
std::optional<tk::Photo> load_badge_photo(const std::vector<std::filesystem::path>& candidates);

// The tools rail's drawn icon for `action` ("open", "find"...), from assets/icons/rail; nothing when
// the file is missing or unreadable (the tile then shows its text only).
std::optional<tk::Photo> load_rail_icon(const std::filesystem::path& resources, const std::string& action);

}  // namespace vellora::app
