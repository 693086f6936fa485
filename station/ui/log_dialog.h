// The log viewer: the station's event log oldest first under a type filter, and the [Log] values
// (the ring's number of logs and whether motion events and remote connections are recorded). The
// rows, the check of the number and the values in and out are station/core/log_viewer's; this is
// the window over them.
#pragma once

#include <QDialog>

#include "station/core/log_viewer.h"

class CEventLog;
class CLanguage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTreeWidget;

class CLogDlg : public QDialog {
  Q_OBJECT

 public:
  // The list is filled from `log` while the dialog lives; the values are all 0 until set.
  CLogDlg(CEventLog& log, const CLanguage& language, QWidget* parent = nullptr);

  // The values the controls show; after "&Close" the ones the user gave, after Escape or the close
  // box the ones set here.
  void SetValues(const halv::LogViewerValues& values);
  const halv::LogViewerValues& Values() const { return values_; }

  // Fills the list with the records of `filter` (0..3 one type, 4 all); 1, or 0 with the list
  // empty when the log cannot be read or the filter is unknown.
  int FillList(int filter);

  QComboBox* TypeFilter() const { return type_; }
  QTreeWidget* List() const { return list_; }
  QLineEdit* NumberOfLogs() const { return number_; }
  QCheckBox* MotionEvents() const { return motion_; }
  QCheckBox* RemoteConnections() const { return connections_; }
  QPushButton* CloseButton() const { return close_; }

  // "&Close": a number of logs outside 100..1000 is refused with the range message and the
  // dialog stays open; else the controls' values are taken.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SizeColumns();

  CEventLog& log_;
  const CLanguage& language_;
  halv::LogViewerValues values_;
  bool columns_sized_ = false;

  QComboBox* type_ = nullptr;         // control 1053
  QTreeWidget* list_ = nullptr;       // control 1047
  QLineEdit* number_ = nullptr;       // control 1046
  QCheckBox* motion_ = nullptr;       // control 1172
  QCheckBox* connections_ = nullptr;  // control 1175
  QPushButton* close_ = nullptr;      // control 1 (the dialog's OK)
};

namespace halv {

// Runs the log viewer modally with the log's current values and applies what it closes with: the
// flags, and a new number of logs by resizing the ring (keeping the newest records). The settings
// file is written later, when the station saves the log's settings.
void RunLogViewer(CEventLog& log, const CLanguage& language, QWidget* parent);

}  // namespace halv
