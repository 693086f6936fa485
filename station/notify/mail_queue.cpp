/*
 * Accepts outgoing mails, keeps them on disk until they are delivered, refused or dropped, and
 * sends them from one background thread. Post checks and numbers a mail, and Enqueue writes its
 * request file and then adds it to the map the sender reads; a mail with pictures passes through a
 * thread of its own first. The sender takes the highest number, and a passing failure puts the
 * whole queue on hold for a growing delay. The threads share the map, the hold time and the stop
 * flag under one mutex, which is released around transport calls. Posting succeeds only once
 * SetFolder has named the folder.
 */
#include "station/notify/mail_queue.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/log_file.h"
#include "platform/file_replace.h"

namespace halv {
namespace fs = std::filesystem;
namespace {

// Counted in bytes. Only the event log's copy is cut to this; the log file gets the whole text.
constexpr size_t kEventLogTextMax = 259;
// Passing failures in a row after which the event log tells the user that mails wait.
constexpr int kOutageReportFailures = 3;

// Looks for CR, LF and NUL only; a tab or another control character passes.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Sizes are in bytes and the limits themselves are allowed. Pictures are not counted here; they
// weigh in later through the queue's byte bound.
bool WithinLimits(const CMailRequest& r) {
  for (const std::string* text :
       {&r.sender_name, &r.from, &r.recipient_name, &r.recipient_address, &r.subject})
    if (text->size() > kMailMaxTextBytes) return false;
  return r.body.size() <= kMailMaxBodyBytes;
}

// Named in local time, 19 characters long, so the buffer has room to spare. Two different seconds
// can give one name when the clocks go back an hour, which is why TakePictures looks for
// duplicates.
std::string PictureName(uint32_t second) {
  const std::time_t t = static_cast<std::time_t>(second);
  std::tm local{};
  localtime_r(&t, &local);
  char name[40];
  const size_t n = std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.jpg", &local);
  return std::string(name, n);
}

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// A file that is missing or cannot be read counts as 0 bytes, so callers can add sizes up without
// an error path.
uintmax_t FileSize(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The size is checked before the buffer is allocated, so a huge file costs no memory. A missing,
// empty, oversized, short or unparsable file all give nullopt, which LoadQueue treats as damaged.
std::optional<CMailRequest> ReadRequestFile(const fs::path& path) {
  const uintmax_t size = FileSize(path);
  if (size == 0 || size > kMailMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return ParseMailRequest(bytes);
}

void RemoveRequestFiles(const fs::path& queue_folder, uint64_t sequence) {
  std::error_code ec;
  fs::remove(MailRequestFile(queue_folder, sequence), ec);
  fs::remove_all(MailPictureFolder(queue_folder, sequence), ec);
}

}  // namespace

// The thread starts in the body, when the members are already constructed, because SenderLoop uses
// the mutex and the map at once. It sleeps until there is both a mail and a server.
CMailQueue::CMailQueue(MailQueuePorts ports, MailQueueOptions options)
    : ports_(std::move(ports)), options_(std::move(options)) {
  sender_ = std::thread(&CMailQueue::SenderLoop, this);
}

CMailQueue::~CMailQueue() { Stop(); }

// Only the first call counts: a later folder is ignored, since queued mails already hold paths
// below the first. The lock is released before LoadQueue, which takes it again.
void CMailQueue::SetFolder(const fs::path& folder) {
  {
    std::lock_guard lock(mutex_);
    if (!queue_folder_.empty()) return;
    queue_folder_ = folder / "mail" / "queue";
  }
  LoadQueue();
  wake_.notify_all();
}

// A Send already under way keeps the account it copied; the new one applies from the next attempt.
void CMailQueue::SetServer(const std::string& server, const std::string& user,
                           const std::string& password) {
  {
    std::lock_guard lock(mutex_);
    account_.server = server;
    account_.user = user;
    account_.password = password;
    hold_until_ = {};  // a corrected account is tried at once
  }
  wake_.notify_all();
}

void CMailQueue::SetTls(const MailTls& tls) {
  {
    std::lock_guard lock(mutex_);
    account_.tls = tls;
    hold_until_ = {};
  }
  wake_.notify_all();
}

// Does nothing without a settings source. Post's 0 means refused, and that is logged here in
// addition to any reason Post reported.
void CMailQueue::PostEventMail() {
  if (!ports_.event_settings) return;
  const std::tm now = ports_.local_time ? ports_.local_time() : SystemLocalTime();
  if (Post(MakeEventMailRequest(ports_.event_settings(), ports_.texts, now)) == 0)
    CLogFile::Write("The event mail was not queued.");
}

void CMailQueue::PostIpChangeMail(const std::string& /*old_address*/,
                                  const std::string& new_address) {
  if (!ports_.ip_change_settings) return;
  const std::tm now = ports_.local_time ? ports_.local_time() : SystemLocalTime();
  if (Post(MakeIpChangeMailRequest(ports_.ip_change_settings(), ports_.texts, new_address, now)) ==
      0)
    CLogFile::Write("The IP-change mail was not queued.");
}

// Returns 1 when the mail is accepted and 0 when it is refused. Accepted does not mean delivered,
// and with pictures not even written to disk yet.
int CMailQueue::Post(CMailRequest request) {
  ReapPictureJobs();
  if (request.recipient_count == 0 || request.from.empty() ||
      SplitRecipients(request.recipient_address).empty())
    return 0;
  // An address is written into SMTP commands and headers: a line break there is an injection.
  if (HasControl(request.from) || HasControl(request.recipient_address) || !WithinLimits(request)) {
    Report("A mail was refused: its address has a line break or a text is too long.", false);
    return 0;
  }
  // Without a picture source the mail still goes out, only without pictures. A negative count
  // becomes 0 and a size of 7 becomes 3.
  request.picture_count =
      ports_.pictures == nullptr ? 0 : std::clamp(request.picture_count, 0, kMailMaxPictures);
  request.picture_size = std::clamp(request.picture_size, 0, 3);
  request.picture_names.clear();
  request.attempts = 0;

  std::unique_lock lock(mutex_);
  if (stop_ || queue_folder_.empty()) return 0;
  if (request.picture_count > 0 && pictures_running_ >= options_.max_picture_threads) {
    lock.unlock();
    Report("A mail with pictures was refused: too many mails are taking pictures.", false);
    return 0;
  }
  // The number is claimed now, not when the pictures are ready. If mail 8 is still taking pictures
  // while mail 9 is queued, 8 keeps its older place when it arrives.
  const uint64_t sequence = next_sequence_++;
  request.folder = MailPictureFolder(queue_folder_, sequence);
  if (request.picture_count == 0) {
    lock.unlock();
    Enqueue(sequence, std::move(request));
    return 1;
  }
  std::error_code ec;
  fs::create_directories(request.folder, ec);
  // A list, because the thread holds an iterator to its own entry, which must stay valid while
  // other entries come and go.
  const auto job = picture_jobs_.emplace(picture_jobs_.end());
  ++pictures_running_;
  // The thread sets job->done under the lock, so it cannot touch the job before this returns.
  job->thread = std::thread(&CMailQueue::TakePictures, this, sequence, std::move(request), job);
  return 1;
}

// Runs on the mail's own thread and hands the mail to Enqueue even if no picture was taken, so a
// dead camera costs the pictures but not the mail.
void CMailQueue::TakePictures(uint64_t sequence, CMailRequest request,
                              std::list<PictureJob>::iterator job) {
  pthread_setname_np(pthread_self(), "mail-pictures");
  using std::chrono::steady_clock;
  const auto stopping = [this] {
    std::lock_guard lock(mutex_);
    return stop_;
  };
  std::vector<std::string> names;
  uint32_t last_second = 0;
  for (int i = 0; i < request.picture_count && !stopping(); ++i) {
    // Waits in short steps so that Stop is never kept waiting on the camera.
    std::optional<AlarmPicture> picture;
    // Each picture has its own deadline, so the longest wait for the camera grows with the number
    // of pictures asked for.
    const auto deadline = steady_clock::now() + options_.picture_wait;
    while (!picture && !stopping()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) break;
      picture =
          ports_.pictures->TakePicture(last_second, std::min(left, std::chrono::milliseconds(100)));
    }
    if (!picture) continue;  // no frame of a later second: this picture is left out
    last_second = picture->second;
    std::string name = PictureName(picture->second);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const AlarmPictureSize size = AlarmPictureSizeFor(request.picture_size, *picture);
    if (SaveAlarmPicture(*picture, size, request.folder / name))
      names.push_back(std::move(name));
    else
      Report("A picture for the event mail could not be saved.", false);
    // No pause after the last picture, as it would only delay the mail. The wait tests stop_, so
    // Stop cuts it short and other notifications do not.
    if (i + 1 < request.picture_count) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, options_.picture_pause, [this] { return stop_; });
    }
  }
  request.picture_names = std::move(names);
  // The count must match the names, for the request parser accepts nothing else. Five pictures
  // asked for with two missed leaves 3.
  request.picture_count = static_cast<int32_t>(request.picture_names.size());
  // Queued even when stopping: the file keeps the mail for the next run.
  Enqueue(sequence, std::move(request));
  std::lock_guard lock(mutex_);
  job->done = true;
  --pictures_running_;
}

