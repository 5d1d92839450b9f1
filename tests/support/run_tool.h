// Starting kestrawin-run, or any command, from a test, as a command line of this system: its
// arguments quoted so each stays one word whatever it holds, its standard output collected byte
// for byte, its standard error and exit code.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace kestrawin::testing {

#ifdef _WIN32
// One argument as the C run-time splits a command line: in double quotes, with each run of
// backslashes before a quote (or the end) doubled and each quote escaped.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
#else
// `arg` as one word for the shell.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit status of `command` run by the shell: 128 and the signal's number for a command a signal
// ended, as the shell gives it; -1 when it could not be run.
inline int ShellStatus(const std::string& command) {
  const int status = std::system(command.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether strace can trace a program here (a container may forbid it).
inline bool StraceCanTrace() {
  return ShellStatus("strace -f -o /dev/null true >/dev/null 2>&1") == 0;
}
#endif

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
#ifdef _WIN32
  // cmd.exe takes off the outermost quotes of its command.
  FILE* pipe = _popen(("\"" + command + "\"").c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return outcome;
  std::array<char, 65536> buffer;
  for (std::size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    outcome.out.append(buffer.data(), got);
  }
#ifdef _WIN32
  outcome.exit_code = _pclose(pipe);
#else
  const int status = pclose(pipe);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  outcome.err = scratch.Read("stderr");
  return outcome;
}

#ifdef KESTRAWIN_RUN_PATH
inline Outcome RunTool(const std::vector<std::string>& args, const TempTree& scratch) {
  return RunProgram(KESTRAWIN_RUN_PATH, args, scratch);
}
#endif

}  // namespace kestrawin::testing
