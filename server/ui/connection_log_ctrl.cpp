/*
 * Shows the connection log as a six-column list and sizes its columns. The constructor sets the
 * titles and loads the rows, while the widths wait for the first resize that brings a real width.
 * The width rule is a free function that gets its text measurer as a parameter, so it works
 * without a widget or font. Later log changes appear when Reload is called again.
 */
#include "server/ui/connection_log_ctrl.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <memory>

#include "common/language.h"
#include "server/core/connection_log.h"

namespace halv {

std::array<int, kLogColumns> LogColumnWidths(const std::function<int(const std::string&)>& width_of,
                                             const std::array<std::string, kLogColumns>& titles,
                                             const std::string& now_text, int client_width) {
  const std::array<std::string, kLogColumns - 1> samples = {"255", "255.255.255.255", "255",
                                                            now_text, titles[4]};
  std::array<int, kLogColumns> widths{};
  int used = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int wider = std::max(width_of(titles[i]), width_of(samples[i]));
    // Multiplying before dividing keeps the half in whole numbers: 25 gives 75 / 2 = 37, while 3 /
    // 2 alone would be 1.
    widths[i] = wider * 3 / 2;
    used += widths[i];
  }
  // With 825 used of 900, 75 is left; a title 90 wide needs 135, so 135 wins and the columns
  // together exceed the client width.
  widths[kLogColumns - 1] =
      std::max(client_width - used, width_of(titles[kLogColumns - 1]) * 3 / 2);
  return widths;
}

}  // namespace halv

CConnectionLogCtrl::CConnectionLogCtrl(const CLanguage& language, CConnectionLog& log,
                                       QWidget* parent)
    : QTreeWidget(parent), log_(log) {
  setObjectName(QStringLiteral("connection_log"));
  setColumnCount(halv::kLogColumns);
  QStringList titles;
  for (int id : halv::kLogColumnTitleIds) {
    titles << QString::fromStdString(language.LangTextById(id));
  }
  setHeaderLabels(titles);
  // A report list: plain lines, one selected at a time, reached with the Tab key.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::StyledPanel);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(true);
  Reload();
}

std::array<int, halv::kLogColumns> CConnectionLogCtrl::Widths(int client_width) const {
  std::array<std::string, halv::kLogColumns> titles;
  for (int i = 0; i < halv::kLogColumns; ++i) titles[i] = headerItem()->text(i).toStdString();
  const QFontMetrics metrics(font());
  const auto width_of = [&metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };
  return halv::LogColumnWidths(width_of, titles, halv::FormatConnectTime(std::time(nullptr)),
                               client_width);
}

int CConnectionLogCtrl::PreferredWidth() const {
  int total = 0;
  // A client width of 0 leaves nothing over for the last column, so it comes back at its minimum.
  for (int width : Widths(0)) total += width;
  return total + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

void CConnectionLogCtrl::BuildColumns() {
  const auto widths = Widths(viewport()->width());
  for (int i = 0; i < halv::kLogColumns; ++i) setColumnWidth(i, widths[i]);
  // Clearing the flag makes later resizes leave the first five widths alone; the stretched last
  // section takes up the difference.
  columns_pending_ = false;
}

void CConnectionLogCtrl::Reload() {
  const auto lines = log_.Lines();
  // Remembered by position, before rows are removed; -1 means no current row and never meets the
  // test at the end.
  const int selected = currentItem() != nullptr ? indexOfTopLevelItem(currentItem()) : -1;
  // Lines are changed in place, so the list keeps its scroll position and selection.
  while (topLevelItemCount() > static_cast<int>(lines.size())) {
    // Taking an item only detaches it from the tree, so the pointer deletes it here.
    std::unique_ptr<QTreeWidgetItem> gone(takeTopLevelItem(topLevelItemCount() - 1));
  }
  for (size_t row = 0; row < lines.size(); ++row) {
    QTreeWidgetItem* item = topLevelItem(static_cast<int>(row));
    // Building the item with the tree as parent appends it and gives the tree ownership.
    if (item == nullptr) item = new QTreeWidgetItem(this);
    for (int column = 0; column < halv::kLogColumns; ++column) {
      item->setText(column, QString::fromStdString(lines[row][column]));
    }
  }
  // With row 2 current and two lines left, 2 >= 2 clears the choice instead of leaving it on a
  // neighbouring row.
  if (selected >= topLevelItemCount()) setCurrentItem(nullptr);
}

void CConnectionLogCtrl::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  if (columns_pending_ && event->size().width() > 0) BuildColumns();
}
