// The merge order list: the merge tool's input files, top first, reordered by dragging rows or with
// the arrow buttons, and removed with the cross (never the last one).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/widgets.h"

namespace vellora::app {

class ReorderableFileList : public tk::Frame {
 public:
  explicit ReorderableFileList(const tk::Widget& parent, int height_px = 200);

  // Replaces the list with a copy of `files` and rebuilds the rows.
  void set_files(const std::vector<std::filesystem::path>& files);
  std::vector<std::filesystem::path> get_files() const { return files_; }
  // Called after every change the user makes.
  std::function<void()> on_change;

  // The user's actions, as the rows' bindings and buttons perform them.
  void move(size_t index, int direction);
  void remove(size_t index);
  void begin_drag(size_t index);
  void drag_to(int y_root);
  void end_drag();

  struct Row {
    std::unique_ptr<tk::Frame> frame;
    std::unique_ptr<tk::Label> grip, number, name;
    std::unique_ptr<tk::Button> up, down, remove;
  };
  const std::vector<Row>& rows() const { return rows_; }
  const tk::Label& empty_text() const { return *empty_; }
  bool empty_text_shown() const;

 private:
  void rebuild();
  void changed();
  void later(std::function<void()> fn);

  std::vector<std::filesystem::path> files_;
  std::optional<size_t> drag_;
  std::unique_ptr<tk::Label> hint_;
  std::unique_ptr<tk::ScrollableFrame> scroll_;
  std::unique_ptr<tk::Label> empty_;
  std::vector<Row> rows_;
};

}  // namespace vellora::app
