// Opens an address in the default web browser, or a folder in the file manager. The target is
// passed as one argument to the desktop's opener, never through a shell.
#pragma once

#include <filesystem>
#include <string>

namespace vellora::platform {

// True when the opener was started; does not wait for it.
bool open_url(const std::string& url);
bool open_folder(const std::filesystem::path& folder);

}  // namespace vellora::platform
