// Starting kestrawin-run, or any command, from a test: its arguments quoted for the shell, its
// standard output, standard error and exit code collected.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace kestrawin::testing {

// `arg` as one word for the shell, whatever it holds.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int exit_code = -1;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
};

// Runs `program` with `args`; its standard error passes through a file in `scratch`.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const TempTree& scratch) {
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " 2>" + Quote(scratch.Path("stderr"));
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 65536> buffer;
  for (std::size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    outcome.out.append(buffer.data(), got);
  }
  const int status = pclose(pipe);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = scratch.Read("stderr");
  return outcome;
}

#ifdef KESTRAWIN_RUN_PATH
inline Outcome RunTool(const std::vector<std::string>& args, const TempTree& scratch) {
  return RunProgram(KESTRAWIN_RUN_PATH, args, scratch);
}
#endif

}  // namespace kestrawin::testing
