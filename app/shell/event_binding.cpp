/*
 * Adds Tk event bindings next to any existing ones and removes them on destruction, and registers
 * uniquely named Tcl commands that call a C++ function. StoppingCommand binds its command through
 * AddedBinding objects it owns; the function's boolean result decides whether Tk stops later
 * bindings for the event.
 */
#include "app/shell/event_binding.h"

#include <cstdio>

namespace vellora::app {

AddedBinding::AddedBinding(std::string tag, std::string event, std::string script)
    : tag_(std::move(tag)), event_(std::move(event)), script_(std::move(script)) {
  // The "+" prefix appends to the tag's existing script instead of replacing it.
  tk::Interp::get().try_call({"bind", tag_, event_, "+" + script_});
}

AddedBinding::~AddedBinding() {
  if (!tk::Interp::exists()) return;
  tk::Interp& in = tk::Interp::get();
  std::string current;
  try {
    current = in.str({"bind", tag_, event_});
  } catch (...) {
    return;  // the window went first, and its bindings with it
  }
  // Tk joins added scripts with a line feed: take out our line, keep the rest in order.
  std::string kept;
  size_t start = 0;
  bool removed = false;
  while (start <= current.size()) {
    size_t end = current.find('\n', start);
    std::string line = current.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the first matching line is dropped, so an identical script added by another binding
    // survives.
    if (!removed && line == script_) {
      removed = true;
    } else if (!line.empty()) {
      if (!kept.empty()) kept += '\n';
      kept += line;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The binding is rewritten only when our script was found.
  if (removed) in.try_call({"bind", tag_, event_, kept});
}

StoppingCommand::StoppingCommand(Fn fn) : fn_(std::move(fn)) {
  tk::Interp& in = tk::Interp::get();
  name_ = in.unique_name("stop");
  token_ = Tcl_CreateObjCommand(in.raw(), name_.c_str(), &StoppingCommand::invoke, this, nullptr);
}

StoppingCommand::~StoppingCommand() {
  if (token_ && tk::Interp::exists()) Tcl_DeleteCommandFromToken(tk::Interp::get().raw(), token_);
}

void StoppingCommand::bind(const std::string& tag, const std::string& event,
                           const std::vector<std::string>& fields) {
  std::vector<std::string> words{name_};
  words.insert(words.end(), fields.begin(), fields.end());
  tk::Obj script(tk::Word(words).get());
  bindings_.push_back(std::make_unique<AddedBinding>(tag, event, script.str()));
}

int StoppingCommand::invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* self = static_cast<StoppingCommand*>(data);
  std::vector<std::string> args;
  for (int i = 1; i < objc; ++i) args.push_back(tk::Obj(objv[i]).str());
  // Copying fn_ keeps the function alive even if the callback destroys this command.
  Fn fn = self->fn_;
  bool stop = false;
  try {
    stop = fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "callback failed: %s\n", e.what());
    // A throwing callback counts as a stop, so later bindings for the event are skipped.
    stop = true;
  } catch (...) {
    stop = true;
  }
  Tcl_ResetResult(interp);
  return stop ? TCL_BREAK : TCL_OK;
}

}  // namespace vellora::app
