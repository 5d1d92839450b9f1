// The main window as the window tests build it: at a given density, with its own settings file and
// the test volume ("/", "C:\") as the one volume of the drive selector.
#pragma once

#include <memory>
#include <string>

#include "ui/main_window.h"
#include "ui/test_volumes.h"

namespace kestrawin::testing {

inline std::unique_ptr<TForm1> MakeTestWindow(double density, const std::string& settings_path) {
  WindowOptions options;
  options.density = density;
  options.settings_path = settings_path;
  options.volumes = {TestVolume()};
  return std::make_unique<TForm1>(options);
}

}  // namespace kestrawin::testing
