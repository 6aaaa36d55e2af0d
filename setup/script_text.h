// Texts the setup program builds for Windows: joined paths, cmd and PowerShell literals, and the checks
// that keep a path or a name from ever turning into another folder inside a script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/desktop/product_brand.h"

namespace vellora::setup {

// Joins a folder and a name with the system's separator ("\" on Windows), without doubling it.
std::string path_join(OsKind os, std::string_view dir, std::string_view name);
// The last part of a path (after "\" or "/").
std::string path_name(std::string_view path);
// The path without its last part.
std::string path_parent(std::string_view path);

// A PowerShell single-quoted literal: every character PowerShell reads as a single quote (' and the
// typographic ‘ ’ ‚ ‛) is doubled, so the text stays data.
std::string ps_literal(std::string_view text);

// A cmd argument in double quotes with every % doubled, so a batch file never expands it.
std::string cmd_quoted(std::string_view text);
// Text for a batch file's `echo` or `title`, with % doubled and cmd's operators escaped.
std::string cmd_text(std::string_view text);

// Throws with a message for the user when the installation folder is relative, holds a "." or ".."
// part, or characters that have no safe form in a script or on cmd's command line (control characters,
// " < > | * ? and %: cmd expands %NAME% in the command that starts the uninstaller, so no escape holds).
void check_install_dir(OsKind os, std::string_view dir);
// Throws when a name that becomes part of a path (display name, folder name) is empty or could reach
// another folder (\ / : or "..").
void check_path_name(std::string_view what, std::string_view name);

// ASCII lower case, for names Windows compares without regard to case.
std::string lower_ascii(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

// The script's text as UTF-16LE in Base64, as PowerShell's -EncodedCommand reads it.
std::string encode_powershell_command(std::string_view script_utf8);

// Lines joined with CR LF, the last one included.
std::string crlf_lines(const std::vector<std::string>& lines);

}  // namespace vellora::setup
