// ProcessShell: the programs' IShell. Executables are started by absolute path with posix_spawn,
// documents opened through the desktop's handler; nothing ever passes through a shell.
#pragma once

#include "common/program_ports.h"

namespace halv {

class ProcessShell : public IShell {
 public:
  bool StartProgram(const std::filesystem::path& path, std::span<const std::string> args,
                    bool hidden) override;
  bool OpenDocument(const std::filesystem::path& path) override;
};

}  // namespace halv
