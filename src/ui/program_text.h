// Carries the program's 8-bit text (in the system's code page) to the controls' strings and back.
// Both directions are exact round trips, so a name that is no valid text in the code page comes
// back byte for byte.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kestrawin {

QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

}  // namespace kestrawin
