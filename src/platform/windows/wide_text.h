// The program's 8-bit text, in the system's code page, as the Windows API's wide (UTF-16) text,
// and back. Every byte string goes to wide text and comes back as it was (CodePage's carriers);
// wide text from the system comes back only when the code page can hold all of it.
#pragma once

#include <string>
#include <string_view>

namespace kestrawin {

std::wstring WideText(std::string_view text);

// Raises EInOutError with ERROR_NO_UNICODE_TRANSLATION (1113) when the text holds a character
// that the system's code page cannot hold: such a text, a path above all, would name something
// else once narrowed.
std::string NarrowText(std::wstring_view text);

}  // namespace kestrawin