// Called without the lock. The file is written before the map entry exists; otherwise the sender
// could deliver the mail and remove its files first, and the late write would leave a sent mail to
// be loaded and sent again.
void CMailQueue::Enqueue(uint64_t sequence, CMailRequest request) {
  const fs::path queue_folder = request.folder.parent_path();
  const std::string file = SerializeMailRequest(request);
  // What the mail takes on disk: a 2,000-byte request with two pictures of 50,000 bytes counts as
  // 102,000.
  uintmax_t bytes = file.size();
  for (const std::string& name : request.picture_names) bytes += FileSize(request.folder / name);
  if (!ReplaceFileContents(MailRequestFile(queue_folder, sequence), file))
    Report("A queued mail could not be written to disk; it is kept until the station closes.",
           false);
  // Filled under the lock but reported after it, so writing logs does not hold up the sender or
  // other posters.
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(mutex_);
    queued_[sequence] = Queued{std::move(request), bytes, false};
    hold_until_ = {};  // a new mail is tried at once, the newest first
    for (const std::string& to : EnforceBound(sequence))
      dropped.push_back("The mail to " + to + " was dropped: the mail queue is full.");
  }
  wake_.notify_all();
  for (const std::string& text : dropped) Report(text, true);
}

// The caller holds the mutex. Drops the oldest mails until both bounds are met, passing over
// `keep` and a mail in flight. With at most 3 requests and 4, 5, 6, 7 queued, 7 kept and 4 in
// flight, 5 is dropped.
std::vector<std::string> CMailQueue::EnforceBound(uint64_t keep) {
  std::vector<std::string> dropped;
  const auto total_bytes = [this] {
    uintmax_t sum = 0;
    for (const auto& [sequence, queued] : queued_) sum += queued.bytes;
    return sum;
  };
  while (queued_.size() > options_.max_requests || total_bytes() > options_.max_bytes) {
    const auto oldest = std::find_if(queued_.begin(), queued_.end(), [keep](const auto& entry) {
      return !entry.second.in_flight && entry.first != keep;
    });
    // Only protected mails are left, so the queue may stay over its bound; a single new mail
    // larger than max_bytes is still kept.
    if (oldest == queued_.end()) break;
    dropped.push_back(oldest->second.request.recipient_address);
    Remove(oldest->first);
  }
  return dropped;
}

