// The themed widget layer: flat widgets coloured from the product theme, each a C++ object that owns
// its Tk window and its callbacks. Dropping the object destroys the window; a window destroyed by Tk
// (its parent went, the user closed it) expires the object's token so late callbacks do nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/desktop/ui_theme.h"
#include "widgets/fonts.h"
#include "widgets/tk.h"

namespace vellora::tk {

class Widget {
 public:
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  virtual ~Widget();

  const std::string& path() const { return path_; }
  // Expires when this object goes or its Tk window is destroyed.
  Token token() const { return alive_.token(); }
  bool exists() const;

  void configure(const Words& options);
  std::string cget(const std::string& option) const;
  void pack(const Words& options = {});
  void grid(const Words& options = {});
  void place(const Words& options = {});
  void lift();
  // `fn` receives the values of `fields` (Tk's % substitutions such as "%x").
  void bind(const std::string& event, std::function<void(const std::vector<std::string>&)> fn,
            const std::vector<std::string>& fields = {});
  // As `bind`, and the event stops here (Tk's "break"): later bindings of the widget's class, its
  // toplevel and "all" do not see it.
  void bind_and_stop(const std::string& event, std::function<void(const std::vector<std::string>&)> fn,
                     const std::vector<std::string>& fields = {});
  void focus();
  void destroy();
  // Called once when the Tk window goes, whoever destroyed it.
  void on_destroy(std::function<void()> fn);

 protected:
  explicit Widget(std::string path);  // an existing window (the root)
  Widget(const Widget& parent, const std::string& tk_class, const Words& options);
  Command& own(Command::Fn fn);
  std::string own_variable(const Word& initial);

  std::string path_;
  Liveness alive_;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::string> variables_;
  std::vector<std::function<void()>> destroy_handlers_;
  bool destroy_bound_ = false;
  bool owns_window_ = true;
};

// The application's main window ".": never destroyed by its C++ object.
class Root : public Widget {
 public:
  Root();
};

struct FrameStyle {
  std::string bg;  // empty: transparent (the parent's background)
  std::string border;
  int border_width = 0;
  int width = 0, height = 0;  // fixed size in pixels when both are set
};

class Frame : public Widget {
 public:
  // The style is required: `Frame f(other_frame)` would otherwise read as a copy.
  Frame(const Widget& parent, const FrameStyle& style);
};

class Toplevel : public Widget {
 public:
  Toplevel(const Widget& parent, const std::string& title, const std::string& bg = get_theme().bg);
  std::string title() const;
  void set_title(const std::string& title);
  void geometry(const std::string& wanted);
  void minsize(int w, int h);
  void resizable(bool w, bool h);
  // The window manager's close box.
  void on_close(std::function<void()> fn);
  void transient_for(const Widget& parent);
  void grab();
};

inline constexpr int WRAP_TO_WIDTH = -1;

struct TextStyle {
  int size = 12;
  bool bold = false;
  std::string fg = get_theme().text;
  std::string bg;  // empty: the parent's background
  int wrap = 0;    // wrap length in pixels; WRAP_TO_WIDTH wraps at whatever width the label is given
  std::string anchor = "w";
  std::string justify = "left";
};

class Label : public Widget {
 public:
  Label(const Widget& parent, const std::string& text, const TextStyle& style = {});
  void set_text(const std::string& text);
  std::string text() const;
};

struct ButtonStyle {
  std::string bg = get_theme().bg_card;
  std::string hover = get_theme().bg_card_hover;
  std::string fg = get_theme().text;
  int size = 12;
  bool bold = false;
  int width = 0, height = 0;  // pixels; 0 fits the text
};

// Flat button; the hover colour shows while the pointer is over it.
class Button : public Widget {
 public:
  Button(const Widget& parent, const std::string& text, std::function<void()> on_click, const ButtonStyle& style = {});
  ~Button() override;
  std::string text() const;
  void set_text(const std::string& text);
  void set_enabled(bool enabled);
  void invoke();

 private:
  std::string blank_image_;
};

struct ButtonStyles {
  static ButtonStyle accent();
  static ButtonStyle plain();
  static ButtonStyle grey();
};

// Entry with a grey placeholder that reads back as empty; `secret` shows bullets (passwords).
class Entry : public Widget {
 public:
  Entry(const Widget& parent, const std::string& placeholder = "", bool secret = false, int width_chars = 30);
  std::string get() const;
  void set(const std::string& text);
  bool showing_placeholder() const { return placeholder_on_; }

 private:
  void show_placeholder();
  void hide_placeholder();
  std::string placeholder_;
  bool secret_;
  bool placeholder_on_ = false;
};

// Drop-down choice; `editable` lets the user type a value of their own (combo box), otherwise only
// the listed values are accepted (option box).
class ComboBox : public Widget {
 public:
  ComboBox(const Widget& parent, const std::vector<std::string>& values, bool editable = false,
           std::function<void(const std::string&)> on_select = {});
  std::string get() const;
  void set(const std::string& value);
  void set_values(const std::vector<std::string>& values);

 private:
  std::string variable_;
};

class Slider : public Widget {
 public:
  Slider(const Widget& parent, double from, double to, double step, std::function<void(double)> on_change = {});
  double get() const;
  void set(double v);

 private:
  std::string variable_;
};

class CheckBox : public Widget {
 public:
  CheckBox(const Widget& parent, const std::string& text, bool checked = false, std::function<void(bool)> on_toggle = {});
  bool checked() const;
  void set_checked(bool v);

