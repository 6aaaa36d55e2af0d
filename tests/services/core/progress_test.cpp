/*
 * Checks that each progress helper makes one callback call with a fixed status name and detail
 * text, and that a throwing or empty callback does not throw to the caller.
 */
#include "services/core/progress.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/progress_recorder.h"

using namespace vellora;

namespace {

using Recorder = fixtures::ProgressRecorder;

}  // namespace

TEST(Progress, PercentIsRoundedHalfToEvenAndClamped) {
  struct Case {
    double in;
    long long cur;
    std::string detail;
  } cases[] = {{150, 100, "100%"}, {-3, 0, "0%"}, {2.5, 2, "2%"}, {3.5, 4, "4%"}, {49.4, 49, "49%"}};
  for (const auto& c : cases) {
    Recorder r;
    report_pct(r.cb(), c.in);
    ASSERT_EQ(r.reports.size(), 1u) << c.in;
    EXPECT_EQ(r.reports[0].current, c.cur) << c.in;
    EXPECT_EQ(r.reports[0].total, 100);
    EXPECT_EQ(r.reports[0].status, "percent");
    EXPECT_EQ(r.reports[0].detail, c.detail);
  }
}

TEST(Progress, PlainReportCutsFractionsAndDefaultsStatus) {
  Recorder r;
  // An empty status becomes "working", and the current value is truncated, so 3.9 gives 3.
  report(r.cb(), 3.9, 10, "", "");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].current, 3);
  EXPECT_EQ(r.reports[0].status, "working");
}

TEST(Progress, DetailTexts) {
  Recorder r;
  report_file(r.cb(), 2, 5);
  report_file(r.cb(), 2, 5, "Brief.pdf");
  report_page(r.cb(), 3, 7);
  report_done(r.cb());
  ASSERT_EQ(r.reports.size(), 4u);
  EXPECT_EQ(r.reports[0].detail, "File 2/5");
  EXPECT_EQ(r.reports[0].status, "file");
  EXPECT_EQ(r.reports[1].detail, "File 2/5: Brief.pdf");
  EXPECT_EQ(r.reports[2].detail, "Page 3 of 7");
  EXPECT_EQ(r.reports[2].status, "page");
  EXPECT_EQ(r.reports[3].status, "done");
  EXPECT_EQ(r.reports[3].current, 100);
  EXPECT_EQ(r.reports[3].detail, "Done");
}

TEST(Progress, ThrowingCallbackIsSwallowedAndMissingCallbackIsFine) {
  int calls = 0;
  ProgressCb bad = [&](long long, long long, const std::string&, const std::string&) {
    ++calls;
    throw std::runtime_error("screen gone");
  };
  EXPECT_NO_THROW(report(bad, 1, 2));
  EXPECT_NO_THROW(report_pct(bad, 50));
  EXPECT_NO_THROW(report_done(bad));
  // Each report still calls the callback once before its exception is dropped, so three calls are
  // counted.
  EXPECT_EQ(calls, 3);
  EXPECT_NO_THROW(report(ProgressCb{}, 1, 2));
  ToolOptions opts;
  // Options without a progress callback, and a null options pointer, both yield an empty callback.
  EXPECT_FALSE(get_progress(opts));
  EXPECT_FALSE(get_progress(nullptr));
}
