// The error box and the guard around every event handler of the window: a failure raised inside a
// handler ends that handler and is shown in a modal box with the program title, the failure's
// message (with its full stop, as ErrorBoxText gives it) and one OK button. No exception ever
// passes out of a guarded handler into Qt.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

namespace kestrawin {

// Shows the box for a failure message (8-bit text in the system's code page) and returns when
// the user has pressed OK.
void ShowErrorBox(std::string_view message) noexcept;

// Where the box's title and text go instead of a modal box (for tests); an empty function brings
// the modal box back.
using ErrorBoxSink = std::function<void(const QString& title, const QString& text)>;
void SetErrorBoxSink(ErrorBoxSink sink);

// Runs `handler`; whatever it raises is shown in the error box.
void Guarded(const std::function<void()>& handler) noexcept;

}  // namespace kestrawin
