// SPDX-License-Identifier: MIT
#include "ui/win32/wide_text.h"

#include "ui/win32/windows_api.h"

namespace zmr::ui {

// Converts in two passes: the first call, with no buffer, returns the length in UTF-16 units, and
// the second fills a string of exactly that size. An empty input returns before either call, since
// the API fails on a zero size.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

// The same two passes from UTF-16 to UTF-8. The size is given explicitly, so neither length counts
// a terminating null and the result holds none.
std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace zmr::ui
