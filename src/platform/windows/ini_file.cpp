// The INI file's input and output on Windows (declared in ini_profile.h and profile_target.h).
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/ini_profile.h"
#include "platform/profile_target.h"
#include "platform/windows/file_status.h"
#include "platform/windows/native_path.h"
#include "platform/windows/sys_calls.h"

namespace kestrawin {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) win::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and reports whether the close succeeded.
  bool Close() { return win::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

bool IsRegularFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return win::FileInformation(handle, info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         GetFileType(handle) == FILE_TYPE_DISK;
}

bool ReadAll(HANDLE handle, std::string& bytes) {
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!win::ReadFile(handle, buffer, sizeof buffer, got)) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

bool WriteAllAt(HANDLE handle, std::string_view bytes) {
  std::int64_t offset = 0;
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!win::WriteFileAt(handle, bytes.data(), static_cast<DWORD>(bytes.size()), offset, put) ||
        put == 0) {
      return false;
    }
    bytes.remove_prefix(put);
    offset += put;
  }
  return true;
}

bool SetContent(HANDLE handle, std::string_view bytes) {
  return WriteAllAt(handle, bytes) &&
         win::SetFileSize(handle, static_cast<std::int64_t>(bytes.size())) &&
         win::FlushFile(handle);
}

// The file a write goes to: what `path` finally names when it is a link; the path itself when
// nothing is there yet. Empty when a link leads nowhere (nothing is created at its end).
std::wstring FinalTarget(const std::wstring& path) {
  const DWORD attributes = win::Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing there yet, or not even its folder (which a write may make).
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? path : std::wstring();
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle file(win::CreateFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
  return file.valid() ? win::FinalPath(file.get()) : std::wstring();
}

// What a rewrite must keep of the file it replaces.
struct ExistingFile {
  bool exists = false;
  std::string bytes;
  DWORD attributes = 0;
  FileIdentity identity;
};

// Reads the file that a save will replace, opening it for writing as well: a file that cannot be
// written (read-only, on a read-only medium, held without write sharing) fails here, before
// anything changes. A missing file is no failure; a file that is no regular file is.
bool ReadFileToReplace(const std::wstring& path, ExistingFile& file) {
  Handle handle(win::CreateFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0));
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsRegularFile(handle.get(), info)) return false;
  // Windows opens no read-only file for writing; Wine, run by root, would.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return false;
  file.exists = true;
  file.attributes = info.dwFileAttributes;
  file.identity = win::IdentityOf(info);
  return ReadAll(handle.get(), file.bytes);
}

