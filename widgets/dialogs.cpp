/*
 * Provides the application's dialogs through Tk. Message boxes, file and folder choosers and the
 * colour picker each become one tk_* command built as a word list, so titles and messages travel
 * as data. Text, number and password prompts use input_box, a local modal toplevel that blocks in
 * tkwait until it is destroyed. dialogs() answers a replacement installed through set_dialogs, or
 * else the Tk-backed global. The number readers trim, parse and check against optional limits,
 * answering either a value or an error for the user; the same reader validates inside the box and
 * converts the accepted text afterwards.
 */
#include "widgets/dialogs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "services/core/text.h"

namespace vellora::tk {

namespace {

TkDialogs g_tk_dialogs;
Dialogs* g_dialogs = nullptr;

// Answers tk_messageBox's result word, such as "yes" or "cancel". The title and message pass
// through displayable() first.
std::string message_box(const Widget& parent, const std::string& icon, const std::string& type, const std::string& title,
                        const std::string& message) {
  return Interp::get().str({"tk_messageBox", "-parent", parent.path(), "-icon", icon, "-type", type, "-title",
                            displayable(title), "-message", displayable(message)});
}

// Uses default stream formatting, so a limit of 10.0 prints as "10" and 0.5 as "0.5" in error
// texts.
std::string number_text(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Both bounds are inclusive, and an absent bound is not checked. The minimum is tested first: 0
// against {1, 10} answers "The value must be at least 1."
NumberInput within(double v, NumberLimits limits) {
  if (limits.min && v < *limits.min) return {std::nullopt, "The value must be at least " + number_text(*limits.min) + "."};
  if (limits.max && v > *limits.max) return {std::nullopt, "The value must be at most " + number_text(*limits.max) + "."};
  return {v, ""};
}

// -filetypes and -initialdir are added only when given, so Tk's own defaults apply otherwise.
Words file_dialog_words(const char* command, const Widget& parent, const std::string& title, const FileTypes& types,
                        const std::filesystem::path& initial_dir) {
  Words w{command, "-parent", parent.path(), "-title", displayable(title)};
  if (!types.empty()) {
    w.push_back("-filetypes");
    w.push_back(filetypes_word(types));
  }
  if (!initial_dir.empty()) {
    w.push_back("-initialdir");
    w.push_back(initial_dir.string());
  }
  return w;
}

// A small modal box: prompt, entry, a line for what is wrong, OK and Cancel. `check` answers an error
// text for an unacceptable value, empty for a good one.
std::optional<std::string> input_box(const Widget& parent, const std::string& title, const std::string& prompt,
                                     const std::string& initial, bool secret,
                                     const std::function<std::string(const std::string&)>& check) {
  const Theme& t = get_theme();
  Toplevel box(parent, title);
  // Keeps the box above its parent.
  box.transient_for(parent);
  box.resizable(false, false);
  Frame body(box, FrameStyle{t.bg});
  body.pack({"-fill", "both", "-expand", 1, "-padx", 16, "-pady", 14});
  Label question(body, prompt, TextStyle{12, false, t.text, "", 360});
  question.pack({"-anchor", "w"});
  Entry entry(body, "", secret, 36);
  // The two-element pad list gives 8 pixels above the entry and 4 below.
  entry.pack({"-fill", "x", "-pady", Word(std::vector<std::string>{"8", "4"})});
  entry.set(initial);
  Label problem(body, "", TextStyle{11, false, t.danger});
  problem.pack({"-anchor", "w"});
  Frame row(body, {});
  row.pack({"-fill", "x", "-pady", Word(std::vector<std::string>{"8", "0"})});
  std::optional<std::string> result;
  // A refused value shows its error text and leaves the box open. An accepted one is stored before
  // destroy(), and the destroy ends the tkwait below.
  auto accept = [&] {
    std::string value = entry.get();
    std::string why = check ? check(value) : std::string();
    if (!why.empty()) {
      problem.set_text(why);
      return;
    }
    result = value;
    box.destroy();
  };
  Button cancel(row, "Cancel", [&] { box.destroy(); }, ButtonStyles::plain());
  Button ok(row, "OK", accept, ButtonStyles::accent());
  cancel.pack({"-side", "right"});
  ok.pack({"-side", "right", "-padx", Word(std::vector<std::string>{"0", "6"})});
  // Return accepts like OK; Escape and the window-manager close button cancel like Cancel, leaving
  // result empty.
  entry.bind("<Return>", [&](const std::vector<std::string>&) { accept(); });
  box.bind("<Escape>", [&](const std::vector<std::string>&) { box.destroy(); });
  box.on_close([&] { box.destroy(); });
  Interp& in = Interp::get();
  // Lets the box be mapped before the grab; Tk refuses a grab on a window that is not viewable.
  in.update();
  box.grab();
  entry.focus();
  // Blocks in a nested event loop until the box is destroyed. result stays nullopt on every path
  // except an accepted value.
  in.try_call({"tkwait", "window", box.path()});
  return result;
}

}  // namespace

// A replacement set through set_dialogs wins; passing nullptr restores the Tk dialogs.
Dialogs& dialogs() { return g_dialogs ? *g_dialogs : g_tk_dialogs; }
void set_dialogs(Dialogs* replacement) { g_dialogs = replacement; }

// Builds a list of {label {patterns}} pairs, so {"PDF files", {"*.pdf"}} becomes one row holding
// the label and a one-pattern list.
Word filetypes_word(const FileTypes& types) {
  std::vector<Word> rows;
  for (const auto& [label, patterns] : types) rows.push_back(Word(std::vector<Word>{label, Word(patterns)}));
  return Word(rows);
}

// At most 15 digits after one optional sign keeps the number well inside long long and exactly
// representable as a double. For example, " +7 " trims to "+7", skips the sign and reads 7. An
// empty string or "1.5" fails the digit check.
NumberInput read_integer_input(const std::string& text, NumberLimits limits) {
  std::string s = text::trim_ascii(text);
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool digits = i < s.size() && s.size() - i <= 15;
  for (size_t k = i; digits && k < s.size(); ++k) digits = s[k] >= '0' && s[k] <= '9';
  if (!digits) return {std::nullopt, "Please enter a whole number."};
  return within(static_cast<double>(std::stoll(s)), limits);
}

// The whole trimmed text must be consumed, so "1,5" fails at the comma. ERANGE refuses
// out-of-range text, and isfinite refuses "nan" and "inf", which strtod would otherwise read.
NumberInput read_float_input(const std::string& text, NumberLimits limits) {
  std::string s = text::trim_ascii(text);
  if (s.empty()) return {std::nullopt, "Please enter a number."};
  // strtod reports range errors only through errno, so errno is cleared before the call.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return {std::nullopt, "Please enter a number."};
  return within(v, limits);
}

void TkDialogs::info(const Widget& p, const std::string& title, const std::string& m) { message_box(p, "info", "ok", title, m); }
void TkDialogs::warning(const Widget& p, const std::string& title, const std::string& m) {
  message_box(p, "warning", "ok", title, m);
}
void TkDialogs::error(const Widget& p, const std::string& title, const std::string& m) { message_box(p, "error", "ok", title, m); }
// Any answer other than "yes" counts as no.
bool TkDialogs::ask_yes_no(const Widget& p, const std::string& title, const std::string& m) {
  return message_box(p, "question", "yesno", title, m) == "yes";
}
// "yes" and "no" map to true and false; anything else, such as "cancel", answers nullopt.
std::optional<bool> TkDialogs::ask_yes_no_cancel(const Widget& p, const std::string& title, const std::string& m) {
  std::string answer = message_box(p, "question", "yesnocancel", title, m);
  if (answer == "yes") return true;
  if (answer == "no") return false;
  return std::nullopt;
}

std::optional<std::filesystem::path> TkDialogs::open_file(const Widget& p, const std::string& title, const FileTypes& types,
                                                          const std::filesystem::path& dir) {
  // Tk answers an empty string on cancel, which becomes nullopt.
  std::string chosen = Interp::get().str(file_dialog_words("tk_getOpenFile", p, title, types, dir));
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

// With -multiple, Tk answers a Tcl list, one element per file. Cancelling gives an empty list and
// so an empty vector.
std::vector<std::filesystem::path> TkDialogs::open_files(const Widget& p, const std::string& title, const FileTypes& types,
                                                         const std::filesystem::path& dir) {
  Words w = file_dialog_words("tk_getOpenFile", p, title, types, dir);
  w.push_back("-multiple");
  w.push_back(1);
  std::vector<std::filesystem::path> out;
  for (const auto& s : Interp::get().list(w)) out.emplace_back(s);
  return out;
}

std::optional<std::filesystem::path> TkDialogs::save_file(const Widget& p, const std::string& title, const FileTypes& types,
                                                          const std::string& initial_name, const std::string& ext,
                                                          const std::filesystem::path& dir) {
  Words w = file_dialog_words("tk_getSaveFile", p, title, types, dir);
  if (!initial_name.empty()) {
    w.push_back("-initialfile");
    w.push_back(initial_name);
  }
  if (!ext.empty()) {
    w.push_back("-defaultextension");
    w.push_back(ext);
  }
  std::string chosen = Interp::get().str(w);
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

std::optional<std::filesystem::path> TkDialogs::choose_folder(const Widget& p, const std::string& title,
                                                              const std::filesystem::path& dir) {
  // -mustexist 1 limits the answer to folders that already exist.
  Words w{"tk_chooseDirectory", "-parent", p.path(), "-title", displayable(title), "-mustexist", 1};
  if (!dir.empty()) {
    w.push_back("-initialdir");
    w.push_back(dir.string());
  }
  std::string chosen = Interp::get().str(w);
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

std::optional<std::string> TkDialogs::ask_text(const Widget& p, const std::string& title, const std::string& prompt,
                                               const std::string& initial) {
  return input_box(p, title, prompt, initial, false, {});
}

std::optional<long long> TkDialogs::ask_integer(const Widget& p, const std::string& title, const std::string& prompt,
                                                std::optional<long long> initial, NumberLimits limits) {
  // The box accepts only text the limit check passes, so re-reading the returned text yields a
  // value within the limits.
  auto text = input_box(p, title, prompt, initial ? std::to_string(*initial) : "", false,
                        [&](const std::string& s) { return read_integer_input(s, limits).error; });
  if (!text) return std::nullopt;
  return static_cast<long long>(*read_integer_input(*text, limits).value);
}

std::optional<double> TkDialogs::ask_float(const Widget& p, const std::string& title, const std::string& prompt,
                                           std::optional<double> initial, NumberLimits limits) {
  auto text = input_box(p, title, prompt, initial ? number_text(*initial) : "", false,
                        [&](const std::string& s) { return read_float_input(s, limits).error; });
  if (!text) return std::nullopt;
  return read_float_input(*text, limits).value;
}

std::optional<std::string> TkDialogs::ask_password(const Widget& p, const std::string& title, const std::string& prompt) {
  return input_box(p, title, prompt, "", true, {});
}

// An empty initial colour is left out so Tk picks its own, and an empty answer means the picker
// was cancelled.
std::optional<std::string> TkDialogs::choose_color(const Widget& p, const std::string& title, const std::string& initial) {
  Words w{"tk_chooseColor", "-parent", p.path(), "-title", displayable(title)};
  if (!initial.empty()) {
    w.push_back("-initialcolor");
    w.push_back(initial);
  }
  std::string chosen = Interp::get().str(w);
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

// Formats types for display. For example, {{"PDF files", {"*.pdf", "*.PDF"}}} gives "PDF files
// (*.pdf *.PDF)", and further entries are joined with "; ".
std::string filetypes_text(const FileTypes& types) {
  std::string out;
  for (const auto& [label, patterns] : types) {
    if (!out.empty()) out += "; ";
    out += label + " (";
    for (size_t i = 0; i < patterns.size(); ++i) out += (i ? " " : "") + patterns[i];
    out += ")";
  }
  return out;
}

}  // namespace vellora::tk
