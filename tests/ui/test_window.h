// The main window as the window tests build it: at a given density, with its own settings file and
// the test volume ("/", "C:\") as the one volume of the drive selector.
#pragma once

#include <QTest>
#include <memory>
#include <string>

#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/test_volumes.h"

namespace kestrawin::testing {

// For tests that expect no failure: an error box fails the test at once, where the modal box would
// wait for a click that never comes.
inline void FailAtAnyErrorBox() {
  SetErrorBoxSink([](const QString&, const QString& text) {
    QTest::qFail(qPrintable("an error box: " + text), __FILE__, __LINE__);
  });
}

inline std::unique_ptr<TForm1> MakeTestWindow(double density, const std::string& settings_path) {
  WindowOptions options;
  options.density = density;
  options.settings_path = settings_path;
  options.volumes = {TestVolume()};
  return std::make_unique<TForm1>(options);
}

}  // namespace kestrawin::testing
