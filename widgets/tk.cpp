/*
 * Embeds a single Tcl/Tk interpreter, created on first use. It runs commands built from separate
 * Tcl objects, reads results back as UTF-8 and drives the event loop. Obj counts references, Word
 * turns a C++ value into one Tcl object, and Interp::call hands a Words vector straight to
 * Tcl_EvalObjv. Command exposes a C++ callback as a named Tcl command. post, Timer and after put
 * work on the UI thread's queue, check a weak Token just before running it, and catch exceptions
 * so none reaches Tcl. The UI thread id is recorded once the interpreter is set up and cleared
 * when it is destroyed.
 */
#include "widgets/tk.h"

#include <tk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace vellora::tk {

// Tcl's internal text keeps a supplementary character as two three-byte surrogate sequences and
// NUL as C0 80; this rewrites both into standard UTF-8 and copies every other byte unchanged.
std::string from_tcl_utf8(const char* s, size_t len) {
  std::string out;
  out.reserve(len);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t i = 0; i < len;) {
    // Tcl keeps characters outside the Basic Multilingual Plane as two encoded surrogates.
    if (i + 5 < len && byte(i) == 0xED && (byte(i + 1) & 0xF0) == 0xA0 && byte(i + 3) == 0xED &&
        (byte(i + 4) & 0xF0) == 0xB0) {
      // For U+1F600 Tcl holds ED A0 BD ED B8 80, which gives hi 0xD83D and lo 0xDE00, so cp =
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A surrogate
      // without six bytes left falls through and is copied as is.
      unsigned hi = 0xD000u | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      unsigned lo = 0xD000u | ((byte(i + 4) & 0x3Fu) << 6) | (byte(i + 5) & 0x3Fu);
      unsigned cp = 0x10000u + ((hi - 0xD800u) << 10) + (lo - 0xDC00u);
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
      i += 6;
    } else if (i + 1 < len && byte(i) == 0xC0 && byte(i + 1) == 0x80) {
      out += '\0';  // Tcl's two-byte NUL
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// A null Obj reads as the empty string; the length from Tcl lets the conversion see every byte,
// not just those before a zero.
std::string Obj::str() const {
  if (!o_) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(o_, &len);
  return from_tcl_utf8(s, static_cast<size_t>(len));
}

// Each Word holds its new Tcl object through Obj's reference count, so the temporaries in a Words
// list keep their objects alive for the whole call.
Word::Word(const std::string& s) : obj_(Tcl_NewStringObj(s.data(), static_cast<int>(s.size()))) {}
Word::Word(const char* s) : Word(std::string(s ? s : "")) {}
Word::Word(std::string_view s) : Word(std::string(s)) {}
Word::Word(int v) : obj_(Tcl_NewIntObj(v)) {}
Word::Word(long v) : obj_(Tcl_NewWideIntObj(v)) {}
Word::Word(long long v) : obj_(Tcl_NewWideIntObj(v)) {}
Word::Word(double v) : obj_(Tcl_NewDoubleObj(v)) {}
// The strings become one Tcl list object, so a value such as -values travels as a single argument
// with each item kept whole, spaces and braces included.
Word::Word(const std::vector<std::string>& list) : obj_(Tcl_NewListObj(0, nullptr)) {
  for (const auto& s : list)
    Tcl_ListObjAppendElement(nullptr, obj_.get(), Tcl_NewStringObj(s.data(), static_cast<int>(s.size())));
}
Word::Word(const std::vector<Word>& list) : obj_(Tcl_NewListObj(0, nullptr)) {
  for (const auto& w : list) Tcl_ListObjAppendElement(nullptr, obj_.get(), w.get());
}
// Shares the existing object by adding a reference.
Word::Word(const Obj& o) : obj_(o) {}

// Each element goes through Obj::str and so comes back as UTF-8; a value that does not parse as a
// list throws TkError.
std::vector<std::string> split_list(Tcl_Obj* list) {
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, list, &n, &items) != TCL_OK) throw TkError("not a list");
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Obj(items[i]).str());
  return out;
}

