// kestrawin-run: one run of the replace engine from the command line, made exactly as the window
// makes it, printing the report lines one per line (LF after each) as the engine made them, in
// the run's code page. Exits 0 after the summary, 1 after a failure (with the error box's text on
// standard error), 2 for a wrong command line. Ctrl-C, SIGTERM, SIGHUP and SIGPIPE (a reader of the
// report that went away) stop the run at the walker's next check, as the window's Stop does: a
// file being rewritten is finished or dropped, never cut. With --record a replace run keeps its
// record there, as the window keeps one beside its settings file; --put-back puts the last
// recorded run back instead of making a run.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/put_back.h"
#include "engine/replace_engine.h"
#include "platform/code_page.h"
#include "platform/failure.h"
#include "platform/standard_streams.h"
#include "platform/working_folder.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"

namespace {

using kestrawin::CodePage;
using kestrawin::ReplaceEngine;
using kestrawin::RunChoices;

volatile std::sig_atomic_t g_stop_requested = 0;

void NoteStopSignal(int signal_number) {
  g_stop_requested = 1;
  // A second Ctrl-C, SIGTERM or SIGHUP ends the program at once. Further SIGPIPEs only come from
  // the report's writes, which fail quietly from now on.
#ifdef SIGPIPE
  if (signal_number == SIGPIPE) return;
#endif
  std::signal(signal_number, SIG_DFL);
}

void StopOnSignals() {
  for (int signal_number : {SIGINT, SIGTERM,
#ifdef SIGHUP
                            SIGHUP,
#endif
#ifdef SIGPIPE
                            SIGPIPE
#endif
       }) {
    std::signal(signal_number, NoteStopSignal);
  }
}

// The report's lines gathered in large blocks on their way to standard output.
class StdoutReport : public kestrawin::ReportLines {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  ~StdoutReport() override { Flush(); }
  void Clear() override {}
  void Append(std::string_view line) override { AppendJoined({}, line); }
  void AppendJoined(std::string_view prefix, std::string_view text) override {
    AppendRecord(prefix, &text, 1);
  }
  void AppendPieces(std::string_view prefix, const std::vector<std::string_view>& pieces) override {
    AppendRecord(prefix, pieces.data(), pieces.size());
  }
  // Hands what is gathered to standard output.
  void Flush() {
    std::fwrite(block_.data(), 1, used_, stdout);
    used_ = 0;
  }

 private:
  void AppendRecord(std::string_view prefix, const std::string_view* pieces, std::size_t count) {
    std::size_t size = prefix.size();
    for (std::size_t i = 0; i < count; ++i) size += pieces[i].size();
    if (used_ + size + 1 > kBlock) Flush();
    if (size >= kBlock) {
      // A very long line goes straight out, not copied for nothing.
      std::fwrite(prefix.data(), 1, prefix.size(), stdout);
      for (std::size_t i = 0; i < count; ++i)
        std::fwrite(pieces[i].data(), 1, pieces[i].size(), stdout);
      std::fputc('\n', stdout);
      return;
    }
    char* out = block_.data() + used_;
    out = CopyInto(out, prefix);
    for (std::size_t i = 0; i < count; ++i) out = CopyInto(out, pieces[i]);
    *out = '\n';
    used_ += size + 1;
  }

  // An empty view may have no data at all: nothing is copied then.
  static char* CopyInto(char* out, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
  }

  // Lines on their way out, a block at a time: appended with a copy each, no growing.
  std::vector<char> block_ = std::vector<char>(kBlock);
  std::size_t used_ = 0;
};

class CommandLineHost : public ReplaceEngine {
 public:
  using ReplaceEngine::ReplaceEngine;

  // From then on a stop is asked for once this many files were scanned; < 0: never.
  void StopAfter(long files) { stop_after_ = files; }

 protected:
  // Where the window would take a click on Stop.
  void PumpMessages() override { TakeStopRequest(); }
  void BetweenFiles() override { TakeStopRequest(); }

 private:
  void TakeStopRequest() {
    if (g_stop_requested || (stop_after_ >= 0 && FilesScanned >= stop_after_)) RequestStop();
  }

