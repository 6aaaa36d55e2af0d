// One workspace operation at a time, free of Tk: the busy flag, the run on the worker port, and the
// steps that come back to the user-interface thread in order: progress, the completion (which
// replaces the document), then the end step (busy cleared, progress hidden, "{title} done" or
// "{title} failed" with an error box). A completion that fails itself (the result does not open, the
// working file cannot be written) counts as a failed run; steps arriving after the workspace is gone
// do nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/core/types.h"
#include "widgets/tk.h"

namespace vellora::app {

// What an operation hands back to the user-interface thread.
struct OperationResult {
  Bytes bytes;
  std::string note;
  std::optional<int> goto_page;         // 0-based page to show
  std::optional<std::string> password;  // the password that opens `bytes` from now on ("" forgets it)
  bool unchanged = false;  // the operation changed nothing: the document stays, and the note says why
};

// Reports progress from the worker: fraction 0..1 and a detail text.
using ProgressPost = std::function<void(double fraction, const std::string& detail)>;
// Runs on the worker with plain values only; throws on failure (the text is shown as it stands).
using OperationWork = std::function<OperationResult(const ProgressPost& progress)>;

struct BusyOperation {
  std::string title;
  bool indeterminate = false;
  // On the user-interface thread once the run is admitted: takes what the work needs of the document
  // (its bytes, the current page) and returns the work. May throw: the run then fails at once.
  std::function<OperationWork()> prepare;
  // On the user-interface thread with the work's result. May throw: the run then fails.
  std::function<void(const OperationResult&)> complete;
  // The end step's status carries the result's note: "{title} done — {note}".
  bool note_in_end_status = false;
};

struct BusyPorts {
  std::function<void(const std::string&)> status;
  std::function<void(double, const std::string&)> set_progress;
  std::function<void()> hide_progress;
  std::function<void(const std::string& title, const std::string& message)> info, error;
  std::function<void()> let_draw;  // lets the toolkit draw the busy state before the work starts
};

class BusyRunner {
 public:
  // `token` guards every step posted back (the workspace's liveness).
  BusyRunner(BusyPorts ports, tk::Token token);

  bool busy() const { return busy_; }
  // The running operation's title (empty when idle).
  const std::string& title() const { return title_; }
  // Starts the operation; false after the "Please wait" box when one is already running.
  bool run(BusyOperation op);

 private:
  BusyPorts ports_;
  tk::Token token_;
  bool busy_ = false;
  std::string title_;
};

}  // namespace vellora::app
