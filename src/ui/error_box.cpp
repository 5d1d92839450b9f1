#include "ui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>

#include "platform/failure.h"
#include "ui/application_title.h"
#include "ui/program_text.h"

namespace kestrawin {

namespace {

ErrorBoxSink& Sink() {
  static ErrorBoxSink sink;
  return sink;
}

void ShowModalBox(const QString& title, const QString& text) {
  // A control that holds the mouse would keep it while the box is up.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void SetErrorBoxSink(ErrorBoxSink sink) {
  Sink() = std::move(sink);
}

void ShowErrorBox(std::string_view message) noexcept {
  try {
    const QString title = ProgramTitle();
    const QString text = ToQString(ErrorBoxText(message));
    if (Sink()) {
      Sink()(title, text);
    } else {
      ShowModalBox(title, text);
    }
  } catch (...) {
    // Nothing is left to show a failure of the box itself with.
  }
}

void Guarded(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const Exception& failure) {
    ShowErrorBox(failure.Message());
  } catch (const std::exception& failure) {
    ShowErrorBox(failure.what());
  } catch (...) {
    ShowErrorBox("Unknown failure");
  }
}

}  // namespace kestrawin