 private:
  std::string variable_;
};

// Multi-line text in a box of fixed pixel size.
class TextBox : public Frame {
 public:
  TextBox(const Widget& parent, int width_px, int height_px, const TextStyle& style = {});
  std::string text() const;  // without Tk's final newline
  void set_text(const std::string& text);
  void set_readonly(bool ro);
  const std::string& text_path() const { return text_; }

 private:
  std::string text_;
  bool readonly_ = false;
};

// A frame whose content scrolls vertically.
class ScrollableFrame : public Frame {
 public:
  ScrollableFrame(const Widget& parent, const std::string& bg = get_theme().bg);
  Frame& interior() { return *interior_; }

 private:
  std::unique_ptr<Widget> canvas_, bar_;
  std::unique_ptr<Frame> interior_;
};

class ProgressBar : public Widget {
 public:
  explicit ProgressBar(const Widget& parent, int length_px = 200);
  void set(double fraction);  // clamped to 0..1
  double get() const;
};

// Radio buttons bound to one value: each choice is (value, label).
class RadioGroup : public Frame {
 public:
  using Choices = std::vector<std::pair<std::string, std::string>>;
  // `vertical` stacks the buttons; otherwise they sit in one row.
  RadioGroup(const Widget& parent, const Choices& choices, const std::string& initial,
             std::function<void(const std::string&)> on_change = {}, bool vertical = true, int font_size = 12);
  std::string get() const;
  void set(const std::string& value);
  // The Tk path of the button of one value (for tests and layout); empty when there is none.
  std::string button_path(const std::string& value) const;
  // Chooses a value as a click does (runs on_change).
  void choose(const std::string& value);

 private:
  std::string variable_;
  std::vector<std::pair<std::string, std::unique_ptr<Widget>>> buttons_;
  std::function<void(const std::string&)> on_change_;
};

// A list of text rows with a vertical scroll bar; one row chosen at a time.
class ListBox : public Frame {
 public:
  ListBox(const Widget& parent, int height_rows = 8, int width_chars = 40,
          std::function<void(int)> on_select = {}, std::function<void(int)> on_activate = {});
  void set_items(const std::vector<std::string>& items);
  std::vector<std::string> items() const;
  int size() const;
  // The chosen row, or -1.
  int selected() const;
  void select(int index);
  const std::string& list_path() const { return list_; }

 private:
  std::string list_;
  std::unique_ptr<Widget> bar_;
};

// A plain Tk canvas with the calls the page views need.
class Canvas : public Widget {
 public:
  Canvas(const Widget& parent, const std::string& bg = "#b0b0b0", int width = 400, int height = 300);
  int width() const;   // on screen, in pixels (1 before it is mapped)
  int height() const;
  void clear();
  // Returns the item id.
  std::string create_image(double x, double y, const std::string& image, const std::string& anchor = "nw",
                           const std::vector<std::string>& tags = {});
  std::string create_rectangle(double x0, double y0, double x1, double y1, const std::string& fill,
                               const std::string& outline = "", const std::vector<std::string>& tags = {});
  std::string create_text(double x, double y, const std::string& text, const Word& font, const std::string& fill,
                          const std::string& anchor = "w", const std::vector<std::string>& tags = {});
  void set_scrollregion(double x0, double y0, double x1, double y1);
  // Canvas coordinates of a point of the visible window.
  double canvasx(double x) const;
  double canvasy(double y) const;
  void yview_scroll(int units);
  void xview_scroll(int units);
  // Item ids with a tag ("all" for every item).
  std::vector<std::string> find_withtag(const std::string& tag) const;
};

// A modal dialog of the themed layer: titled, not resizable, kept on top, closed by its close box as
// Cancel. It is made transient only for a toplevel that is mapped: on X11 a dialog transient for a
// withdrawn window never appears, and waiting for it to become visible would hang.
class ModalDialog : public Toplevel {
 public:
  ModalDialog(const Widget& parent, const std::string& title);
  // The inner frame (margins 16 x 14) where the dialog's content goes.
  Frame& body() { return *body_; }
  // Lays the dialog out at no less than the minimum size, centred over the parent's toplevel (a
  // quarter down), waits (bounded) until it shows, raises it and takes the input grab.
  void center(int min_w = 420, int min_h = 320);
  // Waits until the dialog is closed (its own buttons call `close`).
  void run();
  void close();
  bool closed() const { return closed_; }
  // The toplevel the dialog belongs to.
  const std::string& owner() const { return owner_; }

 private:
  std::string owner_;
  std::unique_ptr<Frame> body_;
  bool closed_ = false;
};

// Keeps a screen that owns itself (a non-modal window) alive until `window` is destroyed; the owner
// is dropped on the next turn of the event loop, never inside its own callback.
void keep_until_destroyed(std::shared_ptr<void> owner, Widget& window);

// `text` shortened in its middle with "…" until `fits` accepts it, keeping as much of both ends as
// possible (a file name keeps its start and its extension). Returns `text` unchanged when it fits,
// and "…" alone when nothing else does.
std::string elide_middle(const std::string& text, const std::function<bool(const std::string&)>& fits);
// elide_middle measured in `font` against `pixels`; for labels that share a bar with buttons.
std::string elide_to_width(const std::string& font, const std::string& text, long long pixels);

// Words and texts shown by a window and all its descendants, in creation order: label and button
// texts, the contents of text boxes and entries. For tests and screenshots.
std::vector<std::string> window_texts(const std::string& path);
// Labels and buttons of a window whose text is wider than the widget shows (clipped text).
std::vector<std::string> clipped_texts(const std::string& path);
// The descendants of a window (depth first).
std::vector<std::string> descendants(const std::string& path);

}  // namespace vellora::tk
