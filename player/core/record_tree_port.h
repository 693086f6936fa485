// The record tree as the main frame's logic sees it: filled through IRecordTreeSink, read back as
// the selected item. The Qt tree implements it; tests use a fake.
#pragma once

#include <optional>

#include "common/record_tree_sink.h"

namespace halv::pelmoray {

struct TreeSelection {
  static constexpr int kRecord = 1;
  static constexpr int kDay = 2;
  int kind = 0;
  // The record's start, or the start of the day's first record, as kept with the items.
  RecordTime time = 0;
};

class IRecordTreeView : public IRecordTreeSink {
 public:
  // The selected item; none without a selection.
  virtual std::optional<TreeSelection> Selected() const = 0;
  // Removes the selected item (with its records, for a day).
  virtual void RemoveSelected() = 0;
};

}  // namespace halv::pelmoray
