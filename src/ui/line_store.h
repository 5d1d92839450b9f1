// The memo's text as lines of 8-bit bytes, kept exactly as they were given (no conversion, no
// line ends). Appending copies a line's bytes once into large blocks, so a line costs its bytes
// and one index entry; an edit writes only the lines it makes. No line holds an LF: text with LFs
// in it becomes several lines.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrawin {

class LineStore {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Removes every line and gives their memory back.
  void Clear();
  // Appends `text` as one line, or as one line per LF-separated piece ("" is one empty line,
  // "a\n" is "a" and an empty line).
  void Append(std::string_view text);
  // Appends the pieces as if they were one text, without joining them first.
  void Append(std::string_view prefix, std::string_view text);
  // Replaces the `count` lines from `first` on (first + count <= Count()) by the lines of `text`
  // split at its LFs: at least one line, so count 0 inserts. `text` may view this store's lines.
  void Replace(std::size_t first, std::size_t count, std::string_view text);

  std::size_t Count() const { return lines_.size(); }
  // The bytes of line `index` (< Count()); valid until the next change of the store.
  std::string_view Line(std::size_t index) const { return lines_[index]; }

  // The bytes of every line, line ends not counted.
  std::size_t TextBytes() const { return text_bytes_; }
  // The memory the store holds: its blocks and its index.
  std::size_t HeldBytes() const;
  // The line that likely draws widest: the most bytes, a tab counted as eight; kNone when empty.
  std::size_t WidestCandidate() const;

 private:
  char* Allocate(std::size_t size);
  std::string_view CopyJoined(std::string_view prefix, std::string_view text);
  // Copies `text` in and views each of its LF-separated pieces.
  std::vector<std::string_view> CopyIn(std::string_view prefix, std::string_view text);
  void Consider(std::size_t index);
  void CompactIfWasteful();

  std::deque<std::string_view> lines_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the newest small-line block
  std::size_t free_size_ = 0;
  std::size_t block_bytes_ = 0;  // every block's size
  std::size_t used_bytes_ = 0;   // bytes given out, whether still viewed by a line or not
  std::size_t text_bytes_ = 0;
  mutable std::size_t widest_ = kNone;
  mutable std::size_t widest_weight_ = 0;
  mutable bool widest_known_ = true;
};

}  // namespace kestrawin