// The caller holds the mutex. Deletes the request file and the picture folder along with the
// entry; an unknown number is ignored.
void CMailQueue::Remove(uint64_t sequence) {
  const auto it = queued_.find(sequence);
  if (it == queued_.end()) return;
  RemoveRequestFiles(it->second.request.folder.parent_path(), sequence);
  queued_.erase(it);
}

// Holds the lock except around transport calls and log writes. After each of those the state may
// have changed, so the loop goes back and tests everything again.
void CMailQueue::SenderLoop() {
  pthread_setname_np(pthread_self(), "mail-sender");
  bool connected = false;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (queued_.empty() || account_.server.empty()) {
      if (connected) {
        // An idle queue closes the connection once. The flag is cleared first and the loop
        // restarts, because a mail may have been posted while the lock was free.
        connected = false;
        lock.unlock();
        ports_.transport->Disconnect();
        lock.lock();
        continue;
      }
      wake_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < hold_until_) {
      // Also woken by a new mail or new account settings, which clear hold_until_; the loop then
      // goes straight on to sending.
      wake_.wait_until(lock, hold_until_);
      continue;
    }
    // The newest first; delivered without the lock, so posting never waits on the server.
    auto it = std::prev(queued_.end());
    const uint64_t sequence = it->first;
    // Keeps EnforceBound from removing this entry while the lock is free, which the lookup after
    // Send relies on.
    it->second.in_flight = true;
    CMailRequest request = it->second.request;
    const MailAccount account = account_;
    lock.unlock();
    const MailSendOutcome outcome = ports_.transport->Send(account, OutgoingMailOf(request));
    // Set after a failed Send too, so Disconnect is called later in either case.
    connected = true;
    std::string report;
    lock.lock();
    it = queued_.find(sequence);  // a mail in flight is never dropped
    it->second.in_flight = false;
    const std::string to = request.recipient_address;
    switch (outcome.result) {
      case MailSendResult::kSent:
        failures_in_row_ = 0;
        Remove(sequence);
        break;
      case MailSendResult::kPermanent:
        // A refusal is still an answer from the server, so it ends the run of failures just as a
        // delivery does.
        failures_in_row_ = 0;
        report = "The mail server refused the mail to " + to + " (" + outcome.detail +
                 "); it was dropped.";
        Remove(sequence);
        break;
      case MailSendResult::kTransient: {
        // The attempt count stays as it was, so the mail waits on disk for the next run.
        if (stop_) break;  // cancelled by Stop: not a failure of the mail
        ++request.attempts;
        // With max_attempts at 5, the fifth failure drops the mail.
        if (request.attempts >= options_.max_attempts) {
          report = "The mail to " + to + " was dropped after " + std::to_string(request.attempts) +
                   " failed attempts (" + outcome.detail + ").";
          Remove(sequence);
          break;
        }
        it->second.request.attempts = request.attempts;
        // The count is written back to the file so that a restart does not give the mail a fresh
        // set of attempts.
        ReplaceFileContents(MailRequestFile(request.folder.parent_path(), sequence),
                            SerializeMailRequest(it->second.request));
        // Counts across all mails, so the delay follows the state of the server rather than of one
        // mail. A new mail clears the hold but not this count.
        ++failures_in_row_;
        const auto delay = RetryDelay(failures_in_row_, options_.retry_steps);
        hold_until_ = std::chrono::steady_clock::now() + delay;
        // The user hears of a lasting outage once per run of failures, not of every attempt.
        if (failures_in_row_ == kOutageReportFailures)
          report =
              "Mails cannot be delivered (" + outcome.detail + "); they are kept and tried again.";
        lock.unlock();
        // The delay is rounded up, so 1,500 ms is logged as 2 s.
        CLogFile::Write(
            "The mail to " + to + " was not delivered (" + outcome.detail + "); next attempt in " +
            std::to_string(std::chrono::ceil<std::chrono::seconds>(delay).count()) + " s.");
        lock.lock();
        break;
      }
    }
    if (!report.empty()) {
      lock.unlock();
      Report(report, true);
      lock.lock();
    }
  }
  // Set under the lock and after the last use of the transport; Stop repeats Cancel until it sees
  // this.
  sender_done_ = true;
  lock.unlock();
  sender_ended_.notify_all();
}

