#include "catalogue/database_file.h"

#include <algorithm>

namespace veltaro {
namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "UNC\" in any letter case, as Windows takes it.
bool StartsWithUnc(std::u16string_view text) {
  if (text.size() < 4 || !IsSeparator(text[3])) return false;
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  return upper(text[0]) == u'U' && upper(text[1]) == u'N' && upper(text[2]) == u'C';
}

bool IsDriveLetterAndColon(std::u16string_view text) {
  return text.size() >= 2 && text[1] == u':' &&
         ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
}

std::u16string WithSlashes(std::u16string_view text) {
  std::u16string out(text);
  std::replace(out.begin(), out.end(), u'\\', u'/');
  return out;
}

}  // namespace

std::u16string WindowsUriPath(std::u16string_view path) {
  // The long-path and NT prefixes name the same files as the plain forms;
  // a URI has no room for them.
  if (StartsWith(path, u"\\\\?\\") || StartsWith(path, u"\\??\\")) {
    path.remove_prefix(4);
    if (StartsWithUnc(path)) {
      path.remove_prefix(4);
      return u"//" + WithSlashes(path);
    }
  }
  // A share, \\server\share\...: two slashes before the server, so that
  // "file://" and this keep the URI's authority empty
  // ("file:////server/share/..."); "file://server/..." would name a host.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return u"//" + WithSlashes(path.substr(2));
  }
  if (IsDriveLetterAndColon(path)) return u"/" + WithSlashes(path);
  return WithSlashes(path);
}

}  // namespace veltaro
