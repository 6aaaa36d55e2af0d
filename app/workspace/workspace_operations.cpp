// The workspace's page operations: questions on the user-interface thread, the service on the worker
// port, the result back through the busy runner. A protected document stays protected: the services
// get its decrypted bytes and every result is protected again with the session's password.
#include <algorithm>

#include "app/editors/editor_document.h"
#include "app/workspace/operation_dialogs.h"
#include "app/workspace/pdf_workspace_ui.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "services/ops/edit.h"
#include "services/ops/ocr.h"
#include "services/ops/organize.h"
#include "services/ops/security_ops.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// Prefers the note the service put in its result metadata; an empty note gives way to the caller's
// fallback, such as "OCR page 3".
std::string note_or(const Value& meta, const std::string& fallback) {
  std::string note = result_note(meta);
  return note.empty() ? fallback : note;
}

// Pages whose visible size differs between two versions of a document.
int pages_changed(const Bytes& before, const Bytes& after) {
  // Both versions are compared page by page up to the shorter page count, so pages that were added
  // or removed are not counted. A page whose width or height moves by more than 0.01 counts once;
  // for example, 612×792 cropped by 18 on every side becomes 576×756 and counts.
  pdf::Document a = pdf::Document::open(before), b = pdf::Document::open(after);
  int n = std::min(a.page_count(), b.page_count()), changed = 0;
  for (int i = 0; i < n; ++i) {
    pdf::PageSize x = a.page_size(i), y = b.page_size(i);
    if (std::abs(x.width - y.width) > 0.01 || std::abs(x.height - y.height) > 0.01) ++changed;
  }
  return changed;
}

}  // namespace

// The label and bar are packed on the first call only, label above bar, so later calls just update
// them. A fraction outside 0..1 is clamped; for example, 1.4 shows a full bar.
void PDFWorkspace::_set_progress(double fraction, const std::string& detail) {
  try {
    if (!progress_shown_) {
      progress_lbl_->pack({"-side", "top", "-fill", "x", "-padx", 8});
      // The pad list puts 0 above the bar and 6 below it.
      progress_->pack({"-side", "top", "-fill", "x", "-padx", 8, "-pady", tk::Word(std::vector<std::string>{"0", "6"})});
      progress_shown_ = true;
    }
    progress_->set(std::clamp(fraction, 0.0, 1.0));
    progress_lbl_->set_text(detail);
  } catch (...) {
    // Progress is cosmetic: the operation goes on without it.
  }
}

// Resets both widgets and unpacks them, so the next _set_progress packs them again in the same
// order.
void PDFWorkspace::_hide_progress() {
  try {
    progress_->set(0);
    progress_lbl_->set_text("");
    tk::Interp::get().try_call({"pack", "forget", progress_->path()});
    tk::Interp::get().try_call({"pack", "forget", progress_lbl_->path()});
    progress_shown_ = false;
  } catch (...) {
    // As above.
  }
}

// Packs the title, flags, prepare step and completion into a BusyOperation, hands it to the runner
// and returns the runner's answer.
bool PDFWorkspace::_run_busy(const std::string& title, std::function<OperationWork()> prepare,
                             std::function<void(const OperationResult&)> complete, bool indeterminate,
                             bool note_in_end_status) {
  BusyOperation op;
  op.title = title;
  op.indeterminate = indeterminate;
  op.prepare = std::move(prepare);
  op.note_in_end_status = note_in_end_status;
  // Without a completion from the caller, a result marked unchanged only shows its note. Any other
  // result replaces the document: the session picks the page and may take a new password. The
  // unsaved mark and the view are then refreshed before the note is shown.
  op.complete = complete ? std::move(complete) : [this](const OperationResult& r) {
    if (r.unchanged) {
      _status(r.note);
      return;
    }
    current_page_ = session_->replace_doc_from_bytes(r.bytes, r.goto_page, current_page_, r.password);
    _update_dirty();
    _load_page(current_page_);
    if (!r.note.empty()) _status(r.note);
  };
  return runner_->run(std::move(op));
}

