// corpus_gen: writes the deterministic corpora that bench/compare.sh measures the runner and its
// peers on. The same arguments always give the same bytes. Prints one line of facts about what it
// wrote ("files N bytes N needle_files N needle_lines N"), which the comparison checks the tools'
// answers against.
//
//   corpus_gen tree DIR FOLDERS FILES_PER_FOLDER FILE_BYTES
//       FOLDERS folders in groups of 20 (DIR/dNNN/sNNNN/fNNNNNN.txt), every other file with CR LF
//       line ends, the needle once in one file in a hundred
//   corpus_gen lines FILE BYTES
//       one file of short LF lines, the needle on about one line in ten thousand
//   corpus_gen dense FILE LINES
//       one file of LINES short LF lines, the needle on every one of them
//   corpus_gen line FILE BYTES OCCURRENCES
//       one file holding a single line of BYTES bytes (its LF included), the needle spread evenly
//       OCCURRENCES times along it
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "seeded_corpus.h"

namespace {

using kestrawin::bench::kNeedle;
using kestrawin::bench::MakeLinePool;
using kestrawin::bench::SeededRandom;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "corpus_gen: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot create " + path);
  }
  ~OutputFile() {
    Flush();
    if (::close(fd_) != 0) Fail("cannot close " + path_);
  }
  void Append(const std::string& bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Write(const std::string& bytes) {
    Flush();
    WriteAll(bytes);
  }

 private:
  static constexpr std::size_t kFlushBytes = 4 << 20;
  void Flush() {
    WriteAll(buffer_);
    buffer_.clear();
  }
  void WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot write " + path_);
      done += static_cast<std::size_t>(n);
    }
  }
  std::string path_;
  int fd_ = -1;
  std::string buffer_;
};

struct Facts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t needle_files = 0;
  std::uint64_t needle_lines = 0;
};

// The same tree as the engine benchmark's.
Facts BuildTree(const std::string& root, int folders, int files_per_folder,
                std::size_t file_bytes) {
  SeededRandom random(kestrawin::bench::kTreeSeed);
  const std::vector<std::string> pool = MakeLinePool(random);
  Facts facts;
  int file_number = 0;
  std::string content;
  for (int f = 0; f < folders; ++f) {
    const std::string folder_path = root + kestrawin::bench::TreeFolder(f);
    std::filesystem::create_directories(folder_path);
    for (int i = 0; i < files_per_folder; ++i, ++file_number) {
      const bool placed =
          kestrawin::bench::MakeTreeFile(random, pool, file_number, file_bytes, content);
      OutputFile(folder_path + kestrawin::bench::TreeFileName(file_number)).Write(content);
      ++facts.files;
      facts.bytes += content.size();
      facts.needle_files += placed;
      facts.needle_lines += placed;
    }
  }
  return facts;
}

Facts BuildShortLines(const std::string& path, std::uint64_t bytes) {
  SeededRandom random(20270101);
  const std::vector<std::string> pool = MakeLinePool(random);
  Facts facts;
  facts.files = 1;
  OutputFile out(path);
  std::string line;
  for (std::uint64_t number = 0; facts.bytes < bytes; ++number) {
    line = pool[random.Below(pool.size())];
    if (number % 9973 == 4321) {
      line += ' ';
      line += kNeedle;
      ++facts.needle_lines;
    }
    line += '\n';
    out.Append(line);
    facts.bytes += line.size();
  }
  facts.needle_files = facts.needle_lines > 0;
  return facts;
}

Facts BuildDenseLines(const std::string& path, std::uint64_t lines) {
  SeededRandom random(20270303);
  const std::vector<std::string> pool = MakeLinePool(random);
  Facts facts;
  facts.files = 1;
  OutputFile out(path);
  std::string line;
  for (std::uint64_t number = 0; number < lines; ++number) {
    // A short piece of a pool line, the needle, and the line's number.
    const std::string& words = pool[random.Below(pool.size())];
    line.assign(words, 0, std::min<std::size_t>(words.size(), 6));
    line += ' ';
    line += kNeedle;
    line += ' ';
    line += std::to_string(number % 1000);
    line += '\n';
    out.Append(line);
    facts.bytes += line.size();
  }
  facts.needle_lines = lines;
  facts.needle_files = lines > 0;
  return facts;
}

Facts BuildOneLine(const std::string& path, std::uint64_t bytes, std::uint64_t occurrences) {
  SeededRandom random(20270202);
  const std::vector<std::string> pool = MakeLinePool(random);
  const std::uint64_t body = bytes - 1;  // the LF ends it
  const std::uint64_t spacing = occurrences ? body / occurrences : body + 1;
  Facts facts;
  facts.files = 1;
  OutputFile out(path);
  std::string piece;
  std::uint64_t next_needle = spacing / 2;
  while (facts.bytes < body) {
    if (occurrences > 0 && facts.bytes >= next_needle && facts.needle_lines < occurrences) {
      piece = kNeedle;
      ++facts.needle_lines;
      next_needle += spacing;
    } else {
      piece = pool[random.Below(pool.size())];
    }
    piece += ' ';
    if (piece.size() > body - facts.bytes) piece.resize(body - facts.bytes);
    out.Append(piece);
    facts.bytes += piece.size();
  }
  out.Append("\n");
  facts.bytes += 1;
  // The facts count lines, and the one line holds the needle when any occurrence was placed.
  facts.needle_files = facts.needle_lines > 0;
  facts.needle_lines = facts.needle_files;
  return facts;
}

std::uint64_t Number(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text == '\0' || *end != '\0') {
    std::fprintf(stderr, "corpus_gen: not a number: %s\n", text);
    std::exit(2);
  }
  return value;
}

int Usage() {
  std::fprintf(stderr,
               "usage: corpus_gen tree DIR FOLDERS FILES_PER_FOLDER FILE_BYTES\n"
               "       corpus_gen lines FILE BYTES\n"
               "       corpus_gen dense FILE LINES\n"
               "       corpus_gen line FILE BYTES OCCURRENCES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string kind = argv[1];
  Facts facts;
  if (kind == "tree" && argc == 6) {
    facts = BuildTree(argv[2], static_cast<int>(Number(argv[3])), static_cast<int>(Number(argv[4])),
                      Number(argv[5]));
  } else if (kind == "lines" && argc == 4) {
    facts = BuildShortLines(argv[2], Number(argv[3]));
  } else if (kind == "dense" && argc == 4) {
    facts = BuildDenseLines(argv[2], Number(argv[3]));
  } else if (kind == "line" && argc == 5 && Number(argv[3]) > 0) {
    facts = BuildOneLine(argv[2], Number(argv[3]), Number(argv[4]));
  } else {
    return Usage();
  }
  std::printf("files %llu bytes %llu needle_files %llu needle_lines %llu\n",
              static_cast<unsigned long long>(facts.files),
              static_cast<unsigned long long>(facts.bytes),
              static_cast<unsigned long long>(facts.needle_files),
              static_cast<unsigned long long>(facts.needle_lines));
  return 0;
}
