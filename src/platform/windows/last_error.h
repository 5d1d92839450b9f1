// Failures of Windows API calls. The program's input/output codes are Windows's own error numbers
// (the messages were written for them), so the code of a failed call is GetLastError() as it is.
#pragma once

namespace kestrawin {

// The program's code for a Windows error number: the number itself ("I/O error 1117" for
// ERROR_IO_DEVICE, "File not found" for ERROR_FILE_NOT_FOUND).
int InOutCodeFromLastError(unsigned long error);

// Raises EInOutError for the calling thread's GetLastError(), read at once.
[[noreturn]] void RaiseLastError();

}  // namespace kestrawin
