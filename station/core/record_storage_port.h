// The station's record storage behind the main frame's storage port: the storage folder with its
// day folders and index (CRecordStorage), and the finishing of clips a crash left unfinished.
#pragma once

#include "common/record_storage.h"
#include "station/core/station_ports.h"

namespace halv {

class RecordStoragePort : public IRecordStorage {
 public:
  int SetFolder(const std::filesystem::path& folder) override;
  void SetMinimumFree(int megabytes) override;
  void SetRecycle(bool on) override { storage_.SetRecycling(on ? 1 : 0); }
  bool HasEnoughSpace() override { return storage_.HasEnoughSpace() == 1; }
  int Recycle() override { return storage_.Recycle(); }
  int RunWhenSpaceFreed() override { return storage_.RunWhenSpaceFreed(); }
  int SaveIndex() override { return storage_.SaveIndex(); }
  int ReloadIndex() override;
  void DeleteRecord(int64_t start_time) override;
  void DeleteRecordDay(int64_t day_first_start_time) override;
  void DeleteAllRecords() override { storage_.ClearAll(1); }

  CRecordStorage& storage() { return storage_; }

 private:
  CRecordStorage storage_;
  bool recovered_ = false;
};

}  // namespace halv
