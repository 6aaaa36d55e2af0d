/*
 * Builds the application's widget classes on Tk through Interp calls, each identified by a
 * generated path under its parent's. Widget owns its Tk window, the Commands it hands Tk as
 * callbacks and the global variables it creates, and removes them in its destructor after expiring
 * its Liveness token. Derived classes set options at construction and read values back through
 * cget, linked variables or widget subcommands. Composite widgets (TextBox, ScrollableFrame,
 * ListBox, RadioGroup) are Frames whose inner Tk windows are named under their own path. The free
 * functions at the end walk the window tree to gather shown or clipped texts and shorten text to a
 * pixel width.
 */
#include "widgets/widgets.h"

#include <tk.h>

#include <algorithm>
#include <map>

#include "services/core/text.h"

namespace vellora::tk {

namespace {

// Shared by every widget, so child paths never repeat, even after an earlier child of the same
// parent was destroyed.
unsigned long long g_widget_counter = 0;

std::string child_path(const Widget& parent) {
  // The root's path is ".", so its children get ".w1" rather than "..w1".
  std::string base = parent.path() == "." ? "" : parent.path();
  return base + ".w" + std::to_string(++g_widget_counter);
}

// A widget of any Tk class, for the parts of composite widgets.
class Part : public Widget {
 public:
  Part(const Widget& parent, const std::string& cls, const Words& options) : Widget(parent, cls, options) {}
};

// a is taken by value, so the prefix words are copied once and returned with the options appended.
Words join(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Wraps an existing path without owning it, so the destructor leaves that window alone; Root uses
// this for ".".
Widget::Widget(std::string path) : path_(std::move(path)), owns_window_(false) {}

Widget::Widget(const Widget& parent, const std::string& tk_class, const Words& options) : path_(child_path(parent)) {
  // If Tk rejects an option, the TkError leaves the constructor and no Widget is made.
  Interp::get().call(join({tk_class, path_}, options));
}

Widget::~Widget() {
  // Tokens expire first, so callbacks and timers still queued for this widget do nothing from here
  // on.
  alive_.end();
  if (owns_window_ && Interp::exists()) Interp::get().try_call({"destroy", path_});
  Interp* in = Interp::exists() ? &Interp::get() : nullptr;
  // Variables are unset after the window is gone, so no widget still links to them; -nocomplain
  // ignores any already unset.
  for (const auto& v : variables_)
    if (in) in->try_call({"unset", "-nocomplain", v});
}

bool Widget::exists() const {
  try {
    // Answers 0 once the window is destroyed, whoever destroyed it; any error reads as not
    // existing.
    return Interp::get().integer({"winfo", "exists", path_}) != 0;
  } catch (...) {
    return false;
  }
}

void Widget::configure(const Words& options) { Interp::get().call(join({path_, "configure"}, options)); }

std::string Widget::cget(const std::string& option) const { return Interp::get().str({path_, "cget", option}); }

void Widget::pack(const Words& options) { Interp::get().call(join({"pack", path_}, options)); }
void Widget::grid(const Words& options) { Interp::get().call(join({"grid", path_}, options)); }
void Widget::place(const Words& options) { Interp::get().call(join({"place", path_}, options)); }
void Widget::lift() { Interp::get().try_call({"raise", path_}); }
void Widget::focus() { Interp::get().try_call({"focus", "-force", path_}); }

Command& Widget::own(Command::Fn fn) {
  // Held by unique_ptr so each Command keeps its address while the vector grows, as its Tcl client
  // data needs; all of them are deleted with the widget.
  commands_.push_back(std::make_unique<Command>(std::move(fn)));
  return *commands_.back();
}

std::string Widget::own_variable(const Word& initial) {
  Interp& in = Interp::get();
  std::string name = in.unique_name("var");
  // The variable is global and gets its value before any widget links to it, so a combobox, for
  // example, shows its first value at once.
  Tcl_ObjSetVar2(in.raw(), Tcl_NewStringObj(name.c_str(), -1), nullptr, initial.get(), TCL_GLOBAL_ONLY);
  variables_.push_back(name);
  return name;
}

void Widget::bind(const std::string& event, std::function<void(const std::vector<std::string>&)> fn,
                  const std::vector<std::string>& fields) {
  // Each call adds a new Command, so repeated binds to one event keep every handler; the script is
  // passed as text because bind takes a script, and the "+" must be its first character.
  Command& cmd = own(std::move(fn));
  // "+" adds to the bindings already there instead of replacing them.
  Interp::get().call({"bind", path_, event, "+" + cmd.script(fields).str()});
}

void Widget::bind_and_stop(const std::string& event, std::function<void(const std::vector<std::string>&)> fn,
                           const std::vector<std::string>& fields) {
  Command& cmd = own(std::move(fn));
  // break ends Tk's handling of the event, so the class, toplevel and "all" bindings that come
  // after this widget's own tag do not run.
  Interp::get().call({"bind", path_, event, "+" + cmd.script(fields).str() + "\nbreak"});
}

void Widget::on_destroy(std::function<void()> fn) {
  // Every handler is stored, but only the first call makes the <Destroy> binding.
  destroy_handlers_.push_back(std::move(fn));
  if (destroy_bound_) return;
  destroy_bound_ = true;
  Token token = alive_.token();
  // A toplevel's bindings also fire for its descendants: only its own <Destroy> counts.
  bind("<Destroy>", [this, token](const std::vector<std::string>& args) {
    if (token.expired() || args.empty() || args[0] != path_) return;
    // The list is copied and the token expired before any handler runs, so a handler that deletes
    // this widget neither frees the list being walked nor lets later callbacks run.
    auto handlers = destroy_handlers_;
    alive_.end();
    for (auto& h : handlers) h();
  }, {"%W"});
}

void Widget::destroy() {
  // Destroying a path that is already gone makes Tk report an error, which try_call ignores; the
  // C++ object stays alive.
  if (Interp::exists()) Interp::get().try_call({"destroy", path_});
}

Root::Root() : Widget(".") {}

Frame::Frame(const Widget& parent, const FrameStyle& s)
    : Widget(parent, "frame",
             {"-borderwidth", 0, "-highlightthickness", s.border_width, "-highlightbackground",
              s.border.empty() ? get_theme().border : s.border, "-highlightcolor",
              s.border.empty() ? get_theme().border : s.border}) {
  // Without its own background the frame copies its parent's current one.
  if (!s.bg.empty()) configure({"-background", s.bg});
  else configure({"-background", Interp::get().str({parent.path(), "cget", "-background"})});
  // Only with both sizes positive: propagation is turned off so pack and grid do not resize the
  // frame to fit its children, and the given size holds.
  if (s.width > 0 && s.height > 0) {
    configure({"-width", s.width, "-height", s.height});
    Interp::get().try_call({"pack", "propagate", path_, 0});
    Interp::get().try_call({"grid", "propagate", path_, 0});
  }
}

Toplevel::Toplevel(const Widget& parent, const std::string& title, const std::string& bg)
    : Widget(parent, "toplevel", {"-background", bg}) {
  set_title(title);
  // Makes the single <Destroy> binding, so the token expires whether the window manager or code
  // closes the window.
  on_destroy([] {});  // so the token expires whoever destroys the window
}

std::string Toplevel::title() const { return Interp::get().str({"wm", "title", path_}); }
void Toplevel::set_title(const std::string& t) { Interp::get().call({"wm", "title", path_, displayable(t)}); }
void Toplevel::geometry(const std::string& wanted) { Interp::get().call({"wm", "geometry", path_, wanted}); }
void Toplevel::minsize(int w, int h) { Interp::get().call({"wm", "minsize", path_, w, h}); }
void Toplevel::resizable(bool w, bool h) { Interp::get().call({"wm", "resizable", path_, w ? 1 : 0, h ? 1 : 0}); }
void Toplevel::on_close(std::function<void()> fn) {
  // fn is moved into the command; the arguments Tcl passes are ignored.
  Command& cmd = own([fn = std::move(fn)](const std::vector<std::string>&) { fn(); });
  // WM_DELETE_WINDOW replaces the window manager's default close, which destroys the window, with
  // this command.
  Interp::get().call({"wm", "protocol", path_, "WM_DELETE_WINDOW", cmd.script()});
}
void Toplevel::transient_for(const Widget& parent) { Interp::get().try_call({"wm", "transient", path_, parent.path()}); }
void Toplevel::grab() { Interp::get().try_call({"grab", "set", path_}); }

Label::Label(const Widget& parent, const std::string& text, const TextStyle& s)
    : Widget(parent, "label",
             {"-text", displayable(text), "-font", font(s.size, s.bold), "-foreground", s.fg, "-anchor", s.anchor,
              "-justify", s.justify, "-borderwidth", 0, "-padx", 0, "-pady", 0, "-wraplength", std::max(s.wrap, 0)}) {
  configure({"-background", s.bg.empty() ? Interp::get().str({parent.path(), "cget", "-background"}) : s.bg});
  if (s.wrap == WRAP_TO_WIDTH) {
    // Asks for little width at first, so the label never widens its panel, then wraps at what it got.
    configure({"-wraplength", 200});
    bind("<Configure>", [this](const std::vector<std::string>&) {
      long long width = Interp::get().integer({"winfo", "width", path_});
      // Widths of 20 or less and unchanged widths are skipped; since setting -wraplength causes
      // another <Configure>, the unchanged-width check ends the round.
      if (width > 20 && width != std::stoll(cget("-wraplength"))) configure({"-wraplength", width});
    });
  }
}

void Label::set_text(const std::string& text) { configure({"-text", displayable(text)}); }
std::string Label::text() const { return cget("-text"); }

Button::Button(const Widget& parent, const std::string& text, std::function<void()> on_click, const ButtonStyle& s)
    : Widget(parent, "button",
             {"-text", displayable(text), "-font", font(s.size, s.bold), "-background", s.bg, "-foreground", s.fg,
              "-activebackground", s.hover, "-activeforeground", s.fg, "-relief", "flat", "-borderwidth", 0,
              "-highlightthickness", 0, "-cursor", "hand2", "-padx", 8, "-pady", 2}) {
  Command& cmd = own([fn = std::move(on_click)](const std::vector<std::string>&) {
    // on_click may be empty; such a button does nothing when clicked.
    if (fn) fn();
  });
  configure({"-command", cmd.script()});
  if (s.width > 0 || s.height > 0) {
    // With an image the size options count pixels; a 1x1 blank photo gives exact pixel sizes.
    Interp& in = Interp::get();
    blank_image_ = in.unique_name("blank");
    in.call({"image", "create", "photo", blank_image_, "-width", 1, "-height", 1});
    configure({"-image", blank_image_, "-compound", "center", "-padx", 0, "-pady", 0});
    // Tk adds a small inset around the image on some platforms: measure it and take it off.
    if (s.width > 0) {
      configure({"-width", s.width});
      // Asking for 100 and getting a request of 104 means a 4-pixel inset, so the width becomes 96
      // and the request comes out at 100; an extra of the whole width or more is left alone.
      long long extra = in.integer({"winfo", "reqwidth", path_}) - s.width;
      if (extra > 0 && extra < s.width) configure({"-width", s.width - extra});
    }
    if (s.height > 0) {
      configure({"-height", s.height});
      long long extra = in.integer({"winfo", "reqheight", path_}) - s.height;
      if (extra > 0 && extra < s.height) configure({"-height", s.height - extra});
    }
  }
}

Button::~Button() {
  // The blank image exists only when a size was asked for, so an empty name means there is nothing
  // to delete.
  if (!blank_image_.empty() && Interp::exists()) Interp::get().try_call({"image", "delete", blank_image_});
}

std::string Button::text() const { return cget("-text"); }
void Button::set_text(const std::string& text) { configure({"-text", displayable(text)}); }
void Button::set_enabled(bool enabled) { configure({"-state", enabled ? "normal" : "disabled"}); }
void Button::invoke() { Interp::get().call({path_, "invoke"}); }

ButtonStyle ButtonStyles::accent() {
  const Theme& t = get_theme();
  return {t.accent, t.accent_hover, t.text_on_accent, 12, true};
}
ButtonStyle ButtonStyles::plain() { return {}; }
ButtonStyle ButtonStyles::grey() { return {"#6b7280", "#4b5563", "#ffffff", 12, false}; }

Entry::Entry(const Widget& parent, const std::string& placeholder, bool secret, int width_chars)
    : Widget(parent, "entry",
             {"-font", font(12), "-background", get_theme().bg_input, "-foreground", get_theme().text,
              "-relief", "flat", "-highlightthickness", 1, "-highlightbackground", get_theme().border,
              "-highlightcolor", get_theme().accent, "-insertbackground", get_theme().text, "-width", width_chars}),
      placeholder_(placeholder),
      secret_(secret) {
  // The placeholder is real text in a muted colour; placeholder_on_ lets get() tell it apart from
  // what the user typed.
  if (!placeholder_.empty()) {
    show_placeholder();
    bind("<FocusIn>", [this](const std::vector<std::string>&) { hide_placeholder(); });
    bind("<FocusOut>", [this](const std::vector<std::string>&) {
      // Only an empty entry gets its placeholder back when focus leaves.
      if (Interp::get().str({path_, "get"}).empty()) show_placeholder();
    });
  } else if (secret_) {
    // Without a placeholder a secret entry is masked at once; with one, masking starts in
    // hide_placeholder, so the hint itself can be read.
    configure({"-show", "•"});
  }
}

void Entry::show_placeholder() {
  Interp& in = Interp::get();
  in.call({path_, "delete", 0, "end"});
  in.call({path_, "insert", 0, displayable(placeholder_)});
  // -show "" unmasks the field while the hint is displayed.
  configure({"-foreground", get_theme().text_muted, "-show", ""});
  placeholder_on_ = true;
}

void Entry::hide_placeholder() {
  // The check keeps focus-in from erasing text the user typed.
  if (!placeholder_on_) return;
  Interp::get().call({path_, "delete", 0, "end"});
  configure({"-foreground", get_theme().text, "-show", secret_ ? "•" : ""});
  placeholder_on_ = false;
}

std::string Entry::get() const { return placeholder_on_ ? std::string() : Interp::get().str({path_, "get"}); }

void Entry::set(const std::string& text) {
  // A focused entry never shows the placeholder, since the user would be typing into the hint.
  bool focused = Interp::get().str({"focus"}) == path_;
  if (text.empty() && !placeholder_.empty() && !focused) {
    show_placeholder();
    return;
  }
  hide_placeholder();
  Interp::get().call({path_, "delete", 0, "end"});
  Interp::get().call({path_, "insert", 0, text});
}

ComboBox::ComboBox(const Widget& parent, const std::vector<std::string>& values, bool editable,
                   std::function<void(const std::string&)> on_select)
    : Widget(parent, "ttk::combobox", {"-values", values, "-state", editable ? "normal" : "readonly", "-font", font(12)}) {
  // The combobox text lives in an owned global variable that starts at the first value, or empty
  // for no values; get and set read and write that variable.
  variable_ = own_variable(values.empty() ? std::string() : values.front());
  configure({"-textvariable", variable_});
  if (on_select)
    bind("<<ComboboxSelected>>", [this, on_select](const std::vector<std::string>&) { on_select(get()); });
}

std::string ComboBox::get() const { return Interp::get().str({"set", variable_}); }
void ComboBox::set(const std::string& value) { Interp::get().call({"set", variable_, value}); }
void ComboBox::set_values(const std::vector<std::string>& values) { configure({"-values", values}); }

Slider::Slider(const Widget& parent, double from, double to, double step, std::function<void(double)> on_change)
    : Widget(parent, "scale",
             {"-from", from, "-to", to, "-resolution", step, "-orient", "horizontal", "-showvalue", 0,
              "-troughcolor", get_theme().bg_elevated, "-background", get_theme().accent, "-activebackground",
              get_theme().accent_hover, "-highlightthickness", 0, "-borderwidth", 0, "-sliderrelief", "flat"}) {
  // The scale's value lives in an owned variable that starts at from.
  variable_ = own_variable(Word(from));
  configure({"-variable", variable_});
  if (on_change) {
    // Tk's scale appends its new value as the command's argument, which is parsed as a double.
    Command& cmd = own([on_change](const std::vector<std::string>& args) {
      if (!args.empty()) on_change(std::stod(args[0]));
    });
    configure({"-command", cmd.script()});
  }
}

double Slider::get() const { return std::stod(Interp::get().str({"set", variable_})); }
void Slider::set(double v) { Interp::get().call({"set", variable_, v}); }

CheckBox::CheckBox(const Widget& parent, const std::string& text, bool checked, std::function<void(bool)> on_toggle)
    : Widget(parent, "checkbutton",
             {"-text", displayable(text), "-font", font(12), "-foreground", get_theme().text, "-background",
              Interp::get().str({parent.path(), "cget", "-background"}), "-activebackground",
              get_theme().bg_card_hover, "-selectcolor", get_theme().bg_input, "-highlightthickness", 0,
              "-onvalue", 1, "-offvalue", 0, "-anchor", "w"}) {
  variable_ = own_variable(Word(checked ? 1 : 0));
  configure({"-variable", variable_});
  if (on_toggle) {
    // The state is read when the callback runs; Tk toggles the variable before running -command,
    // so the callback sees the new state.
    Command& cmd = own([this, on_toggle](const std::vector<std::string>&) { on_toggle(this->checked()); });
    configure({"-command", cmd.script()});
  }
}

// Only "1", the -onvalue, counts as checked.
bool CheckBox::checked() const { return Interp::get().str({"set", variable_}) == "1"; }
void CheckBox::set_checked(bool v) { Interp::get().call({"set", variable_, v ? 1 : 0}); }

TextBox::TextBox(const Widget& parent, int width_px, int height_px, const TextStyle& s)
    : Frame(parent, FrameStyle{s.bg.empty() ? get_theme().bg_input : s.bg, "", 0, width_px, height_px}) {
  // The text widget is a Tk child of the frame but not a Widget object; it goes when the frame's
  // window is destroyed.
  text_ = path_ + ".text";
  Interp::get().call({"text", text_, "-font", font(s.size, s.bold), "-foreground", s.fg, "-background",
                      s.bg.empty() ? get_theme().bg_input : s.bg, "-relief", "flat", "-borderwidth", 0,
                      "-highlightthickness", 0, "-wrap", "word", "-padx", 8, "-pady", 6, "-insertbackground", s.fg});
  // Packed to fill the frame, which keeps its given size because Frame turned propagation off when
  // both sizes are positive.
  Interp::get().call({"pack", text_, "-fill", "both", "-expand", 1});
}

// end-1c drops the newline that a Tk text always keeps after its last line.
std::string TextBox::text() const { return Interp::get().str({text_, "get", "1.0", "end-1c"}); }

void TextBox::set_text(const std::string& text) {
  Interp& in = Interp::get();
  // A disabled text refuses inserts and deletes, even from code, so it is enabled for the change
  // and disabled again afterwards.
  in.call({text_, "configure", "-state", "normal"});
  in.call({text_, "delete", "1.0", "end"});
  // The user's own text (a title, an edit): inserted whole. A character no font has shows as Tk's
  // fallback box, but it stays in the value.
  in.call({text_, "insert", "1.0", text});
  if (readonly_) in.call({text_, "configure", "-state", "disabled"});
}

void TextBox::set_readonly(bool ro) {
  readonly_ = ro;
  Interp::get().call({text_, "configure", "-state", ro ? "disabled" : "normal"});
}

ScrollableFrame::ScrollableFrame(const Widget& parent, const std::string& bg) : Frame(parent, FrameStyle{bg}) {
  // Created after the frame, so their paths nest under it; the interior frame is a child of the
  // canvas.
  canvas_ = std::make_unique<Part>(*this, "canvas", Words{"-background", bg, "-highlightthickness", 0, "-borderwidth", 0});
  bar_ = std::make_unique<Part>(*this, "ttk::scrollbar", Words{"-orient", "vertical"});
  interior_ = std::make_unique<Frame>(*canvas_, FrameStyle{bg});
  Interp& in = Interp::get();
  // The scrollbar and canvas command each other through two-word lists, to which Tk appends the
  // scroll arguments.
  in.call({bar_->path(), "configure", "-command", Word(std::vector<std::string>{canvas_->path(), "yview"})});
  in.call({canvas_->path(), "configure", "-yscrollcommand", Word(std::vector<std::string>{bar_->path(), "set"})});
  // The interior sits at the origin as a canvas window item tagged "inner", anchored top-left, so
  // scrolling the canvas moves it.
  in.call({canvas_->path(), "create", "window", 0, 0, "-window", interior_->path(), "-anchor", "nw", "-tags", "inner"});
  bar_->pack({"-side", "right", "-fill", "y"});
  canvas_->pack({"-side", "left", "-fill", "both", "-expand", 1});
  std::string canvas = canvas_->path();
  // Each time the interior changes size, the scroll region is reset to the bounding box of all
  // items, so the scrollbar matches the content; the path is captured by value, so the lambda
  // never touches this.
  interior_->bind("<Configure>", [canvas](const std::vector<std::string>&) {
    Interp& in = Interp::get();
    in.try_call({canvas, "configure", "-scrollregion", in.call({canvas, "bbox", "all"})});
  });
  // %w is the canvas's new width; giving it to the inner item keeps the interior as wide as the
  // visible canvas, so only vertical scrolling is needed.
  canvas_->bind("<Configure>", [canvas](const std::vector<std::string>& a) {
    if (!a.empty()) Interp::get().try_call({canvas, "itemconfigure", "inner", "-width", a[0]});
  }, {"%w"});
  // On X11 the wheel arrives as buttons 4 and 5; each notch scrolls 3 units up (-1) or down (1).
  for (const char* ev : {"<Button-4>", "<Button-5>"}) {
    int dir = std::string(ev) == "<Button-4>" ? -1 : 1;
    canvas_->bind(ev, [canvas, dir](const std::vector<std::string>&) {
      Interp::get().try_call({canvas, "yview", "scroll", dir * 3, "units"});
    });
  }
}

ProgressBar::ProgressBar(const Widget& parent, int length_px)
    : Widget(parent, "ttk::progressbar", {"-orient", "horizontal", "-mode", "determinate", "-maximum", 1.0,
                                          "-length", length_px}) {}

// Clamped to the 1.0 maximum: 1.4 shows as full and -0.2 as empty.
void ProgressBar::set(double fraction) { configure({"-value", std::clamp(fraction, 0.0, 1.0)}); }
double ProgressBar::get() const { return std::stod(cget("-value")); }

RadioGroup::RadioGroup(const Widget& parent, const Choices& choices, const std::string& initial,
                       std::function<void(const std::string&)> on_change, bool vertical, int font_size)
    : Frame(parent, FrameStyle{}), on_change_(std::move(on_change)) {
  variable_ = own_variable(initial);
  const Theme& t = get_theme();
  // Read back after Frame set it from the parent, so the buttons blend in.
  std::string bg = cget("-background");
  for (const auto& [value, label] : choices) {
    auto b = std::make_unique<Part>(
        *this, "radiobutton",
        Words{"-text", displayable(label), "-value", value, "-variable", variable_, "-font", font(font_size),
              "-foreground", t.text, "-background", bg, "-activebackground", bg, "-selectcolor", t.bg_input,
              "-highlightthickness", 0, "-anchor", "w"});
    // Copied for each button, so each Command reports its own value.
    std::string v = value;
    Command& cmd = own([this, v](const std::vector<std::string>&) {
      if (on_change_) on_change_(v);
    });
    b->configure({"-command", cmd.script()});
    // A two-element -padx gives no space on the left and 8 pixels on the right.
    if (vertical) b->pack({"-anchor", "w"});
    else b->pack({"-side", "left", "-padx", Word(std::vector<std::string>{"0", "8"})});
    buttons_.emplace_back(value, std::move(b));
  }
}

std::string RadioGroup::get() const { return Interp::get().str({"set", variable_}); }
void RadioGroup::set(const std::string& value) { Interp::get().call({"set", variable_, value}); }
// Linear search; answers empty when no button has that value.
std::string RadioGroup::button_path(const std::string& value) const {
  for (const auto& [v, b] : buttons_)
    if (v == value) return b->path();
  return {};
}
void RadioGroup::choose(const std::string& value) {
  std::string p = button_path(value);
  // invoke selects the button and runs its command, so on_change_ fires as if it were clicked; an
  // unknown value does nothing.
  if (!p.empty()) Interp::get().call({p, "invoke"});
}

ListBox::ListBox(const Widget& parent, int height_rows, int width_chars, std::function<void(int)> on_select,
                 std::function<void(int)> on_activate)
    : Frame(parent, FrameStyle{}) {
  const Theme& t = get_theme();
  list_ = path_ + ".list";
  Interp& in = Interp::get();
  // With -exportselection 0 the selection is not tied to the X selection, so selecting text
  // elsewhere does not clear it.
  in.call({"listbox", list_, "-height", height_rows, "-width", width_chars, "-font", font(12), "-background",
           t.bg_input, "-foreground", t.text, "-selectbackground", t.accent, "-selectforeground", t.text_on_accent,
           "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 1, "-highlightbackground", t.border,
           "-exportselection", 0, "-activestyle", "none"});
  bar_ = std::make_unique<Part>(*this, "ttk::scrollbar",
                                Words{"-orient", "vertical", "-command", std::vector<std::string>{list_, "yview"}});
  in.call({list_, "configure", "-yscrollcommand", std::vector<std::string>{bar_->path(), "set"}});
  bar_->pack({"-side", "right", "-fill", "y"});
  in.call({"pack", list_, "-side", "left", "-fill", "both", "-expand", 1});
  if (on_select) {
    Command& cmd = own([this, on_select](const std::vector<std::string>&) { on_select(selected()); });
    // Bound straight to the inner listbox because bind() would target the frame's path; without
    // "+" this replaces any earlier binding for the event.
    in.call({"bind", list_, "<<ListboxSelect>>", cmd.script()});
  }
  if (on_activate) {
    Command& cmd = own([this, on_activate](const std::vector<std::string>&) { on_activate(selected()); });
    in.call({"bind", list_, "<Double-Button-1>", cmd.script()});
    // Double-click and Return share one command, and both report the current selection.
    in.call({"bind", list_, "<Return>", cmd.script()});
  }
}

void ListBox::set_items(const std::vector<std::string>& items) {
  Interp& in = Interp::get();
  in.call({list_, "delete", 0, "end"});
  // Each item is one word of its own insert, so spaces and braces cannot split an item.
  for (const auto& item : items) in.call({list_, "insert", "end", displayable(item)});
}

std::vector<std::string> ListBox::items() const { return Interp::get().list({list_, "get", 0, "end"}); }
int ListBox::size() const { return static_cast<int>(Interp::get().integer({list_, "size"})); }

int ListBox::selected() const {
  auto sel = Interp::get().list({list_, "curselection"});
  // Only the first selected index is used; -1 means nothing is selected.
  return sel.empty() ? -1 : std::stoi(sel.front());
}

void ListBox::select(int index) {
  Interp& in = Interp::get();
  // Cleared first, so an out-of-range index leaves nothing selected.
  in.call({list_, "selection", "clear", 0, "end"});
  if (index < 0 || index >= size()) return;
  in.call({list_, "selection", "set", index});
  in.call({list_, "see", index});
  // Tk sends <<ListboxSelect>> only for selections made by the user; generating it lets on_select
  // run after a selection made from code too.
  in.call({"event", "generate", list_, "<<ListboxSelect>>"});
}

Canvas::Canvas(const Widget& parent, const std::string& bg, int width, int height)
    : Widget(parent, "canvas",
             {"-background", bg, "-highlightthickness", 0, "-borderwidth", 0, "-width", width, "-height", height}) {}

int Canvas::width() const { return static_cast<int>(Interp::get().integer({"winfo", "width", path_})); }
int Canvas::height() const { return static_cast<int>(Interp::get().integer({"winfo", "height", path_})); }
void Canvas::clear() { Interp::get().call({path_, "delete", "all"}); }

std::string Canvas::create_image(double x, double y, const std::string& image, const std::string& anchor,
                                 const std::vector<std::string>& tags) {
  // Tk answers the new item's id, which is returned as text.
  return Interp::get().str({path_, "create", "image", x, y, "-image", image, "-anchor", anchor, "-tags", tags});
}

std::string Canvas::create_rectangle(double x0, double y0, double x1, double y1, const std::string& fill,
                                     const std::string& outline, const std::vector<std::string>& tags) {
  Words w{path_, "create", "rectangle", x0, y0, x1, y1, "-tags", tags};
  w.push_back("-fill");
  w.push_back(fill);
  w.push_back("-outline");
  w.push_back(outline);
  // With an empty outline the border width is set to 0 as well, so the rectangle covers only its
  // fill.
  if (outline.empty()) {
    w.push_back("-width");
    w.push_back(0);
  }
  return Interp::get().str(w);
}

std::string Canvas::create_text(double x, double y, const std::string& text, const Word& f, const std::string& fill,
                                const std::string& anchor, const std::vector<std::string>& tags) {
  return Interp::get().str({path_, "create", "text", x, y, "-text", displayable(text), "-font", f, "-fill", fill,
                            "-anchor", anchor, "-tags", tags});
}

void Canvas::set_scrollregion(double x0, double y0, double x1, double y1) {
  // Sent as one four-element list, the form -scrollregion takes.
  configure({"-scrollregion", std::vector<Word>{x0, y0, x1, y1}});
}

// Converts a window x, such as one from an event, to canvas coordinates by adding the current
// scroll offset.
double Canvas::canvasx(double x) const { return std::stod(Interp::get().str({path_, "canvasx", x})); }
double Canvas::canvasy(double y) const { return std::stod(Interp::get().str({path_, "canvasy", y})); }
void Canvas::yview_scroll(int units) { Interp::get().try_call({path_, "yview", "scroll", units, "units"}); }
void Canvas::xview_scroll(int units) { Interp::get().try_call({path_, "xview", "scroll", units, "units"}); }
std::vector<std::string> Canvas::find_withtag(const std::string& tag) const {
  return Interp::get().list({path_, "find", "withtag", tag});
}

ModalDialog::ModalDialog(const Widget& parent, const std::string& title) : Toplevel(parent, title) {
  Interp& in = Interp::get();
  try {
    // The dialog is tied to the toplevel that holds parent; if that lookup fails it falls back to
    // the root ".".
    owner_ = in.str({"winfo", "toplevel", parent.path()});
  } catch (...) {
    owner_ = ".";
  }
  resizable(false, false);
  // Made transient only while the owner is mapped.
  if (in.integer({"winfo", "ismapped", owner_}) != 0) in.try_call({"wm", "transient", path_, owner_});
  in.try_call({"wm", "attributes", path_, "-topmost", 1});
  // The close box goes through close(), which releases the grab before destroying the window.
  on_close([this] { close(); });
  // closed_ is set however the window goes, so center and run stop waiting for it.
  on_destroy([this] { closed_ = true; });
  body_ = std::make_unique<Frame>(*this, FrameStyle{get_theme().bg});
  body_->pack({"-fill", "both", "-expand", 1, "-padx", 16, "-pady", 14});
}

void ModalDialog::center(int min_w, int min_h) {
  Interp& in = Interp::get();
  try {
    // Idle tasks compute the requested sizes of the freshly packed body before they are read.
    in.call({"update", "idletasks"});
    long long w = std::max<long long>(in.integer({"winfo", "reqwidth", path_}), min_w);
    long long h = std::max<long long>(in.integer({"winfo", "reqheight", path_}), min_h);
    long long px = in.integer({"winfo", "rootx", owner_}), py = in.integer({"winfo", "rooty", owner_});
    long long pw = in.integer({"winfo", "width", owner_}), ph = in.integer({"winfo", "height", owner_});
    // With an unmapped owner the position is measured from the screen's top-left corner.
    if (in.integer({"winfo", "ismapped", owner_}) == 0) px = py = pw = ph = 0;
    // Centred across and a quarter of the way down, at least 40 pixels in: an owner at 100,100
    // sized 800x600 and a 400x200 dialog give x = 100+200 = 300 and y = 100+max(40, 100) = 200.
    long long x = px + std::max(0LL, (pw - w) / 2), y = py + std::max(40LL, (ph - h) / 4);
    in.call({"wm", "geometry", path_,
             std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
  } catch (...) {
    // If any query failed, only a minimum size is set and the window manager chooses the place.
    in.try_call({"wm", "minsize", path_, min_w, min_h});
  }
  in.try_call({"wm", "deiconify", path_});
  // Bounded: a window manager that never maps the dialog must not freeze the program.
  in.run_until([&] { return closed_ || in.integer({"winfo", "viewable", path_}) != 0; }, std::chrono::seconds(3));
  // A dialog closed while it was being mapped has nothing left to raise, focus or grab.
  if (closed_) return;
  in.try_call({"raise", path_});
  in.try_call({"focus", "-force", path_});
  // Done only once the dialog is viewable, because Tk refuses to grab a window that is not.
  in.try_call({"grab", "set", path_});
}

void ModalDialog::run() {
  if (closed_) return;
  // tkwait handles events until the dialog's window is destroyed.
  Interp::get().try_call({"tkwait", "window", path_});
}

void ModalDialog::close() {
  if (closed_) return;
  Interp::get().try_call({"grab", "release", path_});
  destroy();
}

void keep_until_destroyed(std::shared_ptr<void> owner, Widget& window) {
  static Liveness forever;
  static std::map<const void*, std::shared_ptr<void>> kept;
  const void* key = owner.get();
  // Keyed by the raw pointer, so passing the same owner again replaces its entry, and the last
  // window destroyed removes it.
  kept[key] = std::move(owner);
  // The erase is put off with a zero-delay timer, so the owner, which may hold the widget whose
  // <Destroy> handler is running, is released only after the handler returns.
  window.on_destroy([key] { after(0, forever.token(), [key] { kept.erase(key); }); });
}

std::vector<std::string> descendants(const std::string& path) {
  std::vector<std::string> out;
  Interp& in = Interp::get();
  // Depth-first: each child is followed by all of its descendants, in Tk's child order.
  for (const auto& child : in.list({"winfo", "children", path})) {
    out.push_back(child);
    auto more = descendants(child);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::string elide_middle(const std::string& full, const std::function<bool(const std::string&)>& fits) {
  if (fits(full)) return full;
  const std::u32string cps = text::code_points(full);
  // Keeps `keep` code points around a "…" in the middle, favouring the start by one.
  auto shown = [&](size_t keep) {
    // keep 5 shows 3 code points from the start and 2 from the end, so "abcdefgh" becomes
    // "abc…gh".
    size_t tail = keep / 2, head = keep - tail;
    return text::to_utf8(cps.substr(0, head) + U"\u2026" + cps.substr(cps.size() - tail));
  };
  // Shorter always fits at least as well, so search for the longest that fits.
  size_t lo = 0, hi = cps.empty() ? 0 : cps.size() - 1;
  // If even the bare "…" does not fit, it is returned anyway.
  if (!fits(shown(0))) return "\u2026";
  while (lo < hi) {
    // Rounding the midpoint up makes lo = mid always progress, and lo stays a count known to fit.
    size_t mid = (lo + hi + 1) / 2;
    if (fits(shown(mid))) lo = mid;
    else hi = mid - 1;
  }
  return shown(lo);
}

std::string elide_to_width(const std::string& font, const std::string& text, long long pixels) {
  Interp& in = Interp::get();
  // font measure gives the text's pixel width in that font.
  return elide_middle(text, [&](const std::string& t) { return in.integer({"font", "measure", font, t}) <= pixels; });
}

std::vector<std::string> clipped_texts(const std::string& path) {
  Interp& in = Interp::get();
  std::vector<std::string> out;
  // Measures each newline-separated line and keeps the widest; "ab\n" measures "ab" and then the
  // empty last line.
  auto widest_line = [&](const std::string& font, const std::string& text) {
    long long widest = 0;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      widest = std::max(widest, in.integer({"font", "measure", font, line}));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return widest;
  };
  for (const auto& w : descendants(path)) {
    std::string cls = in.str({"winfo", "class", w});
    // Only labels, buttons and themed comboboxes are checked.
    if (cls != "Label" && cls != "Button" && cls != "TCombobox") continue;
    // An unmapped widget shows no text.
    if (!in.integer({"winfo", "ismapped", w})) continue;
    long long width = in.integer({"winfo", "width", w});
    if (cls == "TCombobox") {
      // The box and its list are as wide as the widget; the arrow takes about 24 pixels of it.
      std::string font = in.str({w, "cget", "-font"});
      if (font.empty()) font = "TkTextFont";
      for (const auto& value : in.list({w, "cget", "-values"}))
        if (widest_line(font, value) > width - 24) out.push_back(value);
      continue;
    }
    std::string text = in.str({w, "cget", "-text"});
    auto pixels = [&](const char* option) { return in.integer({"winfo", "pixels", w, in.str({w, "cget", option})}); };
    // The room for text is the width less both sides' border, highlight and padding: 120 wide with
    // 2, 1 and 8 leaves 120 - 2*11 = 98.
    long long room = width - 2 * (pixels("-borderwidth") + pixels("-highlightthickness") + pixels("-padx"));
    long long wrap = pixels("-wraplength");
    // A wrapping label clips only when its wrap length is wider than the room it was given and it got
    // less than its wrapped lines ask for (Tk asks for the widest wrapped line, often under the wrap
    // length, and for the height of all the lines).
    if (wrap > 0) {
      bool squeezed = width < in.integer({"winfo", "reqwidth", w}) ||
                      in.integer({"winfo", "height", w}) < in.integer({"winfo", "reqheight", w});
      if (wrap > room && squeezed && widest_line(in.str({w, "cget", "-font"}), text) > room) out.push_back(text);
      continue;
    }
    // A label without wrapping clips when its widest line is wider than the room.
    if (widest_line(in.str({w, "cget", "-font"}), text) > room) out.push_back(text);
  }
  return out;
}

std::vector<std::string> window_texts(const std::string& path) {
  Interp& in = Interp::get();
  std::vector<std::string> out;
  for (const auto& w : descendants(path)) {
    std::string cls = in.str({"winfo", "class", w});
    try {
      // Texts are read by widget class: -text for labels, buttons, check buttons and messages, the
      // whole contents for Text, and the current value for entries and comboboxes.
      if (cls == "Label" || cls == "Button" || cls == "Checkbutton" || cls == "Message")
        out.push_back(in.str({w, "cget", "-text"}));
      else if (cls == "Text")
        out.push_back(in.str({w, "get", "1.0", "end-1c"}));
      else if (cls == "Entry" || cls == "TEntry" || cls == "TCombobox")
        out.push_back(in.str({w, "get"}));
    } catch (const TkError&) {
      // A widget destroyed meanwhile has no text to give.
    }
  }
  return out;
}

}  // namespace vellora::tk