// Picture threads are joined first, since each still writes its mail to disk, and the sender last.
// A second call, such as the destructor's after an explicit Stop, finds nothing left to join.
void CMailQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  ports_.transport->Cancel();
  std::list<PictureJob> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(picture_jobs_);  // the nodes move as they are: the threads' iterators stay valid
  }
  for (PictureJob& job : jobs)
    if (job.thread.joinable()) job.thread.join();
  if (!sender_.joinable()) return;
  // Cancel again until the sender is out: a Send may have begun just after the first Cancel.
  std::unique_lock lock(mutex_);
  while (!sender_done_) {
    lock.unlock();
    ports_.transport->Cancel();
    lock.lock();
    // Waits at most 20 ms before the next Cancel, and returns early once the sender is done.
    sender_ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return sender_done_; });
  }
  lock.unlock();
  sender_.join();
}

// Joins threads that have finished, on each Post, so ended ones do not pile up until Stop. Joining
// happens outside the lock, and only for jobs marked done, so it hardly waits.
void CMailQueue::ReapPictureJobs() {
  std::list<PictureJob> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = picture_jobs_.begin(); it != picture_jobs_.end();) {
      // Taken before the splice, which moves the node into the other list and changes what follows
      // it.
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), picture_jobs_, it);
      it = next;
    }
  }
  for (PictureJob& job : finished) job.thread.join();
}

