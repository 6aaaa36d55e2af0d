/*
 * Creates and reads Windows .lnk files through the COM shell link object. Each call initialises
 * COM for its own duration with ComScope, makes a fresh IShellLinkW, and reaches the file through
 * that object's IPersistFile. Com wrappers release each interface when the call ends. Failures
 * throw ShortcutError carrying the system text and the link path.
 */
#ifdef _WIN32
#include "platform/shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win_text.h"

namespace vellora::platform {

namespace {

using win::narrow;
using win::widen;

// HRESULTs go through the same system message lookup as Win32 error codes.
std::string hr_text(HRESULT hr) { return win::error_text(static_cast<DWORD>(hr)); }

// Releases the held interface on scope exit. In each method it is declared after the ComScope, so
// it is destroyed first, while COM is still initialised.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
};

// COM on the calling thread for the length of one call; a thread that already has it keeps its own.
struct ComScope {
  // S_FALSE, returned when the thread already has COM in this mode, counts as success and is
  // balanced too. A thread already in another apartment mode gets a failure code and is left
  // untouched.
  HRESULT hr;
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

class WinShortcuts final : public Shortcuts {
 public:
  bool available() override {
    ComScope com;
    Com<IShellLinkW> link;
    return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link.p)));
  }

  void create(const ShortcutLink& s) override {
    ComScope com;
    Com<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p));
    if (FAILED(hr)) throw ShortcutError(hr_text(hr) + " (" + s.path + ")");
    std::string icon = s.icon_location;
    int index = 0;
    // Splits the icon location at its last comma: "app.exe,2" gives the file "app.exe" and index
    // 2. Without a comma, the whole string is the file and the index is 0.
    if (auto comma = icon.rfind(','); comma != std::string::npos) {
      index = std::atoi(icon.c_str() + comma + 1);
      icon.resize(comma);
    }
    // Setter results are not checked; only creating the object and saving the file can fail this
    // call.
    link.p->SetPath(widen(s.target).c_str());
    link.p->SetWorkingDirectory(widen(s.working_dir).c_str());
    link.p->SetIconLocation(widen(icon).c_str(), index);
    link.p->SetDescription(widen(s.description).c_str());
    link.p->SetShowCmd(SW_SHOWNORMAL);
    Com<IPersistFile> file;
    hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    // Saves to the .lnk path and makes it the object's current file, replacing any existing file.
    if (SUCCEEDED(hr)) hr = file.p->Save(widen(s.path).c_str(), TRUE);
    if (FAILED(hr)) throw ShortcutError(hr_text(hr) + " (" + s.path + ")");
  }

  ShortcutLink read(const std::string& path) override {
    ComScope com;
    Com<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p));
    Com<IPersistFile> file;
    if (SUCCEEDED(hr)) hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (SUCCEEDED(hr)) hr = file.p->Load(widen(path).c_str(), STGM_READ);
    if (FAILED(hr)) throw ShortcutError(hr_text(hr) + " (" + path + ")");
    ShortcutLink s;
    s.path = path;
    // One buffer is reused for every field, and a getter that fails leaves its field empty.
    wchar_t buf[MAX_PATH * 4];
    int index = 0;
    // Raw path: the target as written, without resolving it.
    if (SUCCEEDED(link.p->GetPath(buf, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) s.target = narrow(buf);
    if (SUCCEEDED(link.p->GetWorkingDirectory(buf, MAX_PATH * 4))) s.working_dir = narrow(buf);
    if (SUCCEEDED(link.p->GetIconLocation(buf, MAX_PATH * 4, &index)))
      s.icon_location = narrow(buf) + "," + std::to_string(index);
    if (SUCCEEDED(link.p->GetDescription(buf, MAX_PATH * 4))) s.description = narrow(buf);
    return s;
  }

  void notify_associations_changed() override { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }
};

}  // namespace

Shortcuts& system_shortcuts() {
  static WinShortcuts s;
  return s;
}

}  // namespace vellora::platform
#endif
