/*
 * Picks where background jobs run: the process-wide ThreadWorker unless set_worker_port installed
 * another port, as each InlineWorker does on construction. ThreadWorker detaches one thread per
 * job; InlineWorker runs jobs on the caller's thread, then drains their queued steps, skipping
 * steps whose token expired. Every job goes through run_guarded, which logs std::exception
 * messages to stderr and swallows anything else.
 */
#include "widgets/worker.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

namespace vellora::tk {

namespace {
ThreadWorker g_threads;
WorkerPort* g_port = nullptr;

void run_guarded(const std::function<void()>& job) noexcept {
  try {
    job();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "worker job failed: %s\n", e.what());
  } catch (...) {
    // A job that throws has nobody to tell; jobs catch and post their own failures.
  }
}
}  // namespace

WorkerPort& worker_port() { return g_port ? *g_port : g_threads; }
void set_worker_port(WorkerPort* replacement) { g_port = replacement; }

void ThreadWorker::start(std::function<void()> job) {
  std::thread([job = std::move(job)] { run_guarded(job); }).detach();
}

void ThreadWorker::post(Token token, std::function<void()> step) { tk::post(std::move(token), std::move(step)); }

InlineWorker::InlineWorker() { set_worker_port(this); }
InlineWorker::~InlineWorker() {
  // Clears the port only while it still points here, so destroying an older InlineWorker leaves a
  // newer one installed.
  if (&worker_port() == this) set_worker_port(nullptr);
}

void InlineWorker::start(std::function<void()> job) {
  ++started_;
  if (hold) {
    jobs_.push_back(std::move(job));
    return;
  }
  run(job);
}

void InlineWorker::post(Token token, std::function<void()> step) {
  steps_.emplace_back(std::move(token), std::move(step));
}

void InlineWorker::run(std::function<void()>& job) {
  run_guarded(job);
  drain();
}

void InlineWorker::drain() {
  if (draining_) return;  // a step that starts a job: its steps join this queue
  draining_ = true;
  while (!steps_.empty()) {
    // The pair is moved out before popping, so a step that posts more steps appends to the deque
    // without touching the one running.
    auto [token, step] = std::move(steps_.front());
    steps_.pop_front();
    if (!token.expired()) run_guarded(step);
  }
  draining_ = false;
}

bool InlineWorker::release() {
  if (jobs_.empty()) return false;
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  run(job);
  return true;
}

void InlineWorker::release_all() {
  while (release()) {
  }
}

}  // namespace vellora::tk
