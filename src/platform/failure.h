// Failures are raised as exceptions derived from Exception, whose message is what the user sees.
// They are caught in one place only: the guard around each window event, which shows the error
// box with ErrorBoxText(message).
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kestrawin {

// Base of every failure the program reports. The message is 8-bit text in the run's code page.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// An invalid file mask: "'<mask>' is an invalid mask at (<position>)".
class EMaskException : public Exception {
 public:
  EMaskException(std::string_view mask, int position);
};

// A value out of its range: "Range check error".
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

// A settings key that could not be written: "Unable to write to <path>".
class EIniFileException : public Exception {
 public:
  explicit EIniFileException(std::string_view path);
};

// Any other file that could not be written (the report saved, the record of a run): "Unable to
// write to <path>".
class EWriteFailure : public Exception {
 public:
  explicit EWriteFailure(std::string_view path);
};

// The error box's text: the message, with "." appended when its last byte has a code above that
// of "." (so a letter or digit gets a full stop; ".", ")", "!", "," or a blank does not). An empty
// message stays empty.
std::string ErrorBoxText(std::string_view message);

}  // namespace kestrawin
