// The report lines of one file, held back until the file is known to be reported whole, then
// passed on in their order, each as it was appended. Up to a bound they are kept in memory,
// beyond it in an unnamed scratch file, so the block of a file of any size is held in memory
// bounded by that bound and the file's longest line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/run_state.h"
#include "platform/scratch_file.h"

namespace kestrawin {

class HeldReport : public ReportLines {
 public:
  static constexpr std::size_t kMemoryBound = 1 << 20;
  // What went to the scratch file is read back in blocks of this size.
  static constexpr std::size_t kReadBackBlock = 1 << 20;

  // A smaller bound is for tests of what goes to the scratch file.
  explicit HeldReport(std::size_t memory_bound = kMemoryBound) : memory_bound_(memory_bound) {}

  // Drops everything held.
  void Clear() override;
  void Append(std::string_view line) override { AppendJoined({}, line); }
  // Raises EInOutError when the scratch file cannot take the line.
  void AppendJoined(std::string_view prefix, std::string_view text) override;
  void AppendPieces(std::string_view prefix, const std::vector<std::string_view>& pieces) override;
  bool Empty() const { return memory_.empty() && spilled_.Size() == 0; }
  // Whether some of it went to the scratch file, so that passing it on can fail.
  bool Spilled() const { return spilled_.Size() > 0; }
  // The memory it holds.
  std::size_t MemoryBytes() const { return memory_.capacity() + scratch_.capacity(); }
  // The bytes of the lines it holds, in memory and in the scratch file.
  std::int64_t HeldBytes() const {
    return static_cast<std::int64_t>(memory_.size()) + spilled_.Size();
  }

  // Passes every held line on to `report`, in their order, and then holds nothing. Raises
  // EInOutError when the scratch file cannot be read back.
  void ReleaseTo(ReportLines& report);

 private:
  void AppendRecord(std::string_view prefix, const std::string_view* pieces, std::size_t count);
  void Spill();
  void ReleaseSpilled(ReportLines& report);

  std::size_t memory_bound_;
  // Records, each a header (the prefix's and the text's sizes) and then the bytes of both.
  std::string memory_;
  ScratchFile spilled_;
  std::string scratch_;  // blocks read back
};

}  // namespace kestrawin
