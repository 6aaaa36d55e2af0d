/*
 * Builds the batch tool screen's widgets and wires them to the rules in batch_logic. Files arrive
 * through Select Files or tkdnd drops, pass through add_files into selected_files_, and show
 * either in the read-only text box or in the reorderable merge list. show_tool resets the screen
 * for a tool and increments generation_. process claims a run folder, fixes a RunRequest and
 * starts run_batch on a worker with a Reporter. The Reporter records every line in a shared RunLog
 * and posts each effect back to the screen; it drops screen updates whose generation no longer
 * matches, while dialogs and the busy reset always arrive.
 */
#include "app/batch/batch_tool_ui.h"

#include <chrono>

#include "services/ai/translator.h"
#include "services/core/text.h"
#include "platform/shell_open.h"
#include "services/core/types.h"
#include "widgets/dialogs.h"
#include "widgets/worker.h"

namespace vellora::app {

namespace fs = std::filesystem;
using tk::Word;
using tk::Words;

namespace {

const char* GREEN = "#27ae60";
const char* GREY = "#888888";

// Errors go into ec, so a folder that is already gone does not raise.
void remove_run_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Builds the two-element list Tk takes for uneven padding: pair(0, 8) pads 0 on the first side and
// 8 on the second.
Word pair(int a, int b) { return Word(std::vector<Word>{a, b}); }

// A tool without a special UI compares as the empty string, so callers need no optional check.
std::string tool_special(const Tool& t) { return t.special_ui.value_or(""); }

}  // namespace

// Queues each effect of a run on the user-interface thread. Effects for the screen of another tool
// (the user switched while the run went on) stay in the run's log only.
class BatchToolScreen::Reporter : public RunReporter {
 public:
  // Holds a raw pointer to the screen and the alive_ token taken now; every post passes both
  // along. run_batch calls the methods on the worker thread.
  Reporter(BatchToolScreen* screen, std::shared_ptr<RunLog> log, unsigned long long generation, fs::path folder)
      : screen_(screen),
        token_(screen->alive_.token()),
        log_(std::move(log)),
        generation_(generation),
        folder_(std::move(folder)) {}

  void started(const std::string& tool_name) override {
    // The line goes into the RunLog first, so the run's own record names the tool even if the
    // screen has moved on.
    record("Tool: " + tool_name);
    on_screen([name = tool_name](BatchToolScreen& s) {
      s.process_btn_->set_enabled(false);
      s.process_btn_->set_text("Processing\u2026");
      s.set_status("Processing\u2026");
      // The screen log is cleared before the first line, so it shows only this run.
      s.clear_log();
      s.log("Tool: " + name);
      s.show_progress(true);
      s.update_progress(0, 100, "starting", "Starting " + name + "\u2026");
    });
  }
  void progress(long long c, long long t, const std::string& st, const std::string& d) override {
    // Progress is not recorded in the RunLog. The reports worth keeping arrive again through log()
    // from run_batch.
    on_screen([=](BatchToolScreen& s) { s.update_progress(c, t, st, d); });
  }
  void log(const std::string& line) override {
    record(line);
    on_screen([line](BatchToolScreen& s) { s.log(line); });
  }
  void succeeded(const fs::path& folder) override {
    record("\u2713 Complete");
    on_screen([](BatchToolScreen& s) {
      s.set_status("Done!");
      s.log("\u2713 Complete");
    });
    // The screen lines depend on the generation, but the dialog is posted through always(), so the
    // output folder is announced even after the user switched tools.
    always([folder](BatchToolScreen& s) {
      tk::dialogs().info(*s.frame_, "Done", "Processing complete!\n\nOutput:\n" + folder.string());
    });
  }
  void failed(const std::string& error, const std::string& trace) override {
    record("ERROR: " + error);
    record(trace);
    on_screen([error, trace](BatchToolScreen& s) {
      s.set_status("Failed");
      // The progress label shows at most 80 characters of the error; the full text goes to the log
      // and the dialog.
      s.update_progress(0, 100, "error", utf8_prefix(error, 80));
      s.log("ERROR: " + error);
      s.log(trace);
    });
    always([error](BatchToolScreen& s) { tk::dialogs().error(*s.frame_, "Error", error); });
  }
  void finished() override {
    bool abandoned = false;
    {
      std::lock_guard<std::mutex> lock(log_->m);
      abandoned = log_->abandoned;
    }
    // An abandoned run's whole folder is removed here, after the tool has returned, so nothing is
    // written into it afterwards.
    if (abandoned) remove_run_folder(folder_);
    // For every run, whatever its generation, the RunLog is marked finished, busy_ is cleared and
    // Process is enabled again. The idle label follows whatever tool is now on screen.
    always([log = log_](BatchToolScreen& s) {
      {
        std::lock_guard<std::mutex> lock(log->m);
        log->finished = true;
      }
      s.busy_ = false;
      s.process_btn_->set_enabled(true);
      if (s.current_tool_) s.process_btn_->set_text(idle_label(*s.current_tool_));
    });
  }

