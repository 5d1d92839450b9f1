#include "ui/line_store.h"

#include <algorithm>
#include <cstring>

namespace kestrawin {

namespace {

// Short lines share blocks that grow with the text, from the first size to the largest; a line of
// a quarter block or more takes a block of its own, so no block wastes more than a quarter of
// itself at its end, and the blocks stay within about twice the text.
constexpr std::size_t kFirstBlockSize = 1 << 16;
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kTabWeight = 8;

bool HoldsLf(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), '\n', text.size()) != nullptr;
}

std::size_t Weight(std::string_view line) {
  std::size_t weight = line.size();
  const char* at = line.data();
  const char* const end = at + line.size();
  while (at < end) {
    const void* tab = std::memchr(at, '\t', static_cast<std::size_t>(end - at));
    if (tab == nullptr) break;
    weight += kTabWeight - 1;
    at = static_cast<const char*>(tab) + 1;
  }
  return weight;
}

}  // namespace

void LineStore::Clear() {
  std::deque<std::string_view>().swap(lines_);
  blocks_.clear();
  free_ = nullptr;
  free_size_ = 0;
  block_bytes_ = 0;
  used_bytes_ = 0;
  text_bytes_ = 0;
  widest_ = kNone;
  widest_weight_ = 0;
  widest_known_ = true;
}

char* LineStore::Allocate(std::size_t size) {
  used_bytes_ += size;
  if (size == 0) return free_;
  if (size <= free_size_) {
    char* at = free_;
    free_ += size;
    free_size_ -= size;
    return at;
  }
  const std::size_t shared_size = std::clamp(block_bytes_, kFirstBlockSize, kBlockSize);
  const bool own = size >= shared_size / 4;
  const std::size_t block_size = own ? size : shared_size;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size));
  block_bytes_ += block_size;
  char* block = blocks_.back().get();
  if (!own) {
    free_ = block + size;
    free_size_ = block_size - size;
  }
  return block;
}

std::string_view LineStore::CopyJoined(std::string_view prefix, std::string_view text) {
  const std::size_t size = prefix.size() + text.size();
  char* copy = Allocate(size);
  if (!prefix.empty()) std::memcpy(copy, prefix.data(), prefix.size());
  if (!text.empty()) std::memcpy(copy + prefix.size(), text.data(), text.size());
  return std::string_view(copy, size);
}

std::vector<std::string_view> LineStore::CopyIn(std::string_view prefix, std::string_view text) {
  const std::string_view copy = CopyJoined(prefix, text);
  std::vector<std::string_view> pieces;
  const char* start = copy.data();
  const char* const end = start + copy.size();
  while (start < end) {
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    if (lf == nullptr) break;
    const char* at = static_cast<const char*>(lf);
    pieces.emplace_back(start, static_cast<std::size_t>(at - start));
    start = at + 1;
  }
  pieces.emplace_back(start, static_cast<std::size_t>(end - start));
  return pieces;
}

void LineStore::Append(std::string_view text) {
  Append({}, text);
}

void LineStore::Append(std::string_view prefix, std::string_view text) {
  // A report line holds no LF: the common case needs no list of pieces.
  if (!HoldsLf(prefix) && !HoldsLf(text)) {
    lines_.push_back(CopyJoined(prefix, text));
    text_bytes_ += lines_.back().size();
    Consider(lines_.size() - 1);
    return;
  }
  for (std::string_view piece : CopyIn(prefix, text)) {
    lines_.push_back(piece);
    text_bytes_ += piece.size();
    Consider(lines_.size() - 1);
  }
}

void LineStore::Replace(std::size_t first, std::size_t count, std::string_view text) {
  // Copied before anything changes: `text` may view the lines it replaces.
  const std::vector<std::string_view> pieces = CopyIn({}, text);
  for (std::size_t i = first; i < first + count; ++i) text_bytes_ -= lines_[i].size();
  if (widest_known_ && widest_ != kNone && widest_ >= first) {
    if (widest_ < first + count) {
      widest_known_ = false;
    } else {
      widest_ = widest_ + pieces.size() - count;
    }
  }
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first);
  if (pieces.size() == count) {
    std::copy(pieces.begin(), pieces.end(), at);
  } else {
    lines_.insert(lines_.erase(at, at + static_cast<std::ptrdiff_t>(count)), pieces.begin(),
                  pieces.end());
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    text_bytes_ += pieces[i].size();
    Consider(first + i);
  }
  CompactIfWasteful();
}

void LineStore::Consider(std::size_t index) {
  if (!widest_known_) return;
  const std::size_t weight = Weight(lines_[index]);
  if (widest_ == kNone || weight > widest_weight_) {
    widest_ = index;
    widest_weight_ = weight;
  }
}

std::size_t LineStore::WidestCandidate() const {
  if (!widest_known_) {
    widest_ = kNone;
    widest_weight_ = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::size_t weight = Weight(lines_[i]);
      if (widest_ == kNone || weight > widest_weight_) {
        widest_ = i;
        widest_weight_ = weight;
      }
    }
    widest_known_ = true;
  }
  return widest_;
}

std::size_t LineStore::HeldBytes() const {
  return block_bytes_ + lines_.size() * sizeof(std::string_view);
}

// Edits leave the bytes of the lines they replaced behind; once those outweigh the text, every
// line is copied into fresh blocks, so memory stays within a small multiple of the text.
void LineStore::CompactIfWasteful() {
  if (used_bytes_ <= 2 * text_bytes_ + kBlockSize) return;
  const std::vector<std::unique_ptr<char[]>> old_blocks = std::move(blocks_);
  blocks_.clear();
  free_ = nullptr;
  free_size_ = 0;
  block_bytes_ = 0;
  used_bytes_ = 0;
  for (std::string_view& line : lines_) {
    char* copy = Allocate(line.size());
    if (!line.empty()) std::memcpy(copy, line.data(), line.size());
    line = std::string_view(copy, line.size());
  }
}

}  // namespace kestrawin
