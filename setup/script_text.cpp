/*
 * Builds the strings the setup writes into Windows scripts and command lines: joined paths,
 * PowerShell and cmd literals, and the UTF-16LE Base64 form that PowerShell's -EncodedCommand
 * reads. It also holds the checks that refuse install folders and names which could not be quoted
 * or could reach another folder. The functions keep no state and only transform strings; the
 * checks report a problem by throwing std::runtime_error with a message meant for the user. In the
 * registration code, the checks run before the checked text is quoted into a script.
 */
#include "setup/script_text.h"

#include <stdexcept>

namespace vellora::setup {

// A separator already ending dir is kept, and leading separators of name are dropped, so ("C:\A\",
// "\b") and ("C:\A", "b") both give C:\A\b. An empty dir returns name unchanged, including any
// leading separators.
std::string path_join(OsKind os, std::string_view dir, std::string_view name) {
  char sep = os == OsKind::Windows ? '\\' : '/';
  std::string out(dir);
  if (out.empty()) return std::string(name);
  if (out.back() != '\\' && out.back() != '/') out += sep;
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == '\\' || name[skip] == '/')) ++skip;
  out.append(name.substr(skip));
  return out;
}

std::string path_name(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Roots keep their separator: "C:\x" gives "C:\" and "\x" gives "\"; a path with no separator
// gives an empty string.
std::string path_parent(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return {};
  if (cut == 0 || (cut == 2 && path[1] == ':')) return std::string(path.substr(0, cut + 1));
  return std::string(path.substr(0, cut));
}

// Copies each character and doubles a plain quote. When it meets the UTF-8 bytes E2 80, it copies
// the whole three-byte sequence at once and copies it a second time if the third byte is 98 to 9B,
// so ’ in it’s ends up written twice. An E2 80 with no third byte is copied byte by byte.
std::string ps_literal(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'') {
      out += '\'';
    } else if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
               static_cast<unsigned char>(text[i + 1]) == 0x80) {
      // U+2018..U+201B are E2 80 98..9B in UTF-8.
      unsigned char third = static_cast<unsigned char>(text[i + 2]);
      out += text[i + 1];
      out += text[i + 2];
      i += 2;
      if (third >= 0x98 && third <= 0x9B) out.append(text.substr(i - 2, 3));
    }
  }
  return out + "'";
}

// Only % is doubled, and embedded double quotes are copied as they are; 50% off becomes "50%%
// off".
std::string cmd_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

// A&B (50%) becomes A^&B ^(50%%^).
std::string cmd_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%%";
    } else if (c == '&' || c == '|' || c == '<' || c == '>' || c == '^' || c == '(' || c == ')') {
      out += '^';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// Each refusal throws at once, so later checks see a non-empty dir, which makes dir[0] safe on
// other systems.
void check_install_dir(OsKind os, std::string_view dir) {
  const std::string shown(dir);
  auto refuse = [&](const std::string& why) {
    throw std::runtime_error("The installation folder \"" + shown + "\" cannot be used: " + why +
                             " Choose another folder, for example the default one.");
  };
  if (dir.empty()) refuse("it is empty.");
  bool absolute = false;
  if (os == OsKind::Windows) {
    bool drive = dir.size() >= 3 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                 dir[1] == ':' && dir[2] == '\\';
    bool unc = dir.size() > 2 && dir[0] == '\\' && dir[1] == '\\' && dir[2] != '?' && dir[2] != '.';
    absolute = drive || unc;
    if (dir.find('/') != std::string_view::npos) refuse("write it with backslashes (\\), not slashes.");
    // The search starts at index 2, so the drive's own colon is not counted.
    if (drive && dir.find(':', 2) != std::string_view::npos) refuse("it holds a colon (:) after the drive.");
  } else {
    absolute = dir[0] == '/';
  }
  if (!absolute) refuse("it is not a full path starting with a drive letter.");
  for (unsigned char c : dir) {
    if (c < 0x20 || c == 0x7F) refuse("it holds a control character.");
    if (c == '%')
      refuse("it holds a percent sign (%), which Windows would read as a variable when it starts the uninstaller.");
    if (c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?')
      refuse(std::string("it holds the character ") + static_cast<char>(c) + ".");
  }
  // Splits on both separators and refuses a part that is exactly . or ..; C:\a\..\b fails, while
  // C:\a..b passes because .. is not a whole part there.
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find_first_of("\\/", start);
    std::string_view part = dir.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "." || part == "..") refuse("it holds a \".\" or \"..\" part.");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Stricter than the folder check: any ".." substring is refused, so a..b fails, and "." alone
// fails, while a name such as .x passes.
void check_path_name(std::string_view what, std::string_view name) {
  bool bad = name.empty() || name.find_first_of("\\/:") != std::string_view::npos ||
             name.find("..") != std::string_view::npos || name == ".";
  for (unsigned char c : name)
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?') bad = true;
  if (bad)
    throw std::runtime_error("The " + std::string(what) + " \"" + std::string(name) +
                             "\" cannot name a file or folder: it must not be empty or hold \\ / : .. or \" < > | * ?.");
}

namespace {

// A malformed lead byte, or one cut short by the end of the text, becomes U+FFFD and advances one
// byte; continuation bytes are not checked. Code points from U+10000 up become a surrogate pair,
// so U+1F600 gives D83D DE00.
std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

// Each UTF-16 unit is written low byte first, then the bytes are Base64-encoded three at a time,
// with = padding when one or two are left. For example, A gives bytes 41 00 and encodes to QQA=.
std::string encode_powershell_command(std::string_view script_utf8) {
  std::string bytes;
  for (char16_t u : utf8_to_utf16(script_utf8)) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += abc[n >> 18];
    out += abc[(n >> 12) & 63];
    out += abc[(n >> 6) & 63];
    out += abc[n & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += abc[n >> 18];
    out += abc[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += abc[n >> 18];
    out += abc[(n >> 12) & 63];
    out += abc[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace vellora::setup
