// Font choice of the page-number tool: a built-in PDF font name, or a TrueType file of the Windows fonts
// folder with the name it is added under.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellora {

// "Fonts" inside the folder named by WINDIR ("C:\Windows" when unset), read once.
const std::filesystem::path& WINDOWS_FONTS();

using StyleTable = std::map<std::string, std::map<std::string, std::string>>;  // family -> style -> value
const StyleTable& BUILTIN();
const StyleTable& FILE_FONTS();
const std::vector<std::pair<std::string, std::string>>& FONT_LABELS();

struct ResolvedFont {
  std::string name;
  std::optional<std::string> file;
};
ResolvedFont resolve_font(const std::string& family, bool bold = false, bool italic = false);
// The same against a given fonts folder.
ResolvedFont resolve_font_in(const std::filesystem::path& fonts_dir, const std::string& family, bool bold,
                             bool italic);

}  // namespace vellora
