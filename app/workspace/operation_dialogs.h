// The workspace's three operation dialogs (delete pages, insert position, page numbers) as modal
// windows. Their checks are the pure functions of operation_dialogs_logic.h; a warning keeps the
// dialog open. While one is open, `OperationDialog::active()` reaches it (tests fill and press it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/operation_dialogs_logic.h"
#include "widgets/widgets.h"

namespace vellora::app {

class OperationDialog {
 public:
  OperationDialog(const tk::Widget& parent, const std::string& title, int min_w, int min_h);
  ~OperationDialog();
  static OperationDialog* active();

  tk::ModalDialog& window() { return *dialog_; }
  tk::Frame& body() { return dialog_->body(); }
  // Named fields and choices, for the dialog's own check and for tests.
  std::map<std::string, tk::Entry*> entries;
  std::map<std::string, tk::RadioGroup*> radios;
  std::map<std::string, tk::CheckBox*> checks;
  std::map<std::string, tk::ComboBox*> menus;
  std::string field(const std::string& name) const;
  // Presses the dialog's main button (Delete, Insert, Apply) or Cancel.
  void accept();
  void cancel();
  // Shows the dialog and waits; `check` turns the fields into a verdict.
  std::optional<Value> run(const std::function<DialogVerdict()>& check, const std::string& accept_text,
                           const std::string& accept_colour);
  // Keeps widgets alive for the dialog's lifetime.
  template <class W>
  W* keep(std::unique_ptr<W> w) {
    W* raw = w.get();
    widgets_.push_back(std::move(w));
    return raw;
  }

 private:
  std::unique_ptr<tk::ModalDialog> dialog_;
  std::vector<std::unique_ptr<tk::Widget>> widgets_;
  std::function<void()> on_accept_;
  int min_w_, min_h_;
};

std::optional<std::vector<int>> ask_delete_pages(const tk::Widget& parent, int current_page, int total);
// `title` names the dialog; for a PDF the source's name and page count are shown.
std::optional<Value> ask_insert_options(const tk::Widget& parent, const std::string& title, bool for_blank,
                                        const std::string& source_name, int source_page_count, int current_page,
                                        int total);
std::optional<Value> ask_page_number_options(const tk::Widget& parent, int total);

}  // namespace vellora::app
