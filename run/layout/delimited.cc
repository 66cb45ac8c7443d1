/*
 * Finds one or two ID numbers in a line of separated fields, and writes the line back with new
 * numbers in their places. ReadDelimitedLine first sorts a line into blank, comment or data; only
 * a data line goes on to ParseDelimitedLine, which cuts fields with FieldAt up to the last ID
 * field and reads the IDs with ParseWholeNumber. The offsets noted for each number let
 * ComposeDelimitedLine copy the bytes around them as they stand, quotes, blanks and line end
 * included.
 */
#include "run/layout/delimited.h"

#include <algorithm>
#include <charconv>

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One field of a line: its bytes [begin, end), and for a quoted one its
// text inside the quotes [inner_begin, inner_end) and whether the quote
// that closes it was found.
struct Field {
  size_t begin = 0;
  size_t end = 0;
  bool quoted = false;
  bool closed = false;
  size_t inner_begin = 0;
  size_t inner_end = 0;
};

// The field that begins at pos, which lies before data_end: it ends at the
// next separator outside its quotes, or at data_end.
Field FieldAt(std::string_view line, size_t pos, size_t data_end, const DelimitedLayout& layout) {
  Field f;
  f.begin = pos;
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  // Where a blank is itself the separator it ends the field, so the search for an opening quote
  // does not pass over it.
  auto ends_field = [&](char c) { return whitespace ? IsBlank(c) : c == layout.separator; };
  // Blanks before the opening quote are passed over (" 12, "47"").
  size_t open = pos;
  while (open < data_end && IsBlank(line[open]) && !ends_field(line[open])) ++open;
  // A quote counts only as the first byte after such blanks: in a"b,c" the comma still ends the
  // field.
  if (open < data_end && line[open] == '"') {
    pos = open;
    f.quoted = true;
    f.inner_begin = pos + 1;
    size_t q = pos + 1;
    for (;;) {
      const size_t at = line.substr(0, data_end).find('"', q);
      if (at == std::string_view::npos) {
        // Without a closing quote the field takes the rest of the line, separators included.
        // closed stays false, and ParseDelimitedLine refuses the field if it holds an ID.
        f.inner_end = pos = data_end;
        break;
      }
      if (at + 1 < data_end && line[at + 1] == '"') {
        q = at + 2;  // a doubled quote stands for one
        continue;
      }
      f.closed = true;
      f.inner_end = at;
      pos = at + 1;
      break;
    }
  }
  while (pos < data_end && !ends_field(line[pos])) ++pos;
  // Bytes between the closing quote and the separator belong to the field, which lets
  // ParseDelimitedLine refuse "47"x as an ID.
  f.end = pos;
  return f;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParseSeparator(std::string_view text, DelimitedLayout& layout) {
  // Works on a copy, so a refused text leaves layout unchanged, and a good one changes only its
  // kind and separator.
  DelimitedLayout l = layout;
  l.kind = SeparatorKind::kCharacter;
  if (text == "tab" || text == "\\t") {
    l.separator = '\t';
  } else if (text == "comma") {
    l.separator = ',';
  } else if (text == "space") {
    l.separator = ' ';
  } else if (text == "whitespace") {
    l.kind = SeparatorKind::kWhitespace;
    l.separator = ' ';
  } else if (text.size() == 1 && !IsDigit(text[0]) && text[0] != '"' && text[0] != '\n' &&
             text[0] != '\r' && text[0] != '\0') {
    // A digit could not be told from the numbers it parts, and quotes and line ends have their own
    // meaning in a line, so none of them gets here.
    l.separator = text[0];
  } else {
    return false;
  }
  layout = l;
  return true;
}

// Gives names that ParseSeparator takes, so a layout it has set gets the same kind and separator
// back from its name.
std::string SeparatorName(const DelimitedLayout& layout) {
  if (layout.kind == SeparatorKind::kWhitespace) return "whitespace";
  switch (layout.separator) {
    case '\t':
      return "tab";
    case ',':
      return "comma";
    case ' ':
      return "space";
    default:
      return std::string(1, layout.separator);
  }
}

size_t LineDataEnd(std::string_view line) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  // At most one CR goes, with or without an LF after it: "a\r\n" and "a\r" both give 1, while
  // "a\r\r\n" gives 2.
  if (end > 0 && line[end - 1] == '\r') --end;
  return end;
}