 private:
  void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(log_->m);
    log_->lines.push_back(line);
  }
  // The generation is compared when the post runs, not when it is queued, so updates already
  // queued before a show_tool are dropped as well.
  template <class F>
  void on_screen(F fn) {
    BatchToolScreen* s = screen_;
    unsigned long long gen = generation_;
    tk::worker_port().post(token_, [s, gen, fn = std::move(fn)] {
      if (s->generation_ == gen) fn(*s);
    });
  }
  // For effects the user must see whatever is on screen: result dialogs and the busy reset.
  template <class F>
  void always(F fn) {
    BatchToolScreen* s = screen_;
    tk::worker_port().post(token_, [s, fn = std::move(fn)] { fn(*s); });
  }

  BatchToolScreen* screen_;
  tk::Token token_;
  std::shared_ptr<RunLog> log_;
  // The screen's generation_ when Process started; show_tool increments the screen's copy.
  unsigned long long generation_;
  fs::path folder_;
};

BatchToolScreen::BatchToolScreen(const tk::Widget& content, BatchHost& host, RunToolFn run)
    : host_(host), run_(std::move(run)) {
  // An empty run function falls back to the registry's run_tool; a caller may pass its own
  // instead.
  if (!run_) run_ = [](const std::vector<fs::path>& f, const fs::path& o, const std::string& id, ToolOptions& opts) {
    return vellora::run_tool(f, o, id, opts);
  };
  frame_ = std::make_unique<tk::Frame>(content, tk::FrameStyle{.bg = get_theme().bg});
  build();
  // Drag and drop is set up 200 ms later through a timer tied to alive_'s token, not in the
  // constructor itself.
  dnd_timer_ = tk::Timer(200, alive_.token(), [this] { setup_drag_drop(); });
}

BatchToolScreen::~BatchToolScreen() {
  // alive_ ends first, then the toplevel bindings are undone, then the option form's widgets go.
  alive_.end();
  release_drop_bindings();
  clear_form();
}

// The toplevel outlives this screen: a binding left on it would name a deleted command, and the next
// file dropped on the home screen would raise "invalid command name". Only our own scripts are
// removed, so a binding someone else put there since stays.
void BatchToolScreen::release_drop_bindings() noexcept {
  // Nothing was bound to the toplevel, or the interpreter is already gone, so there is nothing to
  // undo.
  if (dnd_top_.empty() || !tk::Interp::exists()) return;
  try {
    tk::Interp& in = tk::Interp::get();
    // The toplevel itself may already be destroyed.
    if (in.integer({"winfo", "exists", dnd_top_}) == 0) return;
    for (const auto& [event, script] : dnd_top_scripts_)
      if (in.str({"bind", dnd_top_, event}) == script) in.call({"bind", dnd_top_, event, ""});
  } catch (const std::exception&) {
    // The window is going away with the interpreter: nothing is left to fire the bindings.
  }
}

