// A plain batch screen: shows the chosen tool's name and description in its frame.
#include "app/batch_screen.h"

namespace vellora::app {

namespace {

class BasicBatchScreen : public BatchScreen {
 public:
  // Builds the frame and its three labels but doesn't grid the frame; show_tool places it.
  BasicBatchScreen(const tk::Widget& content, BatchHost& host) : host_(host) {
    frame_ = std::make_unique<tk::Frame>(content, tk::FrameStyle{get_theme().bg});
    tk::TextStyle ts;
    ts.size = 20;
    ts.bold = true;
    name_ = std::make_unique<tk::Label>(*frame_, "", ts);
    name_->pack({"-anchor", "w", "-padx", 16, "-pady", std::vector<tk::Word>{12, 4}});
    tk::TextStyle ds;
    ds.fg = get_theme().text_muted;
    description_ = std::make_unique<tk::Label>(*frame_, "", ds);
    description_->pack({"-anchor", "w", "-padx", 16});
    status_ = std::make_unique<tk::Label>(*frame_, "", ds);
    status_->pack({"-anchor", "w", "-padx", 16, "-pady", 8});
  }
  tk::Frame& frame() override { return *frame_; }
  void show_tool(const Tool& tool) override {
    // If the host won't close the open document, nothing changes and the tool isn't recorded.
    if (!host_.close_document_for_batch()) return;
    tool_ = tool;
    name_->set_text(tool.name);
    description_->set_text(tool.description);
    host_.enter_batch_view(tool);
    frame_->grid({"-row", 0, "-column", 0, "-sticky", "nsew", "-padx", 16, "-pady", 12});
  }
  void hide() override {
    // Clearing tool_ makes current_tool return null, and grid remove hides the frame while keeping
    // its grid options.
    tool_.reset();
    tk::Interp::get().try_call({"grid", "remove", frame_->path()});
  }
  // No work runs on this screen, so it is never busy.
  bool busy() const override { return false; }
  const Tool* current_tool() const override { return tool_ ? &*tool_ : nullptr; }
  void set_status(const std::string& text) override { status_->set_text(text); }
  // Log lines are only kept in memory; nothing here displays them.
  void log(const std::string& line) override { log_.push_back(line); }

 private:
  BatchHost& host_;
  std::optional<Tool> tool_;
  std::vector<std::string> log_;
  std::unique_ptr<tk::Frame> frame_;
  std::unique_ptr<tk::Label> name_, description_, status_;
};

}  // namespace

std::unique_ptr<BatchScreen> make_batch_screen(const tk::Widget& content, BatchHost& host) {
  return std::make_unique<BasicBatchScreen>(content, host);
}

}  // namespace vellora::app
