// How paths are delimited on this system. The characters that end a folder's part in a path: "/"
// on POSIX; on Windows "\", "/" (which Windows takes as "\") and the ":" that ends a drive
// ("D:notes.txt").
#pragma once

namespace kestrawin {

bool IsPathDelimiter(char c);

// The delimiter that the system writes between folders: "/" on POSIX, "\" on Windows.
char PathDelimiter();

}  // namespace kestrawin
