// A shared library opened on first use instead of linked: libraries that only some operations need
// (OCR, HTTP) would otherwise be loaded, with everything they depend on, by every start of the program.
// Names are fixed by the caller (a versioned soname such as "libcurl.so.4"); the library stays loaded
// until the process ends, so the functions taken from it stay valid.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vellora::platform {

class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DynamicLibrary {
 public:
  // Opens the library; throws LibraryError naming it and the loader's reason when it cannot.
  explicit DynamicLibrary(std::string name);
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  const std::string& name() const { return name_; }

  // The address of an exported symbol; throws LibraryError naming the symbol and the library when
  // it is absent.
  void* symbol(const char* symbol_name) const;

  // A function typed by its declaration in the library's header:
  // function<decltype(::curl_easy_init)>("curl_easy_init") (decltype does not link to it).
  template <class Fn>
  Fn* function(const char* symbol_name) const {
    return reinterpret_cast<Fn*>(symbol(symbol_name));
  }

  // The symbol's address, or null when neither the library nor what it loaded exports it.
  void* find(const char* symbol_name) const;

 private:
  std::string name_;
  void* handle_ = nullptr;
};

// The functions `Api` takes from a library, loaded the first time they are needed, by any thread.
// `Api` is constructed from the library's name and throws LibraryError when it cannot load; the
// outcome, success or failure, is kept, so every later call gives the same functions or the same error.
template <class Api>
class LazyLibrary {
 public:
  explicit LazyLibrary(std::string name) : name_(std::move(name)) {}

  std::shared_ptr<const Api> get() {
    std::lock_guard lock(mutex_);
    if (!api_ && error_.empty()) {
      try {
        api_ = std::make_shared<const Api>(name_);
      } catch (const std::exception& e) {
        error_ = e.what();
      }
    }
    if (!api_) throw LibraryError(error_);
    return api_;
  }

  // "" when the library loads, else why it does not.
  std::string problem() {
    try {
      get();
      return "";
    } catch (const LibraryError& e) {
      return e.what();
    }
  }

  // Loads another library from the next call on (tests stand in a missing one). Functions already
  // handed out stay valid: libraries are never unloaded.
  void reload_as(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    api_.reset();
    error_.clear();
  }

 private:
  std::mutex mutex_;
  std::string name_;
  std::shared_ptr<const Api> api_;
  std::string error_;
};

}  // namespace vellora::platform
