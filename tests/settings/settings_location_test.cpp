#include "settings/settings_location.h"

#include <gtest/gtest.h>

#include "platform/program_path.h"
#include "settings/settings_file.h"

namespace kestrawin {
namespace {

// The test program's folder holds no marker and no settings file: a build folder.
TEST(SettingsLocationTest, TheTestProgramRunsAsABuiltCopy) {
  EXPECT_EQ(SettingsFilePath(), ProgramFolder() + "Kestrawin.ini");
}

}  // namespace
}  // namespace kestrawin
