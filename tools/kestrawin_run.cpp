// kestrawin-run: one run of the replace engine from the command line, made exactly as the window
// makes it, printing the report lines one per line (LF after each) as the engine made them, in
// the run's code page. Exits 0 after the summary, 1 after a failure (with the error box's text on
// standard error), 2 for a wrong command line. Ctrl-C, SIGTERM, SIGHUP and SIGPIPE (a reader of the
// report that went away) stop the run at the walker's next check, as the window's Stop does: a
// file being rewritten is finished or dropped, never cut.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/replace_engine.h"
#include "platform/code_page.h"
#include "platform/failure.h"
#include "platform/standard_streams.h"
#include "platform/working_folder.h"

namespace {

using kestrawin::CodePage;
using kestrawin::ReplaceEngine;
using kestrawin::RunChoices;

volatile std::sig_atomic_t g_stop_requested = 0;

void RequestStop(int signal_number) {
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
    std::signal(signal_number, RequestStop);
  }
}

class StdoutReport : public kestrawin::ReportLines {
 public:
  void Clear() override {}
  void Append(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  void AppendJoined(std::string_view prefix, std::string_view text) override {
    std::fwrite(prefix.data(), 1, prefix.size(), stdout);
    Append(text);
  }
};

class CommandLineHost : public ReplaceEngine {
 public:
  using ReplaceEngine::ReplaceEngine;

 protected:
  void PumpMessages() override { TakeStopRequest(); }
  void BetweenFiles() override { TakeStopRequest(); }

 private:
  void TakeStopRequest() {
    if (g_stop_requested) Tag = 1;
  }
};

const char kUsage[] =
    "usage: kestrawin-run [--dir PATH] [--find TEXT] [--replace TEXT] [--mask TEXT]\n"
    "                     [--recurse | --no-recurse] [--match-case] [--backup | --no-backup]\n"
    "                     [--action 0|1|2|-1] [--line 0|1|-1] [--code-page NAME]\n"
    "  --action: 0 display only (default), 1 replace first occurrence in file,\n"
    "            2 replace all occurrences in file, -1 no item selected (as 2)\n"
    "  --line:   0 first occurrence on each line, 1 all occurrences (default), -1 none (as 0)\n"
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
      choices.action_index = ParseIndex(flag, value(), -1, 2);
    } else if (flag == "--line") {
      choices.line_index = ParseIndex(flag, value(), -1, 1);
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

  try {
    const CodePage& code_page =
        code_page_name.empty() ? CodePage::System() : CodePage::ByName(code_page_name);
    CommandLineHost engine(code_page);
    // What the window's first activation does: DisplayOnly follows the Actions group.
    engine.ActionRGrpClick(choices.action_index);
    StopOnSignals();
    StdoutReport report;
    engine.Run(choices, report);
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    const std::string text = kestrawin::ErrorBoxText(failure.what());
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kestrawin-run: the report could not be written out\n");
    return 1;
  }
  return 0;
}
