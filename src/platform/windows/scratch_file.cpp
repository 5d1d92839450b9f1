// On Windows the scratch file has a name, in the user's temporary folder, from its creation until
// its handle closes: it is opened for deletion at its close, which the system carries out when the
// process ends in any way, a kill included.
#include "platform/scratch_file.h"

#include <atomic>
#include <string>
#include <utility>

#include "platform/in_out_error.h"
#include "platform/windows/last_error.h"
#include "platform/windows/sys_calls.h"

namespace kestrawin {

namespace {

std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) RaiseLastError();
  return std::wstring(folder, length);
}

HANDLE CreateUnnamed() {
  static std::atomic<unsigned long> serial{0};
  const std::wstring folder = TemporaryFolder();
  for (int attempt = 0;; ++attempt) {
    const std::wstring path = folder + L".kestrawin-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(serial++) + L".held";
    const HANDLE handle = win::CreateFile(
        path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100) RaiseLastError();
  }
}

HANDLE Handle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

}  // namespace

void ScratchFile::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (native_ == kClosed) native_ = reinterpret_cast<std::intptr_t>(CreateUnnamed());
  while (!bytes.empty()) {
    const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!win::WriteFileAt(Handle(native_), bytes.data(), want, size_, put)) RaiseLastError();
    if (put == 0) throw EInOutError(kSystemDiskFull);
    bytes.remove_prefix(put);
    size_ += put;
  }
}

std::size_t ScratchFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size) const {
  if (native_ == kClosed) return 0;
  return win::ReadWhole(Handle(native_), buffer, size, offset);
}

void ScratchFile::Clear() noexcept {
  if (native_ != kClosed) win::CloseHandle(Handle(std::exchange(native_, kClosed)));
  size_ = 0;
}

}  // namespace kestrawin
