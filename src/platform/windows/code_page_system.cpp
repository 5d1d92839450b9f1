// The code pages' system part on Windows: MultiByteToWideChar and WideCharToMultiByte convert
// (with no best fit, so a substitute never passes for a character), GetCPInfoExW tells the lead
// bytes, LCMapStringEx gives the upper case (on UTF-16, so characters beyond U+FFFF keep theirs),
// and GetACP names the system's code page.
#include "platform/code_page_system.h"

#include <windows.h>

#include <array>
#include <optional>

#include "platform/ascii_case.h"

namespace kestrawin::code_page_system {

namespace {

constexpr UINT kAscii = 20127;

// Puts cp as UTF-16 into units; the count of units, 0 for what is no character.
int ToUnits(char32_t cp, wchar_t (&units)[2]) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp < 0x10000) {
    units[0] = static_cast<wchar_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// The one code point that `count` units hold, or kNoCodePoint.
char32_t OneCodePoint(const wchar_t* units, int count) {
  const char32_t first = static_cast<char16_t>(units[0]);
  if (count == 1) return first >= 0xD800 && first <= 0xDFFF ? kNoCodePoint : first;
  const char32_t second = static_cast<char16_t>(units[1]);
  if (count == 2 && first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) {
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }
  return kNoCodePoint;
}

class WindowsConverter final : public CharConverter {
 public:
  WindowsConverter(UINT page, const CPINFOEXW& info) : page_(page) {
    is_lead_.fill(false);
    for (int range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0; range += 2) {
      for (int b = info.LeadByte[range]; b <= info.LeadByte[range + 1]; ++b) is_lead_[b] = true;
    }
  }

  Decoded Decode(std::string_view bytes) const override {
    if (bytes.size() == 1 && is_lead_[static_cast<unsigned char>(bytes[0])]) {
      return {Decoding::kIncomplete, kNoCodePoint};
    }
    wchar_t units[4];
    const int count = MultiByteToWideChar(page_, MB_ERR_INVALID_CHARS, bytes.data(),
                                          static_cast<int>(bytes.size()), units, 4);
    if (count <= 0) return {Decoding::kInvalid, kNoCodePoint};
    return {Decoding::kDone, OneCodePoint(units, count)};
  }

  std::string Encode(char32_t cp) const override {
    wchar_t units[2];
    const int count = ToUnits(cp, units);
    if (count == 0) return {};
    char bytes[8];
    BOOL substituted = FALSE;
    const int length = WideCharToMultiByte(page_, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                           sizeof bytes, nullptr, &substituted);
    if (length <= 0 || substituted) return {};
    return std::string(bytes, static_cast<std::size_t>(length));
  }

 private:
  UINT page_;
  std::array<bool, 256> is_lead_;
};

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(kAsciiUpper[static_cast<unsigned char>(c)]);
  return upper;
}

std::optional<UINT> Digits(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  UINT value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<UINT>(c - '0');
  }
  return value;
}

// Windows's number for a code page named as iconv names it: CP<n>, WINDOWS-<n>, IBM<n>,
// ISO-8859-<n>, and the names of ASCII and of the East Asian double-byte pages.
std::optional<UINT> CodePageNumber(const std::string& name) {
  const std::string upper = AsciiUpper(name);
  const std::string_view text = upper;
  for (const std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"}) {
    if (text.starts_with(prefix)) return Digits(text.substr(prefix.size()));
  }
  for (const std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
    if (!text.starts_with(prefix)) continue;
    const std::optional<UINT> part = Digits(text.substr(prefix.size()));
    if (!part || *part == 0 || *part > 16) return std::nullopt;
    return 28590 + *part;
  }
  const struct {
    std::string_view name;
    UINT page;
  } aliases[] = {
      {"ANSI_X3.4-1968", kAscii},
      {"ASCII", kAscii},
      {"US-ASCII", kAscii},
      {"SHIFT_JIS", 932},
      {"SJIS", 932},
      {"GBK", 936},
      {"UHC", 949},
      {"BIG5", 950},
      {"KOI8-R", 20866},
      {"KOI8-U", 21866},
      {"GB18030", 54936},
  };
  for (const auto& alias : aliases) {
    if (text == alias.name) return alias.page;
  }
  return std::nullopt;
}

bool IsWideEncodingName(const std::string& name) {
  const std::string upper = AsciiUpper(name);
  return upper.starts_with("UTF-16") || upper.starts_with("UTF-32") || upper.starts_with("UCS-");
}

}  // namespace

std::unique_ptr<CharConverter> OpenCharConverter(const std::string& name) {
  if (IsWideEncodingName(name)) RaiseUnsupported(name);
  const std::optional<UINT> page = CodePageNumber(name);
  if (!page || !IsValidCodePage(*page)) return nullptr;
  CPINFOEXW info;
  if (!GetCPInfoExW(*page, 0, &info)) return nullptr;
  if (info.MaxCharSize > 2) RaiseUnsupported(name);
  return std::make_unique<WindowsConverter>(*page, info);
}

namespace {

// LCMapStringEx on the UTF-16 form, so characters beyond U+FFFF keep their case too.
char32_t MappedCase(char32_t cp, DWORD mapping) {
  wchar_t units[2];
  const int count = ToUnits(cp, units);
  if (count == 0) return cp;
  wchar_t mapped[4];
  const int length =
      LCMapStringEx(LOCALE_NAME_INVARIANT, mapping, units, count, mapped, 4, nullptr, nullptr, 0);
  if (length <= 0) return cp;
  const char32_t result = OneCodePoint(mapped, length);
  return result == kNoCodePoint ? cp : result;
}

}  // namespace

char32_t UnicodeUpper(char32_t cp) {
  return MappedCase(cp, LCMAP_UPPERCASE);
}

char32_t UnicodeLower(char32_t cp) {
  return MappedCase(cp, LCMAP_LOWERCASE);
}

std::string SystemCodePageName() {
  const UINT page = GetACP();
  return page == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(page);
}

}  // namespace kestrawin::code_page_system
