// The number the system gives the running process.
#pragma once

#include <cstdint>

namespace kestrawin {

std::uint64_t ProcessNumber();

}  // namespace kestrawin
