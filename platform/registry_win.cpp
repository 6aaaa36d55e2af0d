/*
 * Wraps the Win32 registry API behind the Registry interface, always under HKEY_CURRENT_USER,
 * taking UTF-8 key and value names and converting them to UTF-16 on each call. Each operation
 * opens its own handle in a local Key, which closes it when the call ends, so no handle outlives a
 * call. Writes go through set, which creates the key first; reads and enumerations open the key
 * read-only. Unexpected statuses throw RegistryError with the system message and the key path, and
 * system_registry hands out one function-local static instance.
 */
#ifdef _WIN32
#include "platform/registry.h"

#include "platform/win_text.h"

namespace vellora::platform {

namespace {

using win::error_text;
using win::narrow;
using win::widen;

// The message has the form "<system text> (HKCU\<key>)", so every thrown error names the key it
// concerns.
[[noreturn]] void fail(LSTATUS code, const std::string& key) {
  throw RegistryError(error_text(static_cast<DWORD>(code)) + " (HKCU\\" + key + ")");
}

// Owns one open key handle and closes it on destruction, so early returns and throws in the
// methods below leave no handle open.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

class WinRegistry final : public Registry {
  // Returns the status instead of throwing, so each caller decides whether absence is an answer
  // (key_exists, value) or an error (values, subkeys).
  static LSTATUS open(const std::string& key, REGSAM access, Key& k) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, access, &k.h);
  }
  // RegCreateKeyExW opens an existing key or creates it along with any missing parents, with read
  // and write access; any failure throws.
  static void create(const std::string& key, Key& k) {
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &k.h, nullptr);
    if (rc != ERROR_SUCCESS) fail(rc, key);
  }
  // Every write creates the key first, so setting a value under a missing key also makes the key.
  static void set(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    Key k;
    create(key, k);
    LSTATUS rc = RegSetValueExW(k.h, widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS) fail(rc, key);
  }

 public:
  bool key_exists(const std::string& key) override {
    Key k;
    return open(key, KEY_READ, k) == ERROR_SUCCESS;
  }
  void create_key(const std::string& key) override {
    Key k;
    create(key, k);
  }
  // The byte size includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
  void set_string(const std::string& key, const std::string& name, const std::string& text) override {
    std::wstring w = widen(text);
    set(key, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  }
  void set_dword(const std::string& key, const std::string& name, uint32_t value) override {
    DWORD v = value;
    set(key, name, REG_DWORD, &v, sizeof v);
  }
  // Stores a value of type REG_NONE with no data, which value() later reports as RegType::None.
  void set_none(const std::string& key, const std::string& name) override { set(key, name, REG_NONE, nullptr, 0); }

  // Enumerates names only and reads each value back through value(), so a value that value()
  // cannot read is left out of the result. Unlike value(), a missing key throws here.
  std::vector<RegValue> values(const std::string& key) override {
    Key k;
    if (LSTATUS rc = open(key, KEY_READ, k); rc != ERROR_SUCCESS) fail(rc, key);
    std::vector<RegValue> out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[16384];
      DWORD name_len = 16384, type = 0, size = 0;
      LSTATUS rc = RegEnumValueW(k.h, i, name, &name_len, nullptr, &type, nullptr, &size);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) fail(rc, key);
      if (auto v = value(key, narrow(std::wstring(name, name_len)))) out.push_back(*v);
    }
    return out;
  }

  // Queries twice: first for the type and byte size, then into a buffer of that size. The second
  // call may report fewer bytes, hence the resize. A missing key or value gives nullopt.
  std::optional<RegValue> value(const std::string& key, const std::string& name) override {
    Key k;
    if (open(key, KEY_READ, k) != ERROR_SUCCESS) return std::nullopt;
    std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k.h, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string data(size, '\0');
    if (RegQueryValueExW(k.h, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
      return std::nullopt;
    data.resize(size);
    RegValue v;
    v.name = name;
    // Trailing nulls are stripped from string data whether or not the stored data includes them. A
    // DWORD shorter than 4 bytes, and every other type, becomes None with no data.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring w(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
      while (!w.empty() && w.back() == L'\0') w.pop_back();
      v.type = RegType::String;
      v.text = narrow(w);
    } else if (type == REG_DWORD && data.size() >= 4) {
      v.type = RegType::Dword;
      v.dword = *reinterpret_cast<const DWORD*>(data.data());
    } else {
      v.type = RegType::None;
    }
    return v;
  }

  // Reads subkey names into a 256-character buffer; a missing key throws.
  std::vector<std::string> subkeys(const std::string& key) override {
    Key k;
    if (LSTATUS rc = open(key, KEY_READ, k); rc != ERROR_SUCCESS) fail(rc, key);
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD len = 256;
      LSTATUS rc = RegEnumKeyExW(k.h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) fail(rc, key);
      out.push_back(narrow(std::wstring(name, len)));
    }
    return out;
  }

  // Opens with set-value access only. Returns false when the key or the value is absent, true when
  // a value was removed; other failures throw.
  bool delete_value(const std::string& key, const std::string& name) override {
    Key k;
    LSTATUS rc = open(key, KEY_SET_VALUE, k);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) fail(rc, key);
    rc = RegDeleteValueW(k.h, widen(name).c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) fail(rc, key);
    return true;
  }

  // Any failure throws, including a missing key.
  void delete_key(const std::string& key) override {
    LSTATUS rc = RegDeleteKeyW(HKEY_CURRENT_USER, widen(key).c_str());
    if (rc != ERROR_SUCCESS) fail(rc, key);
  }
};

}  // namespace

// Created on first use and shared by every caller; it keeps no state between calls.
Registry& system_registry() {
  static WinRegistry reg;
  return reg;
}

}  // namespace vellora::platform
#endif
