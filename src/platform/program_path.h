// Where the running program file lies: its full path as the system reports it, and its folder;
// whether this copy was installed or runs where it was built or unpacked; and where its read-only
// data files (the help page) lie. Paths are asked of the system afresh at each call.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// The running executable's full path (on Linux, what /proc/self/exe leads to; on Windows, what
// GetModuleFileNameW gives). Raises EInOutError when the system cannot tell, or, on Windows, when
// the path holds a character that the system's code page cannot hold.
std::string ProgramFilePath();

// FolderPart(ProgramFilePath()) (file_ops.h): the folder with its trailing delimiter.
std::string ProgramFolder();

// The file that the install rules (and so the package) put beside an installed program, and
// nothing else does: a build folder or an unpacked copy never holds it, whoever can write there.
inline constexpr std::string_view kInstalledMarkerName = "Kestrawin.installed";

enum class ProgramCopy { kBuiltOrUnpacked, kInstalled };

// kInstalled when `program_folder` (with its trailing "/") holds the file kInstalledMarkerName; a
// folder of that name, or a link that leads nowhere, is no marker. On Windows, which has no install
// rules, always kBuiltOrUnpacked.
ProgramCopy ProgramCopyIn(const std::string& program_folder);

// The path of the program's data file `name` (the help page): in `program_folder` when the file
// is there (a build folder, an unpacked copy), else in the data folder that the install rules
// place relative to the program folder (share/kestrawin/ of the same prefix). The path is given
// whether the file exists there or not.
std::string ProgramDataFile(const std::string& program_folder, std::string_view name);

}  // namespace kestrawin
