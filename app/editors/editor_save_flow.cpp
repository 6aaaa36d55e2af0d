/*
 * Runs an editor's Save, Save As, Apply and leave confirmation from a per-mode rules table,
 * reaching the screen and the disk only through the `SaveFlowPorts` callbacks. Each write path
 * calls `prepare`, then `bytes`, then writes the target and, in session mode, the working file in
 * the mode's order. `finish` turns the outcome into a status line and a message box. The dirty
 * flag is the only state kept between calls: the editor sets it, and a full save or a successful
 * apply clears it.
 */
#include "app/editors/editor_save_flow.h"

#include <ctime>
#include <stdexcept>

#include "services/core/files.h"

namespace vellora::app {

namespace fs = std::filesystem;

const std::vector<EditorSaveRules>& EDITOR_SAVE_RULES() {
  // Built once by an immediately run lambda; four modes, looked up by name.
  static const std::vector<EditorSaveRules> rules = [] {
    std::vector<EditorSaveRules> v;
    EditorSaveRules b;
    b.mode = "bookmarks";
    b.editor = "BookmarkEditor";
    // Stamped modes (edit, markup) end their suffix in "_" so that the time stamp and ".pdf"
    // follow it; unstamped ones carry the full name end.
    b.target_suffix = "_bookmarks.pdf";
    b.order = WriteOrder::WorkingThenTarget;
    b.save_as_title = "Save PDF with bookmarks";
    b.save_as_suffix = "_bookmarks.pdf";
    b.question = "Save bookmarks before leaving?";
    b.save_status = "Saved: {out}";
    b.save_box = "Bookmarks saved to:\n{out}";
    b.save_as_status = "Saved: {out}";
    b.save_as_box = "Bookmarks saved to:\n{out}";
    v.push_back(b);

    EditorSaveRules p;
    p.mode = "pages";
    p.editor = "PageManager";
    p.target_suffix = "_pages_managed.pdf";
    p.order = WriteOrder::WorkingThenTarget;
    p.save_as_title = "Save managed PDF";
    p.save_as_suffix = "_pages_managed.pdf";
    // Only this mode opens Save As in the output folder; the others pass an empty folder.
    p.save_as_in_output_dir = true;
    p.question = "You have unsaved page changes.\n\nSave the document before leaving?";
    p.apply_before_save_as = true;
    p.save_status = "Saved: {out}";
    p.save_box = "Document saved:\n{out}\n\n{n} page(s) \u00b7 OCR & bookmarks preserved.";
    p.save_as_status = "Saved: {out}";
    p.save_as_box = "Document saved:\n{out}";
    v.push_back(p);

    EditorSaveRules e;
    e.mode = "edit";
    e.editor = "PDFInlineEditor";
    e.target_suffix = "_edited_";
    e.stamped = true;
    e.order = WriteOrder::TargetThenWorking;
    e.save_as_suffix = "_edited.pdf";
    e.question = "Save changes before leaving the editor?";
    e.request_close_closes_document = true;
    e.save_status = "Saved: {name}";
    e.save_box = "Edited PDF saved to:\n{out}";
    e.save_as_box = "Saved to:\n{out}";
    v.push_back(e);

    EditorSaveRules m;
    m.mode = "markup";
    m.editor = "PDFMarkupViewer";
    m.target_suffix = "_annotated_";
    m.stamped = true;
    m.order = WriteOrder::FolderWorkingTarget;
    m.save_as_suffix = "_annotated.pdf";
    m.question = "Save the annotated PDF before leaving?";
    m.request_close_closes_document = true;
    m.apply_before_save_as = true;
    m.save_status = "Saved: {name}";
    m.save_box = "PDF saved with all signatures, text and marks.\n\nSaved \u2014 opens correctly in standard PDF readers:\n{out}";
    m.save_as_box = "Saved:\n{out}";
    v.push_back(m);
    return v;
  }();
  return rules;
}

const EditorSaveRules& editor_save_rules(const std::string& mode) {
  for (const auto& s : EDITOR_SAVE_RULES())
    if (s.mode == mode) return s;
  // An unknown mode throws here, and so does the editor constructor that asked.
  throw std::out_of_range("No editor for mode " + mode);
}

std::string save_time_stamp(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // `localtime_r` fills a caller-owned struct; the result is fifteen characters, year through
  // seconds, well inside the buffer.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

std::string fill_save_message(const std::string& text, const fs::path& path, int page_count) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // `compare` clips its length at the end of the text, so a placeholder cut short there simply
    // does not match. One left-to-right pass means text put in (a path holding "{n}") is never
    // expanded again; "Saved: {name}" with "/out/a.pdf" gives "Saved: a.pdf".
    if (text.compare(i, 5, "{out}") == 0) {
      out += path.string();
      i += 5;
    } else if (text.compare(i, 6, "{name}") == 0) {
      out += path.filename().string();
      i += 6;
    } else if (text.compare(i, 3, "{n}") == 0) {
      out += std::to_string(page_count);
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  // `weakly_canonical` resolves links and ".." for the part of the path that exists; on an error
  // the comparison falls back to lexical paths, which do not see links.
  fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
  fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
  if (ec1 || ec2) return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
  return ca == cb;
}

EditorSaveFlow::EditorSaveFlow(const EditorSaveRules& rules, fs::path pdf_path, fs::path output_dir,
                               std::optional<fs::path> session_path, SaveFlowPorts ports)
    : rules_(&rules),
      pdf_path_(std::move(pdf_path)),
      output_dir_(std::move(output_dir)),
      session_path_(std::move(session_path)),
      ports_(std::move(ports)) {
  // Without a write port the bytes go to disk.
  if (!ports_.write) ports_.write = [](const fs::path& p, const Bytes& b) { write_file_bytes(p, b); };
}

std::string EditorSaveFlow::stem() const {
  std::string s = pdf_path_.stem().string();
  // A path without a stem still names its outputs, as in "document_bookmarks.pdf".
  return s.empty() ? "document" : s;
}

fs::path EditorSaveFlow::save_target(std::chrono::system_clock::time_point now) const {
  std::string name = stem() + rules_->target_suffix;
  // Stem "brief" in edit mode gives "brief_edited_" plus the stamp plus ".pdf"; unstamped modes
  // get no time in the name.
  if (rules_->stamped) name += save_time_stamp(now) + ".pdf";
  return output_dir_ / name;
}

std::string EditorSaveFlow::save_as_initial_name() const { return stem() + rules_->save_as_suffix; }

// Requires `session_path_`; every caller checks session mode first.
void EditorSaveFlow::write_working(const Bytes& data) { ports_.write(*session_path_, data); }

SaveReport EditorSaveFlow::finish(SaveReport r, bool save_as) {
  // The count is read after the write, so "{n}" reports the document as written.
  int n = ports_.page_count ? ports_.page_count() : 0;
  switch (r.outcome) {
    case SaveReport::Saved: {
      // Only a full save clears dirty; a stale working file leaves the editor dirty, so leaving
      // asks again.
      dirty_ = false;
      const std::string& st = save_as ? rules_->save_as_status : rules_->save_status;
      const std::string& box = save_as ? rules_->save_as_box : rules_->save_box;
      if (!st.empty() && ports_.status) ports_.status(fill_save_message(st, r.path, n), STATUS_GREEN);
      if (!box.empty() && ports_.info) ports_.info("Saved", fill_save_message(box, r.path, n));
      break;
    }
    case SaveReport::Failed:
      if (ports_.error) ports_.error("Save failed", r.error);
      if (ports_.status) ports_.status("Save failed: " + r.error, STATUS_RED);
      break;
    case SaveReport::WorkingFileStale: {
      // The output file holds the changes; the document the workspace reloads does not.
      std::string msg = "Saved to:\n" + r.path.string() +
                        "\n\nbut the open document could not be updated:\n" + r.error +
                        "\n\nUse Apply & return to bring the changes back to the document.";
      if (ports_.warning) ports_.warning("Document not updated", msg);
      if (ports_.status) ports_.status("Saved, but the open document was not updated", STATUS_ORANGE);
      break;
    }
    case SaveReport::Cancelled:
      break;
  }
  return r;
}

SaveReport EditorSaveFlow::save(std::chrono::system_clock::time_point now) {
  SaveReport r;
  // The target, and its stamp, are fixed before `prepare` and `bytes` run.
  r.path = save_target(now);
  Bytes data;
  try {
    if (ports_.prepare) ports_.prepare();
    data = ports_.bytes();
    // Used only by the target-first order: when the target is the working file itself, it is
    // written once.
    bool working = session_mode() && !same_file_path(r.path, *session_path_);
    switch (rules_->order) {
      // Both working-first orders write the working file first, even when it is the target; an
      // error in either write, or in making the folder, reports Failed, and a failed working write
      // stops before the target is written.
      case WriteOrder::FolderWorkingTarget:
        fs::create_directories(output_dir_);
        [[fallthrough]];
      case WriteOrder::WorkingThenTarget:
        if (session_mode()) write_working(data);
        ports_.write(r.path, data);
        break;
      // The target is written first, so a failed working write after it is reported as
      // WorkingFileStale, not Failed: the output holds the changes.
      case WriteOrder::TargetThenWorking:
        ports_.write(r.path, data);
        if (working) {
          try {
            write_working(data);
          } catch (const std::exception& e) {
            r.outcome = SaveReport::WorkingFileStale;
            r.error = e.what();
            return finish(r, false);
          }
        }
        break;
    }
  } catch (const std::exception& e) {
    r.outcome = SaveReport::Failed;
    r.error = e.what();
    return finish(r, false);
  }
  r.outcome = SaveReport::Saved;
  return finish(r, false);
}

SaveReport EditorSaveFlow::save_as() {
  SaveReport r;
  Bytes data;
  try {
    // In edit mode `prepare` runs before the dialog; the other modes run it after a path is
    // chosen, so cancelling them never runs it.
    if (rules_->mode == "edit" && ports_.prepare) ports_.prepare();  // the open text edit, before the dialog
  } catch (const std::exception& e) {
    r.outcome = SaveReport::Failed;
    r.error = e.what();
    return finish(r, true);
  }
  // An empty folder leaves the dialog at its own default.
  fs::path initial_dir = rules_->save_as_in_output_dir ? output_dir_ : fs::path();
  std::optional<fs::path> chosen =
      ports_.save_path ? ports_.save_path(rules_->save_as_title, save_as_initial_name(), initial_dir) : std::nullopt;
  // Returns without `finish`: no status, no message box, dirty unchanged.
  if (!chosen) return r;  // Cancelled
  r.path = *chosen;
  try {
    if (rules_->mode != "edit" && ports_.prepare) ports_.prepare();
    data = ports_.bytes();
    ports_.write(r.path, data);
  } catch (const std::exception& e) {
    r.outcome = SaveReport::Failed;
    r.error = e.what();
    return finish(r, true);
  }
  // The chosen file is already written; the working file follows unless it is that same file.
  if (session_mode() && !same_file_path(r.path, *session_path_)) {
    try {
      write_working(data);
    } catch (const std::exception& e) {
      r.outcome = SaveReport::WorkingFileStale;
      r.error = e.what();
      return finish(r, true);
    }
  }
  r.outcome = SaveReport::Saved;
  return finish(r, true);
}

bool EditorSaveFlow::apply() {
  // Outside session mode this writes nothing and shows nothing.
  if (!session_mode()) return false;
  try {
    if (ports_.prepare) ports_.prepare();
    write_working(ports_.bytes());
  } catch (const std::exception& e) {
    if (ports_.error) ports_.error("Apply failed", e.what());
    if (ports_.status) ports_.status(std::string("Apply failed: ") + e.what(), STATUS_RED);
    return false;
  }
  dirty_ = false;
  return true;
}

bool EditorSaveFlow::confirm_leave() {
  // A clean editor leaves without asking.
  if (!dirty_) return true;
  // Without an ask port the answer counts as Cancel, and the editor stays.
  auto answer = ports_.ask_yes_no_cancel ? ports_.ask_yes_no_cancel("Unsaved changes", rules_->question) : std::nullopt;
  if (!answer) return false;
  // No leaves without saving; Yes runs a plain save, and only a full save lets the editor go,
  // while a failed or stale one keeps it open.
  if (!*answer) return true;
  return save().outcome == SaveReport::Saved;
}

}  // namespace vellora::app
