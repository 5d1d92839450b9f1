// Kestrawin: the one window, shown centred, until it is closed.
#include <QApplication>

#include "ui/application_title.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(kestrawin::ProgramTitle());
  kestrawin::TForm1 window;
  kestrawin::Form1 = &window;
  window.show();
  return QApplication::exec();
}
