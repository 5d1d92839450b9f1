// How a path stands in the report. A path is shown as it is, unless it holds a control character
// (a byte below 0x20, or DEL), which a file name on POSIX may: a line break in a name would
// otherwise start a report line of its own and could pass for any other line. Such a path is
// shown in double quotes with C escapes, as git and ls quote names: \t \n \r and the others of C
// for their bytes, \" and \\ for a quote and a backslash, and \ooo (three octal digits) for any
// other control byte. A path in the report never begins with a double quote otherwise (it is a
// full path), so the quoted form cannot be taken for a plain one.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

// `path` as the report shows it; no path loses or changes a byte but by the rule above.
std::string ReportPath(std::string_view path);

}  // namespace kestrawin
