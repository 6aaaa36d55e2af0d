/*
 * Stands in for shell links on systems without them: it reports them as unavailable, throws
 * ShortcutError from create and read, and ignores association notices.
 */
#ifndef _WIN32
#include "platform/shortcuts.h"

namespace vellora::platform {

namespace {

class NoShortcuts final : public Shortcuts {
 public:
  bool available() override { return false; }
  void create(const ShortcutLink&) override { throw ShortcutError("Shell shortcuts are not available on this system."); }
  ShortcutLink read(const std::string&) override { throw ShortcutError("Shell shortcuts are not available on this system."); }
  void notify_associations_changed() override {}
};

}  // namespace

Shortcuts& system_shortcuts() {
  static NoShortcuts s;
  return s;
}

}  // namespace vellora::platform
#endif
