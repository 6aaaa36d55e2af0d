// Test base for suites that drive the real main window under a private X server: a private home and
// temporary folder, a fresh PDFSuiteApp per test (update checks pointed at a closed port), and the
// steps a user takes: open a file, choose a menu row. Header only: it needs the application library,
// which only the application suites link.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/main_window.h"
#include "services/core/files.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "tests/support/fixtures.h"
#include "tests/support/tk_fixture.h"

namespace vellora::fixtures {

class AppWindowTest : public TkTest {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir();
    setenv("HOME", home_->path().c_str(), 1);
    // A private temporary folder: other suites running in parallel make their own work folders.
    std::filesystem::create_directories(home_->path() / "tmp");
    setenv("TMPDIR", (home_->path() / "tmp").c_str(), 1);
    TkTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    set_update_settings({"https://127.0.0.1:9/downloads/vellora-release.json", ""});
    clear_recent();
    app_ = std::make_unique<app::PDFSuiteApp>();
    settle();
  }
  void TearDown() override {
    app_.reset();
    settle();
    set_update_settings({});
  }
  std::filesystem::path fixture(const std::string& name, const Bytes& data) {
    std::filesystem::path p = home_->path() / name;
    write_file_bytes(p, data);
    return p;
  }
  // Opens the file as the shell does and waits until its pages are laid out and the fits have run.
  void open(const std::filesystem::path& p) {
    app_->_open_pdf_workspace(p);
    ASSERT_TRUE(wait_for([&] { return app_->workspace() && app_->workspace()->layout().size() > 0; }));
    tk().run_until([] { return false; }, std::chrono::milliseconds(1000));
    settle();
  }
  static bool viewable(const tk::Widget& w) {
    return w.exists() && tk().integer({"winfo", "viewable", w.path()}) == 1;
  }
  // Opens a top menu and clicks the row that reads `item`, as the pointer would.
  void choose(const std::string& menu, const std::string& item) {
    app_->shell().open_menu(menu);
    ASSERT_TRUE(app_->shell().dropdown()) << menu;
    settle();
    std::string row;
    for (const auto& w : tk::descendants(app_->shell().dropdown()->path()))
      if (tk().str({"winfo", "class", w}) == "Label" && tk().str({w, "cget", "-text"}) == item) row = w;
    ASSERT_FALSE(row.empty()) << menu << " has no " << item;
    tk().call({"event", "generate", row, "<ButtonPress-1>"});
    settle();
  }

  static inline TempDir* home_ = nullptr;
  std::unique_ptr<app::PDFSuiteApp> app_;
};

}  // namespace vellora::fixtures
