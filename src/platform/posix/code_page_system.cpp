// The code pages' system part on POSIX: iconv converts, the C library's UTF-8 locale gives the
// letter cases, and the user's locale names the system's code page.
#include "platform/code_page_system.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

namespace kestrawin::code_page_system {

namespace {

// One iconv descriptor; every conversion starts from the initial shift state.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole of `in` (a few bytes) into `out`. A conversion that iconv counts as
  // irreversible is reported as invalid.
  Decoding Convert(std::string_view in, std::string& out) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t converted = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
    if (converted == static_cast<std::size_t>(-1)) {
      return errno == EINVAL ? Decoding::kIncomplete : Decoding::kInvalid;
    }
    if (converted != 0) return Decoding::kInvalid;
    if (iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return Decoding::kInvalid;
    }
    out.assign(buffer, out_ptr);
    return Decoding::kDone;
  }

 private:
  iconv_t cd_;
};

class IconvConverter final : public CharConverter {
 public:
  explicit IconvConverter(const std::string& name)
      : decoder_("UTF-32BE", name.c_str()), encoder_(name.c_str(), "UTF-32BE") {}

  bool ok() const { return decoder_.ok() && encoder_.ok(); }

  Decoded Decode(std::string_view bytes) const override {
    std::string out;
    const Decoding result = decoder_.Convert(bytes, out);
    if (result != Decoding::kDone || out.size() != 4) return {result, kNoCodePoint};
    const auto* u = reinterpret_cast<const unsigned char*>(out.data());
    const char32_t cp =
        (char32_t{u[0]} << 24) | (char32_t{u[1]} << 16) | (char32_t{u[2]} << 8) | u[3];
    return {result, cp};
  }

  std::string Encode(char32_t cp) const override {
    const char in[4] = {static_cast<char>(cp >> 24), static_cast<char>(cp >> 16),
                        static_cast<char>(cp >> 8), static_cast<char>(cp)};
    std::string out;
    if (encoder_.Convert(std::string_view(in, 4), out) != Decoding::kDone) out.clear();
    return out;
  }

 private:
  Iconv decoder_;
  Iconv encoder_;
};

// The locale whose towupper_l and towlower_l give the Unicode cases, made once; null when the
// system has no such locale, in which case nothing beyond ASCII has a case.
locale_t UnicodeCaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::unique_ptr<CharConverter> OpenCharConverter(const std::string& name) {
  auto converter = std::make_unique<IconvConverter>(name);
  if (!converter->ok()) return nullptr;
  return converter;
}

char32_t UnicodeUpper(char32_t cp) {
  const locale_t locale = UnicodeCaseLocale();
  if (locale == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
}

char32_t UnicodeLower(char32_t cp) {
  const locale_t locale = UnicodeCaseLocale();
  if (locale == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

// The character set of the user's locale, read without changing the process's locale.
std::string SystemCodePageName() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  std::string code_set = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return code_set;
}

}  // namespace kestrawin::code_page_system