// The folders that a write made for its file, removed again (deepest first, and only while
// empty) unless the write went through.
class CreatedFolders {
 public:
  CreatedFolders() = default;
  CreatedFolders(const CreatedFolders&) = delete;
  CreatedFolders& operator=(const CreatedFolders&) = delete;
  ~CreatedFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      win::RemoveFolder(*folder);
    }
  }

  // Makes every missing folder on the way to `folder`, from the top down. False when one cannot
  // be made or a name on the way is no folder.
  bool Make(const std::wstring& folder) {
    std::vector<std::wstring> missing;
    for (std::wstring at = folder; !at.empty(); at = ParentPath(at)) {
      const DWORD attributes = win::Attributes(at);
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
        break;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
      missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
      if (win::CreateFolder(*at)) {
        made_.push_back(*at);
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    return true;
  }

  void Keep() { made_.clear(); }

 private:
  std::vector<std::wstring> made_;
};

using profile_target::Replacement;

// Creates a new, empty temporary file in `folder`; its path goes to `temp_path`.
HANDLE CreateTemporaryFile(const std::wstring& folder, const std::wstring& name,
                           std::wstring& temp_path) {
  static std::atomic<unsigned> serial{0};
  const std::wstring stem =
      L"." + name.substr(0, 100) + L"." + std::to_wstring(GetCurrentProcessId()) + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = folder + L"\\" + stem + std::to_wstring(serial++) + L".tmp";
    const HANDLE handle = win::CreateFile(temp_path, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                          kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// The temporary file takes the attributes of the file it replaces (hidden, system, archive).
bool TakeOverAttributes(HANDLE handle, const ExistingFile& file) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes =
      file.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return win::SetBasicInformation(handle, basic);
}

void SyncFolder(const std::wstring& folder) {
  Handle handle(win::CreateFile(folder, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS));
  if (handle.valid()) win::FlushFolder(handle.get());
}

// Puts `bytes` in place of the file at `path` in one rename, or leaves everything as it was.
Replacement ReplaceFile(const std::wstring& path, std::string_view bytes,
                        const ExistingFile& file) {
  const std::wstring folder = ParentPath(path);
  std::wstring temp_path;
  Handle handle(CreateTemporaryFile(folder, LastName(path), temp_path));
  if (!handle.valid()) {
    return GetLastError() == ERROR_ACCESS_DENIED ? Replacement::kFolderRefused
                                                 : Replacement::kFailed;
  }
  bool written = (!file.exists || TakeOverAttributes(handle.get(), file)) &&
                 WriteAllAt(handle.get(), bytes) && win::FlushFile(handle.get());
  written = handle.Close() && written;
  if (!written || !win::MoveFile(temp_path, path, MOVEFILE_REPLACE_EXISTING)) {
    const bool refused = written && GetLastError() == ERROR_ACCESS_DENIED;
    win::DeleteFile(temp_path);
    return refused ? Replacement::kFolderRefused : Replacement::kFailed;
  }
  SyncFolder(folder);
  return Replacement::kDone;
}

// Writes `bytes` over the content of the file that `file` was read from.
bool OverwriteFileInPlace(const std::wstring& path, std::string_view bytes,
                          const ExistingFile& file) {
  Handle handle(
      win::CreateFile(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
  if (!handle.valid()) return false;
  // A file that another program has put under the name since the read is not ours to overwrite.
  BY_HANDLE_FILE_INFORMATION info;
  if (!win::FileInformation(handle.get(), info) || win::IdentityOf(info) != file.identity) {
    return false;
  }
  if (SetContent(handle.get(), bytes)) return true;
  SetContent(handle.get(), file.bytes);
  return false;
}

}  // namespace

IniDocument LoadIniDocument(const std::string& path) {
  const std::wstring system_path = SystemPath(path);
  if (system_path.empty()) return IniDocument();
  Handle handle(win::CreateFile(system_path, GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
  if (!handle.valid()) return IniDocument();
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsRegularFile(handle.get(), info)) return IniDocument();
  std::string bytes;
  if (!ReadAll(handle.get(), bytes)) return IniDocument();
  return IniDocument(bytes);
}

namespace profile_target {
namespace {

class WindowsTarget final : public TargetFile {
 public:
  explicit WindowsTarget(std::wstring target) : target_(std::move(target)) {}

  bool Read() override { return ReadFileToReplace(target_, file_); }
  bool Exists() const override { return file_.exists; }
  const std::string& Bytes() const override { return file_.bytes; }
  bool MakeMissingFolders() override { return created_.Make(ParentPath(target_)); }
  void KeepFolders() override { created_.Keep(); }
  Replacement Replace(std::string_view bytes) override {
    return ReplaceFile(target_, bytes, file_);
  }
  bool OverwriteInPlace(std::string_view bytes) override {
    return OverwriteFileInPlace(target_, bytes, file_);
  }

 private:
  std::wstring target_;
  ExistingFile file_;
  CreatedFolders created_;
};

}  // namespace

std::unique_ptr<TargetFile> OpenTarget(const std::string& path) {
  const std::wstring system_path = SystemPath(path);
  if (system_path.empty()) return nullptr;
  std::wstring target = FinalTarget(system_path);
  if (target.empty()) return nullptr;
  return std::make_unique<WindowsTarget>(std::move(target));
}

}  // namespace profile_target

}  // namespace kestrawin
