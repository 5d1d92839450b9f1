#include "platform/failure.h"

namespace kestrawin {

EMaskException::EMaskException(std::string_view mask, int position)
    : Exception("'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) +
                ")") {}

EIniFileException::EIniFileException(std::string_view path)
    : Exception("Unable to write to " + std::string(path)) {}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace kestrawin
