// The standard output and error of a command-line program as byte streams.
#pragma once

namespace kestrawin {

// From now on, what the program writes to standard output and standard error goes out byte for
// byte: on Windows the C run-time would otherwise write CR LF for each LF. Nothing to do on POSIX.
void UseBinaryStandardStreams();

}  // namespace kestrawin
