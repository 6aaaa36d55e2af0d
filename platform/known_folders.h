// The user's shell folders, and today's local date.
#pragma once

#include <optional>
#include <string>

namespace vellora::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // FOLDERID_Desktop on Windows; elsewhere XDG_DESKTOP_DIR or the home folder's Desktop.
  virtual std::optional<std::string> desktop() = 0;
  // FOLDERID_Programs (the Start Menu's Programs) on Windows; elsewhere the XDG applications folder.
  virtual std::optional<std::string> programs() = 0;
};

struct LocalDate {
  int year = 1970, month = 1, day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDate today() = 0;
};

KnownFolders& system_known_folders();
Clock& system_clock();

}  // namespace vellora::platform