  long stop_after_ = -1;
};

const char kUsage[] =
    "usage: kestrawin-run [--dir PATH] [--find TEXT] [--replace TEXT] [--mask TEXT]\n"
    "                     [--recurse | --no-recurse] [--match-case] [--backup | --no-backup]\n"
    "                     [--action 0|1|2|-1] [--line 0|1|-1] [--code-page NAME]\n"
    "                     [--threads N] [--stop-after N] [--record FILE]\n"
    "       kestrawin-run --put-back [--record FILE]\n"
    "  --action: 0 display only (default), 1 replace first occurrence in file,\n"
    "            2 replace all occurrences in file, -1 no item selected (as 2)\n"
    "  --line:   0 first occurrence on each line, 1 all occurrences (default), -1 none (as 0)\n"
    "  --threads: 1 the run's own thread alone; N more: it and N - 1 reading ahead;\n"
    "            0 (default) one per usable processor, one fewer from 8 processors on\n"
    "  --stop-after: a stop is asked for once N files were scanned, as a click on\n"
    "            Stop at that moment would (for tests)\n"
    "  --record: a replace run keeps its record in FILE, so that it can be put back\n"
    "            (default: none)\n"
    "  --put-back: puts back the last replace run from its backups, as the window's\n"
    "            \"Put back the last run\" does, with the record in FILE (default: the\n"
    "            window's, beside its settings file)\n"
    "  Texts are taken as bytes in the run's code page (default: the system's).\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "kestrawin-run: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

int ParseIndex(const std::string& flag, const char* value, int lowest, int highest) {
  char* end = nullptr;
  const long index = std::strtol(value, &end, 10);
  if (*value == '\0' || *end != '\0' || index < lowest || index > highest) {
    UsageError(flag + " takes a number from " + std::to_string(lowest) + " to " +
               std::to_string(highest));
  }
  return static_cast<int>(index);
}

// Ends the program after its report (or the error box's text on standard error).
int EndAfterReport(StdoutReport& report) {
  report.Flush();
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kestrawin-run: the report could not be written out\n");
    return 1;
  }
  return 0;
}

int EndAfterFailure(StdoutReport& report, const std::exception& failure) {
  report.Flush();
  std::fflush(stdout);
  const std::string text = kestrawin::ErrorBoxText(failure.what());
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// --put-back: the report of the put-back, or the one line that says why there is none.
int PutBack(std::string record_path, StdoutReport& report) {
  try {
    if (record_path.empty()) {
      record_path = kestrawin::RunRecordLocation(kestrawin::SettingsFilePath());
    }
    if (!kestrawin::PutBackLastRun(record_path, report)) {
      report.Append(kestrawin::CannotPutBackReason(kestrawin::LookAtLastRun(record_path).state));
    }
  } catch (const std::exception& failure) {
    return EndAfterFailure(report, failure);
  }
  return EndAfterReport(report);
}

std::string CurrentFolder() {
  const std::string folder = kestrawin::WorkingFolder();
  return folder.empty() ? "." : folder;
}

}  // namespace

int main(int argc, char** argv) {
  kestrawin::UseBinaryStandardStreams();
  // The window's initial values.
  RunChoices choices;
  choices.mask = "T*.txt";
  choices.find_text = "Test";
  choices.replace_text = "Replaced";
  std::string code_page_name;
  bool have_folder = false;
  // The groups' item indexes, as the window's initial values have them.
  int action_index = 0;
  int line_index = 1;
  int threads = 0;
  long stop_after = -1;
  bool put_back = false;
  std::string record_path;

  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) UsageError(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--dir") {
      choices.folder = value();
      have_folder = true;
    } else if (flag == "--find") {
      choices.find_text = value();
    } else if (flag == "--replace") {
      choices.replace_text = value();
    } else if (flag == "--mask") {
      choices.mask = value();
    } else if (flag == "--recurse") {
      choices.recurse = true;
    } else if (flag == "--no-recurse") {
      choices.recurse = false;
    } else if (flag == "--match-case") {
      choices.match_case = true;
    } else if (flag == "--backup") {
      choices.backup = true;
    } else if (flag == "--no-backup") {
      choices.backup = false;
    } else if (flag == "--action") {
      action_index = ParseIndex(flag, value(), -1, 2);
    } else if (flag == "--line") {
      line_index = ParseIndex(flag, value(), -1, 1);
    } else if (flag == "--stop-after") {
      stop_after = ParseIndex(flag, value(), 0, 1 << 30);
    } else if (flag == "--threads") {
      threads = ParseIndex(flag, value(), 0, 1024);
    } else if (flag == "--record") {
      record_path = value();
    } else if (flag == "--put-back") {
      put_back = true;
    } else if (flag == "--code-page") {
      code_page_name = value();
    } else if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      UsageError("unknown flag " + flag);
    }
  }
  // The folder list starts in the working folder.
  if (!have_folder) choices.folder = CurrentFolder();
  const kestrawin::ItemChoices items = kestrawin::ChoicesOfItems(action_index, line_index);
  choices.action = items.action;
  choices.line_change = items.line_change;

  StdoutReport report;
  if (put_back) return PutBack(record_path, report);
  try {
    const CodePage& code_page =
        code_page_name.empty() ? CodePage::System() : CodePage::ByName(code_page_name);
    CommandLineHost engine(code_page);
    engine.SetThreads(threads);
    engine.KeepRunRecord(record_path);
    engine.StopAfter(stop_after);
    // What the window's first activation does: DisplayOnly follows the Actions group.
    engine.ActionRGrpClick(choices.action);
    StopOnSignals();
    engine.Run(choices, report);
  } catch (const std::exception& failure) {
    return EndAfterFailure(report, failure);
  }
  return EndAfterReport(report);
}
