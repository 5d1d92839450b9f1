// The characters that end a folder's part in a path on this system: "/" on POSIX; on Windows "\",
// "/" (which Windows takes as "\") and the ":" that ends a drive ("D:notes.txt").
#pragma once

namespace kestrawin {

bool IsPathDelimiter(char c);

}  // namespace kestrawin
