// The current user's registry hive (HKEY_CURRENT_USER) and nothing else: the setup program never needs
// administrator rights. Key paths are relative to HKCU and use backslashes ("Software\Classes\.pdf").
// Key paths and value names compare without regard to letter case, as Windows does. "" names a key's
// unnamed (default) value.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::platform {

enum class RegType { String, Dword, None };

struct RegValue {
  std::string name;
  RegType type = RegType::String;
  std::string text;     // String values
  uint32_t dword = 0;   // Dword values
};

// A key that cannot be opened, created, written or deleted; what() is the system's message.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool key_exists(const std::string& key) = 0;
  // Creates the key and its missing parents.
  virtual void create_key(const std::string& key) = 0;
  // The setters create the key when it is missing.
  virtual void set_string(const std::string& key, const std::string& name, const std::string& text) = 0;
  virtual void set_dword(const std::string& key, const std::string& name, uint32_t value) = 0;
  virtual void set_none(const std::string& key, const std::string& name) = 0;
  // Every value of the key, in the key's order; throws when the key is missing or unreadable.
  virtual std::vector<RegValue> values(const std::string& key) = 0;
  // One value; nothing when the key or the value is missing.
  virtual std::optional<RegValue> value(const std::string& key, const std::string& name) = 0;
  // Names of the direct subkeys; throws when the key is missing or unreadable.
  virtual std::vector<std::string> subkeys(const std::string& key) = 0;
  // False when the value was not there; throws when it cannot be deleted.
  virtual bool delete_value(const std::string& key, const std::string& name) = 0;
  // Deletes a key that has no subkeys; throws when it is missing, has subkeys or access is denied.
  virtual void delete_key(const std::string& key) = 0;
};

// The real hive on Windows; elsewhere every call throws RegistryError.
Registry& system_registry();

}  // namespace vellora::platform
