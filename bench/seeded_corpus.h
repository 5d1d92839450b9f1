// The seeded generator behind the benchmarks' corpora (corpus_gen and engine_bench): the same
// seed always gives the same bytes, on every machine, so that runs compare across builds and
// tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrawin::bench {

// The text the benchmarks look for; no line of the pool holds it.
inline constexpr const char* kNeedle = "kestrel_needle";

// The seed of the generated tree, so that both programs build the same one.
inline constexpr std::uint64_t kTreeSeed = 20261222;

// xorshift64: small, fast, and the same everywhere (unlike the standard distributions).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // A number in [0, n); n > 0.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// 4096 lines of 20 to 99 bytes made of a few common words ("Test" and "test" among them).
inline std::vector<std::string> MakeLinePool(SeededRandom& random) {
  static const char* const words[] = {
      "alpha", "beta",   "gamma", "delta", "river", "stone", "paper", "field", "cloud",  "seven",
      "north", "orange", "quiet", "table", "Test",  "test",  "value", "index", "return", "while"};
  std::vector<std::string> pool;
  for (int i = 0; i < 4096; ++i) {
    std::string line;
    const std::size_t length = 20 + random.Below(80);
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      line += words[random.Below(sizeof words / sizeof *words)];
    }
    pool.push_back(line);
  }
  return pool;
}

// The tree's file number `file_number` in folder `folder`, below the tree's root:
// "/dNNN/sNNNN/" and "fNNNNNN.txt", twenty folders to a group.
inline std::string TreeFolder(int folder) {
  char name[64];
  std::snprintf(name, sizeof name, "/d%03d/s%04d/", folder / 20, folder);
  return name;
}
inline std::string TreeFileName(int file_number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%06d.txt", file_number);
  return name;
}

// Fills `content` with the next file of the tree, at least `file_bytes` long: lines of the pool,
// CR LF line ends in every other file, the needle on one line past the middle of one file in a
// hundred. Returns whether the needle was placed.
inline bool MakeTreeFile(SeededRandom& random, const std::vector<std::string>& pool,
                         int file_number, std::size_t file_bytes, std::string& content) {
  const bool crlf = file_number % 2 == 1;
  const bool holds_needle = file_number % 100 == 37;
  bool placed = false;
  content.clear();
  while (content.size() < file_bytes) {
    content += pool[random.Below(pool.size())];
    if (holds_needle && !placed && content.size() > file_bytes / 2) {
      content += " ";
      content += kNeedle;
      placed = true;
    }
    content += crlf ? "\r\n" : "\n";
  }
  return placed;
}

}  // namespace kestrawin::bench