void BatchToolScreen::build() {
  const Theme& t = get_theme();
  tk::Interp& in = tk::Interp::get();
  // One uniform group: the 3 : 2 split holds whatever a label inside asks for (a long error line).
  in.call({"grid", "columnconfigure", frame_->path(), 0, "-weight", 3, "-uniform", "panels"});
  in.call({"grid", "columnconfigure", frame_->path(), 1, "-weight", 2, "-uniform", "panels"});
  in.call({"grid", "rowconfigure", frame_->path(), 0, "-weight", 1});

  // Left panel: files, Process and progress.
  left_ = std::make_unique<tk::Frame>(*frame_, tk::FrameStyle{t.bg_elevated, t.border, 1});
  // The 0 8 padding puts the gap between the two panels on the left panel's right side.
  left_->grid({"-row", 0, "-column", 0, "-sticky", "nsew", "-padx", pair(0, 8)});
  in.call({"grid", "columnconfigure", left_->path(), 0, "-weight", 1});
  // Row 2, the files panel, takes all spare height in the left panel.
  in.call({"grid", "rowconfigure", left_->path(), 2, "-weight", 1});

  buttons_row_ = std::make_unique<tk::Frame>(*left_, tk::FrameStyle{});
  buttons_row_->grid({"-row", 0, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", pair(12, 6)});
  tk::ButtonStyle sel = tk::ButtonStyles::accent();
  sel.size = 14;
  sel.height = 40;
  select_btn_ = std::make_unique<tk::Button>(*buttons_row_, "\U0001F4C1  Select Files", [this] { pick_files(); }, sel);
  tk::ButtonStyle clr = tk::ButtonStyles::plain();
  clr.width = 70;
  clr.height = 40;
  clear_btn_ = std::make_unique<tk::Button>(*buttons_row_, "Clear", [this] { clear_files(); }, clr);
  clear_btn_->configure({"-highlightthickness", 1, "-highlightbackground", t.border});
  clear_btn_->pack({"-side", "right", "-padx", pair(8, 0)});
  select_btn_->pack({"-side", "left", "-fill", "x", "-expand", 1});

  file_label_ = std::make_unique<tk::Label>(*left_, NO_FILES_TEXT, tk::TextStyle{.size = 13, .fg = t.text_muted});
  file_label_->grid({"-row", 1, "-column", 0, "-sticky", "ew", "-padx", 12});

  files_panel_ = std::make_unique<tk::Frame>(*left_, tk::FrameStyle{t.bg_card, t.accent, 2});
  files_panel_->grid({"-row", 2, "-column", 0, "-sticky", "nsew", "-padx", 12, "-pady", 6});
  drop_hint_ = std::make_unique<tk::Label>(*files_panel_, "\u2b07  Drag & drop PDF (or allowed) files here",
                                           tk::TextStyle{.size = 13, .bold = true, .fg = t.accent});
  drop_hint_->pack({"-fill", "x", "-padx", 10, "-pady", pair(8, 4)});
  file_box_ = std::make_unique<tk::TextBox>(*files_panel_, 400, 160, tk::TextStyle{.size = 12});
  file_box_->set_readonly(true);
  file_box_->pack({"-fill", "both", "-expand", 1, "-padx", 8, "-pady", pair(0, 8)});
  // Built but not packed here; configure_tool_ui packs either this list or file_box_ for each
  // tool.
  merge_list_ = std::make_unique<ReorderableFileList>(*files_panel_, 200);
  // The merge list's order and removals become the input list, so files added later go after the
  // user's order instead of undoing it.
  merge_list_->on_change = [this] {
    selected_files_ = merge_list_->get_files();
    show_file_count();
  };

  tk::ButtonStyle proc = tk::ButtonStyles::accent();
  proc.size = 15;
  proc.height = 44;
  process_btn_ = std::make_unique<tk::Button>(*left_, "\u25b6  Process", [this] { process(); }, proc);
  process_btn_->grid({"-row", 3, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", 6});

  // Built but not gridded; show_progress grids it into row 4 when a run starts.
  progress_panel_ = std::make_unique<tk::Frame>(*left_, tk::FrameStyle{t.bg_card, t.border, 1});
  progress_label_ =
      std::make_unique<tk::Label>(*progress_panel_, "Ready", tk::TextStyle{.size = 12, .wrap = tk::WRAP_TO_WIDTH});
  progress_label_->pack({"-fill", "x", "-padx", 10, "-pady", pair(8, 2)});
  progress_bar_ = std::make_unique<tk::ProgressBar>(*progress_panel_, 300);
  const std::string bar_style = "Batch.Horizontal.TProgressbar";
  in.try_call({"ttk::style", "configure", bar_style, "-background", t.accent, "-troughcolor", t.bg_input, "-lightcolor",
               t.accent, "-darkcolor", t.accent, "-bordercolor", t.border, "-thickness", 14});
  progress_bar_->configure({"-style", bar_style});
  progress_bar_->pack({"-fill", "x", "-padx", 10, "-pady", 2});
  progress_detail_ =
      std::make_unique<tk::Label>(*progress_panel_, "", tk::TextStyle{.size = 11, .fg = t.text_muted, .wrap = tk::WRAP_TO_WIDTH});
  progress_detail_->pack({"-fill", "x", "-padx", 10, "-pady", pair(2, 8)});

  // Right panel: options, log, status line, output folder.
  right_ = std::make_unique<tk::Frame>(*frame_, tk::FrameStyle{t.bg_elevated, t.border, 1});
  right_->grid({"-row", 0, "-column", 1, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", right_->path(), 0, "-weight", 1});
  // The options row gets three times the log's share of spare height, and minimum heights keep
  // either one from collapsing.
  in.call({"grid", "rowconfigure", right_->path(), 1, "-weight", 3, "-minsize", 220});
  in.call({"grid", "rowconfigure", right_->path(), 3, "-weight", 1, "-minsize", 80});
  options_heading_ = std::make_unique<tk::Label>(*right_, "Options", tk::TextStyle{.size = 14, .bold = true, .fg = t.accent});
  options_heading_->grid({"-row", 0, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", pair(10, 4)});
  options_ = std::make_unique<tk::Frame>(*right_, tk::FrameStyle{});
  options_->grid({"-row", 1, "-column", 0, "-sticky", "nsew", "-padx", 12});
  log_heading_ = std::make_unique<tk::Label>(*right_, "Log", tk::TextStyle{.size = 14, .bold = true, .fg = t.accent});
  log_heading_->grid({"-row", 2, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", pair(8, 4)});
  log_box_ = std::make_unique<tk::TextBox>(*right_, 300, 120, tk::TextStyle{.size = 11});
  tk::Interp::get().try_call({log_box_->text_path(), "configure", "-font", tk::mono_font(11), "-wrap", "word"});
  log_box_->set_readonly(true);
  log_box_->grid({"-row", 3, "-column", 0, "-sticky", "nsew", "-padx", 12});
  status_label_ = std::make_unique<tk::Label>(*right_, "Ready", tk::TextStyle{.size = 12, .fg = t.text_muted});
  status_label_->grid({"-row", 4, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", 4});
  tk::ButtonStyle open = tk::ButtonStyles::plain();
  open.height = 32;
  open_btn_ = std::make_unique<tk::Button>(*right_, "Open Output Folder", [this] { open_output(); }, open);
  open_btn_->configure({"-highlightthickness", 1, "-highlightbackground", t.border});
  open_btn_->grid({"-row", 5, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", pair(4, 12)});
}

// ---- drag and drop ----

void BatchToolScreen::set_hint(const std::string& text, const std::string& colour) {
  drop_hint_->set_text(text);
  drop_hint_->configure({"-foreground", colour});
}

void BatchToolScreen::ready_hint() {
  // Resets the hint only when at least one drop target registered; otherwise the fallback text
  // stays.
  if (dnd_targets_ > 0) set_hint("\u2b07  Drag & drop files onto this panel  \u00b7  release to add", get_theme().accent);
}

void BatchToolScreen::setup_drag_drop() {
  tk::Interp& in = tk::Interp::get();
  // Both the host's answer and the tkdnd package are needed; if either fails, the hint points to
  // Select Files.
  if (!host_.drag_and_drop_available() || !in.try_call({"package", "require", "tkdnd"})) {
    set_hint("\u2b07  Use \u201cSelect Files\u201d (drag & drop package not installed)", GREY);
    return;
  }
  // The commands are kept in dnd_commands_ for the screen's lifetime, because the Tcl bindings
  // call them by script.
  auto& drop_cmd = *dnd_commands_.emplace_back(std::make_unique<tk::Command>([this](const std::vector<std::string>& a) {
    drop(a.empty() ? "" : a[0]);
  }));
  auto& enter_cmd = *dnd_commands_.emplace_back(std::make_unique<tk::Command>([this](const std::vector<std::string>&) {
    set_hint("\u2b07  Release to add files\u2026", GREEN);
  }));
  auto& leave_cmd = *dnd_commands_.emplace_back(std::make_unique<tk::Command>([this](const std::vector<std::string>&) {
    ready_hint();
  }));
  std::string top = in.str({"winfo", "toplevel", frame_->path()});
  // Registers the files panel, the text box's inner text widget, the screen frame and the
  // toplevel, so a drop anywhere in the window reaches drop().
  for (const std::string& target : {files_panel_->path(), file_box_->text_path(), frame_->path(), top}) {
    // A target that refuses registration or the drop binding is skipped and not counted. The enter
    // and leave bindings are best effort.
    if (!in.try_call({"tkdnd::drop_target", "register", target, "DND_Files"})) continue;
    if (!in.try_call({"bind", target, "<<Drop:DND_Files>>", drop_cmd.script({"%D"})})) continue;
    in.try_call({"bind", target, "<<DropEnter>>", enter_cmd.script()});
    in.try_call({"bind", target, "<<DropLeave>>", leave_cmd.script()});
    // For the toplevel, the scripts are saved as Tk now reports them, so release_drop_bindings can
    // recognise its own bindings later.
    if (target == top) {
      dnd_top_ = top;
      for (const char* event : {"<<Drop:DND_Files>>", "<<DropEnter>>", "<<DropLeave>>"})
        dnd_top_scripts_.emplace_back(event, in.str({"bind", top, event}));
    }
    ++dnd_targets_;
  }
  if (dnd_targets_ > 0) {
    ready_hint();
    log("Drag & drop ready \u2014 drop files on the file panel");
  } else {
    set_hint("\u2b07  Use \u201cSelect Files\u201d (drag & drop could not start)", GREY);
  }
}

// %D delivers the dropped data as one Tcl list string.
void BatchToolScreen::drop(const std::string& data) {
  std::vector<std::string> texts;
  try {
    // lrange over the whole list is the interpreter's list reading. A parse error returns nullopt,
    // so parse_drop_data uses its regex instead.
    texts = parse_drop_data(data, [](const std::string& text) -> std::optional<std::vector<std::string>> {
      try {
        return tk::Interp::get().list({"lrange", text, 0, "end"});
      } catch (const std::exception&) {
        return std::nullopt;
      }
    });
  } catch (const std::exception& e) {
    std::string msg = e.what();
    // Both the error log and the adding are deferred through tk::after with alive_'s token instead
    // of running inside the drop callback.
    tk::after(1, alive_.token(), [this, msg] { log("Drop error: " + msg); });
    return;
  }
  if (texts.empty()) return;
  tk::after(1, alive_.token(), [this, texts] {
    ready_hint();
    try {
      // Drops always append, while Select Files appends only for the merge tool.
      add_files(texts, true);
    } catch (const std::exception& e) {
      log(std::string("Drop failed: ") + e.what());
      tk::dialogs().error(*frame_, "Drop failed",
                          std::string("Could not add dropped file(s).\n\n") + e.what() +
                              "\n\nTip: use \u201cSelect Files\u201d if drag-and-drop keeps failing.");
    }
  });
}

// ---- tool on screen ----

void BatchToolScreen::show_tool(const Tool& tool) {
  // If a document refuses to close, the screen and its current tool stay as they were.
  if (!host_.close_document_for_batch()) return;
  // Incrementing generation_ stops a still-running Reporter from updating this screen; its dialogs
  // and busy reset still arrive.
  ++generation_;
  current_tool_ = tool;
  selected_files_.clear();
  pdf_page_count_ = 0;
  // Each tool starts from its defaults, not from values left by an earlier tool.
  option_values_ = default_options(tool);
  // hide() takes the frame out of the content cell; every tool shown puts it back.
  frame_->grid({"-row", 0, "-column", 0, "-sticky", "nsew", "-padx", 16, "-pady", 12});
  host_.enter_batch_view(tool);
  file_box_->set_text("");
  merge_list_->set_files({});
  file_label_->set_text(NO_FILES_TEXT);
  clear_log();
  // While a run is still going, the progress panel stays visible.
  if (!busy_) show_progress(false);
  configure_tool_ui();
  build_options();
  log("Tip: drag & drop files onto the list. OCR text & bookmarks are preserved.");
}

void BatchToolScreen::hide() {
  current_tool_.reset();
  tk::Interp::get().try_call({"grid", "remove", frame_->path()});
}

void BatchToolScreen::configure_tool_ui() {
  const Tool& tool = *current_tool_;
  bool merge = tool_special(tool) == "merge_reorder";
  tk::Interp& in = tk::Interp::get();
  // Both views are unpacked and only this tool's view is packed back, so switching tools never
  // shows both.
  in.try_call({"pack", "forget", file_box_->path()});
  in.try_call({"pack", "forget", merge_list_->path()});
  (merge ? static_cast<tk::Widget&>(*merge_list_) : static_cast<tk::Widget&>(*file_box_))
      .pack({"-fill", "both", "-expand", 1, "-padx", 8, "-pady", pair(0, 8)});
  process_btn_->set_text(idle_label(tool));
  process_btn_->configure({"-background", GREEN, "-activebackground", merge ? GREEN : "#219a52"});
  process_btn_->set_enabled(true);
  set_status(process_status(tool));
}

// Children go before their parents.
void BatchToolScreen::clear_form() {
  // The Extract Pages widgets held outside form_ are children of frames inside form_, so they go
  // first.
  selection_entry_.reset();
  from_entry_.reset();
  to_entry_.reset();
  preview_label_.reset();
  count_hint_.reset();
  while (!form_.empty()) form_.pop_back();
}

void BatchToolScreen::build_options() {
  clear_form();
  const Tool& tool = *current_tool_;
  if (tool_special(tool) == "page_select_extract") {
    build_page_select_options();
    return;
  }
  if (tool.options.empty()) {
    auto& l = form_.emplace_back(std::make_unique<tk::Label>(*options_, "No options for this tool", tk::TextStyle{.fg = GREY}));
    l->pack({"-fill", "x", "-pady", 8});
    return;
  }
  for (const ToolOption& opt : tool.options) {
    auto* row = static_cast<tk::Frame*>(form_.emplace_back(std::make_unique<tk::Frame>(*options_, tk::FrameStyle{})).get());
    row->pack({"-fill", "x", "-pady", 2});
    auto& label = form_.emplace_back(std::make_unique<tk::Label>(*row, opt.label));
    label->configure({"-width", 16});
    // A choice's texts are long ("Balanced (~50% smaller, recommended)"): its box gets a line of its own.
    if (opt.kind == "dropdown")
      label->pack({"-side", "top", "-anchor", "w"});
    else
      label->pack({"-side", "left"});
    const std::string key = opt.key;
    // A value already in option_values_ wins over the default.
    Value current = option_values_.contains(key) ? option_values_[key] : opt.default_;
    if (opt.kind == "dropdown") {
      auto box = std::make_unique<tk::ComboBox>(*row, dropdown_labels(opt), true, [this, opt](const std::string& chosen) {
        option_values_[opt.key] = dropdown_value(opt, chosen);
      });
      // The box shows the choice label for the stored value, and a pick writes back through
      // dropdown_value.
      box->set(dropdown_display(opt, current));
      box->pack({"-side", "top", "-fill", "x", "-pady", pair(2, 4)});
      form_.push_back(std::move(box));
    } else if (opt.kind == "slider") {
      auto vl = std::make_unique<tk::Label>(*row, entry_text(current));
      vl->configure({"-width", 4});
      vl->pack({"-side", "right"});
      // A raw pointer is enough here because form_ owns both the label and the slider whose
      // callback uses it, and clears them together.
      tk::Label* value_label = vl.get();
      auto slider = std::make_unique<tk::Slider>(*row, opt.min_value, opt.max_value, 1, [this, key, value_label](double pos) {
        Value v = slider_value(pos);
        option_values_[key] = v;
        value_label->set_text(entry_text(v));
      });
      // A non-numeric value leaves the slider at its own start, and nothing is stored until it
      // moves.
      if (current.is_number()) slider->set(current.get<double>());
      slider->pack({"-side", "left", "-fill", "x", "-expand", 1});
      form_.push_back(std::move(vl));
      form_.push_back(std::move(slider));
    } else if (opt.kind == "checkbox") {
      bool ticked = checkbox_initial(opt, current);
      // The starting state is written back at once, so option_values_ holds 1 or 0 even if the box
      // is never clicked.
      option_values_[key] = checkbox_value(ticked);
      auto box = std::make_unique<tk::CheckBox>(*row, "", ticked, [this, key](bool on) {
        option_values_[key] = checkbox_value(on);
      });
      box->pack({"-side", "left"});
      form_.push_back(std::move(box));
    } else {
      auto entry = std::make_unique<tk::Entry>(*row, "", false, 20);
      entry->set(entry_text(current));
      tk::Entry* ep = entry.get();
      // The raw text is stored on each key release, so a number typed here is kept as a string.
      entry->bind("<KeyRelease>", [this, key, ep](const std::vector<std::string>&) { option_values_[key] = ep->get(); });
      entry->pack({"-side", "left"});
      form_.push_back(std::move(entry));
    }
  }
}

void BatchToolScreen::build_page_select_options() {
  const Theme& t = get_theme();
  const std::string panel_bg = "#f8f0f0";
  auto* panel =
      static_cast<tk::Frame*>(form_.emplace_back(std::make_unique<tk::Frame>(*options_, tk::FrameStyle{.bg = panel_bg})).get());
  panel->pack({"-fill", "x", "-pady", 4});
  auto label = [&](tk::Widget& parent, const std::string& text, tk::TextStyle s) -> tk::Label& {
    s.bg = panel_bg;
    auto& w = form_.emplace_back(std::make_unique<tk::Label>(parent, text, s));
    return static_cast<tk::Label&>(*w);
  };
  label(*panel, "Which pages do you want to extract?", {.size = 13, .bold = true, .fg = "#1E88E5"})
      .pack({"-fill", "x", "-padx", 10, "-pady", pair(8, 2)});
  // count_hint_, the entries and preview_label_ live outside form_ so the page-count and selection
  // methods can reach them; null means another tool's form is shown.
  count_hint_ = std::make_unique<tk::Label>(*panel, "Select a PDF first to see its page count.",
                                            tk::TextStyle{.size = 12, .fg = GREY, .bg = panel_bg, .wrap = tk::WRAP_TO_WIDTH});
  count_hint_->pack({"-fill", "x", "-padx", 10});

  auto* range_row =
      static_cast<tk::Frame*>(form_.emplace_back(std::make_unique<tk::Frame>(*panel, tk::FrameStyle{.bg = panel_bg})).get());
  range_row->pack({"-fill", "x", "-padx", 10, "-pady", 4});
  label(*range_row, "From page", {}).pack({"-side", "left"});
  from_entry_ = std::make_unique<tk::Entry>(*range_row, "1", false, 5);
  from_entry_->pack({"-side", "left", "-padx", 4});
  label(*range_row, "To page", {}).pack({"-side", "left"});
  // From and To show the Selection's default range (1-1), so the panel says one thing.
  to_entry_ = std::make_unique<tk::Entry>(*range_row, "1", false, 5);
  to_entry_->pack({"-side", "left", "-padx", 4});
  tk::ButtonStyle use{"#1E88E5", "#1565C0", "#ffffff", 12, false, 110, 28};
  auto& use_btn = form_.emplace_back(std::make_unique<tk::Button>(*range_row, "Use this range", [this] { apply_quick_range(); }, use));
  use_btn->pack({"-side", "left", "-padx", 4});

  label(*panel, "Or type pages / ranges (examples:  2   \u00b7  1,3,5   \u00b7  2-4   \u00b7  1-2,5,8-10)",
        {.size = 11, .fg = GREY, .wrap = tk::WRAP_TO_WIDTH})
      .pack({"-fill", "x", "-padx", 10});
  auto* sel_row =
      static_cast<tk::Frame*>(form_.emplace_back(std::make_unique<tk::Frame>(*panel, tk::FrameStyle{.bg = panel_bg})).get());
  sel_row->pack({"-fill", "x", "-padx", 10, "-pady", 4});
  label(*sel_row, "Selection", {}).pack({"-side", "left"});
  selection_entry_ = std::make_unique<tk::Entry>(*sel_row, "e.g. 1, 3-5, 8", false, 24);
  // The Selection starts from a stored "ranges" value, else "1-1".
  selection_entry_->set(entry_text(option_values_.value("ranges", Value("1-1"))));
  selection_entry_->pack({"-side", "left", "-fill", "x", "-expand", 1, "-padx", 4});
  // Both key release and focus loss copy the trimmed text into option_values_["ranges"] and
  // refresh the preview.
  selection_entry_->bind("<KeyRelease>", [this](const std::vector<std::string>&) { sync_page_selection(); });
  selection_entry_->bind("<FocusOut>", [this](const std::vector<std::string>&) { sync_page_selection(); });
  preview_label_ = std::make_unique<tk::Label>(*panel, "Preview: (choose pages above)",
                                               tk::TextStyle{.size = 12, .fg = "#444444", .bg = panel_bg, .wrap = tk::WRAP_TO_WIDTH});
  preview_label_->pack({"-fill", "x", "-padx", 10, "-pady", pair(2, 8)});
  (void)t;
  // Filling the hint also runs sync_page_selection, which stores the starting selection before any
  // edit.
  update_page_count_ui();
}

void BatchToolScreen::sync_page_selection() {
  // Does nothing outside the Extract Pages form, where selection_entry_ is null.
  if (!selection_entry_) return;
  std::string text = text::trim_ascii(selection_entry_->get());
  option_values_["ranges"] = text;
  preview_label_->set_text(selection_preview(text, pdf_page_count_));
}

void BatchToolScreen::update_page_count_ui() {
  if (!count_hint_) return;
  std::optional<fs::path> first;
  if (!selected_files_.empty()) first = selected_files_.front();
  count_hint_->set_text(page_count_hint(first, pdf_page_count_));
  sync_page_selection();
}

void BatchToolScreen::apply_quick_range() {
  if (!from_entry_ || !to_entry_) return;
  QuickRange r = quick_range(from_entry_->get(), to_entry_->get(), pdf_page_count_);
  // A refused range shows a warning and leaves the Selection as it was.
  if (!r.selection) {
    tk::dialogs().warning(*frame_, r.warning_title, r.warning);
    return;
  }
  selection_entry_->set(*r.selection);
  sync_page_selection();
}

// ---- files ----

void BatchToolScreen::pick_files() {
  if (!current_tool_) return;
  const Tool& tool = *current_tool_;
  std::vector<std::string> patterns;
  for (const auto& e : allowed_extensions(tool)) patterns.push_back("*." + e);
  auto picked = tk::dialogs().open_files(*frame_, "Select files for " + tool.name,
                                         {{"Allowed files", patterns}, {"All files", {"*.*"}}});
  if (picked.empty()) return;
  std::vector<std::string> texts;
  for (const auto& p : picked) texts.push_back(p.string());
  // Picking appends only for the merge tool; for other tools it replaces the selection.
  add_files(texts, tool_special(tool) == "merge_reorder");
}

void BatchToolScreen::clear_files() {
  selected_files_.clear();
  // The page count belonged to the cleared files, so it goes back to unknown.
  pdf_page_count_ = 0;
  refresh_file_display();
  update_page_count_ui();
  log("Cleared file list");
}

void BatchToolScreen::add_files(const std::vector<std::string>& texts, bool append) {
  if (!current_tool_) {
    tk::dialogs().info(*frame_, "Open a tool first", "Choose a tool from the home screen, then drag files onto it.");
    return;
  }
  if (texts.empty()) return;
  const Tool& tool = *current_tool_;
  auto allowed = allowed_extensions(tool);
  Collected c = collect_files(texts, allowed);
  // With nothing usable, the user is warned and the current selection is kept unchanged.
  if (c.taken.empty()) {
    tk::dialogs().warning(*frame_, "No matching files", no_match_message(allowed, c.reasons));
    return;
  }
  // A tool that works on one file keeps only the first: the log counts what the list shows.
  std::string only_first;
  if (!takes_several_files(tool) && c.taken.size() > 1) {
    c.taken.resize(1);
    only_first = tool.name + " works on one file at a time: kept " + c.taken.front().filename().string();
  }
  selected_files_ = combine_selection(selected_files_, c.taken, takes_several_files(tool), append);
  // refresh_file_display reads each file's size, which throws if a file has vanished. That is
  // logged and the add still counts.
  try {
    refresh_file_display();
  } catch (const std::exception& e) {
    log(std::string("Refresh after drop: ") + e.what());
  }
  for (const auto& line : added_log_lines(c)) log(line);
  if (!only_first.empty()) log(only_first);
  if (tool_special(tool) == "page_select_extract") {
    try {
      // Only the first selected file's page count is read, after the lists are combined.
      pdf_page_count_ = app::pdf_page_count(selected_files_.front());
      update_page_count_ui();
    } catch (const std::exception& e) {
      log(std::string("Page count after drop: ") + e.what());
    }
  }
}

void BatchToolScreen::show_file_count() {
  if (selected_files_.empty()) {
    file_label_->set_text(NO_FILES_TEXT);
    if (current_tool_) set_status(process_status(*current_tool_));
    return;
  }
  file_label_->set_text(std::to_string(selected_files_.size()) + " file(s) selected");
  // During a run, the status line keeps the run's text.
  if (busy_ || !current_tool_) return;
  std::string action = idle_label(*current_tool_);
  // Quotes the idle label without its icon, using the text after the first double space, e.g.
  // "Process".
  if (size_t gap = action.find("  "); gap != std::string::npos) action = action.substr(gap + 2);
  set_status(std::to_string(selected_files_.size()) + " file(s) ready \u2014 click \u201c" + action + "\u201d");
}

void BatchToolScreen::refresh_file_display() {
  show_file_count();
  if (current_tool_ && tool_special(*current_tool_) == "merge_reorder") {
    // The merge view shows the list itself; file_box_ is left as it is.
    merge_list_->set_files(selected_files_);
    return;
  }
  std::string text;
  for (const auto& f : selected_files_) text += (text.empty() ? "" : "\n") + file_display_line(f, fs::file_size(f));
  file_box_->set_text(text);
}

void BatchToolScreen::open_output() {
  std::error_code ec;
  // Opens the last run's folder while it still exists, else the host's output folder.
  fs::path dir = !last_run_folder_.empty() && fs::is_directory(last_run_folder_, ec) ? last_run_folder_ : host_.output_dir();
  // Errors are ignored here; if the folder still cannot be opened, the fallback below names its
  // path.
  fs::create_directories(dir, ec);
  if (platform::open_folder(dir)) {
    set_status("Opened " + dir.string());
    return;
  }
  std::string text = "No file manager could open the folder. Your files are in:\n" + dir.string();
  set_status("Could not open the folder \u2014 see the log for its place");
  log("No file manager could open the folder. Your files are in: " + dir.string());
  tk::dialogs().info(*frame_, "Open Output Folder", text);
}

void BatchToolScreen::abandon_run() {
  // Nothing to do without a run in progress.
  if (!busy_ || !last_run_) return;
  {
    // The flag tells the Reporter's finished() to remove the folder again after the tool returns,
    // since the folder removed below may be written into by the tool meanwhile.
    std::lock_guard<std::mutex> lock(last_run_->m);
    last_run_->abandoned = true;
  }
  remove_run_folder(last_run_folder_);
}

// ---- status, log, progress ----

void BatchToolScreen::set_status(const std::string& text) {
  try {
    status_label_->set_text(text);
  } catch (const std::exception&) {
    // The label goes with its screen; a status line is not worth an error.
  }
}

void BatchToolScreen::log(const std::string& line) {
  tk::Interp& in = tk::Interp::get();
  const std::string& text = log_box_->text_path();
  // The text widget is read-only, so it is opened for the insert, closed again and scrolled to the
  // new line.
  in.try_call({text, "configure", "-state", "normal"});
  // Each line gets a local-time stamp from log_line and passes through tk::displayable before
  // insertion.
  in.try_call({text, "insert", "end", tk::displayable(log_line(line, std::chrono::system_clock::now())) + "\n"});
  in.try_call({text, "configure", "-state", "disabled"});
  in.try_call({text, "see", "end"});
}

void BatchToolScreen::clear_log() { log_box_->set_text(""); }

std::string BatchToolScreen::log_text() const { return log_box_->text(); }

void BatchToolScreen::show_progress(bool show) {
  if (!show) {
    tk::Interp::get().try_call({"grid", "remove", progress_panel_->path()});
    return;
  }
  // Row 4 of the left panel, under the Process button.
  progress_panel_->grid({"-row", 4, "-column", 0, "-sticky", "ew", "-padx", 12, "-pady", pair(0, 12)});
  progress_bar_->set(0);
  progress_label_->set_text("Working\u2026");
  progress_label_->configure({"-foreground", get_theme().accent});
  progress_detail_->set_text("");
}

void BatchToolScreen::update_progress(long long current, long long total, const std::string& status,
                                      const std::string& detail) {
  ProgressView v = progress_view(current, total, status, detail);
  progress_bar_->set(v.fraction);
  progress_label_->set_text(v.label);
  progress_label_->configure({"-foreground", v.colour});
  progress_detail_->set_text(v.detail);
}

// ---- Process ----

void BatchToolScreen::process() {
  if (!current_tool_ || selected_files_.empty()) {
    tk::dialogs().warning(*frame_, "No files", "Please select files first.");
    return;
  }
  // A second click during a run does nothing; only the run's finished() clears busy_.
  if (busy_) return;
  const Tool& tool = *current_tool_;
  // Consent is asked before the run folder is claimed, so a No leaves no folder behind.
  if (tool.id == "translate" &&
      !tk::dialogs().ask_yes_no(*frame_, "Translate with Google?",
                                "This tool sends extracted PDF text to Google Translate.\n\nDocument text may contain "
                                "confidential case information. Continue?")) {
    set_status("Translation cancelled \u2014 nothing was sent to Google Translate.");
    return;
  }
  if (tool_special(tool) == "page_select_extract") {
    // Syncs first, so text typed without a focus change still counts.
    sync_page_selection();
    if (text::trim_ascii(entry_text(option_values_.value("ranges", Value("")))).empty()) {
      tk::dialogs().warning(*frame_, "Choose pages to extract",
                            "Enter which pages you want to extract.\n\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7");
      return;
    }
  }
  fs::path folder;
  try {
    // claim_run_folder throws when the output folder cannot be created. The dialog ends Process
    // before busy_ is set.
    folder = claim_run_folder(host_.output_dir(), tool.id, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    tk::dialogs().error(*frame_, "Error", e.what());
    return;
  }
  // The merge list's files are passed for every tool; make_run_request uses them only for the
  // merge tool.
  RunRequest request = make_run_request(tool, selected_files_, merge_list_->get_files(), option_values_, folder);
  if (tool.id == "translate") request.options[ai::ONLINE_CONSENT_OPTION] = true;  // the user's Yes above
  // A fresh RunLog for each run, shared by abandon_run and this run's Reporter.
  last_run_ = std::make_shared<RunLog>();
  last_run_folder_ = folder;
  // The Reporter captures generation_ now, so a later show_tool makes its screen updates stale.
  auto reporter = std::make_shared<Reporter>(this, last_run_, generation_, folder);
  busy_ = true;
  // The lambda moves the request in and copies the run function, so later edits on screen cannot
  // change the run under way.
  tk::worker_port().start([request = std::move(request), run = run_, reporter] { run_batch(request, run, *reporter); });
}

std::unique_ptr<BatchToolScreen> make_batch_tool_screen(const tk::Widget& content, BatchHost& host, RunToolFn run) {
  return std::make_unique<BatchToolScreen>(content, host, std::move(run));
}

std::unique_ptr<BatchScreen> make_batch_screen(const tk::Widget& content, BatchHost& host) {
  return make_batch_tool_screen(content, host);
}

}  // namespace vellora::app
