/*
 * Opens shared libraries by name with the Windows loader or dlopen and looks up their symbols. The
 * constructor throws LibraryError with the loader's reason, find returns null for a missing
 * symbol, and symbol turns that null into a LibraryError naming both the symbol and the library.
 */
#include "platform/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vellora::platform {

#ifdef _WIN32

DynamicLibrary::DynamicLibrary(std::string name) : name_(std::move(name)) {
  handle_ = LoadLibraryA(name_.c_str());
  if (!handle_)
    throw LibraryError("The library " + name_ + " could not be loaded (error " + std::to_string(GetLastError()) +
                       "). Install it (or reinstall the application) and try again.");
}

void* DynamicLibrary::find(const char* symbol_name) const {
  // GetProcAddress returns null for a missing export, which is the same result the POSIX find
  // gives.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol_name));
}

#else

DynamicLibrary::DynamicLibrary(std::string name) : name_(std::move(name)) {
  // Local binding: the library's symbols (and its dependencies') stay out of the program's own lookups.
  handle_ = dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror can return null when no reason was recorded, so the parenthesised reason is added
    // only when there is one.
    const char* why = dlerror();
    throw LibraryError("The library " + name_ + " could not be loaded" + (why ? std::string(" (") + why + ")" : "") +
                       ". Install it (or reinstall the application) and try again.");
  }
}

void* DynamicLibrary::find(const char* symbol_name) const {
  // A handle's lookup covers the library and the libraries it brought in.
  return dlsym(handle_, symbol_name);
}

#endif

void* DynamicLibrary::symbol(const char* symbol_name) const {
  void* address = find(symbol_name);
  // A null address counts as absent, so a symbol that really resolves to address zero would also
  // be reported missing.
  if (!address)
    throw LibraryError("The library " + name_ + " does not provide " + symbol_name +
                       " (an unsupported version is installed). Install the version the application was built "
                       "for and try again.");
  return address;
}

}  // namespace vellora::platform
