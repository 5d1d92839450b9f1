// The record of a replace run, which lets the run be put back: for each file the run rewrote
// behind its backup, its folder and name, what the run's new file was as it took its name, and
// what the original was, which the backup "Copy of NAME" keeps. A run without backups records only
// that it cannot be put back; a record that was put back says so. As text: 8-bit lines, each
// ended by LF, the names as the run held them (bytes in the run's code page) with backslash, tab,
// CR and LF escaped, so that every byte of a name but NUL comes back; any other text, or a record
// cut short, reads as no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/known_file.h"

namespace kestrawin {

enum class RecordedBackups { kKept, kNone };
enum class RecordState { kOpen, kPutBack };

struct RecordedFile {
  std::string folder;  // with its trailing delimiter
  std::string name;
  KnownFile written;   // the run's new file, as it took the name
  KnownFile original;  // the file as it was, now under the backup name
};

struct RunRecord {
  std::uint64_t run = 0;  // drawn at random for each run: tells one run's record from another's
  RecordedBackups backups = RecordedBackups::kKept;
  RecordState state = RecordState::kOpen;
  std::string folder;  // the folder the run started in
  std::vector<RecordedFile> files;
};

// The record's text: its head (everything but the files), and one line per file, which follow it.
std::string RecordHead(const RunRecord& record);
std::string RecordLine(const RecordedFile& file);
std::string RecordText(const RunRecord& record);
// The record a text holds; empty when it holds none, whole.
std::optional<RunRecord> ParseRecord(std::string_view text);

// A new run's number, drawn at random.
std::uint64_t NewRunNumber();

}  // namespace kestrawin
