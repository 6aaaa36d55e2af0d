// Bindings added beside others on a shared tag ("." or "all"), taken off again by their owner, and
// bindings whose handler may stop the event.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/tk.h"

namespace vellora::app {

// Adds `script` beside the bindings already on `tag` for `event`; the destructor takes exactly that
// script off again and leaves the others. A tag that outlives the object (the main window ".", "all")
// must not keep calling a command that is gone: Tk would stop the whole binding at it.
class AddedBinding {
 public:
  AddedBinding(std::string tag, std::string event, std::string script);
  ~AddedBinding();
  AddedBinding(const AddedBinding&) = delete;
  AddedBinding& operator=(const AddedBinding&) = delete;

 private:
  std::string tag_, event_, script_;
};

// A command whose handler answers true to end the event's handling (Tk's "break"), false to let it
// pass on.
class StoppingCommand {
 public:
  using Fn = std::function<bool(const std::vector<std::string>&)>;
  explicit StoppingCommand(Fn fn);
  ~StoppingCommand();
  StoppingCommand(const StoppingCommand&) = delete;
  StoppingCommand& operator=(const StoppingCommand&) = delete;
  // Adds the command beside the bindings already on `tag` for `event`, with Tk's % fields, until
  // this object goes.
  void bind(const std::string& tag, const std::string& event, const std::vector<std::string>& fields);

 private:
  std::vector<std::unique_ptr<AddedBinding>> bindings_;
  static int invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  Fn fn_;
  std::string name_;
  Tcl_Command token_ = nullptr;
};

}  // namespace vellora::app
