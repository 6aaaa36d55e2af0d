// Bindings whose handler may stop the event: the handler answers true to end its handling (Tk's
// "break"), false to let it pass on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "widgets/tk.h"

namespace vellora::app {

class StoppingCommand {
 public:
  using Fn = std::function<bool(const std::vector<std::string>&)>;
  explicit StoppingCommand(Fn fn);
  ~StoppingCommand();
  StoppingCommand(const StoppingCommand&) = delete;
  StoppingCommand& operator=(const StoppingCommand&) = delete;
  // Adds the command beside the bindings already on `tag` for `event`, with Tk's % fields.
  void bind(const std::string& tag, const std::string& event, const std::vector<std::string>& fields) const;

 private:
  static int invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  Fn fn_;
  std::string name_;
  Tcl_Command token_ = nullptr;
};

}  // namespace vellora::app
