// The embedded Tcl/Tk interpreter, owned by the user-interface (main) thread.
//
// Every Tk call passes its words as separate Tcl objects: no script is ever assembled from text, so
// file names, manifest fields and error texts holding [ $ { stay data. C++ callbacks become Tcl
// commands with per-instance names that die with their owner. Work from other threads comes back
// through the interpreter's event queue, carrying a liveness token.
#pragma once

#include <tcl.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::tk {

class TkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tcl's internal text (surrogate pairs for characters outside the Basic Multilingual Plane, NUL as
// two bytes) as proper UTF-8. Every text read back from Tcl goes through it.
std::string from_tcl_utf8(const char* s, size_t len);

// One counted reference to a Tcl object.
class Obj {
 public:
  Obj() = default;
  explicit Obj(Tcl_Obj* o) : o_(o) {
    if (o_) Tcl_IncrRefCount(o_);
  }
  Obj(const Obj& other) : Obj(other.o_) {}
  Obj& operator=(const Obj& other) {
    Obj copy(other);
    std::swap(o_, copy.o_);
    return *this;
  }
  ~Obj() {
    if (o_) Tcl_DecrRefCount(o_);
  }
  Tcl_Obj* get() const { return o_; }
  std::string str() const;

 private:
  Tcl_Obj* o_ = nullptr;
};

// One word of a command. Texts are passed as they are; a list of texts becomes one Tcl list.
class Word {
 public:
  Word(const std::string& s);
  Word(const char* s);
  Word(std::string_view s);
  Word(int v);
  Word(long v);
  Word(long long v);
  Word(double v);
  Word(const std::vector<std::string>& list);
  Word(const std::vector<Word>& list);
  Word(const Obj& o);
  Tcl_Obj* get() const { return obj_.get(); }

 private:
  Obj obj_;
};
using Words = std::vector<Word>;

// Liveness of a screen, widget or document. Callbacks hold a Token and do nothing once it expired.
using Token = std::weak_ptr<const void>;
class Liveness {
 public:
  Token token() const { return alive_; }
  // Expires every token handed out so far.
  void end() { alive_ = std::make_shared<int>(0); }

 private:
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

class Interp {
 public:
  // Creates the interpreter and Tk on the first call (which must be on the main thread). Throws
  // TkError when no display can be opened.
  static Interp& get();
  static bool exists();

  Tcl_Interp* raw() const { return interp_; }

  // Runs one command; throws TkError with Tcl's message on failure.
  Obj call(const Words& words);
  std::string str(const Words& words) { return call(words).str(); }
  long long integer(const Words& words);
  std::vector<std::string> list(const Words& words);
  // Runs one command and reports success; errors are swallowed (optional cosmetic steps).
  bool try_call(const Words& words) noexcept;

  // Handles events until `done` answers true or the time-out passes; answers `done()`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Handles everything pending, idle tasks included.
  void update();
  void mainloop();

  // A fresh name in the interpreter's own namespace.
  std::string unique_name(const std::string& stem);

  ~Interp();

 private:
  Interp();
  Tcl_Interp* interp_ = nullptr;
  unsigned long long counter_ = 0;
};

std::vector<std::string> split_list(Tcl_Obj* list);

// A C++ callback as a Tcl command with a name of its own; deleted with this object.
class Command {
 public:
  using Fn = std::function<void(const std::vector<std::string>& args)>;
  explicit Command(Fn fn);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  const std::string& name() const { return name_; }
  // The command as a script word for -command options and bindings, with optional % fields.
  Obj script(const std::vector<std::string>& fields = {}) const;

 private:
  static int invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  Fn fn_;
  std::string name_;
  Tcl_Command token_ = nullptr;
};

// Queues `step` for the user-interface thread from any thread; it runs only while `token` lives.
// Before the interpreter exists, or when the token expired, the step is dropped.
void post(Token token, std::function<void()> step);

// A one-shot timer on the user-interface thread; cancelled when this object goes, and silent when
// its token expired.
class Timer {
 public:
  Timer() = default;
  Timer(int delay_ms, Token token, std::function<void()> fn);
  ~Timer();
  Timer(Timer&&) noexcept;
  Timer& operator=(Timer&&) noexcept;
  void cancel();
  bool pending() const;

  struct State;

 private:
  State* state_ = nullptr;
};

// Fire-and-forget timer guarded only by its token.
void after(int delay_ms, Token token, std::function<void()> fn);

}  // namespace vellora::tk
