#include "commands/project_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <vector>
#include <wctype.h>

namespace vernaco::commands {

namespace {

// Decodes one UTF-8 sequence at `i`; -1 for an invalid one (advance 1).
long decode_one(std::string_view s, std::size_t i, std::size_t& len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[i];
  len = 1;
  if (c < 0x80) return c;
  int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return -1;
  long cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  len = static_cast<std::size_t>(n);
  return cp;
}

void encode_one(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool is_unsafe(char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Serialises the search for a free folder across threads.
std::mutex& names_mutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t len;
    long cp = decode_one(raw, i, len);
    if (cp < 0) out += "\xEF\xBF\xBD";
    else out.append(raw.substr(i, len));
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    if (decode_one(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

std::string file_name_text(const fs::path& p) { return lossy_utf8(p.filename().native()); }

std::string trim_unicode(std::string_view s) {
  // Collect the code point boundaries once; white space is never invalid.
  std::size_t begin = 0, end = s.size();
  std::vector<std::pair<std::size_t, long>> cps;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    long cp = decode_one(s, i, len);
    cps.emplace_back(i, cp);
    i += len;
  }
  std::size_t a = 0;
  while (a < cps.size() && cps[a].second >= 0 && is_white_space(cps[a].second)) ++a;
  if (a == cps.size()) return "";
  begin = cps[a].first;
  std::size_t b = cps.size();
  while (b > a && cps[b - 1].second >= 0 && is_white_space(cps[b - 1].second)) --b;
  end = b < cps.size() ? cps[b].first : s.size();
  return std::string(s.substr(begin, end - begin));
}

std::string unicode_lower(std::string_view s) {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    long cp = decode_one(s, i, len);
    i += len;
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    long lower = cp;
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') lower = cp + 32;
    } else if (loc != static_cast<locale_t>(0)) {
      lower = static_cast<long>(towlower_l(static_cast<wint_t>(cp), loc));
    }
    encode_one(out, lower);
  }
  return out;
}

std::string sanitize_folder_name(std::string_view name) {
  std::string replaced(name);
  for (char& c : replaced)
    if (is_unsafe(c)) c = '_';
  std::string trimmed = trim_unicode(replaced);
  if (trimmed.empty()) return "Untitled Book";
  return trimmed;
}

fs::path unique_project_dir(const fs::path& root, std::string_view title) {
  return reserve_project_dir(root, title).path;
}

ReservedDir reserve_project_dir(const fs::path& root, std::string_view title) {
  const std::string base = sanitize_folder_name(title);
  std::lock_guard lock(names_mutex());
  for (unsigned long long n = 1;; ++n) {
    std::string name = n == 1 ? base + std::string(kBookExtension)
                              : base + " " + std::to_string(n) + std::string(kBookExtension);
    fs::path candidate = root / name;
    if (::mkdir(candidate.c_str(), 0777) == 0) return {candidate, true};
    if (errno == EEXIST) continue;
    // Cannot reserve (no root, no permission): hand out the first name
    // nothing exists at, and let the caller's creation report the error.
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return {candidate, false};
  }
}

void release_project_dir(const fs::path& dir) { ::rmdir(dir.c_str()); }

bool is_safe_relative(std::string_view rel) {
  if (rel.empty() || rel.find('\0') != std::string_view::npos) return false;
  fs::path p{std::string(rel)};
  if (p.is_absolute() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace vernaco::commands
