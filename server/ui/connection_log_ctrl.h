// CConnectionLogCtrl: the list of connected viewers in the streaming server's window, a report
// list of six columns over the core's connection log (CConnectionLog). It only shows the log's
// lines: the log keeps the rows, counts and rates.
#pragma once

#include <QTreeWidget>

#include <array>
#include <functional>
#include <string>

class CConnectionLog;
class CLanguage;

namespace halv {

inline constexpr int kLogColumns = 6;
// String ids of the column titles: No, IP Address, TCP Port, Connect Time, Frame Rate, Data Rate.
inline constexpr std::array<int, kLogColumns> kLogColumnTitleIds = {57666, 57667, 57668,
                                                                    57669, 57670, 57671};

// The columns' widths: each of the first five 1.5 times the wider of its title and its sample
// ("255", "255.255.255.255", "255", the connect time `now_text`, the Frame Rate title itself);
// Data Rate takes what is left of `client_width`, and at least 1.5 times its title.
std::array<int, kLogColumns> LogColumnWidths(const std::function<int(const std::string&)>& width_of,
                                             const std::array<std::string, kLogColumns>& titles,
                                             const std::string& now_text, int client_width);

}  // namespace halv

class CConnectionLogCtrl : public QTreeWidget {
 public:
  CConnectionLogCtrl(const CConnectionLogCtrl&) = delete;
  CConnectionLogCtrl& operator=(const CConnectionLogCtrl&) = delete;
  CConnectionLogCtrl(const CLanguage& language, CConnectionLog& log, QWidget* parent = nullptr);

  // The six columns with their widths for the control's present width (done once, at the first
  // size the control gets).
  void BuildColumns();
  bool ColumnsBuilt() const { return !columns_pending_; }
  // The width that shows every column whole, Data Rate at its least, without scrolling.
  int PreferredWidth() const;
  // Shows the log's lines as they are now. GUI thread.
  void Reload();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The columns' widths by the rule for a client area `client_width` wide.
  std::array<int, halv::kLogColumns> Widths(int client_width) const;

  CConnectionLog& log_;
  bool columns_pending_ = true;
};
