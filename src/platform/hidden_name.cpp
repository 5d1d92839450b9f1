/*
 * Builds the hidden names from a run tag and a serial number, and takes such names apart again to
 * tell this run's files from leftovers. The tag's random half and the serial are atomics shared by
 * all threads of the process. ReadHiddenName accepts the layout that NewHiddenName and
 * KeptOriginalName write, so a change to one side needs the same change on the other.
 */
#include "platform/hidden_name.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/process_number.h"

namespace kestrawin {

namespace {

// The random half of the run's tag, 0 until the first run draws one; the serial goes on from run
// to run, so that the process never makes one name twice.
std::atomic<std::uint32_t> run_random{0};
std::atomic<std::uint64_t> serial{0};

// Never gives 0, because run_random uses 0 for "not drawn yet".
std::uint32_t DrawRandom() {
  std::random_device device;
  // Mixed with the clock, in case the device is a fixed sequence (as some are).
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::uint32_t drawn = device() ^ static_cast<std::uint32_t>(now ^ (now >> 32));
  return drawn == 0 ? 1 : drawn;
}

std::string Hex(std::uint64_t value, int digits) {
  // Room for the 16 hex digits of a 64-bit value and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string RunTag() {
  std::uint32_t random = run_random.load();
  if (random == 0) {
    std::uint32_t expected = 0;
    const std::uint32_t drawn = DrawRandom();
    // When two threads draw at once, one exchange wins; the failed one fills `expected` with the
    // winner's number, so both go on with the same tag.
    random = run_random.compare_exchange_strong(expected, drawn) ? drawn : expected;
  }
  return std::to_string(ProcessNumber()) + "-" + Hex(random, 8);
}

bool AllOf(std::string_view text, bool (*is)(char)) {
  // An empty part is refused, so a name with two dashes in a row does not pass for a hidden name.
  if (text.empty()) return false;
  for (char c : text) {
    if (!is(c)) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f');
}

}  // namespace

void StartHiddenNamesOfNewRun() {
  run_random.store(DrawRandom());
}

std::string NewHiddenName() {
  return std::string(kHiddenPrefix) + RunTag() + "-" + std::to_string(serial++) + ".new";
}

std::string KeptOriginalName(std::string_view copy_name, std::string_view file_name) {
  // The copy ".kestrawin-12-0000abcd-7.new" loses its last 4 characters and gives
  // ".kestrawin-12-0000abcd-7-", the 16 digits and ".old"; the shared stem is what lets
  // NewOfSameSwap find the copy again.
  std::string name(copy_name.substr(0, copy_name.size() - (copy_name.ends_with(".new") ? 4 : 0)));
  return name + "-" + Hex(FileNameHash(file_name), 16) + ".old";
}

std::uint64_t FileNameHash(std::string_view file_name) {
  // FNV-1a, 64 bits.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Taken as unsigned, so that a byte from 0x80 up is not sign-extended into the upper bits of the
  // hash where char is signed.
  for (unsigned char c : file_name) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::optional<HiddenName> ReadHiddenName(std::string_view name) {
  if (!name.starts_with(kHiddenPrefix)) return std::nullopt;
  HiddenName read;
  std::string_view rest = name.substr(kHiddenPrefix.size());
  if (rest.ends_with(".new")) {
    read.role = HiddenName::Role::kNew;
  } else if (rest.ends_with(".old")) {
    read.role = HiddenName::Role::kOld;
  } else {
    return std::nullopt;
  }
  rest.remove_suffix(4);
  // "<process>-<random>-<serial>[-<hash>]", or "<process>-<serial>" from earlier versions.
  std::string_view parts[4];
  std::size_t count = 0;
  while (count < 4) {
    const std::size_t dash = rest.find('-');
    parts[count++] = rest.substr(0, dash);
    if (dash == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(dash + 1);
  }
  if (!rest.empty()) return std::nullopt;
  const bool old_role = read.role == HiddenName::Role::kOld;
  // The short form leaves `run` and `file_hash` empty, even for an ".old" name.
  if (count == 2) {
    if (!AllOf(parts[0], IsDigit) || !AllOf(parts[1], IsDigit)) return std::nullopt;
    read.stem = std::string(name.substr(0, name.size() - 4));
    return read;
  }
  if (count != (old_role ? 4u : 3u)) return std::nullopt;
  if (!AllOf(parts[0], IsDigit) || parts[1].size() != 8 || !AllOf(parts[1], IsHexDigit) ||
      !AllOf(parts[2], IsDigit)) {
    return std::nullopt;
  }
  read.run = std::string(parts[0]) + "-" + std::string(parts[1]);
  read.stem = std::string(kHiddenPrefix) + read.run + "-" + std::string(parts[2]);
  if (old_role) {
    if (parts[3].size() != 16 || !AllOf(parts[3], IsHexDigit)) return std::nullopt;
    // Cannot throw: the part is known to be exactly 16 hex digits, which fit 64 bits.
    read.file_hash = std::stoull(std::string(parts[3]), nullptr, 16);
  }
  return read;
}

bool OfRunUnderWay(const HiddenName& name) {
  // The check for 0 comes before RunTag, which would otherwise draw a tag just to answer the
  // question; until one is drawn, no name can be this run's.
  return !name.run.empty() && run_random.load() != 0 && name.run == RunTag();
}

}  // namespace kestrawin
