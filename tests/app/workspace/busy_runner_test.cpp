// One workspace operation at a time, on the synchronous worker stand-in: no display needed.
#include "app/workspace/busy_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "widgets/worker.h"

using namespace vellora;
using namespace vellora::app;

namespace {

// Every call the runner makes through its ports is recorded as one line in events. alive backs the
// runner's token, and resetting it makes the runner treat the screen as gone.
struct Screen {
  std::vector<std::string> events;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::unique_ptr<BusyRunner> runner;
  Screen() {
    BusyPorts p;
    p.status = [this](const std::string& s) { events.push_back("status: " + s); };
    p.set_progress = [this](double f, const std::string& d) {
      // Progress is rounded to a whole percent, for example 0.15 gives 15 and 1.0 gives 100.
      events.push_back("progress " + std::to_string(static_cast<int>(f * 100 + 0.5)) + ": " + d);
    };
    p.hide_progress = [this] { events.push_back("hide progress"); };
    p.info = [this](const std::string& t, const std::string& m) { events.push_back("info " + t + ": " + m); };
    p.error = [this](const std::string& t, const std::string& m) { events.push_back("error " + t + ": " + m); };
    runner = std::make_unique<BusyRunner>(std::move(p), tk::Token(alive));
  }
  // The prepare step records whether the runner already counted as busy, then hands back the work.
  // Without a completion of its own, the operation records its note.
  BusyOperation op(const std::string& title, OperationWork work, bool indeterminate = false,
                   std::function<void(const OperationResult&)> complete = {}) {
    BusyOperation o;
    o.title = title;
    o.indeterminate = indeterminate;
    o.prepare = [this, work] {
      events.push_back("prepare (busy=" + std::string(runner->busy() ? "yes" : "no") + ")");
      return work;
    };
    o.complete = complete ? complete : [this](const OperationResult& r) { events.push_back("complete: " + r.note); };
    return o;
  }
};

}  // namespace

TEST(BusyRunner, CompletionRunsBeforeTheEndStep) {
  tk::InlineWorker worker;
  Screen s;
  ASSERT_TRUE(s.runner->run(s.op("Rotate page", [](const ProgressPost& progress) {
    progress(1.7, "half way");  // clamped
    return OperationResult{"bytes", "Rotated page 3", std::nullopt, std::nullopt};
  }, true)));
  // Order traced: the busy status, a 15% starting bar for this indeterminate operation, prepare
  // while already busy, and 1.7 clamped to 1.0 (shown as 100). The completion runs before the bar
  // is hidden and before the done status.
  EXPECT_EQ(s.events, (std::vector<std::string>{
                          "status: Rotate page\u2026",
                          "progress 15: Rotate page \u2014 starting\u2026",
                          "prepare (busy=yes)",
                          "progress 100: half way",
                          "complete: Rotated page 3",
                          "hide progress",
                          "status: Rotate page done",
                      }));
  EXPECT_FALSE(s.runner->busy());
}

TEST(BusyRunner, AnOperationMayKeepItsNoteInTheEndStatus) {
  tk::InlineWorker worker;
  Screen s;
  BusyOperation o = s.op("Crop", [](const ProgressPost&) {
    return OperationResult{"x", "Crop applied to 2 of 3 page(s)", std::nullopt, std::nullopt};
  }, true);
  o.note_in_end_status = true;
  s.runner->run(std::move(o));
  // With note_in_end_status the note follows the done status after a dash.
  EXPECT_EQ(s.events.back(), "status: Crop done \u2014 Crop applied to 2 of 3 page(s)");
}

TEST(BusyRunner, FailuresOfTheServiceOrOfTheCompletionSayFailed) {
  tk::InlineWorker worker;
  struct Case {
    const char* name;
    bool service_throws, completion_throws, prepare_throws;
  } cases[] = {{"service", true, false, false}, {"completion", false, true, false}, {"prepare", false, false, true}};
  for (const auto& c : cases) {
    Screen s;
    bool completed = false;
    BusyOperation o = s.op("Watermark", [c](const ProgressPost&) {
      if (c.service_throws) throw std::runtime_error("Cannot read the page fonts.");
      return OperationResult{"x", "Watermark applied", std::nullopt, std::nullopt};
    }, false, [&, c](const OperationResult&) {
      if (c.completion_throws) throw std::runtime_error("The result does not open as a PDF.");
      completed = true;
    });
    // Replacing prepare means the work is never handed out at all.
    if (c.prepare_throws) o.prepare = []() -> OperationWork { throw std::runtime_error("Cannot save the document."); };
    s.runner->run(std::move(o));
    ASSERT_GE(s.events.size(), 2u) << c.name;
    EXPECT_EQ(s.events.back(), "status: Watermark failed") << c.name;
    // Each failure ends with an error box titled by the operation, then a "failed" status. No
    // completion, no "done" text anywhere and no busy state may remain.
    EXPECT_EQ(s.events[s.events.size() - 2].rfind("error Watermark: ", 0), 0u) << c.name;
    EXPECT_FALSE(completed) << c.name;
    EXPECT_FALSE(s.runner->busy()) << c.name;
    for (const auto& e : s.events) EXPECT_EQ(e.find("done"), std::string::npos) << c.name;
  }
}

TEST(BusyRunner, OneAtATimeAndNothingAfterTheScreenWent) {
  tk::InlineWorker worker;
  // hold keeps queued jobs from running until release_all, so the first operation stays busy.
  worker.hold = true;
  Screen s;
  int completions = 0;
  auto work = [](const ProgressPost&) { return OperationResult{"x", "", std::nullopt, std::nullopt}; };
  ASSERT_TRUE(s.runner->run(s.op("OCR all pages", work, false, [&](const OperationResult&) { ++completions; })));
  EXPECT_TRUE(s.runner->busy());
  EXPECT_EQ(s.runner->title(), "OCR all pages");
  // A second operation while the first runs: "Please wait", and it is dropped.
  EXPECT_FALSE(s.runner->run(s.op("Rotate page", work)));
  EXPECT_EQ(s.events.back(), "info Please wait: Another operation is still running.\nWait for it to finish.");
  // Only one job is held, which shows the refused operation was never queued.
  EXPECT_EQ(worker.held(), 1u);
  worker.release_all();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(s.runner->busy());

  // The workspace goes while its operation runs: the completion and end step do nothing.
  ASSERT_TRUE(s.runner->run(s.op("Crop", work, true, [&](const OperationResult&) { ++completions; })));
  // Resetting alive expires the runner's token before the job finishes; releasing it afterwards
  // must add no events and no completion.
  s.alive.reset();
  size_t before = s.events.size();
  worker.release_all();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(s.events.size(), before);
}
