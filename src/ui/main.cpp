// Kestrawin: the one window, shown centred, until it is closed.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "ui/application_title.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(kestrawin::ProgramTitle());
  // The installed desktop entry and icon bear this name; desktops match the window to them by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrawin.Kestrawin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.kestrawin.Kestrawin")));
  kestrawin::TForm1 window;
  window.show();
  // For the install test, which starts the installed program with nobody at the screen: the
  // window is closed through its own close path, which saves, once the event loop runs; a close
  // that the window refuses ends the program with status 3.
  if (qEnvironmentVariableIsSet("KESTRAWIN_CLOSE_WHEN_SHOWN")) {
    QTimer::singleShot(0, &window, [&window] {
      if (!window.close()) QCoreApplication::exit(3);
    });
  }
  return QApplication::exec();
}
