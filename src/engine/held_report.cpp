#include "engine/held_report.h"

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
  for (std::int64_t at = 0; at < spilled_.Size();) {
    RecordHeader header;
    char* into = reinterpret_cast<char*>(&header);
    if (spilled_.ReadAt(at, into, sizeof header) != sizeof header) {
      throw EInOutError(kEndedTooSoon);
    }
    at += static_cast<std::int64_t>(sizeof header);
    scratch_.resize(header.prefix_size + header.text_size);
    for (std::size_t done = 0; done < scratch_.size();) {
      const std::size_t got = spilled_.ReadAt(at, scratch_.data() + done, scratch_.size() - done);
      if (got == 0) throw EInOutError(kEndedTooSoon);
      done += got;
      at += static_cast<std::int64_t>(got);
    }
    const std::string_view record = scratch_;
    PassOn(report, record.substr(0, header.prefix_size), record.substr(header.prefix_size));
  }
  for (std::size_t at = 0; at < memory_.size();) {
    RecordHeader header;
    std::memcpy(&header, memory_.data() + at, sizeof header);
    at += sizeof header;
    const std::string_view prefix(memory_.data() + at, header.prefix_size);
    const std::string_view text(memory_.data() + at + header.prefix_size, header.text_size);
    at += header.prefix_size + header.text_size;
    PassOn(report, prefix, text);
  }
  Clear();
  if (scratch_.capacity() > memory_bound_) std::string().swap(scratch_);
}

}  // namespace kestrawin
