// Runs an outside program the way the tests use independent tools (ffmpeg, ffprobe, gst-launch,
// cjpeg): found on PATH, given an argument vector and never a shell, standard input from
// /dev/null, standard output and error captured together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halv::testing {

struct ProgramResult {
  int status = -1;     // the exit status; -1 when it could not start or did not exit normally
  std::string output;  // what it wrote to standard output and standard error
};

ProgramResult RunProgram(const std::vector<std::string>& argv);

// True when `program` is an executable file in one of PATH's folders.
bool OnPath(std::string_view program);

}  // namespace halv::testing
