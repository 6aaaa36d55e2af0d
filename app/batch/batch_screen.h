// The batch tool screen as the main window sees it, and what the screen needs from the main window.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "services/tools/tools_registry.h"
#include "widgets/widgets.h"

namespace vellora::app {

// Implemented by the main window.
class BatchHost {
 public:
  virtual ~BatchHost() = default;
  // Hides the document shell, shows the batch screen's frame, sets the header subtitle to the tool's
  // description and shows "← Home".
  virtual void enter_batch_view(const Tool& tool) = 0;
  // Asks an open document to close (its unsaved-changes question); false keeps it and the screen stays.
  virtual bool close_document_for_batch() = 0;
  // The folder in which each run gets its own sub-folder.
  virtual std::filesystem::path output_dir() const = 0;
  // Whether files can be dropped from the desktop onto the window.
  virtual bool drag_and_drop_available() const = 0;
};

// The screen in the main window's content area (the batch view). It owns the batch fields: the tool on
// screen, the selected files, the option values, the busy flag and the first input's page count.
class BatchScreen {
 public:
  virtual ~BatchScreen() = default;
  virtual tk::Frame& frame() = 0;  // the screen's frame in the content cell
  virtual void show_tool(const Tool& tool) = 0;
  virtual void hide() = 0;
  virtual bool busy() const = 0;
  virtual const Tool* current_tool() const = 0;
  virtual void set_status(const std::string& text) = 0;  // the status line
  virtual void log(const std::string& line) = 0;         // the run log
  virtual void abandon_run() = 0;
};

std::unique_ptr<BatchScreen> make_batch_screen(const tk::Widget& content, BatchHost& host);

}  // namespace vellora::app
