// Dialogs that record what a screen asked and answer from a script, for window tests. Every kind of
// question has its own queue of answers; an empty queue answers Cancel (No for yes/no questions).
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "widgets/dialogs.h"

namespace vellora::fixtures {

// Stands in for tk::Dialogs: it installs itself as the global dialog handler when built and sets
// that handler back to nullptr when destroyed. Every override first appends a Shown record holding
// the kind, the parent widget's path, the title, the message and a detail string. It then takes
// the front entry of the queue for that kind of question. A test fills the queues before driving a
// screen and afterwards checks `shown`, `saw` or `of_kind`. Answers come out in the order they
// were queued, and a call with an empty queue gets the empty answer.
class RecordingDialogs : public tk::Dialogs {
 public:
  struct Shown {
    // kind: info, warning, error, yesno, yesnocancel, open, open_many, save, folder, text, integer,
    // float, password, color
    std::string kind, parent, title, message;
    std::string detail = {};  // initial value, initial file name, or the file types offered
  };
  std::vector<Shown> shown;
  // Yes/no and yes/no/cancel questions both draw from this one queue, so queue their answers in
  // the order the screen will ask them.
  std::deque<std::optional<bool>> answers;  // yes/no and yes/no/cancel questions
  std::deque<std::optional<std::string>> texts, passwords, colors;
  std::deque<std::optional<long long>> integers;
  std::deque<std::optional<double>> floats;
  std::deque<std::optional<std::filesystem::path>> open_paths, save_paths, folders;
  // Not optional: an empty vector in this queue is the cancelled answer, just as an empty queue
  // is.
  std::deque<std::vector<std::filesystem::path>> open_path_lists;

  RecordingDialogs() { tk::set_dialogs(this); }
  // Resets the global handler to nullptr, not to whatever handler was installed before this one.
  ~RecordingDialogs() override { tk::set_dialogs(nullptr); }

  void info(const tk::Widget& p, const std::string& t, const std::string& m) override { note("info", p, t, m); }
  void warning(const tk::Widget& p, const std::string& t, const std::string& m) override { note("warning", p, t, m); }
  void error(const tk::Widget& p, const std::string& t, const std::string& m) override { note("error", p, t, m); }
  bool ask_yes_no(const tk::Widget& p, const std::string& t, const std::string& m) override {
    note("yesno", p, t, m);
    auto a = next(answers);
    // Both a missing answer and a queued nullopt become false, so `{std::nullopt}` in `answers`
    // reads as No.
    return a && *a;
  }
  std::optional<bool> ask_yes_no_cancel(const tk::Widget& p, const std::string& t, const std::string& m) override {
    note("yesnocancel", p, t, m);
    // A nullopt answer is passed through unchanged as Cancel.
    return next(answers);
  }
  std::optional<std::filesystem::path> open_file(const tk::Widget& p, const std::string& t, const tk::FileTypes& types,
                                                 const std::filesystem::path&) override {
    // The starting directory is ignored. Only the offered file types are kept, as the detail.
    note("open", p, t, "", tk::filetypes_text(types));
    return next(open_paths);
  }
  std::vector<std::filesystem::path> open_files(const tk::Widget& p, const std::string& t, const tk::FileTypes& types,
                                                const std::filesystem::path&) override {
    note("open_many", p, t, "", tk::filetypes_text(types));
    // Handled here rather than with `next` because the element is a plain vector. An empty queue
    // yields no files.
    if (open_path_lists.empty()) return {};
    auto a = open_path_lists.front();
    open_path_lists.pop_front();
    return a;
  }
  std::optional<std::filesystem::path> save_file(const tk::Widget& p, const std::string& t, const tk::FileTypes& types,
                                                 const std::string& initial_name, const std::string&,
                                                 const std::filesystem::path&) override {
    // The suggested file name goes into `message` and the file types into `detail`. The unnamed
    // string argument and the directory are not recorded.
    note("save", p, t, initial_name, tk::filetypes_text(types));
    return next(save_paths);
  }
  std::optional<std::filesystem::path> choose_folder(const tk::Widget& p, const std::string& t,
                                                     const std::filesystem::path&) override {
    note("folder", p, t, "");
    return next(folders);
  }
  std::optional<std::string> ask_text(const tk::Widget& p, const std::string& t, const std::string& m,
                                      const std::string& initial) override {
    note("text", p, t, m, initial);
    return next(texts);
  }
  std::optional<long long> ask_integer(const tk::Widget& p, const std::string& t, const std::string& m,
                                       std::optional<long long> initial, tk::NumberLimits) override {
    // An absent initial value is recorded as "". The number limits are not checked against the
    // queued answer.
    note("integer", p, t, m, initial ? std::to_string(*initial) : "");
    return next(integers);
  }
  std::optional<double> ask_float(const tk::Widget& p, const std::string& t, const std::string& m,
                                  std::optional<double> initial, tk::NumberLimits) override {
    // std::to_string prints six decimals, so an initial 2.5 is recorded as "2.500000".
    note("float", p, t, m, initial ? std::to_string(*initial) : "");
    return next(floats);
  }
  std::optional<std::string> ask_password(const tk::Widget& p, const std::string& t, const std::string& m) override {
    note("password", p, t, m);
    return next(passwords);
  }
  std::optional<std::string> choose_color(const tk::Widget& p, const std::string& t, const std::string& initial) override {
    note("color", p, t, "", initial);
    return next(colors);
  }

  // Whether a box or question with this title (and message, when given) was shown.
  bool saw(const std::string& title, const std::string& message = "") const {
    // An empty `message` matches any message, so this cannot require a box whose message is itself
    // empty.
    for (const auto& s : shown)
      if (s.title == title && (message.empty() || s.message == message)) return true;
    return false;
  }
  // The shown boxes and questions of one kind, oldest first.
  std::vector<Shown> of_kind(const std::string& kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown)
      if (s.kind == kind) out.push_back(s);
    return out;
  }

 private:
  void note(const char* kind, const tk::Widget& p, const std::string& t, const std::string& m, std::string detail = "") {
    // The parent's path is read at call time, so it stays in the record after the widget is
    // destroyed.
    shown.push_back({kind, p.path(), t, m, std::move(detail)});
  }
  template <class T>
  static T next(std::deque<T>& queue) {
    // For the optional queues T{} is nullopt, which answers Cancel.
    if (queue.empty()) return T{};
    T a = std::move(queue.front());
    queue.pop_front();
    return a;
  }
};

}  // namespace vellora::fixtures
