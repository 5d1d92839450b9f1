// The hidden names a swap gives files beside the file it rewrites, and how a later run reads them.
// Every name is ".kestrawin-", the run's tag (the process number and a random number drawn at the
// start of each run, so that no run ever meets a name of its own in another run's leftovers, even
// where process numbers repeat, as in containers), "-", a serial number, then:
//  - ".new": a new copy, or a further name of an original that goes once the copy has its name;
//  - "-", 16 hex digits of a hash of the file's name, ".old": the original on its way to the
//    backup name "Copy of NAME", so that a run that finds it after a crash knows whose it is.
// The ".new" and ".old" of one swap share everything before the suffix (their stem). Names begin
// with a dot, which the walk passes over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrawin {

inline constexpr std::string_view kHiddenPrefix = ".kestrawin-";

// The name of a file's backup in its folder: "Copy of " and the file's name.
inline std::string BackupNameOf(std::string_view file_name) {
  return "Copy of " + std::string(file_name);
}

// Draws a new run tag: the names made from now on are this run's. Thread-safe.
void StartHiddenNamesOfNewRun();

// A new name for a copy aside, never made before by any run.
std::string NewHiddenName();
// The name under which the original of the swap whose copy is `copy_name` waits for the backup
// name of the file `file_name`.
std::string KeptOriginalName(std::string_view copy_name, std::string_view file_name);

// The hash of a file's name that a ".old" name carries.
std::uint64_t FileNameHash(std::string_view file_name);

// A hidden name as a later run reads it.
struct HiddenName {
  enum class Role { kNew, kOld };
  Role role = Role::kNew;
  // "<process>-<random>"; empty for the shorter names of earlier versions, which had none.
  std::string run;
  // The part a swap's ".new" and ".old" share.
  std::string stem;
  // ".old" names only: the file's name's hash.
  std::optional<std::uint64_t> file_hash;
  // The ".new" of the same swap.
  std::string NewOfSameSwap() const { return stem + ".new"; }
};

// What `name` is, or empty when it is no hidden name of a swap.
std::optional<HiddenName> ReadHiddenName(std::string_view name);
// Whether the name was made by the run under way in this process.
bool OfRunUnderWay(const HiddenName& name);

}  // namespace kestrawin
