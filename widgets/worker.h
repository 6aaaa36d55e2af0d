// The worker port: long jobs run away from the user-interface thread, and everything they hand back
// (progress, results, the end of the job) reaches the user-interface thread as posted steps that
// carry a liveness token, so a step whose screen is gone does nothing.
//
// Screens start jobs through `worker_port()`; tests replace it with `InlineWorker`, which runs each job
// on the calling thread (at once, or when released while held) and then its posted steps in order.
#pragma once

#include <deque>
#include <functional>

#include "widgets/tk.h"

namespace vellora::tk {

class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  // Runs `job` off the user-interface thread. The job must touch no widget, no Tcl and no document of
  // the screen: it gets plain values and reports back through `post`. It must not throw (a throw is
  // caught and dropped, so catch and post the failure yourself).
  virtual void start(std::function<void()> job) = 0;
  // Callable from any thread: queues `step` for the user-interface thread; it runs only while `token`
  // lives. Steps posted by one job run in the order they were posted.
  virtual void post(Token token, std::function<void()> step) = 0;
};

// The port in use: detached threads posting through the interpreter's event queue, unless replaced.
WorkerPort& worker_port();
// Replaces the port (nullptr restores the threads); the caller keeps ownership.
void set_worker_port(WorkerPort* replacement);

// One detached thread per job; posts go through `tk::post`.
class ThreadWorker : public WorkerPort {
 public:
  void start(std::function<void()> job) override;
  void post(Token token, std::function<void()> step) override;
};

// Synchronous stand-in for tests: `start` runs the job on the calling thread and then the steps it
// posted, in order. With `hold` set, jobs wait until `release` runs them, so a test can act while a
// job is "running". Installs itself as the port for its lifetime.
class InlineWorker : public WorkerPort {
 public:
  InlineWorker();
  ~InlineWorker() override;
  InlineWorker(const InlineWorker&) = delete;
  InlineWorker& operator=(const InlineWorker&) = delete;

  bool hold = false;
  void start(std::function<void()> job) override;
  void post(Token token, std::function<void()> step) override;
  // Jobs waiting while held.
  size_t held() const { return jobs_.size(); }
  // Runs the oldest held job and its posted steps; false when none was waiting.
  bool release();
  void release_all();
  // Jobs started so far (held or run).
  int started() const { return started_; }

 private:
  void run(std::function<void()>& job);
  void drain();
  std::deque<std::function<void()>> jobs_;
  std::deque<std::pair<Token, std::function<void()>>> steps_;
  bool draining_ = false;
  int started_ = 0;
};

}  // namespace vellora::tk
