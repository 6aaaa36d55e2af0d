// Dialogs that record what a screen asked and answer from a script, for window tests.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "widgets/dialogs.h"

namespace vellora::fixtures {

class RecordingDialogs : public tk::Dialogs {
 public:
  struct Shown {
    std::string kind, parent, title, message;
  };
  std::vector<Shown> shown;
  std::deque<std::optional<bool>> answers;  // for yes/no questions; Cancel when empty

  RecordingDialogs() { tk::set_dialogs(this); }
  ~RecordingDialogs() override { tk::set_dialogs(nullptr); }

  void info(const tk::Widget& p, const std::string& t, const std::string& m) override { note("info", p, t, m); }
  void warning(const tk::Widget& p, const std::string& t, const std::string& m) override { note("warning", p, t, m); }
  void error(const tk::Widget& p, const std::string& t, const std::string& m) override { note("error", p, t, m); }
  bool ask_yes_no(const tk::Widget& p, const std::string& t, const std::string& m) override {
    note("yesno", p, t, m);
    auto a = next();
    return a && *a;
  }
  std::optional<bool> ask_yes_no_cancel(const tk::Widget& p, const std::string& t, const std::string& m) override {
    note("yesnocancel", p, t, m);
    return next();
  }
  std::optional<std::filesystem::path> open_file(const tk::Widget&, const std::string&, const tk::FileTypes&,
                                                 const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> open_files(const tk::Widget&, const std::string&, const tk::FileTypes&,
                                                const std::filesystem::path&) override {
    return {};
  }
  std::optional<std::filesystem::path> save_file(const tk::Widget&, const std::string&, const tk::FileTypes&,
                                                 const std::string&, const std::string&,
                                                 const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> choose_folder(const tk::Widget&, const std::string&,
                                                     const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<std::string> ask_text(const tk::Widget&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<long long> ask_integer(const tk::Widget&, const std::string&, const std::string&,
                                       std::optional<long long>, tk::NumberLimits) override {
    return std::nullopt;
  }
  std::optional<double> ask_float(const tk::Widget&, const std::string&, const std::string&, std::optional<double>,
                                  tk::NumberLimits) override {
    return std::nullopt;
  }
  std::optional<std::string> ask_password(const tk::Widget&, const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  void note(const char* kind, const tk::Widget& p, const std::string& t, const std::string& m) {
    shown.push_back({kind, p.path(), t, m});
  }
  std::optional<bool> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace vellora::fixtures
