#include "station/ui/clock_change_notifier.h"

namespace halv {

ClockChangeNotifier::ClockChangeNotifier(std::unique_ptr<ClockChangeSource> source,
                                         std::function<void()> changed, QObject* parent)
    : QObject(parent), source_(std::move(source)), changed_(std::move(changed)) {
  if (source_ == nullptr || source_->fd() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(source_->fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

void ClockChangeNotifier::OnReadable() {
  const bool changed = source_->TakeChange();
  // A source that lost its descriptor (it could not be armed again) would wake the loop for ever.
  if (source_->fd() < 0) notifier_->setEnabled(false);
  if (changed && changed_) changed_();
}

}  // namespace halv