LineKind KindOfLine(std::string_view line, const DelimitedLayout& layout) {
  const size_t data_end = LineDataEnd(line);
  size_t first = 0;
  while (first < data_end && IsBlank(line[first])) ++first;
  if (first == data_end) return LineKind::kBlank;
  // The first byte of the line, or its first after blanks where blanks
  // part nothing at the start of a line.
  const size_t at = layout.kind == SeparatorKind::kWhitespace ? first : 0;
  // With # in comments, "  #x" is a comment when whitespace separates, but data when a comma does.
  // The test for a blank line comes first, so there is a byte to look at.
  if (layout.comments.find(line[at]) != std::string::npos) return LineKind::kComment;
  return LineKind::kData;
}

DelimitedFault ParseWholeNumber(std::string_view text, int64_t& value, bool& blank,
                                size_t& begin, size_t& end) {
  value = 0;
  blank = false;
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  // begin stands on the sign if there is one, and end after the last digit: " +12 " gives 1 and 4.
  // In a blank field both stand after the blanks, and a new number would go there.
  begin = end = pos;
  if (pos == text.size()) {
    blank = true;
    return DelimitedFault::kNone;
  }
  const bool negative = text[pos] == '-';
  if (text[pos] == '-' || text[pos] == '+') ++pos;
  const size_t digits = pos;
  // The magnitude, up to 2^63 for a negative number; beyond it only the
  // form is checked.
  uint64_t magnitude = 0;
  bool too_large = false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  while (pos < text.size() && IsDigit(text[pos])) {
    const uint64_t d = static_cast<uint64_t>(text[pos] - '0');
    // Tests before multiplying, so magnitude cannot overflow. Without a minus sign,
    // 922337203685477580 may be followed by a 7 but not by an 8; with one, the 8 fits too.
    if (magnitude > (limit - d) / 10) too_large = true;
    if (!too_large) magnitude = magnitude * 10 + d;
    ++pos;
  }
  if (pos == digits) return DelimitedFault::kNotANumber;
  end = pos;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos != text.size()) return DelimitedFault::kNotANumber;
  // Comes after the checks of form, so a number with too many digits and a letter behind it is
  // reported as kNotANumber.
  if (too_large) return DelimitedFault::kOutOfRange;
  // Negated as an unsigned value, because the magnitude of -2^63 does not fit in an int64_t.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return DelimitedFault::kNone;
}

