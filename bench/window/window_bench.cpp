// window_bench: times display-only runs through the real window (offscreen) on a tree given on
// the command line, beside kestrawin-run's time on the same tree with the same choices, and
// prints what the report pane holds. Each figure is the median of the runs:
//   window   the click on Go! until the summary is in view in the report and painted
//   runner   kestrawin-run from its start to its end, its report into a file
// It also prints the longest time the window went without handling its events during a run, the
// pane's own bytes against the report's text, and the process's peak resident memory. The pane's
// report must be kestrawin-run's output byte for byte; a difference prints MISMATCH and makes the
// exit status 1.
//
//   window_bench --dir TREE [--find TEXT] [--mask MASK] [--match-case] [--runs N]
//                [--runner PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/program_text.h"
#include "ui/radio_group.h"

extern char** environ;

namespace {

using kestrawin::TForm1;

struct Options {
  std::string dir;
  std::string find = "Test";
  std::string mask = "*.c";
  bool match_case = false;
  int runs = 3;
  std::string runner;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: window_bench --dir TREE [--find TEXT] [--mask MASK] [--match-case]\n"
               "                    [--runs N] [--runner PATH]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (flag == "--dir") {
      options.dir = value();
    } else if (flag == "--find") {
      options.find = value();
    } else if (flag == "--mask") {
      options.mask = value();
    } else if (flag == "--match-case") {
      options.match_case = true;
    } else if (flag == "--runs") {
      options.runs = std::max(1, std::atoi(value().c_str()));
    } else if (flag == "--runner") {
      options.runner = value();
    } else {
      Usage();
    }
  }
  if (options.dir.empty()) Usage();
  if (options.runner.empty()) {
    // kestrawin-run is built beside this program.
    const QString beside = QCoreApplication::applicationDirPath() + "/kestrawin-run";
    options.runner = beside.toStdString();
  }
  return options;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of kestrawin-run with the window's choices, its report into `output`; its wall time.
double TimeRunner(const Options& options, const std::string& output) {
  std::vector<std::string> args = {options.runner, "--dir",  options.dir, "--find",
                                   options.find,   "--mask", options.mask};
  if (options.match_case) args.push_back("--match-case");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QElapsedTimer clock;
  clock.start();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "window_bench: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "window_bench: kestrawin-run failed\n");
    std::exit(1);
  }
  return seconds;
}

// The report as kestrawin-run prints it: every line and an LF after it.
std::string PaneText(const TForm1& window) {
  std::string text;
  const kestrawin::TMemoLines& lines = window.Memo1->Lines();
  for (qsizetype i = 0; i < lines.Count(); ++i) text.append(lines.BytesAt(i)).push_back('\n');
  return text;
}

// The memo shows lines that arrive in a burst a little later: waits until its last line, the
// summary's, is in view.
void WaitForTheEndInView(const kestrawin::TMemo& memo) {
  const QScrollBar* bar = memo.verticalScrollBar();
  const auto in_view = [&] {
    const qsizetype last_top = std::max<qsizetype>(0, memo.Lines().Count() - bar->pageStep());
    return bar->maximum() == last_top && bar->value() == last_top;
  };
  QElapsedTimer waited;
  waited.start();
  while (!in_view() && waited.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

struct WindowRun {
  double seconds = 0;
  double cpu_seconds = 0;
  double longest_gap = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

WindowRun TimeWindow(TForm1& window) {
  // A timer due all the time fires at every event pump: the gaps between its shots are the times
  // the window did not handle its events.
  QElapsedTimer since_shot;
  qint64 longest_gap = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_gap = std::max(longest_gap, since_shot.nsecsElapsed());
    since_shot.restart();
  });
  const double cpu_before = CpuSeconds();
  QElapsedTimer clock;
  clock.start();
  since_shot.start();
  ticker.start();
  QTest::mouseClick(window.GoBtn, Qt::LeftButton);
  ticker.stop();
  WaitForTheEndInView(*window.Memo1);
  window.Memo1->viewport()->repaint();
  WindowRun run;
  run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  run.cpu_seconds = CpuSeconds() - cpu_before;
  run.longest_gap = static_cast<double>(longest_gap) / 1e9;
  return run;
}

long PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  const Options options = ParseOptions(argc, argv);
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  bool failed = false;
  kestrawin::SetErrorBoxSink([&](const QString&, const QString& text) {
    std::fprintf(stderr, "window_bench: the run failed: %s\n", qPrintable(text));
    failed = true;
  });

  kestrawin::WindowOptions window_options;
  window_options.density = 120;
  window_options.settings_path = scratch.filePath("Kestrawin.ini").toStdString();
  window_options.volumes = {{"/", kestrawin::VolumeKind::kFixed, ""}};
  TForm1 window(window_options);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.ApplyDirectory(options.dir);
  window.SetFindText(options.find);
  window.SetMaskText(options.mask);
  window.SetRecurse(true);
  window.SetMatchCase(options.match_case);
  window.SetActionIndex(0);
  window.ActionRGrpClick();

  const std::string runner_output = scratch.filePath("runner.txt").toStdString();
  std::vector<double> window_times;
  std::vector<double> window_cpu;
  std::vector<double> runner_times;
  double longest_gap = 0;
  // One warm-up of each, then the measured runs.
  TimeRunner(options, runner_output);
  TimeWindow(window);
  for (int i = 0; i < options.runs && !failed; ++i) {
    runner_times.push_back(TimeRunner(options, runner_output));
    const WindowRun run = TimeWindow(window);
    window_times.push_back(run.seconds);
    window_cpu.push_back(run.cpu_seconds);
    longest_gap = std::max(longest_gap, run.longest_gap);
  }
  if (failed) return 1;
  const long peak_kib = PeakResidentKib();

  QFile runner_file(QString::fromStdString(runner_output));
  if (!runner_file.open(QIODevice::ReadOnly)) return 1;
  const QByteArray expected = runner_file.readAll();
  const std::string pane = PaneText(window);
  const bool same = pane.size() == static_cast<std::size_t>(expected.size()) &&
                    std::memcmp(pane.data(), expected.constData(), pane.size()) == 0;

  const double window_median = Median(window_times);
  const double runner_median = Median(runner_times);
  const kestrawin::TMemo& memo = *window.Memo1;
  std::printf("tree                 %s (find \"%s\", mask %s, %s)\n", options.dir.c_str(),
              options.find.c_str(), options.mask.c_str(),
              options.match_case ? "match case" : "ignore case");
  std::printf("report               %lld lines, %zu bytes of text\n",
              static_cast<long long>(memo.Lines().Count()), memo.TextBytes());
  std::printf("window Go!->summary  %.3f s (median of %d; CPU %.3f s)\n", window_median,
              options.runs, Median(window_cpu));
  std::printf("kestrawin-run        %.3f s (median of %d)\n", runner_median, options.runs);
  std::printf("window / runner      %.2fx (target 1.5x)\n", window_median / runner_median);
  std::printf("longest pump gap     %.1f ms\n", longest_gap * 1e3);
  std::printf("pane holds           %zu bytes (%.2fx the text), %zu lines laid out\n",
              memo.HeldBytes(), static_cast<double>(memo.HeldBytes()) / memo.TextBytes(),
              memo.LinesLaidOut());
  std::printf("peak resident        %ld KiB (the whole program, Qt included)\n", peak_kib);
  if (!same) {
    std::printf("MISMATCH: the pane's report differs from kestrawin-run's (%zu vs %lld bytes)\n",
                pane.size(), static_cast<long long>(expected.size()));
    return 1;
  }
  return 0;
}
