#include "engine/held_report.h"

#include <algorithm>
#include <cstring>

#include "platform/in_out_error.h"

namespace kestrawin {

namespace {

struct RecordHeader {
  std::uint64_t prefix_size = 0;
  std::uint64_t text_size = 0;
};

std::string_view HeaderBytes(const RecordHeader& header) {
  return std::string_view(reinterpret_cast<const char*>(&header), sizeof header);
}

// The program's code for a scratch file that gives back less than it took.
constexpr int kEndedTooSoon = 100;

// A plain line goes on as one line, as it was appended.
void PassOn(ReportLines& report, std::string_view prefix, std::string_view text) {
  if (prefix.empty()) {
    report.Append(text);
  } else {
    report.AppendJoined(prefix, text);
  }
}

RecordHeader HeaderAt(const char* at) {
  RecordHeader header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

// Passes on the whole record that begins at `at`; the bytes it took.
std::size_t PassOnRecord(ReportLines& report, const char* at) {
  const RecordHeader header = HeaderAt(at);
  const char* prefix = at + sizeof header;
  PassOn(report, std::string_view(prefix, header.prefix_size),
         std::string_view(prefix + header.prefix_size, header.text_size));
  return sizeof header + header.prefix_size + header.text_size;
}

}  // namespace

void HeldReport::Clear() {
  memory_.clear();
  spilled_.Clear();
  if (memory_.capacity() > memory_bound_) std::string().swap(memory_);
}

void HeldReport::AppendJoined(std::string_view prefix, std::string_view text) {
  AppendRecord(prefix, &text, 1);
}

void HeldReport::AppendPieces(std::string_view prefix,
                              const std::vector<std::string_view>& pieces) {
  AppendRecord(prefix, pieces.data(), pieces.size());
}

void HeldReport::AppendRecord(std::string_view prefix, const std::string_view* pieces,
                              std::size_t count) {
  std::size_t text_size = 0;
  for (std::size_t i = 0; i < count; ++i) text_size += pieces[i].size();
  const RecordHeader header{prefix.size(), text_size};
  if (prefix.size() + text_size > memory_bound_) {
    // Too long to be copied for nothing: straight to the scratch file, behind what came before.
    Spill();
    spilled_.Append(HeaderBytes(header));
    spilled_.Append(prefix);
    for (std::size_t i = 0; i < count; ++i) spilled_.Append(pieces[i]);
    return;
  }
  memory_.append(HeaderBytes(header)).append(prefix);
  for (std::size_t i = 0; i < count; ++i) memory_.append(pieces[i]);
  if (memory_.size() > memory_bound_) Spill();
}

void HeldReport::Spill() {
  spilled_.Append(memory_);
  memory_.clear();
}

void HeldReport::ReleaseTo(ReportLines& report) {
  // What went to the scratch file came first.
  if (spilled_.Size() > 0) ReleaseSpilled(report);
  for (std::size_t at = 0; at < memory_.size();) at += PassOnRecord(report, memory_.data() + at);
  Clear();
  if (scratch_.capacity() > memory_bound_) std::string().swap(scratch_);
}

// The scratch file is read back a large block at a time, whatever the size of its records: a
// record that crosses a block's end waits for the next block, and one larger than a block is read
// whole into a buffer of its own size.
void HeldReport::ReleaseSpilled(ReportLines& report) {
  const std::int64_t size = spilled_.Size();
  scratch_.resize(kReadBackBlock);
  std::size_t begin = 0;  // the first byte of scratch_ not passed on
  std::size_t end = 0;    // one past the last byte read into it
  std::int64_t next = 0;  // the scratch file's offset of the byte after scratch_[end - 1]
  // Makes at least `want` bytes stand from `begin` on, reading on from the scratch file.
  const auto fill = [&](std::size_t want) {
    if (end - begin >= want) return;
    std::memmove(scratch_.data(), scratch_.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    if (scratch_.size() < want) scratch_.resize(want);
    while (end < want) {
      const std::size_t room = scratch_.size() - end;
      const std::size_t got = spilled_.ReadAt(next, scratch_.data() + end,
                                              static_cast<std::size_t>(std::min<std::int64_t>(
                                                  static_cast<std::int64_t>(room), size - next)));
      if (got == 0) throw EInOutError(kEndedTooSoon);
      end += got;
      next += static_cast<std::int64_t>(got);
    }
  };
  while (next < size || begin < end) {
    fill(sizeof(RecordHeader));
    const RecordHeader header = HeaderAt(scratch_.data() + begin);
    fill(sizeof header + header.prefix_size + header.text_size);
    begin += PassOnRecord(report, scratch_.data() + begin);
  }
}

}  // namespace kestrawin