namespace {

Interp* g_interp = nullptr;
// post reads this from any thread while the UI thread sets and clears it.
std::atomic<Tcl_ThreadId> g_ui_thread{nullptr};

// Events queued for the UI thread. Tcl frees the memory with ckfree after the handler returns 1.
struct PostedEvent {
  // Must stay the first member: Tcl only knows the Tcl_Event, and run_posted casts it back to
  // PostedEvent.
  Tcl_Event header;
  // Raw owning pointers, because Tcl frees the event block with ckfree, which runs no destructors;
  // run_posted takes ownership of both.
  std::function<void()>* step;
  Token* token;
};

int run_posted(Tcl_Event* ev, int flags) {
  auto* e = reinterpret_cast<PostedEvent*>(ev);
  // The callback and token are deleted on every path, including when the token has expired and the
  // step is skipped.
  std::unique_ptr<std::function<void()>> step(e->step);
  std::unique_ptr<Token> token(e->token);
  if (!token->expired()) {
    try {
      (*step)();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "posted step failed: %s\n", ex.what());
    } catch (...) {
      // Called from the Tcl event loop, which must not see a C++ exception.
    }
  }
  // Returning 1 tells Tcl the event was handled, after which Tcl removes and frees it.
  return 1;
}

}  // namespace

Interp::Interp() {
  // Initialises Tcl's library and encoding support, which must happen before the first interpreter
  // is created.
  Tcl_FindExecutable(nullptr);
  interp_ = Tcl_CreateInterp();
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    // The message is copied out before the interpreter, which owns the result string, is deleted.
    std::string msg = Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
    throw TkError("Cannot start the window system: " + msg);
  }
  // `send` would let any client on the display run scripts in this process.
  try_call({"rename", "send", ""});
  // Creating ::vellora up front lets the fully qualified names from unique_name be used for
  // commands, variables and images.
  try_call({"namespace", "eval", "::vellora", ""});
  // Light appearance for the themed (ttk) parts.
  try_call({"ttk::style", "theme", "use", "clam"});
  // Set only after the setup succeeded, so post drops work if construction threw.
  g_ui_thread = Tcl_GetCurrentThread();
}

Interp::~Interp() {
  g_ui_thread = nullptr;
  if (interp_) Tcl_DeleteInterp(interp_);
}

Interp& Interp::get() {
  // The first thread to call get builds the interpreter and becomes the thread that post and the
  // timers target.
  if (!g_interp) g_interp = new Interp();  // lives until the process ends
  return *g_interp;
}

bool Interp::exists() { return g_interp != nullptr; }

Obj Interp::call(const Words& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const auto& w : words) objv.push_back(w.get());
  // TCL_EVAL_GLOBAL runs at global level, so global variable names resolve the same way even when
  // called from inside a callback.
  int rc = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  // Taking its own reference keeps the result, or the error message, alive after the next
  // evaluation resets the interpreter's result.
  Obj result(Tcl_GetObjResult(interp_));
  if (rc != TCL_OK) throw TkError(result.str());
  return result;
}

long long Interp::integer(const Words& words) {
  Obj r = call(words);
  Tcl_WideInt v = 0;
  // A real answer is truncated toward zero, so 12.7 becomes 12; text that is neither kind of
  // number throws.
  if (Tcl_GetWideIntFromObj(interp_, r.get(), &v) != TCL_OK) {
    double d = 0;
    if (Tcl_GetDoubleFromObj(interp_, r.get(), &d) != TCL_OK) throw TkError("not a number: " + r.str());
    return static_cast<long long>(d);
  }
  return v;
}

std::vector<std::string> Interp::list(const Words& words) {
  Obj r = call(words);
  return split_list(r.get());
}

bool Interp::try_call(const Words& words) noexcept {
  try {
    call(words);
    return true;
  } catch (...) {
    return false;
  }
}