// Rebuilds the queue from disk under the lock, so the sender sees nothing until it is complete.
void CMailQueue::LoadQueue() {
  std::vector<std::string> reports;
  {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(queue_folder_, ec);
    fs::permissions(queue_folder_, fs::perms::owner_all, ec);  // the user's mail alone
    // Listed in full first, because the passes below delete files from the folder being read.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(queue_folder_, ec))
      entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
      const std::optional<uint64_t> sequence = MailRequestSequence(path);
      if (!sequence) continue;
      std::optional<CMailRequest> request = ReadRequestFile(path);
      if (!request) {
        reports.push_back("A damaged mail file was removed from the mail queue: " +
                          path.filename().string());
        RemoveRequestFiles(queue_folder_, *sequence);
        continue;
      }
      request->folder = MailPictureFolder(queue_folder_, *sequence);
      // Pictures lost since (a full disk, a hand) are left out, not sent as missing files.
      std::erase_if(request->picture_names, [&](const std::string& name) {
        return !fs::is_regular_file(request->folder / name, ec);
      });
      request->picture_count = static_cast<int32_t>(request->picture_names.size());
      uintmax_t bytes = FileSize(path);
      for (const std::string& name : request->picture_names)
        bytes += FileSize(request->folder / name);
      queued_[*sequence] = Queued{std::move(*request), bytes, false};
      // New mails continue after the highest number loaded: with 7 and 12 on disk, the next is 13
      // and no file is overwritten.
      next_sequence_ = std::max(next_sequence_, *sequence + 1);
    }
    // What no request file owns: pictures of a mail cut short, temporary files of a write.
    for (const fs::path& path : entries) {
      // This second pass needs the finished map, since a picture folder is recognised only by the
      // loaded mail that points to it.
      const std::optional<uint64_t> sequence = MailRequestSequence(path);
      if (sequence && queued_.count(*sequence) != 0) continue;
      bool owned = false;
      for (const auto& [seq, queued] : queued_) owned = owned || queued.request.folder == path;
      if (!owned) fs::remove_all(path, ec);
    }
    for (const std::string& to : EnforceBound(0))
      reports.push_back("The mail to " + to + " was dropped: the mail queue is full.");
  }
  for (const std::string& text : reports) Report(text, true);
}

// Called without the mutex, as it writes to the logs. The log file gets every report, the event
// log only those meant for the user.
void CMailQueue::Report(const std::string& text, bool to_event_log) {
  CLogFile::Write(text);
  if (to_event_log && ports_.event_log != nullptr)
    ports_.event_log->Write(LOG_CONNECTION, std::string_view(text).substr(0, kEventLogTextMax));
}

fs::path CMailQueue::QueueFolder() const {
  std::lock_guard lock(mutex_);
  return queue_folder_;
}

// Includes a mail being sent, but not one still taking its pictures.
size_t CMailQueue::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

}  // namespace halv
