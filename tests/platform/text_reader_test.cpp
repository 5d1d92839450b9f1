/*
 * Checks TextReader against a second, deliberately plain model of lines. ReferenceLines splits a
 * byte string one byte at a time, ReadWithReader gets the same Lines value through the reader at a
 * chosen block size, and Describe turns both into text that can be compared and printed. A fixed
 * table is checked against both of them, and random texts then set the two against each other. The
 * remaining tests take other ways through the reader: peeking and skipping, looking ahead for lone
 * CRs, opening at an offset, failing to open and opening again.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/line.h"
#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::WriteBytes;

// Every case is read with each of these block sizes, so that each byte of it also meets a block
// boundary.
const std::size_t kBlockSizes[] = {1, 2, 3, 7, 64, TextReader::kBlockSize};

// The raw bytes of the lines, followed by the tail, give the whole file back unchanged.
struct Lines {
  std::vector<TextLine> lines;
  std::string tail;  // from the Ctrl-Z that ends the text to the end of the file
};

// The numbers in lone_crs are indexes into the text with its CRs taken out: "a\rb" is the text
// "ab" with {1}.
TextLine Line(std::string text, LineEnd end, std::vector<std::size_t> lone_crs = {}) {
  return TextLine{std::move(text), end, std::move(lone_crs)};
}

// The line model, byte by byte, as plainly as it can be written.
Lines ReferenceLines(const std::string& bytes) {
  Lines result;
  std::size_t pos = 0;
  // Tested before a line is begun, so that "abc\n" gives one line and no empty second one, and a
  // Ctrl-Z as the first byte gives no line at all.
  while (pos < bytes.size() && bytes[pos] != '\x1A') {
    TextLine line;
    while (pos < bytes.size() && bytes[pos] != '\x1A') {
      const char c = bytes[pos++];
      if (c == '\n') {
        line.end = LineEnd::kLf;
        break;
      }
      // pos is already past the CR, so bytes[pos] is the byte after it. In "a\r\r\nb" the first CR
      // meets another CR and is a lone one; the second meets the LF and ends the line.
      if (c == '\r' && pos < bytes.size() && bytes[pos] == '\n') {
        line.end = LineEnd::kCrLf;
        ++pos;
        break;
      }
      if (c == '\r') {
        // The index that the next kept character will get, so CRs side by side note the same
        // number: "\r\r" gives {0, 0}.
        line.lone_crs.push_back(line.text.size());
      } else {
        line.text += c;
      }
    }
    // A line without text or line end still counts if it took a byte: the last CR of "abc\n\r" is
    // a line of its own.
    result.lines.push_back(line);
  }
  // pos is on the Ctrl-Z or at the end of the bytes, where substr gives an empty tail.
  result.tail = bytes.substr(pos);
  return result;
}

// The backslash is escaped as well, so that two different byte strings never look alike: a real LF
// shows as \x0A, a typed backslash as \x5C.
std::string Escaped(std::string_view bytes) {
  std::string out;
  // As unsigned char the byte 0xFF prints as FF; a negative char would widen to an int with more
  // digits.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Describe(const TextLine& line) {
  // Picked by the number of the enum value, so the order must follow that of LineEnd.
  static const char* const kEnds[] = {"none", "LF", "CRLF"};
  std::string out = "[";
  out += Escaped(line.text);
  out += "|";
  out += kEnds[static_cast<int>(line.end)];
  for (std::size_t at : line.lone_crs) {
    out += " cr@";
    out += std::to_string(at);
  }
  return out + "]";
}

// "abc\n" shows as "[abc|LF] tail ", with nothing after the last space when there is no tail.
std::string Describe(const Lines& lines) {
  std::string out;
  for (const TextLine& line : lines.lines) out += Describe(line);
  return out + " tail " + Escaped(lines.tail);
}

// Reads the whole file with ReadLine, one TextLine reused throughout, and copies the tail.
Lines ReadWithReader(const std::string& path, std::size_t block_size,
                     std::int64_t* tail_offset = nullptr) {
  Lines result;
  TextReader reader(block_size);
  reader.Open(path);
  TextLine line;
  // AtEnd is asked before each ReadLine, so an empty file, or one that starts with a Ctrl-Z, reads
  // no line.
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    result.lines.push_back(line);
  }
  EXPECT_TRUE(reader.AtEnd());  // stays ended
  StringSink tail;
  reader.CopyTail(tail);
  result.tail = tail.text;
  // Asked after the copy, so copying the tail must not make the reader forget that there is one.
  EXPECT_EQ(reader.HasTail(), !result.tail.empty());
  if (tail_offset != nullptr) *tail_offset = reader.TailOffset();
  reader.Close();
  return result;
}

struct LineCase {
  const char* name;
  std::string bytes;
  Lines expected;
};

// Where a hex digit follows the Ctrl-Z, the literal is split in two, since "\x1A" would otherwise
// take in the letters after it as more digits of the escape.
std::vector<LineCase> LineCases() {
  // 300 characters, so that one line spans several of the small blocks, up to that of 64 bytes.
  const std::string long_text = [] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }();
  using E = LineEnd;
  // In the last case the lone CRs come after 300 and after 600 kept characters; the third CR
  // belongs to the CR LF, hence {300, 600}.
  return {
      {"empty file", "", {{}, ""}},
      {"one line without a line end", "abc", {{Line("abc", E::kNone)}, ""}},
      {"a final LF opens no line", "abc\n", {{Line("abc", E::kLf)}, ""}},
      {"a final CR LF opens no line", "abc\r\n", {{Line("abc", E::kCrLf)}, ""}},
      {"only CR LF is one empty line", "\r\n", {{Line("", E::kCrLf)}, ""}},
      {"empty lines", "\n\n", {{Line("", E::kLf), Line("", E::kLf)}, ""}},
      {"a lone CR is dropped", "a\rb\n", {{Line("ab", E::kLf, {1})}, ""}},
      {"CR CR LF", "a\r\r\nb", {{Line("a", E::kCrLf, {1}), Line("b", E::kNone)}, ""}},
      {"CRs side by side", "\r\r", {{Line("", E::kNone, {0, 0})}, ""}},
      {"a CR after the last line end is one more line",
       "abc\n\r",
       {{Line("abc", E::kLf), Line("", E::kNone, {0})}, ""}},
      {"a CR at the end of the file", "a\r", {{Line("a", E::kNone, {1})}, ""}},
      {"a lone CR starts a line", "a\n\rb", {{Line("a", E::kLf), Line("b", E::kNone, {0})}, ""}},
      {"Ctrl-Z as the first byte", "\x1A", {{}, "\x1A"}},
      {"Ctrl-Z first, lines after it",
       "\x1A"
       "abc\r\n",
       {{},
        "\x1A"
        "abc\r\n"}},
      {"Ctrl-Z within a line",
       "ab\x1A"
       "cd\nef",
       {{Line("ab", E::kNone)},
        "\x1A"
        "cd\nef"}},
      {"Ctrl-Z after a line end", "ab\r\n\x1A", {{Line("ab", E::kCrLf)}, "\x1A"}},
      {"Ctrl-Z after a CR", "a\r\x1A\n", {{Line("a", E::kNone, {1})}, "\x1A\n"}},
      {"Ctrl-Z between CR and LF", "a\r\x1A", {{Line("a", E::kNone, {1})}, "\x1A"}},
      {"only the first Ctrl-Z counts",
       "a\n\x1A\x1A"
       "b",
       {{Line("a", E::kLf)},
        "\x1A\x1A"
        "b"}},
      {"mixed line ends and lone CRs",
       "x\r\ny\rz\r\n\r\nw\n",
       {{Line("x", E::kCrLf), Line("yz", E::kCrLf, {1}), Line("", E::kCrLf), Line("w", E::kLf)},
        ""}},
      {"NUL and high bytes are text",
       std::string("a\0b\xFF\n", 5),
       {{Line(std::string("a\0b\xFF", 4), E::kLf)}, ""}},
      {"a line longer than a block",
       long_text + "\r\n" + long_text,
       {{Line(long_text, E::kCrLf), Line(long_text, E::kNone)}, ""}},
      {"lone CRs in a long line",
       long_text + "\r" + long_text + "\r\r\n",
       {{
            Line(long_text + long_text, E::kCrLf, {300, 600}),
        },
        ""}},
  };
}

TEST(TextReaderTest, LineModelAtEveryBlockSize) {
  ScratchFolder folder;
  const std::string path = folder / "case.txt";
  for (const LineCase& c : LineCases()) {
    WriteBytes(path, c.bytes);
    // The table itself must agree with the reference, and the lines put back must give the bytes.
    EXPECT_EQ(Describe(ReferenceLines(c.bytes)), Describe(c.expected)) << c.name;
    std::string rebuilt;
    for (const TextLine& line : c.expected.lines) rebuilt += line.RawBytes();
    EXPECT_EQ(Escaped(rebuilt + c.expected.tail), Escaped(c.bytes)) << c.name;
    for (std::size_t block_size : kBlockSizes) {
      std::int64_t tail_offset = 0;
      const Lines got = ReadWithReader(path, block_size, &tail_offset);
      EXPECT_EQ(Describe(got), Describe(c.expected)) << c.name << ", block size " << block_size;
      // The offset is that of the Ctrl-Z, or -1 without a tail: "ab\x1Acd\nef" has 8 bytes, 6 of
      // them tail, so it is 2.
      EXPECT_EQ(tail_offset, c.expected.tail.empty() ? -1
                                                     : static_cast<std::int64_t>(
                                                           c.bytes.size() - c.expected.tail.size()))
          << c.name << ", block size " << block_size;
    }
  }
}

// The lengths are taken from kBlockSize itself, so the CR LF stays on the boundary if that
// constant changes.
TEST(TextReaderTest, CrLfAcrossTheDefaultBlockBoundary) {
  ScratchFolder folder;
  const std::size_t block = TextReader::kBlockSize;
  // The first line's CR is the last byte of the first block and its LF the first of the second;
  // the second line is longer than a block and ends in the third.
  const std::string first(block - 1, 'x');
  const std::string second(block + 10, 'y');
  // The CR after the second line is followed by a Ctrl-Z and not by an LF, so it is a lone one at
  // index second.size() and the line has no end.
  WriteBytes(folder / "big.txt", first + "\r\n" + second + "\r\x1A" + "end");
  const Lines got = ReadWithReader(folder / "big.txt", block);
  // An ASSERT, since the checks below index both lines.
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0].text, first);
  EXPECT_EQ(got.lines[0].end, LineEnd::kCrLf);
  EXPECT_TRUE(got.lines[0].lone_crs.empty());
  EXPECT_EQ(got.lines[1].text, second);
  EXPECT_EQ(got.lines[1].end, LineEnd::kNone);
  EXPECT_EQ(got.lines[1].lone_crs, std::vector<std::size_t>{second.size()});
  EXPECT_EQ(got.tail,
            "\x1A"
            "end");
}

// Short random texts over the bytes that matter to the line model.
std::string RandomText(std::mt19937& random, std::size_t max_length) {
  // Three letters, three CRs and four LFs, so short lines and CRs next to LFs come up often. The
  // closing NUL is kept out of the draw by the minus 1 below.
  static const char kBytes[] = "aab\r\r\n\n\n\r\n";
  // From 0 to max_length characters, so empty files are drawn too.
  std::string text(random() % (max_length + 1), ' ');
  for (char& c : text) {
    c = random() % 40 == 0 ? '\x1A' : kBytes[random() % (sizeof kBytes - 1)];
  }
  return text;
}

TEST(TextReaderTest, AgreesWithTheByteByByteModelOnRandomTexts) {
  ScratchFolder folder;
  const std::string path = folder / "random.txt";
  // With a fixed seed mt19937 gives the same numbers on each run, so a failing text comes back.
  std::mt19937 random(20240607);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomText(random, 48);
    WriteBytes(path, bytes);
    const std::string expected = Describe(ReferenceLines(bytes));
    for (std::size_t block_size : {1, 2, 3, 7, 64}) {
      ASSERT_EQ(Describe(ReadWithReader(path, block_size)), expected)
          << "input " << Escaped(bytes) << ", block size " << block_size;
    }
  }
}

// The caller makes sure that first + count does not go past the end of lines.
std::string RawBytesOf(const std::vector<TextLine>& lines, std::size_t first, std::size_t count) {
  std::string raw;
  for (std::size_t i = first; i < first + count; ++i) raw += lines[i].RawBytes();
  return raw;
}

// Skipping peeked lines and reading lines, in random turns, must give the lines of the model in
// order: every peeked byte run, up to the line that holds a Ctrl-Z, is exactly the raw bytes of
// the next whole lines, and beyond it the file's own bytes.
TEST(TextReaderTest, PeekAndSkipMixWithReadLine) {
  ScratchFolder folder;
  const std::string path = folder / "mixed.txt";
  std::mt19937 random(77);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = RandomText(random, 200);
    WriteBytes(path, bytes);
    const Lines expected = ReferenceLines(bytes);
    // A text has at most 200 bytes, so a block of 4096 can hold all of it, while the small ones
    // cut it up.
    for (std::size_t block_size : {1, 3, 7, 16, 64, 4096}) {
      SCOPED_TRACE(::testing::Message()
                   << "input " << Escaped(bytes) << ", block size " << block_size);
      TextReader reader(block_size);
      reader.Open(path);
      TextLine line;
      std::size_t next = 0;  // index of the next line in expected.lines
      while (!reader.AtEnd()) {
        const std::string_view all = reader.PeekCompleteLines();
        const std::size_t ctrl_z = all.find('\x1A');
        // Cuts after the last LF before the Ctrl-Z: for "a\nb\x1Ac\n" the Ctrl-Z is at 3 and the
        // LF at 1, so the cut is 2 and "a\n" remains. With no LF before it nothing remains.
        const std::size_t cut = ctrl_z == std::string_view::npos ? all.size()
                                : all.rfind('\n', ctrl_z) == std::string_view::npos
                                    ? 0
                                    : all.rfind('\n', ctrl_z) + 1;
        const std::string_view peeked = all.substr(0, cut);
        ASSERT_TRUE(all.empty() || all.back() == '\n');
        const auto whole = static_cast<std::size_t>(std::count(peeked.begin(), peeked.end(), '\n'));
        // Must hold before RawBytesOf indexes that many lines.
        ASSERT_LE(next + whole, expected.lines.size());
        ASSERT_EQ(Escaped(peeked), Escaped(RawBytesOf(expected.lines, next, whole)));
        // The test for whole also keeps the modulo below from dividing by zero. When the draw says
        // no, ReadLine must still give the first of the peeked lines, as peeking takes nothing.
        if (whole > 0 && random() % 2 == 0) {
          // Skip the first few of the peeked lines.
          const std::size_t skip_lines = 1 + random() % whole;
          std::size_t bytes_to_skip = 0;
          for (std::size_t i = 0; i < skip_lines; ++i) {
            // Each search starts after the LF found before: over "a\nbb\n" the count goes 0, 2, 5.
            // An LF is always found, as skip_lines is at most whole.
            bytes_to_skip = peeked.find('\n', bytes_to_skip) + 1;
          }
          reader.SkipPeeked(bytes_to_skip);
          next += skip_lines;
        } else {
          ASSERT_LT(next, expected.lines.size());
          reader.ReadLine(line);
          ASSERT_EQ(Describe(line), Describe(expected.lines[next]));
          ++next;
        }
      }
      EXPECT_EQ(next, expected.lines.size());
      EXPECT_EQ(reader.HasTail(), !expected.tail.empty());
    }
  }
}

// From every line on: whether a lone CR lies ahead, as the model says, without moving the reader;
// and a second reader opened at that line's offset reads the same lines from there.
TEST(TextReaderTest, LooksAheadForLoneCrsAndReadsFromAnyLine) {
  ScratchFolder folder;
  const std::string path = folder / "ahead.txt";
  std::mt19937 random(4242);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = RandomText(random, 60);
    WriteBytes(path, bytes);
    const Lines expected = ReferenceLines(bytes);
    // Both readers read this one open file, each at its own place, so neither may disturb the
    // other.
    const InputFile file = InputFile::OpenPath(path);
    for (std::size_t block_size : {1, 2, 3, 7, 64}) {
      SCOPED_TRACE(::testing::Message()
                   << "input " << Escaped(bytes) << ", block size " << block_size);
      TextReader reader(block_size);
      TextReader second(block_size);
      reader.Open(file);
      TextLine line;
      std::int64_t offset = 0;
      // Runs one past the last line: there no lone CR may lie ahead, and a reader opened at that
      // offset must be at its end at once.
      for (std::size_t next = 0; next <= expected.lines.size(); ++next) {
        bool lone_ahead = false;
        // Only the lines count, so a CR in the tail, after the Ctrl-Z, is not one that lies ahead.
        for (std::size_t i = next; i < expected.lines.size(); ++i) {
          lone_ahead = lone_ahead || !expected.lines[i].lone_crs.empty();
        }
        ASSERT_EQ(reader.LoneCrAhead(), lone_ahead) << "from line " << next;
        second.Open(file, offset);
        for (std::size_t i = next; i < expected.lines.size(); ++i) {
          ASSERT_FALSE(second.AtEnd());
          second.ReadLine(line);
          ASSERT_EQ(Describe(line), Describe(expected.lines[i]));
        }
        ASSERT_TRUE(second.AtEnd());
        if (next == expected.lines.size()) break;
        ASSERT_FALSE(reader.AtEnd());
        reader.ReadLine(line);
        ASSERT_EQ(Describe(line), Describe(expected.lines[next]));
        // RawBytes has the line end and the lone CRs back in, as the file has them: "a\rb\n" moves
        // the offset by 4, though its text has 2 characters.
        offset += static_cast<std::int64_t>(line.RawBytes().size());
      }
      EXPECT_TRUE(reader.AtEnd());
    }
  }
}

// The code of the error that Open raised, or 0 when the file opened.
int OpenFailureCode(const std::string& path) {
  TextReader reader;
  try {
    reader.Open(path);
  } catch (const EInOutError& error) {
    // An Open that fails must leave the reader closed.
    EXPECT_FALSE(reader.IsOpen());
    return error.ErrorCode();
  }
  return 0;
}

TEST(TextReaderTest, OpenFailuresCarryTheirCodes) {
  ScratchFolder folder;
  WriteBytes(folder / "file.txt", "x");
  io_test::MakeFolder(folder / "sub");
  const std::string pipe = io_test::NoRegularFile(folder);
  const struct {
    const char* name;
    // A std::string and not a C string, so that the path with a NUL inside keeps all its 10 bytes
    // on the way to Open.
    std::string path;
    int code;
  } cases[] = {
      {"missing file", folder / "missing.txt", kFileNotFound},
      {"missing folder", folder / "missing/file.txt", kPathNotFound},
      {"a file taken for a folder", folder / "file.txt/x", kPathNotFound},
      // Windows has codes of its own for these, which Wine does not give; "Invalid filename" on
      // both systems.
      {"a name too long", folder / std::string(300, 'n'), kPathNotFound},
      {"a path too long", folder / std::string(40000, 'p'), kPathNotFound},
      // Without the check the system would open "file.txt" itself.
      {"a NUL in the path", folder / std::string("file.txt\0x", 10), kPathNotFound},
      {"a folder", folder / "sub", kAccessDenied},
      {"a named pipe is not waited on", pipe, kAccessDenied},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenFailureCode(c.path), c.code) << c.name;
}

TEST(TextReaderTest, OpenAgainStartsOver) {
  ScratchFolder folder;
  WriteBytes(folder / "a.txt", "a1\na2\n");
  WriteBytes(folder / "b.txt", "b1\x1A");
  TextReader reader(2);
  TextLine line;
  reader.Open(folder / "a.txt");
  reader.ReadLine(line);
  // No Close in between, and "a2" is still unread: nothing of it may turn up in the line read from
  // b.txt.
  reader.Open(folder / "b.txt");
  ASSERT_FALSE(reader.AtEnd());
  reader.ReadLine(line);
  EXPECT_EQ(line.text, "b1");
  EXPECT_TRUE(reader.AtEnd());
  // Counted from the start of b.txt; the bytes read from a.txt must not add to it.
  EXPECT_EQ(reader.TailOffset(), 2);
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  reader.Close();  // closing twice is harmless
}

}  // namespace
}  // namespace kestrawin
