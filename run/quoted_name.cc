/*
 * Turns a file name into one shell word made of printable characters only. Both public functions
 * walk the name with PrintableAt, whose result is the step to the next character, or 0 for a byte
 * that has to be escaped. QuotedIfNeeded stops at the first reason to quote and leaves the quoting
 * to QuotedAlways, which surveys the whole name before it picks the quote style.
 */
#include "run/quoted_name.h"

#include <cstdint>

namespace {

// The length of the printable UTF-8 character at text[at], 0 when the
// bytes there are not one (a control character, a C1 control, a broken or
// overlong sequence, a surrogate).
size_t PrintableAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return first >= 0x20 && first != 0x7F ? 1 : 0;
  size_t length;
  uint32_t code;
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // The smallest code for each length, which rejects overlong forms: C0 AF decodes to 2F, below
  // the 80 that two bytes need.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF) return 0;
  if (code < 0xA0 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The escape of a byte inside $'...'.
std::string Escape(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  // Three octal digits, high bits first: 1B is 27, giving 0, 3, 3 and so \033.
  return {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
          static_cast<char>('0' + (c & 7))};
}

bool Special(char c) {
  return std::string_view(" !\"$&'()*;<=>?[\\^`|").find(c) != std::string_view::npos;
}

}  // namespace

std::string QuotedAlways(std::string_view name) {
  bool plain = true;     // every character printable
  bool has_quote = false;
  bool double_safe = true;  // nothing that double quotes would change
  for (size_t i = 0; i < name.size();) {
    const size_t length = PrintableAt(name, i);
    if (length == 0) {
      plain = false;
      ++i;
      continue;
    }
    const char c = name[i];
    has_quote = has_quote || c == '\'';
    double_safe = double_safe && std::string_view("\"$`\\!").find(c) == std::string_view::npos;
    i += length;
  }
  // The name a'b passes, but it's $x does not, as $ stays active in double quotes.
  if (plain && has_quote && double_safe) return "\"" + std::string(name) + "\"";
  std::string out = "'";
  bool escaping = false;  // inside $'...'
  for (size_t i = 0; i < name.size();) {
    const size_t length = PrintableAt(name, i);
    if (length == 0) {
      // Closes the plain quotes and opens $'...' once for a run of escapes; the '' below closes
      // that and reopens plain quotes.
      if (!escaping) out += "'$'";
      escaping = true;
      out += Escape(static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    if (escaping) out += "''";
    escaping = false;
    if (name[i] == '\'') {
      out += "'\\''";
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return out + "'";
}

std::string QuotedIfNeeded(std::string_view name) {
  bool needed = name.empty() || name[0] == '#' || name[0] == '~';
  for (size_t i = 0; !needed && i < name.size();) {
    const size_t length = PrintableAt(name, i);
    needed = length == 0 || Special(name[i]);
    // A length of 0 cannot loop forever, since needed is then true and ends the loop.
    i += length;
  }
  return needed ? QuotedAlways(name) : std::string(name);
}
