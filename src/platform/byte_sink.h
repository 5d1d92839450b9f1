// Where copied bytes go: a file being written, or a test's string.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the bytes in order; raises EInOutError when they cannot be kept.
  virtual void Write(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace kestrawin
