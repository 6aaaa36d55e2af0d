/*
 * Runs one workspace operation at a time. run admits the operation, shows the starting progress,
 * calls prepare on the user-interface thread, then hands the work to the worker port. Progress,
 * the completion and the end step are posted back under the runner's token in that order. A shared
 * Outcome carries the error and the note from the worker and the completion to the end step.
 */
#include "app/workspace/busy_runner.h"

#include <algorithm>

#include "widgets/worker.h"

namespace vellora::app {

BusyRunner::BusyRunner(BusyPorts ports, tk::Token token) : ports_(std::move(ports)), token_(std::move(token)) {}

bool BusyRunner::run(BusyOperation op) {
  // While busy, a second run is refused and only the "Please wait" box is shown.
  if (busy_) {
    if (ports_.info) ports_.info("Please wait", "Another operation is still running.\nWait for it to finish.");
    return false;
  }
  busy_ = true;
  title_ = op.title;
  const std::string title = op.title;
  if (ports_.status) ports_.status(title + "\u2026");
  // An indeterminate operation starts the bar at 0.15, any other at 0.02.
  if (ports_.set_progress) ports_.set_progress(op.indeterminate ? 0.15 : 0.02, title + " \u2014 starting\u2026");
  if (ports_.let_draw) ports_.let_draw();

  // Shared between the completion and the end step, both on the user-interface thread.
  struct Outcome {
    std::optional<std::string> error;
    std::string note;
  };
  auto outcome = std::make_shared<Outcome>();
  bool note_in_end = op.note_in_end_status;
  // The step captures this and relies on the posted token to drop it once the workspace is gone.
  auto end_step = [this, title, outcome, note_in_end] {
    busy_ = false;
    title_.clear();
    if (ports_.hide_progress) ports_.hide_progress();
    if (outcome->error) {
      if (ports_.error) ports_.error(title, *outcome->error);
      if (ports_.status) ports_.status(title + " failed");
    } else if (ports_.status) {
      // With the note enabled and not empty, the status reads, for example, "Rotate done — 3
      // pages"; otherwise it is just "Rotate done".
      ports_.status(title + " done" + (note_in_end && !outcome->note.empty() ? " \u2014 " + outcome->note : ""));
    }
  };

  OperationWork work;
  try {
    work = op.prepare();
  } catch (const std::exception& e) {
    outcome->error = e.what();
    // When prepare fails, the end step runs synchronously, the error box appears, and run still
    // returns true.
    end_step();
    return true;
  }

  tk::WorkerPort& port = tk::worker_port();
  tk::Token token = token_;
  auto complete = op.complete;
  // Copied so that the worker and its posted steps hold the ports by value.
  BusyPorts ports = ports_;
  port.start([&port, token, work = std::move(work), complete, ports, outcome, end_step] {
    ProgressPost progress = [&port, token, ports](double fraction, const std::string& detail) {
      // Out-of-range fractions are clamped: 1.4 becomes 1.0 and -0.2 becomes 0.0.
      double f = std::clamp(fraction, 0.0, 1.0);
      port.post(token, [ports, f, detail] {
        if (ports.set_progress) ports.set_progress(f, detail);
      });
    };
    try {
      auto result = std::make_shared<OperationResult>(work(progress));
      // Posted before the end step, so the completion's note and any exception it throws reach the
      // end step.
      port.post(token, [complete, result, outcome] {
        outcome->note = result->note;
        try {
          if (complete) complete(*result);
        } catch (const std::exception& e) {
          outcome->error = e.what();
        }
      });
    } catch (const std::exception& e) {
      outcome->error = e.what();  // read only by the end step, posted after this write
    } catch (...) {
      outcome->error = "The operation failed.";
    }
    // Posted last in every path, so busy_ is cleared after the completion, whether the run
    // succeeded or failed.
    port.post(token, end_step);
  });
  return true;
}

}  // namespace vellora::app
