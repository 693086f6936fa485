// CLeftView: the player's record tree of days and record start times, black with cyan text. Each
// record item keeps its record's start as stored in the index, and each day item the start of its
// first record, so that opening and deleting use exact times.
#pragma once

#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include "player/core/record_tree_port.h"

class CLeftView : public QTreeWidget, public halv::pelmoray::IRecordTreeView {
  Q_OBJECT

 public:
  // Images of the tree picture strip, left to right.
  enum Image { kDay, kDaySelected, kRecord, kRecordSelected, kEventRecord, kEventSelected };

  explicit CLeftView(QWidget* parent);
  ~CLeftView() override;

  // The six 16 x 16 images from the skin's strip (white is transparent); without it the tree
  // shows no images. 1 loaded, 0 not.
  int LoadImages(const std::filesystem::path& skin_folder);

  // Called after the user changed the selection (not while the tree is being filled).
  void SetSelectionHandler(std::function<void()> handler) { on_selection_ = std::move(handler); }

  // IRecordTreeSink
  void Clear() override;
  void AddDay(int year, int month, int day) override;
  void AddRecord(std::string_view time_text, bool has_event, RecordTime start) override;

  // IRecordTreeView
  std::optional<halv::pelmoray::TreeSelection> Selected() const override;
  void RemoveSelected() override;

  // The record item whose start is `start`, for tests and for showing what plays.
  QTreeWidgetItem* FindRecordItem(RecordTime start) const;

 protected:
  // A click on the item that is already selected counts as selecting it again (it closes the
  // record shown, and opens it once more on the next click).
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void SetImages(QTreeWidgetItem* item, bool selected);

  QTreeWidgetItem* last_day_ = nullptr;
  bool filling_ = false;
  QTreeWidgetItem* pressed_current_ = nullptr;
  QIcon images_[6];
  bool have_images_ = false;
  std::function<void()> on_selection_;
};
