// How a path stands in the report. A path is shown as it is, unless it holds a control character
// (a byte below 0x20, or DEL), which a file name on POSIX may: a line break in a name would
// otherwise start a report line of its own and could pass for any other line. Such a path is
// shown in double quotes with C escapes, as git and ls quote names: \t \n \r and the others of C
// for their bytes, \" and \\ for a quote and a backslash, and \ooo (three octal digits) for any
// other control byte. A path in the report never begins with a double quote otherwise (it is a
// full path), so the quoted form cannot be taken for a plain one.
//
// Read back: a line of the report that shows a full path (from a delimiter or a drive letter on),
// plain or quoted, names the file or folder of its block; the lines of a block's body ("Line # "
// and its number, and the lines behind five blanks) belong to the path line above them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrawin {

// What the lines of a block's body, but its "Line # " lines, begin with.
inline constexpr std::string_view kBodyIndent = "     ";

// `path` as the report shows it; no path loses or changes a byte but by the rule above.
std::string ReportPath(std::string_view path);
// The same, into `shown`, whose memory is reused.
void AssignReportPath(std::string& shown, std::string_view path);

// The full path that a report line shows, with the quotes and escapes of ReportPath undone; empty
// when the line shows none (an empty line, a line of a block's body, a summary line, a quoted
// line whose escapes do not read back).
std::optional<std::string> PathShownBy(std::string_view line);

// The path line of the block in which line `index` of a report stands: `index` itself when it
// shows a path, else the first line above the block's body lines that `index` is one of, when
// that shows a path; empty otherwise. `line_at(i)` gives the report's line i, for i <= index.
std::optional<std::size_t> BlockPathLine(
    std::size_t index, const std::function<std::string_view(std::size_t)>& line_at);

}  // namespace kestrawin
