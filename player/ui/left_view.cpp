#include "player/ui/left_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>

#include <cstdio>
#include <memory>

#include "common/dib.h"
#include "ui_common/dib_paint.h"

namespace {

constexpr int kStartRole = Qt::UserRole;
constexpr int kEventRole = Qt::UserRole + 1;
constexpr int kImageSize = 16;

}  // namespace

CLeftView::CLeftView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("RecordTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(kImageSize, kImageSize));
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::Text, QColor(0, 255, 255));
  // The branch arrows are drawn in the window text colour: cyan too, or they vanish on black.
  colours.setColor(QPalette::WindowText, QColor(0, 255, 255));
  setPalette(colours);
  connect(this, &QTreeWidget::currentItemChanged, this, &CLeftView::OnCurrentChanged);
}

CLeftView::~CLeftView() = default;

int CLeftView::LoadImages(const std::filesystem::path& skin_folder) {
  CDib strip;
  if (strip.Load(skin_folder / "bg" / "tree16.bmp") != 1) return 0;
  QImage all = DibToImage(strip).convertToFormat(QImage::Format_ARGB32);
  if (all.width() < 6 * kImageSize || all.height() < kImageSize) return 0;
  for (int i = 0; i < 6; ++i) {
    QImage one = all.copy(i * kImageSize, 0, kImageSize, kImageSize);
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) {
        if ((one.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) one.setPixel(x, y, 0);  // white: none
      }
    }
    images_[i] = QIcon(QPixmap::fromImage(one));
  }
  have_images_ = true;
  return 1;
}

void CLeftView::Clear() {
  filling_ = true;
  clear();
  last_day_ = nullptr;
  filling_ = false;
}

void CLeftView::AddDay(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  filling_ = true;
  last_day_ = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(text)));
  SetImages(last_day_, false);
  filling_ = false;
}

void CLeftView::AddRecord(std::string_view time_text, bool has_event, RecordTime start) {
  if (last_day_ == nullptr) return;
  filling_ = true;
  auto* item = new QTreeWidgetItem(
      last_day_, QStringList(QString::fromUtf8(time_text.data(),
                                               static_cast<qsizetype>(time_text.size()))));
  item->setData(0, kStartRole, QVariant::fromValue<qint64>(start));
  item->setData(0, kEventRole, has_event);
  SetImages(item, false);
  last_day_->sortChildren(0, Qt::AscendingOrder);
  filling_ = false;
}

void CLeftView::SetImages(QTreeWidgetItem* item, bool selected) {
  if (!have_images_ || item == nullptr) return;
  int image = kDay;
  if (item->parent() != nullptr) image = item->data(0, kEventRole).toBool() ? kEventRecord : kRecord;
  item->setIcon(0, images_[image + (selected ? 1 : 0)]);
}

std::optional<halv::pelmoray::TreeSelection> CLeftView::Selected() const {
  const QTreeWidgetItem* item = currentItem();
  if (item == nullptr) return std::nullopt;
  halv::pelmoray::TreeSelection selection;
  if (item->parent() != nullptr) {
    selection.kind = halv::pelmoray::TreeSelection::kRecord;
    selection.time = static_cast<RecordTime>(item->data(0, kStartRole).toLongLong());
    return selection;
  }
  if (item->childCount() == 0) return std::nullopt;
  selection.kind = halv::pelmoray::TreeSelection::kDay;
  selection.time = static_cast<RecordTime>(item->child(0)->data(0, kStartRole).toLongLong());
  return selection;
}

void CLeftView::RemoveSelected() {
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr) return;
  filling_ = true;
  QTreeWidgetItem* parent = item->parent();
  setCurrentItem(nullptr);
  std::unique_ptr<QTreeWidgetItem> gone(
      parent != nullptr ? parent->takeChild(parent->indexOfChild(item))
                        : takeTopLevelItem(indexOfTopLevelItem(item)));
  // A day without records has no place in the tree.
  if (parent != nullptr && parent->childCount() == 0) {
    std::unique_ptr<QTreeWidgetItem> day(takeTopLevelItem(indexOfTopLevelItem(parent)));
  }
  filling_ = false;
}

QTreeWidgetItem* CLeftView::FindRecordItem(RecordTime start) const {
  for (int d = 0; d < topLevelItemCount(); ++d) {
    QTreeWidgetItem* day = topLevelItem(d);
    for (int r = 0; r < day->childCount(); ++r) {
      if (day->child(r)->data(0, kStartRole).toLongLong() == start) return day->child(r);
    }
  }
  return nullptr;
}

void CLeftView::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  SetImages(previous, false);
  SetImages(current, true);
  if (!filling_ && on_selection_) on_selection_();
}

void CLeftView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* under = itemAt(event->position().toPoint());
  pressed_current_ = under != nullptr && under == currentItem() ? under : nullptr;
  QTreeWidget::mousePressEvent(event);
}

void CLeftView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidgetItem* pressed = pressed_current_;
  pressed_current_ = nullptr;
  QTreeWidget::mouseReleaseEvent(event);
  if (pressed != nullptr && event->button() == Qt::LeftButton &&
      itemAt(event->position().toPoint()) == pressed && pressed == currentItem() && !filling_ &&
      on_selection_) {
    on_selection_();
  }
}
