/*
 * Does nothing, since POSIX streams have no separate text mode.
 */
#include "platform/standard_streams.h"

namespace kestrawin {

void UseBinaryStandardStreams() {}

}  // namespace kestrawin
