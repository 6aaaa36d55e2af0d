/*
 * Plays one page into a caller's device with no transform, then closes the device; the C++ entry
 * runs this through fz::call.
 */
#include "services/pdf/page_device.h"

namespace vellora {

namespace {

void run_page_into_c(fz_context* c, fz_document* doc, int page_no, fz_device* dev) {
  fz_page* page = fz::load_page_c(c, doc, page_no);
  fz_try(c) {
    fz_run_page(c, page, dev, fz_identity, nullptr);
    fz_close_device(c, dev);
  }
  // The page is dropped whether running succeeds or fails, and any error is rethrown to the
  // caller.
  fz_always(c) { fz_drop_page(c, page); }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

void run_page_into(const fz::Doc& doc, int page_no, fz_device* dev) {
  fz_document* d = doc.get();
  fz::call([&] { run_page_into_c(fz::ctx(), d, page_no, dev); });
}

}  // namespace vellora
