// What the code pages take from the system, one character at a time: conversion between a named
// code page and Unicode code points, the Unicode upper case, and the name of the system's own
// code page. The code page classes build their tables from these once per code page, so none of
// them is on a hot path. Implemented in posix/ (iconv, the C library's locales) and windows/
// (MultiByteToWideChar, LCMapStringEx).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrawin::code_page_system {

inline constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

enum class Decoding { kDone, kIncomplete, kInvalid };

struct Decoded {
  Decoding result;
  char32_t cp;  // kNoCodePoint unless the bytes are exactly one character
};

class CharConverter {
 public:
  virtual ~CharConverter() = default;
  // Decodes one or two bytes from the initial state: kDone when they are characters (cp tells
  // which, when they are exactly one), kIncomplete when they only begin a longer sequence,
  // kInvalid when they are no character or convert only by a lossy substitute.
  virtual Decoded Decode(std::string_view bytes) const = 0;
  // The bytes the system writes for cp; empty when the code page cannot hold it (a substitute or
  // a best fit counts as cannot).
  virtual std::string Encode(char32_t cp) const = 0;
};

// The converter for a code page, by the names iconv gives them ("UTF-8" aside, which the code
// pages handle themselves): "WINDOWS-1252", "CP932", "ISO-8859-1", "ANSI_X3.4-1968", ...; null
// when the system knows no code page of that name. May raise RaiseUnsupported's failure for one
// that the system knows to hold sequences of more than two bytes.
std::unique_ptr<CharConverter> OpenCharConverter(const std::string& name);

// Raises Exception("Unsupported code page <name>").
[[noreturn]] void RaiseUnsupported(const std::string& name);

// The simple (one character to one character) Unicode upper and lower case of cp; cp itself when
// it has none or the system cannot tell.
char32_t UnicodeUpper(char32_t cp);
char32_t UnicodeLower(char32_t cp);

// The name of the code page in which the system holds 8-bit text (for OpenCharConverter, or a
// UTF-8 name); empty when it cannot tell.
std::string SystemCodePageName();

}  // namespace kestrawin::code_page_system
