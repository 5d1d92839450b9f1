#include "platform/failure.h"

namespace kestrawin {

namespace {

// Built by appending: GCC 12 at -O2 takes a chain of string "+" for an overlapping copy
// (-Wrestrict, a false alarm) and -Werror stops the build.
std::string InvalidMaskMessage(std::string_view mask, int position) {
  std::string message = "'";
  message += mask;
  message += "' is an invalid mask at (";
  message += std::to_string(position);
  message += ')';
  return message;
}

}  // namespace

EMaskException::EMaskException(std::string_view mask, int position)
    : Exception(InvalidMaskMessage(mask, position)) {}

EIniFileException::EIniFileException(std::string_view path)
    : Exception("Unable to write to " + std::string(path)) {}

EWriteFailure::EWriteFailure(std::string_view path)
    : Exception("Unable to write to " + std::string(path)) {}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace kestrawin
