/*
 * One loader for Leptonica, built on first use and shared by every caller; leptonica lets its
 * platform::LibraryError through, while leptonica_if_installed turns that error into null.
 */
#include "services/core/leptonica.h"

namespace vellora {

const char* const kLeptonicaLibrary = "liblept.so.5";

namespace {

platform::LazyLibrary<LeptonicaApi>& library() {
  static platform::LazyLibrary<LeptonicaApi> lib(kLeptonicaLibrary);
  return lib;
}

}  // namespace

std::shared_ptr<const LeptonicaApi> leptonica() { return library().get(); }

std::shared_ptr<const LeptonicaApi> leptonica_if_installed() {
  try {
    return library().get();
  } catch (const platform::LibraryError&) {
    return nullptr;
  }
}

void set_leptonica_library(const std::string& name) { library().reload_as(name); }

}  // namespace vellora
