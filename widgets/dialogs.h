// Message boxes, file dialogs and the input boxes Tk lacks. Screens call them through `dialogs()`,
// which tests may replace with a recorder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/widgets.h"

namespace vellora::tk {

// (label, patterns) such as {"PDF files", {"*.pdf"}}.
using FileTypes = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct NumberLimits {
  std::optional<double> min, max;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void info(const Widget& parent, const std::string& title, const std::string& message) = 0;
  virtual void warning(const Widget& parent, const std::string& title, const std::string& message) = 0;
  virtual void error(const Widget& parent, const std::string& title, const std::string& message) = 0;
  virtual bool ask_yes_no(const Widget& parent, const std::string& title, const std::string& message) = 0;
  // true Yes, false No, nothing Cancel.
  virtual std::optional<bool> ask_yes_no_cancel(const Widget& parent, const std::string& title,
                                                const std::string& message) = 0;

  virtual std::optional<std::filesystem::path> open_file(const Widget& parent, const std::string& title,
                                                         const FileTypes& types, const std::filesystem::path& initial_dir = {}) = 0;
  virtual std::vector<std::filesystem::path> open_files(const Widget& parent, const std::string& title,
                                                        const FileTypes& types, const std::filesystem::path& initial_dir = {}) = 0;
  virtual std::optional<std::filesystem::path> save_file(const Widget& parent, const std::string& title,
                                                         const FileTypes& types, const std::string& initial_name,
                                                         const std::string& default_extension,
                                                         const std::filesystem::path& initial_dir = {}) = 0;
  virtual std::optional<std::filesystem::path> choose_folder(const Widget& parent, const std::string& title,
                                                             const std::filesystem::path& initial_dir = {}) = 0;

  virtual std::optional<std::string> ask_text(const Widget& parent, const std::string& title, const std::string& prompt,
                                              const std::string& initial = "") = 0;
  virtual std::optional<long long> ask_integer(const Widget& parent, const std::string& title, const std::string& prompt,
                                               std::optional<long long> initial, NumberLimits limits = {}) = 0;
  virtual std::optional<double> ask_float(const Widget& parent, const std::string& title, const std::string& prompt,
                                          std::optional<double> initial, NumberLimits limits = {}) = 0;
  virtual std::optional<std::string> ask_password(const Widget& parent, const std::string& title,
                                                  const std::string& prompt) = 0;
  // Tk's colour chooser: "#rrggbb", or nothing on Cancel.
  virtual std::optional<std::string> choose_color(const Widget& parent, const std::string& title,
                                                  const std::string& initial = "") = 0;
};

// The dialogs in use; the Tk ones unless replaced.
Dialogs& dialogs();
// Replaces the dialogs (nullptr restores the Tk ones); the caller keeps ownership.
void set_dialogs(Dialogs* replacement);

class TkDialogs : public Dialogs {
 public:
  void info(const Widget& parent, const std::string& title, const std::string& message) override;
  void warning(const Widget& parent, const std::string& title, const std::string& message) override;
  void error(const Widget& parent, const std::string& title, const std::string& message) override;
  bool ask_yes_no(const Widget& parent, const std::string& title, const std::string& message) override;
  std::optional<bool> ask_yes_no_cancel(const Widget& parent, const std::string& title, const std::string& message) override;
  std::optional<std::filesystem::path> open_file(const Widget& parent, const std::string& title, const FileTypes& types,
                                                 const std::filesystem::path& initial_dir) override;
  std::vector<std::filesystem::path> open_files(const Widget& parent, const std::string& title, const FileTypes& types,
                                                const std::filesystem::path& initial_dir) override;
  std::optional<std::filesystem::path> save_file(const Widget& parent, const std::string& title, const FileTypes& types,
                                                 const std::string& initial_name, const std::string& default_extension,
                                                 const std::filesystem::path& initial_dir) override;
  std::optional<std::filesystem::path> choose_folder(const Widget& parent, const std::string& title,
                                                     const std::filesystem::path& initial_dir) override;
  std::optional<std::string> ask_text(const Widget& parent, const std::string& title, const std::string& prompt,
                                      const std::string& initial) override;
  std::optional<long long> ask_integer(const Widget& parent, const std::string& title, const std::string& prompt,
                                       std::optional<long long> initial, NumberLimits limits) override;
  std::optional<double> ask_float(const Widget& parent, const std::string& title, const std::string& prompt,
                                  std::optional<double> initial, NumberLimits limits) override;
  std::optional<std::string> ask_password(const Widget& parent, const std::string& title, const std::string& prompt) override;
  std::optional<std::string> choose_color(const Widget& parent, const std::string& title,
                                          const std::string& initial) override;
};

// Reading what a user typed into a number box: the value, or the message that explains why not.
struct NumberInput {
  std::optional<double> value;
  std::string error;
};
NumberInput read_integer_input(const std::string& text, NumberLimits limits = {});
NumberInput read_float_input(const std::string& text, NumberLimits limits = {});

// The words of a -filetypes option.
Word filetypes_word(const FileTypes& types);
// "PDF files (*.pdf); All files (*.*)": file types as one line, for records and messages.
std::string filetypes_text(const FileTypes& types);

}  // namespace vellora::tk
