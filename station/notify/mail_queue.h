// The station's mail queue: delivers the motion-event mail (with pictures of the camera) and the
// IP-change mail in the background.
//
// A posted mail with pictures gets a picture thread of its own, which takes the pictures one
// second apart, each of a later capture second, at the chosen size and names them
// "%Y%m%d-%H%M%S.jpg" after that second. The request is then written to the queue's folder
// (<data>/mail/queue/, see mail_request.h) and one sender thread delivers the queued mails, the
// newest first, through one transport session. The queue's lock is never held while a mail is
// being delivered, so posting never waits on a mail server.
//
// Delivery failures:
//   - passing (4xx, no connection, a broken connection, a time-out): the mail stays queued and on
//     disk, and the whole queue waits before the next attempt: 10 s, 30 s, 1 min, 2 min, 5 min,
//     then every 10 min while the failures go on. A newly posted mail ends the wait at once (it is
//     tried first). The third failure in a row is written to the event log (once per run of
//     failures). A mail that failed this way 30 times is dropped, logged and written to the
//     event log. A mail whose final "." got no reply may therefore arrive twice.
//   - permanent (5xx): the mail is dropped with its pictures, logged and written to the event
//     log, which the user sees.
// Bound: at most 12 queued mails and 32 MiB of queued files. Past it the oldest waiting mail is
// dropped with its pictures (logged and written to the event log): a new alarm matters more than
// an old one. At most 4 picture threads run at once; a mail with pictures posted past that is
// refused. The queue survives a restart: a new queue on the same folder sends what the old kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/core/settings.h"
#include "station/core/station_ports.h"
#include "station/notify/alarm_picture.h"
#include "station/notify/event_mails.h"
#include "station/notify/mail_request.h"
#include "station/notify/mail_transport.h"

namespace halv {

struct MailQueueOptions {
  std::vector<std::chrono::milliseconds> retry_steps = {
      std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::minutes(1),
      std::chrono::minutes(2),  std::chrono::minutes(5),  std::chrono::minutes(10)};
  int max_attempts = 30;
  size_t max_requests = 12;
  uintmax_t max_bytes = uintmax_t{32} * 1024 * 1024;
  size_t max_picture_threads = 4;
  // Between two pictures of one mail, and the longest wait for a frame of a later second.
  std::chrono::milliseconds picture_pause{1000};
  std::chrono::milliseconds picture_wait{2000};
};

struct MailQueuePorts {
  std::unique_ptr<IMailTransport> transport;
  IAlarmPictureSource* pictures = nullptr;  // none: mails go without pictures
  IEventLog* event_log = nullptr;           // none: failures go to the program's log only
  // The settings of the two mails, read on the posting thread when a mail is posted.
  std::function<CEmailSettings()> event_settings;
  std::function<CEmailSettings()> ip_change_settings;
  EventMailTexts texts;
  // The local time the mails tell; the system's when none.
  std::function<std::tm()> local_time;
};

class CMailQueue : public IMailQueue {
 public:
  explicit CMailQueue(MailQueuePorts ports, MailQueueOptions options = {});
  ~CMailQueue() override;
  CMailQueue(const CMailQueue&) = delete;
  CMailQueue& operator=(const CMailQueue&) = delete;

  // The queue's folder becomes folder/mail/queue (made when missing); the mails a previous run
  // left there are queued again. Effective once.
  void SetFolder(const std::filesystem::path& folder) override;
  void SetServer(const std::string& server, const std::string& user,
                 const std::string& password) override;
  void SetTls(const MailTls& tls) override;
  void PostEventMail() override;
  void PostIpChangeMail(const std::string& old_address, const std::string& new_address) override;
  // Final: cancels the delivery under way and joins every thread (well under a second). Mails
  // not yet delivered stay on disk for the next run.
  void Stop() override;

  // Takes a composed request: 1 when accepted (queued, or handed to a picture thread), 0 when
  // refused (no from address, recipient or recipient count; a line break in an address; no
  // folder yet; stopped; too many picture threads).
  int Post(CMailRequest request);

  // The folder the request files are in (empty before SetFolder).
  std::filesystem::path QueueFolder() const;
  // Mails queued for delivery (not counting those whose pictures are being taken).
  size_t QueuedCount() const;

 private:
  struct Queued {
    CMailRequest request;
    uintmax_t bytes = 0;
    bool in_flight = false;
  };
  struct PictureJob {
    std::thread thread;
    bool done = false;
  };

  void LoadQueue();
  void Enqueue(uint64_t sequence, CMailRequest request);
  void TakePictures(uint64_t sequence, CMailRequest request, std::list<PictureJob>::iterator job);
  void SenderLoop();
  // Under the lock: drops the oldest waiting mails while the bound is exceeded, keeping `keep`;
  // the recipients of the mails dropped.
  std::vector<std::string> EnforceBound(uint64_t keep);
  // Under the lock: forgets the mail and deletes its file and pictures.
  void Remove(uint64_t sequence);
  void Report(const std::string& text, bool to_event_log);
  void ReapPictureJobs();

  MailQueuePorts ports_;
  const MailQueueOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // work, a new account, or stop
  std::condition_variable sender_ended_;
  // Guarded by mutex_.
  std::filesystem::path queue_folder_;
  MailAccount account_;
  std::map<uint64_t, Queued> queued_;  // by sequence: the newest last
  uint64_t next_sequence_ = 1;
  int failures_in_row_ = 0;
  std::chrono::steady_clock::time_point hold_until_{};
  bool stop_ = false;
  bool sender_done_ = false;
  std::list<PictureJob> picture_jobs_;
  size_t pictures_running_ = 0;

  std::thread sender_;
};

}  // namespace halv
