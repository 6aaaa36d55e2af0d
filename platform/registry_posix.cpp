/*
 * Stands in for the registry where Windows has none. Writes, listings and deletes throw
 * RegistryError. key_exists answers false and value answers nothing, so read-only checks go on
 * without an exception.
 */
#ifndef _WIN32
#include "platform/registry.h"

namespace vellora::platform {

namespace {

// There is no registry here: every call says so.
class NoRegistry final : public Registry {
  // [[noreturn]] lets the value-returning overrides call it without a return statement.
  [[noreturn]] static void none() { throw RegistryError("The Windows registry is not available on this system."); }

 public:
  bool key_exists(const std::string&) override { return false; }
  void create_key(const std::string&) override { none(); }
  void set_string(const std::string&, const std::string&, const std::string&) override { none(); }
  void set_dword(const std::string&, const std::string&, uint32_t) override { none(); }
  void set_none(const std::string&, const std::string&) override { none(); }
  std::vector<RegValue> values(const std::string&) override { none(); }
  std::optional<RegValue> value(const std::string&, const std::string&) override { return std::nullopt; }
  std::vector<std::string> subkeys(const std::string&) override { none(); }
  bool delete_value(const std::string&, const std::string&) override { none(); }
  void delete_key(const std::string&) override { none(); }
};

}  // namespace

Registry& system_registry() {
  static NoRegistry reg;
  return reg;
}

}  // namespace vellora::platform
#endif
