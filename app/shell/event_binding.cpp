#include "app/shell/event_binding.h"

#include <cstdio>

namespace vellora::app {

StoppingCommand::StoppingCommand(Fn fn) : fn_(std::move(fn)) {
  tk::Interp& in = tk::Interp::get();
  name_ = in.unique_name("stop");
  token_ = Tcl_CreateObjCommand(in.raw(), name_.c_str(), &StoppingCommand::invoke, this, nullptr);
}

StoppingCommand::~StoppingCommand() {
  if (token_ && tk::Interp::exists()) Tcl_DeleteCommandFromToken(tk::Interp::get().raw(), token_);
}

void StoppingCommand::bind(const std::string& tag, const std::string& event,
                           const std::vector<std::string>& fields) const {
  std::vector<std::string> words{name_};
  words.insert(words.end(), fields.begin(), fields.end());
  tk::Obj script(tk::Word(words).get());
  tk::Interp::get().try_call({"bind", tag, event, "+" + script.str()});
}

int StoppingCommand::invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* self = static_cast<StoppingCommand*>(data);
  std::vector<std::string> args;
  for (int i = 1; i < objc; ++i) args.push_back(tk::Obj(objv[i]).str());
  Fn fn = self->fn_;
  bool stop = false;
  try {
    stop = fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "callback failed: %s\n", e.what());
    stop = true;
  } catch (...) {
    stop = true;
  }
  Tcl_ResetResult(interp);
  return stop ? TCL_BREAK : TCL_OK;
}

}  // namespace vellora::app
