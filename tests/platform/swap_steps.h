// The steps of a swap in the platform tests: a new content written aside for an open file, then
// SwapIn with or without its backup "Copy of NAME".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/aside_file.h"
#include "platform/folder.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"

namespace kestrawin::io_test {

// A finished copy aside in `folder`, holding `bytes`, to take the place of `file`.
inline AsideFile WrittenAside(const Folder& folder, const InputFile& file, std::string_view bytes) {
  AsideFile copy = folder.CreateAside(file);
  copy.Write(bytes);
  copy.Finish();
  return copy;
}

// SwapIn of `copy` for `name`, keeping the backup "Copy of NAME" when `backup`: its outcome, or
// the code of the error it raised.
inline std::variant<SwapOutcome, int> TrySwapIn(Folder& folder, AsideFile& copy,
                                                const std::string& name, InputFile& file,
                                                bool backup) {
  const std::string backup_name = "Copy of " + name;
  try {
    return folder.SwapIn(copy, name, file,
                         backup ? std::optional<std::string_view>(backup_name) : std::nullopt);
  } catch (const EInOutError& failure) {
    return failure.ErrorCode();
  }
}

}  // namespace kestrawin::io_test
