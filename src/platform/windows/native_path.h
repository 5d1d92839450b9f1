// Paths as the Windows API takes them: wide text in the "\\?\" form, which reaches paths of any
// length up to the system's 32,767 units and takes every name as it stands. For the platform's
// own sources only.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// The full path of `path` (relative to the working folder or to the current folder of its drive,
// with "\" or "/" between names, "." and ".." resolved as the system resolves them), in the
// "\\?\" form ("\\?\C:\Texts", "\\?\UNC\server\share\Texts"); a trailing delimiter is kept.
// Empty when the system refuses the path (a NUL byte in it, or no full path can be made).
std::wstring SystemPath(const std::string& path);

// `name` within the folder `folder` (a SystemPath, with or without its trailing delimiter).
std::wstring JoinedPath(const std::wstring& folder, std::string_view name);

// Whether `name` names one entry of a folder: not empty, no NUL byte, no delimiter and no ":"
// (which would name a stream of another file).
bool IsPlainName(std::string_view name);

// The folder that holds what `path` names (a SystemPath without trailing delimiter), or empty at
// the root of a drive or share.
std::wstring ParentPath(const std::wstring& path);

// The last name of `path`; empty for a root.
std::wstring LastName(const std::wstring& path);

// A SystemPath as the user reads it: "C:\Texts", "\\server\share\Texts".
std::wstring ShownPath(const std::wstring& path);

}  // namespace kestrawin
