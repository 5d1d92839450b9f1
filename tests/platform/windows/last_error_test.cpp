// Windows only: real failed calls raise the codes, and so the messages, that the program's table
// of input/output messages was written for.
#include "platform/windows/last_error.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/in_out_error.h"

namespace kestrawin {
namespace {

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH];
  return GetTempPathW(MAX_PATH, folder) > 0 ? std::wstring(folder) : std::wstring();
}

// The message of the failure that opening `path` for reading raises; empty when it opens.
std::string FailedOpenMessage(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return {};
  }
  try {
    RaiseLastError();
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), InOutErrorMessage(error.ErrorCode()));
    return error.Message();
  }
}

TEST(LastErrorTest, MissingFileAndMissingFolder) {
  const std::wstring temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(FailedOpenMessage(temp + L"kestrawin-no-such-file.txt"), "File not found");
  EXPECT_EQ(FailedOpenMessage(temp + L"kestrawin-no-such-folder\\x.txt"), "Invalid filename");
}

TEST(LastErrorTest, AFileHeldWithoutSharingGivesError32) {
  const std::wstring path = TempFolder() + L"kestrawin-held.txt";
  const HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FailedOpenMessage(path), "I/O error 32");
  CloseHandle(held);
}

}  // namespace
}  // namespace kestrawin
