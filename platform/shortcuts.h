// Shell links (.lnk files) and the shell's association-changed notice.
#pragma once

#include <stdexcept>
#include <string>

namespace vellora::platform {

struct ShortcutLink {
  std::string path;           // the .lnk file
  std::string target;
  std::string working_dir;
  std::string icon_location;  // "file,index"
  std::string description;
};

class ShortcutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;
  // False when shell links cannot be made here (no COM shell link object).
  virtual bool available() = 0;
  // Writes link.path, replacing it; throws ShortcutError with the system's message.
  virtual void create(const ShortcutLink& link) = 0;
  // Reads a shortcut back; throws ShortcutError when it is missing or unreadable.
  virtual ShortcutLink read(const std::string& path) = 0;
  // Tells the shell that file associations changed; failures are ignored.
  virtual void notify_associations_changed() = 0;
};

// IShellLinkW on Windows; elsewhere not available.
Shortcuts& system_shortcuts();

}  // namespace vellora::platform
