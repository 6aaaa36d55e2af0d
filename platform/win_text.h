// UTF-8 <-> UTF-16 and the system's message for an error code, for the Windows implementations.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <string>

namespace vellora::platform::win {

// Two passes: the first gets the UTF-16 length, the second fills a string of exactly that size. An
// explicit length means no terminating null is counted or written. Empty input returns early,
// since a zero length would fail the call.
inline std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Mirrors widen in the other direction, with the same two passes and the same early return for
// empty input.
inline std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// FormatMessageW allocates the buffer, which is freed with LocalFree. Trailing CR, LF and spaces
// are trimmed, and a code with no system text gives "Windows error <code>".
inline std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  if (w.empty()) return "Windows error " + std::to_string(code);
  return narrow(w);
}

}  // namespace vellora::platform::win

#endif
