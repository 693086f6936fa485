/*
 * Shows a log's records in a three-column list under a type filter and lets the user edit three of
 * the log's settings. RunLogViewer drives it: it loads the log's values into the dialog, runs it
 * modally and applies whatever Values() returns, however the dialog was closed. Only SetValues and
 * a successful accept() change values_, so the edited controls count for nothing until the number
 * has passed its check. The list is read from the log at construction and again when the filter
 * changes, so records added in between do not appear by themselves.
 */
#include "station/ui/log_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/event_log.h"
#include "station/core/station_ports.h"
#include "ui_common/message_box.h"
#include "ui_common/qt_text.h"

namespace {

constexpr int kTimeColumnText = 61320;
constexpr int kTypeColumnText = 61321;
constexpr int kDescriptionColumnText = 61228;

}  // namespace

CLogDlg::CLogDlg(CEventLog& log, const CLanguage& language, QWidget* parent)
    : QDialog(parent), log_(log), language_(language) {
  setWindowTitle(QStringLiteral("Log"));

  auto* type_label = new QLabel(QStringLiteral("&Log type:"), this);  // control 1063
  type_ = new QComboBox(this);
  // Entries are added in filter order, because the combo box index is handed to FillList as the
  // filter number.
  for (int filter = 0; filter < halv::kLogFilterCount; ++filter)
    type_->addItem(halv::FromUtf8(halv::LogFilterText(language_, filter)));
  type_label->setBuddy(type_);

  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setUniformRowHeights(true);
  list_->setHeaderLabels({halv::FromUtf8(language_.LangTextById(kTimeColumnText)),
                          halv::FromUtf8(language_.LangTextById(kTypeColumnText)),
                          halv::FromUtf8(language_.LangTextById(kDescriptionColumnText))});
  list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // SizeColumns sets the third column's width itself, so the header must not stretch it.
  list_->header()->setStretchLastSection(false);

  auto* number_label = new QLabel(QStringLiteral("The &number of logs (100..1000):"), this);
  number_ = new QLineEdit(this);
  // This limits only the length of the text; the range is checked in accept().
  number_->setMaxLength(10);
  number_label->setBuddy(number_);
  motion_ = new QCheckBox(QStringLiteral("Count in motion &events"), this);
  // The trailing blank is the text as the station has always shown it.
  connections_ = new QCheckBox(QStringLiteral("C&ount in remote connections "), this);
  close_ = new QPushButton(QStringLiteral("&Close"), this);
  close_->setDefault(true);
  // accept() is virtual, so the click reaches CLogDlg::accept and its check. Escape goes to
  // reject(), which leaves values_ alone.
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(type_label);
  top->addWidget(type_, 1);
  top->addStretch(1);

  auto* settings = new QGridLayout;
  settings->addWidget(number_label, 0, 0);
  settings->addWidget(number_, 0, 1);
  settings->addWidget(motion_, 1, 0, 1, 2);
  settings->addWidget(connections_, 2, 0, 1, 2);
  settings->setColumnStretch(2, 1);
  settings->addWidget(close_, 2, 3, Qt::AlignRight | Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addLayout(settings);
  resize(600, 420);

  SetValues({});
  type_->setCurrentIndex(halv::kLogFilterAll);
  // The signal is connected only after the index is set, so the first fill is made by hand and
  // happens once.
  FillList(halv::kLogFilterAll);
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) { FillList(index); });
}

// The number is shown without a range check. Any non-zero flag ticks its box, and accept() gives a
// ticked box back as 1.
void CLogDlg::SetValues(const halv::LogViewerValues& values) {
  values_ = values;
  number_->setText(QString::number(values.max_of_logs));
  motion_->setChecked(values.count_in_motion_events != 0);
  connections_->setChecked(values.count_in_remote_connections != 0);
}

int CLogDlg::FillList(int filter) {
  // Clearing comes before the read, so rows of the previous filter cannot remain under the new
  // one.
  list_->clear();
  std::vector<halv::LogRow> rows;
  // The read pass holds the log's lock only while the rows are read, not while they are shown.
  const int ok = halv::ListLogRecords(log_, language_, filter, rows);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& row : rows)
    items.push_back(new QTreeWidgetItem(
        {halv::FromUtf8(row.time), halv::FromUtf8(row.type), halv::FromUtf8(row.text)}));
  list_->addTopLevelItems(items);  // the list owns them from here
  return ok;
}

void CLogDlg::accept() {
  int number = 0;
  const halv::FieldCheck check = halv::CheckNumberOfLogs(
      number_->text().toStdString(), halv::StationDataExchangeTexts(language_), number);
  // Returning before QDialog::accept keeps the dialog open and values_ unchanged, with the
  // rejected text selected for retyping.
  if (!check.ok()) {
    const halv::AppContext* context = halv::CurrentAppContext();
    const QString caption = context != nullptr ? halv::FromUtf8(context->Caption()) : windowTitle();
    halv::ShowMessageBox(halv::FromUtf8(check.message), caption, MB_OK | MB_ICONEXCLAMATION, this);
    number_->setFocus();
    number_->selectAll();
    return;
  }
  values_ = {number, motion_->isChecked() ? 1 : 0, connections_->isChecked() ? 1 : 0};
  QDialog::accept();
}

void CLogDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The viewport has its laid-out width only once the dialog is shown. The flag keeps a later show
  // from undoing widths the user has dragged.
  if (!columns_sized_) {
    columns_sized_ = true;
    SizeColumns();
  }
}

// The time column fits a time with an eighth to spare, the type column half again the widest
// type text, and the description takes the rest of the list less a scroll bar.
void CLogDlg::SizeColumns() {
  const QFontMetrics metrics(list_->font());
  const int time_width =
      metrics.horizontalAdvance(halv::FromUtf8(halv::FormatLogTime(std::time(nullptr)))) * 9 / 8;
  const int type_width =
      std::max(metrics.horizontalAdvance(
                   halv::FromUtf8(halv::LogTypeText(language_, halv::LOG_OPERATION))),
               metrics.horizontalAdvance(
                   halv::FromUtf8(halv::LogTypeText(language_, halv::LOG_EVENT)))) *
      3 / 2;
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
  // For example, a 120 px time gives 135 and a widest type of 60 px gives 90; a 580 px viewport
  // with a 16 px scroll bar then leaves 339.
  const int rest = list_->viewport()->width() - time_width - type_width - scroll_bar;
  list_->setColumnWidth(0, time_width);
  list_->setColumnWidth(1, type_width);
  // The floor of ten average characters keeps the description visible when the rest is small or
  // negative.
  list_->setColumnWidth(2, std::max(rest, metrics.averageCharWidth() * 10));
}

namespace halv {

void RunLogViewer(CEventLog& log, const CLanguage& language, QWidget* parent) {
  CLogDlg dialog(log, language, parent);
  dialog.SetValues(LogViewerValuesOf(log));
  dialog.exec();
  // The result of exec() is not needed: after Escape, Values() still holds what was loaded before
  // the dialog ran.
  ApplyLogViewerValues(log, dialog.Values());
}

}  // namespace halv
