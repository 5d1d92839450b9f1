// The application title, which names the program in the error box and to the desktop: the
// program file's name up to its first ".", with every character after the first in lower case.
#pragma once

#include <QString>

namespace kestrawin {

// From a program file's name (with or without its folder): "KESTRAWIN.EXE" gives "Kestrawin".
QString ApplicationTitle(const QString& program_file);

// The title of the running program, from its own program file.
QString ProgramTitle();

}  // namespace kestrawin
