// Fuzzes the record of a run, as a put-back reads it back from the disk (where anything may have
// become of it): any bytes either give no record or one whose text, as the run writes it, reads
// back as the same record, names and the numbers of every file whole. Reading never crashes,
// however the text is cut, edited or garbled.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/run_record.h"

namespace {

bool SameKnown(const kestrawin::KnownFile& a, const kestrawin::KnownFile& b) {
  return a.identity == b.identity && a.birth == b.birth && a.stamp == b.stamp;
}

bool SameRecord(const kestrawin::RunRecord& a, const kestrawin::RunRecord& b) {
  if (a.run != b.run || a.backups != b.backups || a.state != b.state || a.folder != b.folder ||
      a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const kestrawin::RecordedFile& x = a.files[i];
    const kestrawin::RecordedFile& y = b.files[i];
    if (x.folder != y.folder || x.name != y.name || !SameKnown(x.written, y.written) ||
        !SameKnown(x.original, y.original)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<kestrawin::RunRecord> record = kestrawin::ParseRecord(text);
  if (!record) return 0;
  const std::string written = kestrawin::RecordText(*record);
  const std::optional<kestrawin::RunRecord> again = kestrawin::ParseRecord(written);
  if (!again || !SameRecord(*record, *again)) {
    std::fprintf(stderr, "run_record: a record does not read back as written:\n%s\n",
                 written.c_str());
    std::abort();
  }
  return 0;
}