DelimitedFault ParseDelimitedLine(std::string_view line, const DelimitedLayout& layout,
                                  DelimitedIds& ids, DelimitedError& error) {
  ids = DelimitedIds{};
  error = DelimitedError{};
  const int count = std::clamp(layout.ids, 1, 2);
  // Fields are numbered from 1. Nothing after the last ID field is looked at, so an open quote
  // further on is no fault.
  const int32_t last = count == 2 ? std::max(layout.fields[0], layout.fields[1]) : layout.fields[0];
  const size_t data_end = LineDataEnd(line);
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  size_t pos = 0;
  for (int32_t number = 1; number <= last; ++number) {
    if (whitespace) {
      while (pos < data_end && IsBlank(line[pos])) ++pos;
    }
    if (whitespace && pos == data_end) {
      // Blanks at the end of the line start no new field here: "1 2 " has two. With a comma,
      // "1,2," has a third field, which is empty and reads as a blank ID.
      error = {DelimitedFault::kTooFewFields, 0, number - 1, {}};
    } else {
      const Field f = FieldAt(line, pos, data_end, layout);
      // Goes through both IDs without stopping at the first match, since both may name the same
      // field.
      for (int k = 0; k < count; ++k) {
        if (layout.fields[static_cast<size_t>(k)] != number) continue;
        // The number stands in the field, or inside its quotes.
        size_t from = f.begin;
        size_t to = f.end;
        DelimitedFault fault = DelimitedFault::kNone;
        if (f.quoted) {
          from = f.inner_begin;
          to = f.inner_end;
          for (size_t i = f.inner_end + 1; f.closed && i < f.end; ++i) {
            if (!IsBlank(line[i])) fault = DelimitedFault::kNotANumber;
          }
          if (!f.closed) fault = DelimitedFault::kNotANumber;
        }
        const std::string_view text = line.substr(from, to - from);
        int64_t value = 0;
        bool blank = false;
        size_t b = 0;
        size_t e = 0;
        const DelimitedFault read = ParseWholeNumber(text, value, blank, b, e);
        // A fault of the quotes goes before one of the number inside them.
        if (fault == DelimitedFault::kNone) fault = read;
        if (fault != DelimitedFault::kNone) {
          error = {fault, number, 0, Trimmed(text)};
          return fault;
        }
        const size_t i = static_cast<size_t>(k);
        ids.ids[i] = value;
        ids.blank[i] = blank;
        // ParseWholeNumber counts from the start of text, so from is added to get places in the
        // line. For a,"47" that gives 3 and 5, with the quotes outside.
        ids.begin[i] = from + b;
        ids.end[i] = from + e;
      }
      if (number == last) return DelimitedFault::kNone;
      // A separator stands at f.end, so another field follows, even when the separator is the last
      // byte of the data.
      if (f.end < data_end) {
        pos = f.end + 1;
        continue;
      }
      error = {DelimitedFault::kTooFewFields, 0, number, {}};
    }
    // The line ends before the next ID field.
    for (int k = 0; k < count; ++k) {
      const int32_t field = layout.fields[static_cast<size_t>(k)];
      // Names the lowest ID field that the line lacks: with IDs in fields 5 and 3 and only two
      // fields seen, that is 3.
      if (field > error.fields_seen && (error.field == 0 || field < error.field)) {
        error.field = field;
      }
    }
    return error.fault;
  }
  return DelimitedFault::kNone;
}

DelimitedFault ReadDelimitedLine(std::string_view line, const DelimitedLayout& layout,
                                 DelimitedLine& out, DelimitedError& error) {
  out.line = line;
  out.kind = KindOfLine(line, layout);
  // Cleared here as well, so that a blank or comment line carries no IDs from an earlier use of
  // out.
  out.ids = DelimitedIds{};
  error = DelimitedError{};
  if (out.kind != LineKind::kData) return DelimitedFault::kNone;
  return ParseDelimitedLine(line, layout, out.ids, error);
}

// ids must come from a parse of this same line, as its offsets are used to cut it. Putting 12 for
// the 7 of "a,7,b" appends "a,", then "12", then ",b".
void ComposeDelimitedLine(std::string& out, std::string_view line, const DelimitedLayout& layout,
                          const DelimitedIds& ids, const int64_t* new_ids) {
  const int count = std::clamp(layout.ids, 1, 2);
  // The IDs in the order they stand in the line.
  int order[2] = {0, 1};
  if (count == 2 && ids.begin[1] < ids.begin[0]) std::swap(order[0], order[1]);
  size_t at = 0;
  for (int j = 0; j < count; ++j) {
    const size_t k = static_cast<size_t>(order[j]);
    if (ids.begin[k] < at) continue;  // one field named twice is written once
    out.append(line.substr(at, ids.begin[k] - at));
    char digits[24];
    // An int64_t takes at most 19 digits and a sign, so 24 characters are enough and the error in
    // the result need not be looked at.
    const auto r = std::to_chars(digits, digits + sizeof digits, new_ids[k]);
    out.append(digits, r.ptr);
    at = ids.end[k];
  }
  out.append(line.substr(std::min(at, line.size())));
}
