// Windows only: the folder layer on the Windows API. Its attributes are the system's own, its swap
// has no exchange of two names (the original is looked at again through a further, hidden name
// after the copy took its name), a read-only file is replaced all the same, and its paths are
// long ones in the "\\?\" form. Wine makes no symbolic links, so links here are hard links.
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_ops.h"
#include "platform/folder_enum.h"
#include "platform/leftover_claim.h"
#include "platform/scratch_folder.h"
#include "platform/swap_steps.h"
#include "platform/text_reader.h"

namespace kestrawin {
namespace {

using io_test::MakeFolder;
using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::TrySwapIn;
using io_test::WriteBytes;
using io_test::WrittenAside;

std::map<std::string, std::uint32_t> Listing(const std::string& folder, std::uint32_t wanted) {
  std::map<std::string, std::uint32_t> by_name;
  const std::optional<std::vector<FolderEntry>> entries = ListFolder(folder, wanted);
  EXPECT_TRUE(entries.has_value()) << folder;
  if (!entries) return by_name;
  for (const FolderEntry& entry : *entries) by_name[entry.name] = entry.attributes;
  return by_name;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
}

std::int64_t ModifiedAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

TEST(WindowsFolderTest, ListsTheSystemsAttributes) {
  ScratchFolder scratch;
  WriteBytes(scratch / "notes.txt", "");
  WriteBytes(scratch / "locked.txt", "");
  WriteBytes(scratch / "secret.txt", "");
  MakeFolder(scratch / "sub");
  SetAttributes(scratch / "locked.txt", FILE_ATTRIBUTE_READONLY);
  SetAttributes(scratch / "secret.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const std::map<std::string, std::uint32_t> expected = {
      {".", kAttrDirectory},
      {"..", kAttrDirectory},
      {"notes.txt", kAttrArchive},
      {"locked.txt", kAttrArchive | kAttrReadOnly},
      {"secret.txt", kAttrArchive | kAttrHidden | kAttrSysFile},
      {"sub", kAttrDirectory},
  };
  EXPECT_EQ(Listing(scratch.path(), kAttrAnyFile), expected);
  // Read-only only when asked for; a trailing delimiter, or "/", lists the same folder.
  std::map<std::string, std::uint32_t> without_read_only = expected;
  without_read_only["locked.txt"] = kAttrArchive;
  EXPECT_EQ(Listing(scratch.path() + "\\", kAttrAnyFile & ~kAttrReadOnly), without_read_only);
  EXPECT_EQ(Listing(scratch.path() + "/", kAttrAnyFile & ~kAttrReadOnly), without_read_only);
  for (const std::string& path : {scratch / "missing", scratch / "notes.txt", std::string(),
                                  scratch / std::string("sub\0x", 5)}) {
    EXPECT_FALSE(ListFolder(path, kAttrAnyFile).has_value()) << path;
  }
}

TEST(WindowsFolderTest, OpensOnlyFilesByTheirPlainNames) {
  ScratchFolder scratch;
  WriteBytes(scratch / "file.txt", "x");
  MakeFolder(scratch / "sub");
  const std::optional<Folder> folder = Folder::OpenPath(scratch.path());
  ASSERT_TRUE(folder.has_value());
  const struct {
    const char* name;
    int code;  // 0: opened
  } cases[] = {
      {"file.txt", 0},
      {"missing.txt", kFileNotFound},
      {"sub", kAccessDenied},
      {"sub\\..\\file.txt", kPathNotFound},  // one name, never a path
      {"file.txt:stream", kPathNotFound},    // never another stream of a file
  };
  for (const auto& c : cases) {
    int code = 0;
    try {
      folder->OpenFile(c.name);
    } catch (const EInOutError& failure) {
      code = failure.ErrorCode();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_TRUE(folder->OpenSubfolder("sub").has_value());
  EXPECT_FALSE(folder->OpenSubfolder("file.txt").has_value());
  EXPECT_FALSE(folder->OpenSubfolder("..").has_value());
  // A device is no text file.
  EXPECT_THROW(InputFile::OpenPath("\\\\.\\NUL"), EInOutError);
  int missing_folder = 0;
  try {
    InputFile::OpenPath(scratch / "missing\\file.txt");
  } catch (const EInOutError& failure) {
    missing_folder = failure.ErrorCode();
  }
  EXPECT_EQ(missing_folder, kPathNotFound);
}

// A read-only file loses the attribute for one of its names to go; its other names keep it.
TEST(WindowsFolderTest, ANameOfAReadOnlyFileGoesAndItsOtherNamesStayReadOnly) {
  ScratchFolder scratch;
  WriteBytes(scratch / "file.txt", "x");
  WriteBytes(scratch / "alone.txt", "y");
  ASSERT_TRUE(
      CreateHardLinkA((scratch / "link.txt").c_str(), (scratch / "file.txt").c_str(), nullptr));
  for (const char* name : {"file.txt", "alone.txt"}) {
    ASSERT_TRUE(SetFileAttributesA((scratch / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const std::optional<Folder> folder = Folder::OpenPath(scratch.path());
  ASSERT_TRUE(folder.has_value());
  for (const char* name : {"link.txt", "alone.txt"}) {
    std::optional<LeftoverClaim> claim = LeftoverClaim::Take(*folder, name);
    ASSERT_TRUE(claim.has_value()) << name;
    EXPECT_TRUE(claim->Remove()) << name;
    EXPECT_EQ(GetFileAttributesA((scratch / name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  }
  const DWORD kept = GetFileAttributesA((scratch / "file.txt").c_str());
  ASSERT_NE(kept, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(kept & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadBytes(scratch / "file.txt"), "x");
}

TEST(WindowsFolderTest, ExistenceAndIdentityOfHardLinks) {
  ScratchFolder scratch;
  WriteBytes(scratch / "file.txt", "x");
  MakeFolder(scratch / "sub");
  MakeFolder(scratch / "sub\\deep");
  MakeFolder(scratch / "other");
  ASSERT_TRUE(
      CreateHardLinkA((scratch / "link.txt").c_str(), (scratch / "file.txt").c_str(), nullptr));
  EXPECT_TRUE(FileExists(scratch / "link.txt"));
  EXPECT_FALSE(DirectoryExists(scratch / "link.txt"));
  EXPECT_TRUE(DirectoryExists(scratch / "sub"));
  EXPECT_TRUE(DirectoryExists(scratch / "sub/deep/"));
  EXPECT_FALSE(FileExists(scratch / "sub"));
  EXPECT_FALSE(FileExists(scratch / std::string("file.txt\0x", 10)));
  EXPECT_NE(PathRefusal(scratch / std::string("file.txt\0x", 10)), 0);
  EXPECT_EQ(PathRefusal(scratch / "file.txt"), 0);

  const std::optional<Folder> top = Folder::OpenPath(scratch.path());
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->OpenFile("link.txt").Identity(), top->OpenFile("file.txt").Identity());
  const std::optional<Folder> deep = Folder::OpenPath(scratch / "sub\\deep");
  const std::optional<Folder> other = Folder::OpenPath(scratch / "other");
  const std::optional<Folder> sub = top->OpenSubfolder("sub");
  ASSERT_TRUE(deep && other && sub);
  EXPECT_EQ(Folder::OpenPath(scratch / "sub\\deep\\..")->Identity(), sub->Identity());
  EXPECT_TRUE(deep->LiesWithin(*sub));
  EXPECT_TRUE(deep->LiesWithin(*top));
  EXPECT_TRUE(top->LiesWithin(*top));
  EXPECT_FALSE(sub->LiesWithin(*deep));
  EXPECT_FALSE(deep->LiesWithin(*other));
  EXPECT_TRUE(top->NameFits(std::string(255, 'n')));
  EXPECT_FALSE(top->NameFits(std::string(256, 'n')));
}

struct SwapCase {
  const char* name;
  bool backup;
  bool older_backup;  // "Copy of a.txt" holds "older" before the swap
  // Done between the open of a.txt and the swap, as another program or a fault would.
  std::function<void(const ScratchFolder&)> meanwhile;
  std::variant<SwapOutcome, int> outcome;  // or the code of the failure raised
  std::string file_after;                  // a.txt
  std::string backup_after;                // "Copy of a.txt", or "" when there is none
};

TEST(WindowsFolderTest, NameHoldsOldOrNewAndTheOlderBackupGoesOnlyWithTheSwap) {
  const auto fault = [](FaultSite site, int nth, int error_number) {
    return [=](const ScratchFolder&) { ArmFault(site, nth, error_number); };
  };
  const auto at_first_rename = [](const ScratchFolder& f) {
    ArmAction(FaultSite::kRename, 1, [&f] {
      std::ofstream(f / "a.txt", std::ios::app | std::ios::binary) << " and more";
    });
  };
  const SwapCase cases[] = {
      {"without backup", false, true, nullptr, SwapOutcome::kSwapped, "new", "older"},
      {"first backup", true, false, nullptr, SwapOutcome::kSwapped, "new", "old"},
      {"older backup replaced", true, true, nullptr, SwapOutcome::kSwapped, "new", "old"},
      // Windows neither replaces nor removes a name that is open, so another program can change
      // the file only in place.
      {"appended meanwhile", false, false,
       [](const ScratchFolder& f) { WriteBytes(f / "a.txt", "old and more"); },
       SwapOutcome::kFileChanged, "old and more", ""},
      {"a folder at the backup name", true, false,
       [](const ScratchFolder& f) { MakeFolder(f / "Copy of a.txt"); }, kAccessDenied, "old",
       "<folder>"},
      // EPERM stands for the system's refusal, ERROR_ACCESS_DENIED: the original is copied.
      {"no hard links on this file system", true, true, fault(FaultSite::kLink, 1, EPERM),
       SwapOutcome::kSwapped, "new", "old"},
      {"no hard links, without backup", false, true, fault(FaultSite::kLink, 1, EPERM),
       SwapOutcome::kSwapped, "new", "older"},
      {"the backup cannot be linked", true, true, fault(FaultSite::kLink, 1, EIO), 1117, "old",
       "older"},
      // In the gap between the swap's test and the copy taking the name (the original is closed
      // then): the original goes back, with what was appended, through its further name.
      {"appended in the gap", true, true, at_first_rename, SwapOutcome::kFileChanged,
       "old and more", "older"},
      {"appended in the gap, without backup", false, false, at_first_rename,
       SwapOutcome::kFileChanged, "old and more", ""},
      // The copy takes the file's name in the first rename, the original the backup name in the
      // second.
      {"the name cannot be replaced", true, true, fault(FaultSite::kRename, 1, EACCES),
       kAccessDenied, "old", "older"},
      {"the backup cannot take its name", true, true, fault(FaultSite::kRename, 2, EIO), 1117,
       "old", "older"},
      {"the backup cannot take its name, no older backup", true, false,
       fault(FaultSite::kRename, 2, EACCES), kAccessDenied, "old", ""},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    WriteBytes(scratch / "a.txt", "old");
    if (c.older_backup) WriteBytes(scratch / "Copy of a.txt", "older");
    const std::int64_t original_time = ModifiedAt(scratch / "a.txt");
    std::optional<Folder> folder = Folder::OpenPath(scratch.path());
    ASSERT_TRUE(folder.has_value());
    InputFile file = folder->OpenFile("a.txt");
    AsideFile copy = WrittenAside(*folder, file, "new");
    if (c.meanwhile) c.meanwhile(scratch);

    const std::variant<SwapOutcome, int> outcome =
        TrySwapIn(*folder, copy, "a.txt", file, c.backup);
    DisarmFaults();
    file.Close();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_FALSE(copy.Exists());
    EXPECT_EQ(ReadBytes(scratch / "a.txt"), c.file_after);
    std::set<std::string> expected_names = {".", "..", "a.txt"};
    if (!c.backup_after.empty()) {
      expected_names.insert("Copy of a.txt");
      const std::string backup = scratch / "Copy of a.txt";
      EXPECT_EQ(DirectoryExists(backup) ? "<folder>" : ReadBytes(backup), c.backup_after);
      // The very original, or a copy of it with its times.
      if (c.backup_after == "old") {
        EXPECT_EQ(ModifiedAt(backup), original_time);
      }
    }
    // Nothing left under a hidden name.
    std::set<std::string> names;
    for (const auto& [name, attributes] : Listing(scratch.path(), 0)) names.insert(name);
    EXPECT_EQ(names, expected_names);
  }
}

TEST(WindowsFolderTest, AReadOnlyFileIsReplacedAndStaysReadOnly) {
  // Swapped in, with and without its backup; and a swap whose rename fails (the further name of
  // the original, which goes, must not take the attribute off the file with it).
  const struct {
    const char* name;
    bool backup;
    bool fails;
  } cases[] = {
      {"with backup", true, false},
      {"without backup", false, false},
      {"failed, with backup", true, true},
      {"failed, without backup", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    WriteBytes(scratch / "a.txt", "old");
    SetAttributes(scratch / "a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    std::optional<Folder> folder = Folder::OpenPath(scratch.path());
    ASSERT_TRUE(folder.has_value());
    InputFile file = folder->OpenFile("a.txt");
    AsideFile copy = WrittenAside(*folder, file, "new");
    if (c.fails) ArmFault(FaultSite::kRename, 1, EIO);
    const std::variant<SwapOutcome, int> outcome =
        TrySwapIn(*folder, copy, "a.txt", file, c.backup);
    DisarmFaults();
    using Outcome = std::variant<SwapOutcome, int>;
    EXPECT_EQ(outcome, c.fails ? Outcome(1117) : Outcome(SwapOutcome::kSwapped));
    folder->Sync();
    EXPECT_EQ(ReadBytes(scratch / "a.txt"), c.fails ? "old" : "new");
    std::vector<std::string> names = {"a.txt"};
    if (c.backup && !c.fails) {
      EXPECT_EQ(ReadBytes(scratch / "Copy of a.txt"), "old");
      names.push_back("Copy of a.txt");
    }
    for (const std::string& name : names) {
      const DWORD attributes = GetFileAttributesA((scratch / name).c_str());
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << name;
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << name;
    }
    SetAttributes(scratch / "a.txt", FILE_ATTRIBUTE_NORMAL);
    if (c.backup && !c.fails) SetAttributes(scratch / "Copy of a.txt", FILE_ATTRIBUTE_NORMAL);
  }
}

// The file's access control list as text (SDDL); empty when it cannot be read.
std::wstring AccessListOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const std::wstring wide = std::filesystem::path(path).wstring();
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  LPWSTR text = nullptr;
  std::wstring list;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    list = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return list;
}

TEST(WindowsFolderTest, TheNewFileKeepsTheAccessControlList) {
  ScratchFolder scratch;
  WriteBytes(scratch / "a.txt", "old");
  // A list of its own, inheriting nothing: everyone may read, and the system do anything.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FR;;;WD)(A;;FA;;;SY)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  std::wstring path = std::filesystem::path(scratch / "a.txt").wstring();
  const DWORD set = SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  LocalFree(wanted);
  const std::wstring had = AccessListOf(scratch / "a.txt");
  WriteBytes(scratch / "plain.txt", "");
  if (set != ERROR_SUCCESS || had.empty() || had == AccessListOf(scratch / "plain.txt")) {
    GTEST_SKIP() << "this system keeps no access control list of a file's own on the test "
                    "folder's files (it gave "
                 << std::string(had.begin(), had.end()) << ")";
  }
  std::optional<Folder> folder = Folder::OpenPath(scratch.path());
  ASSERT_TRUE(folder.has_value());
  InputFile file = folder->OpenFile("a.txt");
  AsideFile copy = WrittenAside(*folder, file, "new");
  ASSERT_EQ(folder->SwapIn(copy, "a.txt", file, "Copy of a.txt"), SwapOutcome::kSwapped);
  EXPECT_EQ(ReadBytes(scratch / "a.txt"), "new");
  EXPECT_EQ(AccessListOf(scratch / "a.txt"), had);
  EXPECT_EQ(AccessListOf(scratch / "Copy of a.txt"), had);
}

TEST(WindowsFolderTest, PathsPastTheOldLimitAreReachedAndRewritten) {
  ScratchFolder scratch;
  // Folders of 100 characters each, past the 260 of the old limit and of MAX_PATH.
  std::string path = scratch.path();
  const std::string part(100, 'd');
  while (path.size() <= 600) {
    path += "\\" + part;
    ASSERT_TRUE(CreateDirectoryW(std::filesystem::path("\\\\?\\" + path).c_str(), nullptr));
  }
  const std::optional<Folder> deepest = Folder::OpenPath(path);
  ASSERT_TRUE(deepest.has_value());
  const std::optional<Folder> top = Folder::OpenPath(scratch.path());
  EXPECT_TRUE(deepest->LiesWithin(*top));
  const std::wstring wide_file = std::filesystem::path("\\\\?\\" + path + "\\a.txt").wstring();
  const HANDLE handle = CreateFileW(wide_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(handle, "old", 3, &put, nullptr));
  CloseHandle(handle);

  std::optional<Folder> folder = Folder::OpenPath(path + "\\");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(Listing(path, kAttrAnyFile).count("a.txt"), 1u);
  InputFile file = folder->OpenFile("a.txt");
  AsideFile copy = WrittenAside(*folder, file, "new");
  ASSERT_EQ(folder->SwapIn(copy, "a.txt", file, "Copy of a.txt"), SwapOutcome::kSwapped);
  folder->Sync();
  for (const auto& [name, bytes] :
       {std::pair<const char*, const char*>{"a.txt", "new"}, {"Copy of a.txt", "old"}}) {
    TextReader reader;
    reader.Open(path + "\\" + name);
    TextLine line;
    reader.ReadLine(line);
    EXPECT_EQ(line.text, bytes) << name;
  }
}

}  // namespace
}  // namespace kestrawin
