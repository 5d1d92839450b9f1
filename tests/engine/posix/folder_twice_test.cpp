// POSIX only: one folder mounted a second time within the run's tree (a bind mount, made in a
// mount namespace of a child process's own). A file the run rewrote under the first name is the
// same file under the second, and is not touched again there, in either mode: with the Actions
// group switched to display-only between the two, a run with threads shows what the run alone
// shows, though its workers read the second folder's files ahead in the new mode.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/fake_host.h"
#include "engine/run_outcome.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

constexpr int kNoNamespace = 77;

bool WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// Into a mount namespace of this process's own, as root in it; false where none can be made.
bool EnterMountNamespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) return unshare(CLONE_NEWNS) == 0;
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteWhole("/proc/self/setgroups", "deny") &&
         WriteWhole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteWhole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// "x" and "y" show the same 30 files; the run replaces "test" by "testtest" and is switched to
// display-only as it enters the second of them. Workers hold back what they read of the second
// folder until then, so that most of it is read in the new mode.
RunOutcome RunOverFolderTwice(int threads, bool& mounted) {
  TempTree tree;
  for (int file = 0; file < 30; ++file) {
    tree.Write("x/f" + std::to_string(file) + ".txt", "one test\ntwo\n");
  }
  tree.Write("y/.keep", "");
  mounted = mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(tree.Path("x").c_str(), tree.Path("y").c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (!mounted) return {};

  std::mutex mutex;
  std::condition_variable switched_cv;
  bool switched = false;
  std::thread::id run_thread;
  FakeHost host;
  host.SetThreads(threads);
  host.on_pump = [&](FakeHost& h) {
    if (h.pumps == 1) run_thread = std::this_thread::get_id();
    if (h.pumps != 3) return;
    h.ActionRGrpClick(ChoicesOfItems(0, 1).action);
    const std::lock_guard<std::mutex> lock(mutex);
    switched = true;
    switched_cv.notify_all();
  };
  // The folder the run comes to second, in the file system's order, as the run lists it.
  std::string second;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Root())) {
    second = tree.Path(entry.path().filename().string() + "/");
  }
  host.on_file_read_ahead = [&](const std::string& path) {
    if (std::this_thread::get_id() == run_thread || path.rfind(second, 0) != 0) return;
    std::unique_lock<std::mutex> lock(mutex);
    switched_cv.wait(lock, [&] { return switched; });
  };
  RunChoices choices = Choices(tree.Root(), "test", "testtest", "*.txt", 2);
  choices.backup = false;
  host.RunWith(choices);

  RunOutcome outcome = OutcomeOf(tree, host);
  umount2(tree.Path("y").c_str(), MNT_DETACH);
  return outcome;
}

// In a child, where the namespace is made: 0 when both runs agree, kNoNamespace when no bind
// mount can be made here.
int CompareInChild() {
  if (!EnterMountNamespace()) return kNoNamespace;
  bool mounted = false;
  const RunOutcome alone = RunOverFolderTwice(1, mounted);
  if (!mounted) return kNoNamespace;
  const RunOutcome ahead = RunOverFolderTwice(8, mounted);
  int failures = 0;
  if (ahead.report != alone.report) {
    std::fprintf(stderr, "report with threads:\n%s\nalone:\n%s\n", ahead.report.c_str(),
                 alone.report.c_str());
    ++failures;
  }
  if (ahead.files != alone.files) {
    std::fprintf(stderr, "the files differ\n");
    ++failures;
  }
  // Rewritten once: "testtest" under either name, never "testtesttest".
  for (const auto& [name, content] : alone.files) {
    if (!content.empty() && content != "one testtest\ntwo\n") {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), content.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

TEST(FolderTwiceTest, AFileRewrittenIsNotShownAgainUnderItsSecondNameAfterASwitch) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(CompareInChild());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no bind mount can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's error output above";
}

}  // namespace
}  // namespace kestrawin::testing