OperationWork PDFWorkspace::protected_work(std::function<OperationResult(const Bytes&, const ProgressPost&)> fn) {
  // The document's bytes and password are taken now, on the calling thread, and captured by value,
  // so the returned work never reads the session.
  Bytes data = session_->doc().save();
  std::string password = session_->password();
  return [data = std::move(data), password, fn = std::move(fn)](const ProgressPost& progress) {
    OperationResult r = fn(plain_bytes(data, password), progress);
    // A result that names its own password (protect, unlock) is left as the service made it. Every
    // other result is protected again with the captured password.
    if (!r.password) r.bytes = protect_again(r.bytes, password);
    return r;
  };
}

void PDFWorkspace::_ocr_page() {
  if (refuse_while_busy("OCR page")) return;
  // Services take 1-based page numbers, so the shown index 2 is page 3.
  int page_no = current_page_ + 1;
  std::string title = "OCR page " + std::to_string(page_no);
  _run_busy(title, [this, page_no, title] {
    return protected_work([page_no, title](const Bytes& data, const ProgressPost& progress) {
      // Converts the OCR step counts into the bar's fraction and text before posting them.
      ProgressCb cb = [progress](long long step, long long total, const std::string& status, const std::string& detail) {
        auto [f, text] = ocr_progress_view(step, total, status, detail);
        progress(f, text);
      };
      auto [bytes, meta] = ocr_pdf(data, "eng", true, true, std::vector<int>{page_no}, cb);
      return OperationResult{bytes, note_or(meta, title), std::nullopt, std::nullopt};
    });
  });
}

void PDFWorkspace::_ocr_all() {
  if (refuse_while_busy("OCR")) return;
  int n = _page_count();
  // Documents of more than 30 pages ask first and a No stops here; 30 pages or fewer run at once.
  if (n > 30 && !tk::dialogs().ask_yes_no(*this, "OCR entire PDF",
                                          "This PDF has " + std::to_string(n) +
                                              " pages. OCR may take several minutes.\nContinue?"))
    return;
  _run_busy("OCR all pages", [this] {
    return protected_work([](const Bytes& data, const ProgressPost& progress) {
      ProgressCb cb = [progress](long long step, long long total, const std::string& status, const std::string& detail) {
        auto [f, text] = ocr_progress_view(step, total, status, detail);
        progress(f, text);
      };
      auto [bytes, meta] = ocr_pdf(data, "eng", false, true, std::nullopt, cb);
      // The fallback note counts pages from the result's ocr_pages entry, or 0 when it is missing.
      std::string fallback = "OCR: " + std::to_string(result_int(meta, "ocr_pages", 0)) + " page(s)";
      return OperationResult{bytes, note_or(meta, fallback), std::nullopt, std::nullopt};
    });
  });
}

