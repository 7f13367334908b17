// The output of the tools the tests read their files back with (ffprobe and the like), run
// through the shell.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

// What a shell command writes to its standard output (and whatever it sends there), whole;
// "" when it cannot be run.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, p) != nullptr) out += chunk;
  pclose(p);
  return out;
}

// What ffprobe says of a file's first video stream: the entries asked for ("stream=...",
// ":format=..." after it), comma-separated without section names, the last line's end
// dropped; its complaint instead when it cannot read the file.
inline std::string ProbeVideo(const std::string& file, const std::string& entries) {
  std::string out = CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                  " -of csv=p=0 '" + file + "' 2>&1");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace testing_support
