// Byte-exact copying from an open file into a text writer, and carrying a file's owner over to
// its rewritten copy.
#pragma once

#include <cstdint>

namespace kestrawin {

class TextWriter;

// Copies the bytes [from, to) of the open file `fd` (to < 0: up to the end of the file) into
// `out`, with positioned reads that leave the descriptor's offset alone. Raises EInOutError.
void CopyFileBytes(int fd, std::int64_t from, std::int64_t to, TextWriter& out);

// Gives the file `to_fd` the owner and group of `from_fd`, where the process may (as root); a
// file rewritten by an administrator then still belongs to its user. Failures are ignored: the
// copy keeps the process's own ownership then, as any newly created file would.
void CarryOwnership(int from_fd, int to_fd);

}  // namespace kestrawin