void PDFWorkspace::_rotate_90() {
  if (refuse_while_busy("Rotate")) return;
  // Only the current page is turned, by its 1-based number; the trailing true runs it with an
  // indeterminate bar.
  int n = current_page_ + 1;
  _run_busy("Rotate page", [this, n] {
    return protected_work([n](const Bytes& data, const ProgressPost&) {
      return OperationResult{rotate_pdf(data, 90, std::vector<int>{n}), "Rotated page " + std::to_string(n), std::nullopt,
                             std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_delete_page() {
  if (refuse_while_busy("Delete")) return;
  int total = _page_count();
  // A one-page document is refused before the page dialog opens.
  if (total <= 1) {
    tk::dialogs().warning(*this, "Delete page", "Cannot delete the only page.");
    return;
  }
  auto pages = ask_delete_pages(*this, current_page_ + 1, total);
  if (!pages) return;
  std::vector<int> chosen = *pages;
  _run_busy("Delete pages", [this, chosen] {
    return protected_work([chosen](const Bytes& data, const ProgressPost&) {
      PagesResult r = manage_pages_remove(data, chosen);
      return OperationResult{r.bytes, note_or(r.meta, "Deleted " + std::to_string(chosen.size()) + " page(s)"),
                             std::nullopt, std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_insert_blank() {
  if (refuse_while_busy("Insert")) return;
  auto opts = ask_insert_options(*this, "Insert blank page(s)", true, "", 0, current_page_ + 1, _page_count());
  if (!opts) return;
  // The dialog answers with a value keyed by name; count, at_page and position are read out now so
  // the work captures plain values.
  long long count = (*opts)["count"].get<long long>(), at = (*opts)["at_page"].get<long long>();
  std::string position = (*opts)["position"].get<std::string>();
  _run_busy("Insert blank page(s)", [this, count, at, position] {
    return protected_work([count, at, position](const Bytes& data, const ProgressPost& progress) {
      progress(0.3, "Inserting blank page(s)\u2026");
      PagesResult r = manage_pages_insert_blank(data, count, position, at, "match");
      // The service reports where the pages went as a 1-based insert_at, or the asked page when
      // that entry is missing. Subtracting one gives the index to show, e.g. insert_at 5 shows
      // index 4.
      long long first = result_int(r.meta, "insert_at", at);
      return OperationResult{r.bytes, blank_insert_note(count, position, at), static_cast<int>(first - 1), std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_insert_pdf() {
  if (refuse_while_busy("Insert")) return;
  auto chosen = tk::dialogs().open_file(*this, "Select PDF page(s) to insert",
                                        {{"PDF files", {"*.pdf"}}, {"All files", {"*.*"}}});
  if (!chosen) return;
  int source_pages = 0;
  // The file is opened here only to count its pages, so an unreadable or empty file is refused
  // before the position dialog; the work reads it again.
  try {
    source_pages = pdf::Document::open(read_file_bytes(*chosen)).page_count();
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Cannot open PDF", e.what());
    return;
  }
  if (source_pages == 0) {
    tk::dialogs().warning(*this, "Empty PDF", "That PDF has no pages.");
    return;
  }
  std::string name = chosen->filename().string();
  auto opts = ask_insert_options(*this, "Insert PDF \u2014 choose position", false, name, source_pages,
                                 current_page_ + 1, _page_count());
  if (!opts) return;
  long long at = (*opts)["at_page"].get<long long>();
  std::string position = (*opts)["position"].get<std::string>();
  bool keep = (*opts)["keep_source_bookmarks"].get<bool>();
  std::optional<std::vector<int>> pages;
  // A null source_pages leaves the choice empty, so the service gets no page list.
  if (!(*opts)["source_pages"].is_null()) pages = (*opts)["source_pages"].get<std::vector<int>>();
  fs::path file = *chosen;
  _run_busy("Insert PDF", [this, file, name, at, position, keep, pages] {
    return protected_work([file, name, at, position, keep, pages](const Bytes& data, const ProgressPost& progress) {
      progress(0.2, "Reading " + name + "\u2026");
      Bytes other = read_file_bytes(file);
      progress(0.55, "Inserting pages\u2026");
      PagesResult r = manage_pages_insert(data, {other}, position, at, pages, keep);
      long long first = result_int(r.meta, "insert_at", at);
      return OperationResult{r.bytes, pdf_insert_note(result_int(r.meta, "inserted_count", 0), name, position, at),
                             static_cast<int>(first - 1), std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_page_numbers() {
  if (refuse_while_busy("Page numbers")) return;
  auto opts = ask_page_number_options(*this, _page_count());
  if (!opts) return;
  // Each answer is copied into the field of the same meaning. Color is kept as the dialog's value,
  // and a null pages answer leaves the pages unset.
  PageNumberOptions o;
  o.position = (*opts)["position"].get<std::string>();
  o.start = (*opts)["start"].get<long long>();
  o.font_size = (*opts)["font_size"].get<double>();
  o.fmt = (*opts)["format"].get<std::string>();
  o.font_family = (*opts)["font_family"].get<std::string>();
  o.bold = (*opts)["bold"].get<bool>();
  o.italic = (*opts)["italic"].get<bool>();
  o.color = (*opts)["color"];
  if (!(*opts)["pages"].is_null()) o.pages = (*opts)["pages"].get<std::vector<int>>();
  _run_busy("Add page numbers", [this, o] {
    return protected_work([o](const Bytes& data, const ProgressPost&) {
      return OperationResult{add_page_numbers(data, o), "Page numbers added", std::nullopt, std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_watermark() {
  if (refuse_while_busy("Watermark")) return;
  auto answer = tk::dialogs().ask_text(*this, "Watermark", "Watermark text:", "CONFIDENTIAL");
  if (!answer) return;
  // Blank or whitespace-only text stops here without running anything.
  std::string text = text::trim_ascii(*answer);
  if (text.empty()) return;
  _run_busy("Watermark", [this, text] {
    return protected_work([text](const Bytes& data, const ProgressPost&) {
      return OperationResult{add_watermark(data, text, 0.25, 45), "Watermark applied", std::nullopt, std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_crop() {
  if (refuse_while_busy("Crop")) return;
  tk::NumberLimits limits;
  limits.min = 0.0;  // a negative margin would grow the page instead of cropping it
  auto margin = tk::dialogs().ask_float(*this, "Crop margins", "Crop margin on all sides (points, e.g. 18):", 18.0, limits);
  if (!margin) return;
  // Checked again after the dialog, so a negative margin never reaches the worker.
  if (*margin < 0) {
    tk::dialogs().warning(*this, "Crop margins", "The margin cannot be negative.");
    return;
  }
  double m = *margin;
  _run_busy("Crop", [this, m] {
    return protected_work([m](const Bytes& data, const ProgressPost&) {
      Bytes out = crop_pdf(data, m, m, m, m);
      // The total comes from the bytes before the crop and the changed count from both versions,
      // so the note can report a count such as 3 of 10. When no page changed, the result is marked
      // unchanged and the document stays as it was; the last flag puts the note in the end status.
      int total = pdf::Document::open(data).page_count();
      int changed = pages_changed(data, out);
      OperationResult r{out, crop_note(changed, total, m), std::nullopt, std::nullopt};
      r.unchanged = changed == 0;
      return r;
    });
  }, {}, true, true);
}

void PDFWorkspace::_redact() {
  if (refuse_while_busy("Redact")) return;
  auto answer = tk::dialogs().ask_text(*this, "Redact", "Comma-separated terms to black out:", "");
  // A blank answer stops here, and so does one that parsing turns into no terms.
  if (!answer || text::trim_ascii(*answer).empty()) return;
  std::vector<std::string> terms = redaction_terms(*answer);
  if (terms.empty()) return;
  _run_busy("Redact", [this, terms] {
    return protected_work([terms](const Bytes& data, const ProgressPost&) {
      auto [bytes, meta] = redact_text(data, terms);
      return OperationResult{bytes, note_or(meta, "Redaction applied"), std::nullopt, std::nullopt};
    });
  }, {}, true);
}

void PDFWorkspace::_protect() {
  if (refuse_while_busy("Protect")) return;
  auto answer = tk::dialogs().ask_password(*this, "Protect PDF", "Password:");
  // An empty password is treated like Cancel.
  if (!answer || answer->empty()) return;
  std::string password = *answer;
  _run_busy("Protect PDF", [this, password] {
    return protected_work([password](const Bytes& data, const ProgressPost&) {
      // The result carries the new password, so protected_work does not wrap it with the old one;
      // the session then opens the result with the new password and keeps it.
      return OperationResult{protect_pdf(data, password), "PDF password-protected", std::nullopt, password};
    });
  }, {}, true);
}

void PDFWorkspace::_unlock() {
  if (refuse_while_busy("Unlock")) return;
  auto answer = tk::dialogs().ask_password(*this, "Unlock PDF", "Password:");
  if (!answer) return;
  std::string password = *answer;
  _run_busy("Unlock PDF", [this, password] {
    // protected_work is bypassed here: the saved bytes go to the service as they are with the
    // entered password. The empty password in the result makes the session open and keep the
    // unlocked document without a password.
    Bytes data = session_->doc().save();
    return OperationWork([data, password](const ProgressPost&) {
      return OperationResult{unlock_pdf(data, password), "PDF unlocked", std::nullopt, std::string()};
    });
  }, {}, true);
}

}  // namespace vellora::app
