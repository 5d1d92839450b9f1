// engine_bench: runs the engine over a deterministic generated tree (by default about 20,000
// files in 400 folders, 1 GiB, the find text in 1% of the files, LF and CR LF files mixed) and
// prints, for one display-only and one replace run, the files and MiB per second and the peak
// resident memory of the process that made the run.
//
//   engine_bench [--dir DIR] [--scale S] [--keep]
//     --dir    where to build the tree (default: a new folder under /tmp)
//     --scale  fraction of the default size, e.g. 0.01 for a smoke run (default 1)
//     --keep   leave the tree in place afterwards
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/replace_engine.h"
#include "platform/code_page.h"
#include "seeded_corpus.h"

namespace {

using kestrawin::RunChoices;

using kestrawin::bench::kNeedle;

struct TreeShape {
  int folders = 400;
  int files_per_folder = 50;
  std::size_t file_bytes = 53 * 1024;
};

// Writes the tree (corpus_gen's tree, of this shape); returns the number of bytes written.
std::uint64_t BuildTree(const std::string& root, const TreeShape& shape) {
  kestrawin::bench::SeededRandom random(kestrawin::bench::kTreeSeed);
  const std::vector<std::string> pool = kestrawin::bench::MakeLinePool(random);
  std::uint64_t total = 0;
  int file_number = 0;
  std::string content;
  for (int f = 0; f < shape.folders; ++f) {
    const std::string folder = root + kestrawin::bench::TreeFolder(f);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < shape.files_per_folder; ++i, ++file_number) {
      kestrawin::bench::MakeTreeFile(random, pool, file_number, shape.file_bytes, content);
      std::ofstream out(folder + kestrawin::bench::TreeFileName(file_number), std::ios::binary);
      out.write(content.data(), static_cast<std::streamsize>(content.size()));
      total += content.size();
    }
  }
  return total;
}

class CountingReport : public kestrawin::ReportLines {
 public:
  void Clear() override { lines = 0; }
  void Append(std::string_view) override { ++lines; }
  long lines = 0;
};

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs the engine in a child process, so that its peak memory is its own.
Measured MeasureRun(const RunChoices& choices) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    kestrawin::ReplaceEngine engine(kestrawin::CodePage::ByName("UTF-8"));
    engine.ActionRGrpClick(choices.action);
    CountingReport report;
    try {
      engine.Run(choices, report);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "run failed: %s\n", failure.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  Measured measured;
  measured.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

void Print(const char* what, const Measured& m, int files, std::uint64_t bytes) {
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%-14s %8.3f s %10.0f files/s %9.1f MiB/s %8.1f MiB peak RSS%s\n", what, m.seconds,
              files / m.seconds, mib / m.seconds, m.peak_kib / 1024.0, m.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  double scale = 1.0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
      dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--keep")) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: engine_bench [--dir DIR] [--scale S] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    char pattern[] = "/tmp/kestrawin-bench-XXXXXX";
    dir = mkdtemp(pattern);
  }
  TreeShape shape;
  if (scale < 1.0) {
    shape.folders = std::max(1, static_cast<int>(shape.folders * scale));
    shape.files_per_folder = std::max(2, static_cast<int>(shape.files_per_folder * scale * 4));
    shape.file_bytes =
        std::max<std::size_t>(1024, static_cast<std::size_t>(shape.file_bytes * scale * 4));
  }
  const int files = shape.folders * shape.files_per_folder;
  std::printf("building %d files in %d folders under %s ...\n", files, shape.folders, dir.c_str());
  const std::uint64_t bytes = BuildTree(dir, shape);
  std::printf("tree: %d files, %.1f MiB, find text in %d files\n", files,
              static_cast<double>(bytes) / (1024.0 * 1024.0), (files + 62) / 100);

  // The tree's own writing must not be measured as part of the runs.
  sync();

  RunChoices choices;
  choices.folder = dir;
  choices.mask = "*.txt";
  choices.find_text = kNeedle;
  choices.replace_text = "kestrel_pinned";
  choices.backup = false;

  choices.action = kestrawin::RunAction::kDisplayOnly;
  MeasureRun(choices);  // warm-up: the tree in the page cache
  Print("display-only", MeasureRun(choices), files, bytes);
  choices.match_case = true;
  Print("  match case", MeasureRun(choices), files, bytes);
  choices.match_case = false;
  choices.action = kestrawin::RunAction::kReplaceThroughout;
  Print("replace", MeasureRun(choices), files, bytes);

  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
