// Fuzzes the line reader against the line model worked out byte by byte. The input picks a block
// size (1 to 64) and a sequence of reads, mixing ReadLine with PeekCompleteLines and SkipPeeked;
// the rest is the file, which is written to a temporary file and read back. Every line must be
// the model's, and the lines' raw bytes, the skipped bytes and the tail must give back the file
// exactly.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/line.h"
#include "platform/text_reader.h"

namespace {

using kestrawin::LineEnd;
using kestrawin::TextLine;

[[noreturn]] void Fail(const char* what, std::size_t line_index) {
  std::fprintf(stderr, "text_reader: %s (line index %zu)\n", what, line_index);
  std::abort();
}

struct ModelLine {
  std::size_t start = 0;  // file offset of its first byte
  std::size_t size = 0;   // raw bytes, line end and lone CRs included
  TextLine line;
};

struct Model {
  std::vector<ModelLine> lines;
  std::size_t text_end = 0;  // the first Ctrl-Z, or the file's size
};

// LF and CR LF end a line; a CR not followed by LF is dropped and noted; a Ctrl-Z ends the text;
// the last line may have no line end; a line end at the end of the text opens no further line.
Model ModelOf(const std::string& file) {
  Model model;
  model.text_end = file.find('\x1A');
  if (model.text_end == std::string::npos) model.text_end = file.size();
  std::size_t pos = 0;
  while (pos < model.text_end) {
    ModelLine m;
    m.start = pos;
    for (;;) {
      if (pos == model.text_end) break;
      const char b = file[pos];
      if (b == '\n') {
        m.line.end = LineEnd::kLf;
        ++pos;
        break;
      }
      if (b == '\r' && pos + 1 < model.text_end && file[pos + 1] == '\n') {
        m.line.end = LineEnd::kCrLf;
        pos += 2;
        break;
      }
      if (b == '\r') {
        m.line.lone_crs.push_back(m.line.text.size());
      } else {
        m.line.text += b;
      }
      ++pos;
    }
    m.size = pos - m.start;
    model.lines.push_back(std::move(m));
  }
  return model;
}

std::string TempPath(const char* what) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/kestrawin-fuzz-" + what + "-" + std::to_string(getpid());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      close(fd) != 0) {
    std::perror("text_reader: cannot write the input file");
    std::abort();
  }
}

const std::string& InputPath() {
  static const std::string path = TempPath("input");
  return path;
}
void RemoveTempFiles() {
  unlink(InputPath().c_str());
}

bool SameLine(const TextLine& a, const TextLine& b) {
  return a.text == b.text && a.end == b.end && a.lone_crs == b.lone_crs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t block_size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
  std::uint64_t choices = input.ConsumeIntegral<std::uint64_t>();
  const std::string file = input.ConsumeRemainingBytesAsString();
  const Model model = ModelOf(file);
  WriteFile(InputPath(), file);

  // The choices drive a small generator: one step in four peeks and skips, the others read a line.
  const auto next_choice = [&choices](std::size_t range) {
    choices = choices * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((choices >> 33) % range);
  };

  kestrawin::TextReader reader(block_size);
  reader.Open(InputPath());
  std::string raw;  // the bytes given back so far
  std::size_t index = 0;
  TextLine line;
  while (!reader.AtEnd()) {
    if (index >= model.lines.size()) Fail("the text did not end after the last line", index);
    if (next_choice(4) != 0) {
      reader.ReadLine(line);
      if (!SameLine(line, model.lines[index].line)) Fail("a line differs from the model", index);
      raw += line.RawBytes();
      ++index;
      continue;
    }
    const std::string_view all = reader.PeekCompleteLines();
    const std::size_t offset = model.lines[index].start;
    if (file.compare(offset, all.size(), all) != 0) Fail("peeked bytes are not next", index);
    if (!all.empty() && all.back() != '\n') Fail("peeked bytes do not end in LF", index);
    // Up to the line that holds a Ctrl-Z, the peeked bytes are lines of the text.
    const std::size_t ctrl_z = all.find('\x1A');
    const std::size_t lf = ctrl_z == std::string_view::npos ? 0 : all.rfind('\n', ctrl_z);
    const std::string_view peeked = ctrl_z == std::string_view::npos
                                        ? all
                                        : all.substr(0, lf == std::string_view::npos ? 0 : lf + 1);
    // The peeked bytes must be whole lines of the model, each with its line end.
    std::vector<std::size_t> ends;  // byte counts that end after a whole line
    std::size_t covered = 0;
    for (std::size_t i = index; covered < peeked.size(); ++i) {
      if (i >= model.lines.size() || model.lines[i].line.end == LineEnd::kNone) {
        Fail("peeked bytes go past the text", index);
      }
      covered += model.lines[i].size;
      ends.push_back(covered);
    }
    if (covered != peeked.size()) Fail("peeked bytes end inside a line", index);
    const std::size_t skipped = next_choice(ends.size() + 1);
    const std::size_t bytes = skipped == 0 ? 0 : ends[skipped - 1];
    reader.SkipPeeked(bytes);
    raw.append(peeked.substr(0, bytes));
    index += skipped;
  }
  if (index != model.lines.size()) Fail("the text ended early", index);

  const bool has_tail = model.text_end < file.size();
  if (reader.HasTail() != has_tail) Fail("tail found where there is none, or missed", index);
  if (has_tail && reader.TailOffset() != static_cast<std::int64_t>(model.text_end)) {
    Fail("the tail starts at the wrong offset", index);
  }
  if (raw != file.substr(0, model.text_end)) Fail("the lines do not give back the text", index);

  kestrawin::StringSink tail;
  reader.CopyTail(tail);
  reader.CopyTail(tail);  // a second copy adds nothing
  if (raw + tail.text != file) Fail("lines and tail do not give back the file", index);
  reader.Close();
  // libFuzzer ends without running exit handlers, so nothing is left for them to remove.
  RemoveTempFiles();
  return 0;
}
