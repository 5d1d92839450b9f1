// POSIX only: the XDG base directory rules of an installed copy, which only Linux has (a copy on
// Windows is never installed and keeps its settings beside itself).
#include <gtest/gtest.h>

#include "platform/program_path.h"
#include "settings/settings_location.h"

namespace kestrawin {
namespace {

constexpr auto kBuilt = ProgramCopy::kBuiltOrUnpacked;
constexpr auto kInstalled = ProgramCopy::kInstalled;
constexpr auto kAbsent = FilePresence::kAbsent;
constexpr auto kPresent = FilePresence::kPresent;

// Whether the program's folder may be written is no input: root may write an installed prefix and
// must still keep out of it, and a portable copy on a read-only medium keeps its file beside
// itself all the same (the save then fails with its message, or writes an existing file in place).
TEST(SettingsLocationTest, BesideTheProgramUnlessInstalledWithoutAFileThere) {
  struct Case {
    const char* situation;
    ProgramCopy copy;
    FilePresence beside;
    const char* config_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"build folder", kBuilt, kAbsent, "", "/home/u", "/opt/k/Kestrawin.ini"},
      {"build folder, XDG set", kBuilt, kAbsent, "/xdg", "/home/u", "/opt/k/Kestrawin.ini"},
      {"unpacked copy with its file", kBuilt, kPresent, "", "/home/u", "/opt/k/Kestrawin.ini"},
      {"installed, portable file beside", kInstalled, kPresent, "/xdg", "/home/u",
       "/opt/k/Kestrawin.ini"},
      {"installed", kInstalled, kAbsent, "", "/home/u", "/home/u/.config/kestrawin/Kestrawin.ini"},
      {"installed, XDG set", kInstalled, kAbsent, "/xdg", "/home/u",
       "/xdg/kestrawin/Kestrawin.ini"},
      {"installed, XDG with slashes", kInstalled, kAbsent, "/xdg//", "/home/u",
       "/xdg/kestrawin/Kestrawin.ini"},
      {"installed, XDG relative", kInstalled, kAbsent, "xdg", "/home/u",
       "/home/u/.config/kestrawin/Kestrawin.ini"},
      {"installed, XDG is the root", kInstalled, kAbsent, "/", "/home/u",
       "/kestrawin/Kestrawin.ini"},
      {"installed, home with a slash", kInstalled, kAbsent, "", "/root/",
       "/root/.config/kestrawin/Kestrawin.ini"},
      {"installed, home is the root", kInstalled, kAbsent, "", "/",
       "/.config/kestrawin/Kestrawin.ini"},
      {"installed, no home", kInstalled, kAbsent, "", "", "/.config/kestrawin/Kestrawin.ini"},
  };
  for (const Case& c : cases) {
    SettingsLocationFacts facts;
    facts.program_folder = "/opt/k/";
    facts.copy = c.copy;
    facts.settings_beside = c.beside;
    facts.config_home_variable = c.config_home;
    facts.home = c.home;
    EXPECT_EQ(SettingsFileLocation(facts), c.expected) << c.situation;
  }
}

// A newcomer to an installed copy starts at home, not in a system folder.
TEST(SettingsLocationTest, AnInstalledCopyFirstOpensInTheHomeFolder) {
  struct Case {
    ProgramCopy copy;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {kBuilt, "/home/u", "/opt/k/"},   {kInstalled, "/home/u", "/home/u/"},
      {kInstalled, "/root/", "/root/"}, {kInstalled, "/", "/"},
      {kInstalled, "", "/opt/k/"},
  };
  for (const Case& c : cases) {
    SettingsLocationFacts facts;
    facts.program_folder = "/opt/k/";
    facts.copy = c.copy;
    facts.home = c.home;
    EXPECT_EQ(FirstFolder(facts), c.expected) << c.home;
  }
}

}  // namespace
}  // namespace kestrawin