bool Interp::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // With nothing ready the loop sleeps for 5 ms instead of spinning, so done() and the deadline
    // are rechecked at least after each event and about every 5 ms otherwise.
    if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Interp::update() {
  // TCL_DONT_WAIT makes the call return 0 as soon as nothing is ready; timers not yet due stay
  // queued.
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

void Interp::mainloop() { Tk_MainLoop(); }

// One counter serves every stem, so names never repeat across kinds, as in photo1, cb2, var3.
std::string Interp::unique_name(const std::string& stem) { return "::vellora::" + stem + std::to_string(++counter_); }

Command::Command(Fn fn) : fn_(std::move(fn)) {
  Interp& in = Interp::get();
  name_ = in.unique_name("cb");
  // Tcl keeps this pointer as client data until the destructor deletes the command, so the object
  // must stay at this address, which is why copying is deleted.
  token_ = Tcl_CreateObjCommand(in.raw(), name_.c_str(), &Command::invoke, this, nullptr);
}

Command::~Command() {
  // Deleting by token removes the command even if it was renamed.
  if (token_ && Interp::exists()) Tcl_DeleteCommandFromToken(Interp::get().raw(), token_);
}

// The script is a Tcl list of the name and fields, so bind's % substitution sees each field as its
// own word and the name cannot be split.
Obj Command::script(const std::vector<std::string>& fields) const {
  std::vector<std::string> words{name_};
  words.insert(words.end(), fields.begin(), fields.end());
  return Obj(Word(words).get());
}

int Command::invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* self = static_cast<Command*>(data);
  std::vector<std::string> args;
  // objv[0] is the command's own name and is skipped.
  for (int i = 1; i < objc; ++i) args.push_back(Obj(objv[i]).str());
  // Copy the callback: it may destroy its own owner (a Close button).
  Fn fn = self->fn_;
  try {
    fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "callback failed: %s\n", e.what());
  } catch (...) {
    // Called from Tcl, which must not see a C++ exception.
  }
  // Clearing the result keeps anything left by the callback from becoming the result of the widget
  // command that ran it; the callback always reports success to Tcl.
  Tcl_ResetResult(interp);
  return TCL_OK;
}

void post(Token token, std::function<void()> step) {
  // The id is loaded once and that value serves both the check and the queueing below.
  Tcl_ThreadId ui = g_ui_thread.load();
  if (!ui || token.expired()) return;
  // Allocated with Tcl's allocator because Tcl frees the event with ckfree; the C++ objects live
  // on the heap behind pointers instead of inside the block.
  auto* ev = static_cast<PostedEvent*>(static_cast<void*>(Tcl_Alloc(sizeof(PostedEvent))));
  ev->header.proc = run_posted;
  ev->header.nextPtr = nullptr;
  ev->step = new std::function<void()>(std::move(step));
  ev->token = new Token(std::move(token));
  Tcl_ThreadQueueEvent(ui, &ev->header, TCL_QUEUE_TAIL);
  // Wakes the UI thread if it is blocked waiting for events.
  Tcl_ThreadAlert(ui);
}

// Lives on the heap so Tcl's timer handler can keep pointing at it while Timer objects move.
struct Timer::State {
  Tcl_TimerToken handle = nullptr;
  Token token;
  std::function<void()> fn;
  bool owned = true;  // false: fire-and-forget, frees itself
  static void fire(ClientData data) {
    auto* s = static_cast<State*>(data);
    // Cleared first, so pending() answers false and cancel does nothing once the timer has fired.
    s->handle = nullptr;
    // Copies are taken so a self-owned State can be deleted at once, and so the callback may
    // destroy the Timer that owns this State without freeing the function that is running.
    std::function<void()> fn = s->fn;
    Token token = s->token;
    bool owned = s->owned;
    if (!owned) delete s;
    if (token.expired()) return;
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "timer failed: %s\n", e.what());
    } catch (...) {
      // Called from the Tcl event loop, which must not see a C++ exception.
    }
  }
};

Timer::Timer(int delay_ms, Token token, std::function<void()> fn) : state_(new State) {
  state_->token = std::move(token);
  state_->fn = std::move(fn);
  state_->handle = Tcl_CreateTimerHandler(delay_ms, &State::fire, state_);
}

Timer::~Timer() {
  // Once the handler is cancelled it can no longer fire, so deleting the State leaves Tcl no
  // pointer to it.
  cancel();
  delete state_;
}

Timer::Timer(Timer&& o) noexcept : state_(std::exchange(o.state_, nullptr)) {}
Timer& Timer::operator=(Timer&& o) noexcept {
  if (this != &o) {
    // The timer this object held is cancelled before it takes the other's state.
    cancel();
    delete state_;
    state_ = std::exchange(o.state_, nullptr);
  }
  return *this;
}

void Timer::cancel() {
  if (state_ && state_->handle) {
    Tcl_DeleteTimerHandler(state_->handle);
    state_->handle = nullptr;
  }
}

bool Timer::pending() const { return state_ && state_->handle; }

// The State has no owner object; fire deletes it just before the callback runs.
void after(int delay_ms, Token token, std::function<void()> fn) {
  auto* s = new Timer::State;
  s->token = std::move(token);
  s->fn = std::move(fn);
  s->owned = false;
  s->handle = Tcl_CreateTimerHandler(delay_ms, &Timer::State::fire, s);
}

}  // namespace vellora::tk
