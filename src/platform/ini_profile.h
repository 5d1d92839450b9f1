// Settings files in the INI form: "[section]" lines, each followed by "key=value" lines. A value
// reads back exactly as it was written, blanks and quotes included. A write replaces the whole file
// in one step, so the file on disk is always either the old one or the new one, never a mix;
// only where the folder refuses a new file does a write go over the file in place.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line.h"

namespace kestrawin {

// Of a value, a read gives at most this many bytes; the rest of a longer value is dropped.
inline constexpr std::size_t kProfileValueMaxLength = 2047;

// The text of one INI file, kept line by line with each line's bytes and line end, so that
// setting a key changes that key's line and no other.
//
// Reading: a section starts at a line "[name]" (blanks before "[" and around the name are
// ignored) and runs to the next such line. In it, a line "key=value" gives a key; blanks around
// the key are ignored, the value is everything after the first "=" as it stands. Section and key
// names match without regard to ASCII letter case; the first section of a name and the first line
// of a key in it count. Comment lines (";" first) and every other line are ignored. Lines may end
// in CR LF or LF. A UTF-8 byte-order mark at the start of the text (as some editors write one)
// belongs to no line: it is read past, and Bytes() gives it back where it was.
class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string_view bytes);

  // The key's whole value; empty when the section or the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The key's value cut to kProfileValueMaxLength bytes, or `fallback` when the section or the
  // key is missing. A key with nothing after "=" gives the empty text.
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback) const;

  // Sets a key to `value`: its line, written "key=value" and ended by CR LF, replaces the key's
  // line where it stands; a missing key is added after the section's last key line, a missing
  // section at the end. Every other line keeps its bytes (a last line without a line end gets CR
  // LF when a line must follow it). Returns false, and changes nothing, when the value holds a CR
  // or LF: it could not be read back as written.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // The document as file bytes.
  std::string Bytes() const;

 private:
  struct Line {
    std::string text;
    LineEnd end = LineEnd::kNone;
  };
  struct SectionSpan {
    std::size_t header;  // index of the "[name]" line
    std::size_t end;     // index of the next section's line, or the line count
  };

  std::optional<SectionSpan> FindSection(std::string_view section) const;
  SectionSpan AppendSection(std::string_view section);
  void InsertLine(std::size_t after, std::string text);

  bool byte_order_mark_ = false;
  std::vector<Line> lines_;
};

// The file's text as a document. A file that is missing, is no regular file or cannot be read
// gives an empty document. The file is opened and closed within the call.
IniDocument LoadIniDocument(const std::string& path);

// One value of a file: IniDocument::Read on the file's text as it is now.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback);

struct ProfileValue {
  std::string key;
  std::string value;
};

// What a write does when the folder of a file that does not exist yet is missing.
enum class MissingFolders {
  kFail,
  kCreate,  // makes the missing folders, open to the user only; removed again if the write fails
};

// Sets `values` in `section` of the file, in their order (IniDocument::Set), creating the file or
// the section when missing, and replaces the file in one step: the new text goes to a temporary
// file in the same folder, is flushed to the disk and renamed over the file. The file keeps its
// permission bits (and, where the system allows, its owner); a symbolic link is written through
// to the file it leads to. Returns false when the file cannot be written: it cannot be read in
// full, cannot be opened for writing (read-only file, immutable file, missing or read-only
// folder), a value holds a line break, or the disk fills. The file is then exactly as it was, and
// no temporary file (nor any folder the write made) remains.
//
// When the folder refuses the temporary file or the rename (a folder the user may not write, one
// whose sticky bit protects another user's file) but the file itself may be written, the new text
// is written over the file's own bytes and the file cut to its length, then flushed; a write that
// fails there puts the old bytes back. That is not atomic: a crash or a power cut in the middle
// can leave the start of the new text followed by the end of the old one, or the whole new text
// followed by the tail of a longer old one. A reader then finds a line cut short or repeated; the
// next write puts it right, since it sets every key again. A file that another program has put
// under the name since it was read is left alone, and the write fails.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         std::span<const ProfileValue> values,
                         MissingFolders missing_folders = MissingFolders::kFail);

}  // namespace kestrawin
