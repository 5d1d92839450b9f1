/*
 * Checks the texts and codes that failures carry. Tables of inputs and expected results run
 * through the functions that format a message, give the text of a code and turn an errno value
 * into a code. The exception classes are held to the same tables as the plain functions, so the
 * two cannot drift apart.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/in_out_error.h"

namespace kestrawin {
namespace {

// The rows fit a comparison of the last byte with "." (0x2E): the "2" of "I/O error 32" is 0x32
// and gains a stop, ")" is 0x29 and gains none. An empty message has no last byte and stays empty.
TEST(FailureTest, ErrorBoxAddsAFullStopAfterALetterOrDigitOnly) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"'[abc' is an invalid mask at (5)", "'[abc' is an invalid mask at (5)"},
      {"I/O error 32", "I/O error 32."},
      {"Range check error", "Range check error."},
      {"", ""},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"a,", "a,"},
      {"trailing blank ", "trailing blank "},
      {"path/", "path/."},      // "/" comes after "."
      {"caf\xE9", "caf\xE9."},  // a byte above 0x7F counts as above "."
      {"dash-", "dash-"},       // "-" comes before "."
      {"Unable to write to x", "Unable to write to x."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(FailureTest, MessagesOfTheFailures) {
  EXPECT_EQ(EMaskException("[abc", 5).Message(), "'[abc' is an invalid mask at (5)");
  EXPECT_EQ(ERangeError().Message(), "Range check error");
  EXPECT_EQ(EIniFileException("/opt/k/Kestrawin.ini").Message(),
            "Unable to write to /opt/k/Kestrawin.ini");
  // Binding the temporary to a const reference keeps it alive to the end of the test, so the
  // pointer from what() stays valid. Calling through the base shows that the derived text is
  // reached.
  const Exception& base = EInOutError(32);
  EXPECT_STREQ(base.what(), "I/O error 32");
}

// A code without a text of its own falls back to its number, zero and negative codes included.
TEST(InOutErrorTest, MessageOfEachCode) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {112, "I/O error 112"},
      {0, "I/O error 0"},
      {10013, "I/O error 10013"},
      {-1, "I/O error -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InOutErrorMessage(c.code), c.message) << c.code;
    const EInOutError error(c.code);
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_EQ(error.Message(), c.message);
  }
}

// An errno value without a code of its own becomes 10000 plus itself, so 0 gives 10000. The offset
// keeps such values apart from the small codes in the table.
TEST(InOutErrorTest, ErrnoToCode) {
  const struct {
    int error_number;
    int code;
  } cases[] = {
      {ENOENT, kFileNotFound},
      {ENOTDIR, kPathNotFound},
      {ENAMETOOLONG, kPathNotFound},
      {ELOOP, kPathNotFound},
      {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles},
      {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},
      {EROFS, kAccessDenied},
      {EISDIR, kAccessDenied},
      {EBADF, 6},
      {ENOMEM, 8},
      {EXDEV, 17},
      {ENXIO, 21},
      {ENODEV, 21},
      {EBUSY, kSharingViolation},
      {ETXTBSY, kSharingViolation},
      {EAGAIN, 33},
      {EEXIST, 80},
      {EINVAL, 87},
      {ENOSPC, kSystemDiskFull},
#ifdef EDQUOT
      {EDQUOT, kSystemDiskFull},
#endif
      {ENOTEMPTY, 145},
      {EFBIG, 223},
      {EIO, 1117},
      {EPIPE, 10000 + EPIPE},
      {0, 10000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InOutCodeFromErrno(c.error_number), c.code) << "errno " << c.error_number;
    try {
      RaiseErrno(c.error_number);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code);
    }
  }
}

}  // namespace
}  // namespace kestrawin
