// What the streaming server writes to Castrelle.Log when it ends because its station stayed away.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace halv::testing {

// The seconds of "The station has been away for N s: the streaming server ends." in the log
// file; none without that line.
inline std::optional<int> SecondsAwayInLog(const std::filesystem::path& log_file) {
  const std::string log = ReadFileBytes(log_file);
  const std::string said = "The station has been away for ";
  const size_t at = log.find(said);
  if (at == std::string::npos) return std::nullopt;
  const std::string rest = log.substr(at + said.size());
  if (rest.find(" s: the streaming server ends.") == std::string::npos) return std::nullopt;
  return std::atoi(rest.c_str());
}

}  // namespace halv::testing
