// run_measured: runs one command, its standard output into a file, optionally held to some CPUs
// (the command and everything it starts), and prints on one line how long it took and what it
// used:
//   wall SECONDS rss_kib PEAK user SECONDS sys SECONDS status CODE
// PEAK is the largest resident set of the command or of any process it waited for (as wait4
// reports it); CODE is the exit status, or 128 + the signal that ended it.
//
//   run_measured [--cpu N[,N...]] --stdout FILE -- PROGRAM [ARGS...]
//
// Linux only (not built elsewhere): CPU affinity, fork and wait4's resource use are Linux's.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: run_measured [--cpu N[,N...]] --stdout FILE -- PROGRAM [ARGS...]\n");
  return 2;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

[[noreturn]] void ChildFails(const char* what, const char* name) {
  std::fprintf(stderr, "run_measured: %s %s: %s\n", what, name, std::strerror(errno));
  _exit(127);
}

// The CPUs of a list such as "2,3"; false when it names none or something else.
bool ParseCpus(const char* list, cpu_set_t& set) {
  CPU_ZERO(&set);
  const char* at = list;
  for (;;) {
    char* end = nullptr;
    const long cpu = std::strtol(at, &end, 10);
    if (end == at || cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(static_cast<int>(cpu), &set);
    if (*end == '\0') return true;
    if (*end != ',') return false;
    at = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool pinned = false;
  cpu_set_t cpus;
  const char* output = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc) {
      if (!ParseCpus(argv[++i], cpus)) return Usage();
      pinned = true;
    } else if (!std::strcmp(argv[i], "--stdout") && i + 1 < argc) {
      output = argv[++i];
    } else if (!std::strcmp(argv[i], "--")) {
      ++i;
      break;
    } else {
      return Usage();
    }
  }
  if (output == nullptr || i >= argc) return Usage();
  char** command = argv + i;

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_measured: fork");
    return 1;
  }
  if (child == 0) {
    if (pinned && sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      ChildFails("cannot hold to CPU", "");
    }
    const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ChildFails("cannot create", output);
    if (::dup2(fd, STDOUT_FILENO) < 0) ChildFails("cannot redirect to", output);
    ::execvp(command[0], command);
    ChildFails("cannot run", command[0]);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_measured: wait4");
      return 1;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall %.6f rss_kib %ld user %.3f sys %.3f status %d\n", wall, usage.ru_maxrss,
              Seconds(usage.ru_utime), Seconds(usage.ru_stime), code);
  return 0;
}
