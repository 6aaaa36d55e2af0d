// Leptonica's image reading and writing (pictures MuPDF cannot read, PNG encoding), loaded the first
// time a picture needs it. Linked, it and the image libraries it needs were loaded by every start of
// the program.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>
#include <string>

#include "platform/dynamic_library.h"

namespace vellora {

extern const char* const kLeptonicaLibrary;

struct LeptonicaApi {
  explicit LeptonicaApi(const std::string& name) : lib(name) {}
  platform::DynamicLibrary lib;
#define LEPT_FN(fn) decltype(&::fn) fn = lib.function<decltype(::fn)>(#fn)
  LEPT_FN(setMsgSeverity);
  LEPT_FN(pixReadMem);
  LEPT_FN(pixWriteMem);
  LEPT_FN(pixCreate);
  LEPT_FN(pixClone);
  LEPT_FN(pixDestroy);
  LEPT_FN(pixConvertTo32);
  LEPT_FN(pixGetDepth);
  LEPT_FN(pixGetSpp);
  LEPT_FN(pixSetSpp);
  LEPT_FN(pixGetWidth);
  LEPT_FN(pixGetHeight);
  LEPT_FN(pixGetXRes);
  LEPT_FN(pixGetYRes);
  LEPT_FN(pixGetData);
  LEPT_FN(pixGetWpl);
  LEPT_FN(composeRGBAPixel);
  LEPT_FN(extractRGBAValues);
  LEPT_FN(lept_free);
#undef LEPT_FN
};

// The functions; throws platform::LibraryError (naming the library) when it cannot be loaded.
std::shared_ptr<const LeptonicaApi> leptonica();
// The same, or null when it cannot be loaded: for readers that fall back to "not a picture I can read".
std::shared_ptr<const LeptonicaApi> leptonica_if_installed();

// Loads Leptonica under another name from now on; tests stand in one that is not installed.
void set_leptonica_library(const std::string& name);

}  // namespace vellora
