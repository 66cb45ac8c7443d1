// Delimited lines over arbitrary bytes: byte 0 chooses the separator, byte
// 1 the ID fields, the rest is a buffer of lines. Each line read by the
// rules gives IDs that stand where it says, in order, as whole numbers of
// their values, or a fault in one of the ID fields; composed with other IDs
// and back, a line reads back as composed. The sweeps of every kernel the
// processor runs take the same lines with the same IDs as the rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/fast/delimited_sweeps.h"
#include "run/layout/delimited.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// One byte gives both field numbers: the lowest two bits the first, the next two the second, each
// from 1 to 4, and the top bit makes "!" the comment mark. Byte 0x86 (134) gives fields 3 and 2
// with comments on, so the first ID may stand to the right of the second. Equal numbers mean a
// layout of one ID.
DelimitedLayout LayoutOf(uint8_t separator, uint8_t fields) {
  static const char* kSeparators[] = {"tab", "comma", "space", "whitespace", ";", "|"};
  DelimitedLayout l;
  ParseSeparator(kSeparators[separator % 6], l);
  l.fields[0] = 1 + fields % 4;
  l.fields[1] = 1 + (fields / 4) % 4;
  l.ids = l.fields[0] == l.fields[1] ? 1 : 2;
  if (fields & 0x80) l.comments = "!";
  return l;
}

void CheckLine(std::string_view line, const DelimitedLayout& l) {
  DelimitedLine read;
  DelimitedError error;
  const DelimitedFault fault = ReadDelimitedLine(line, l, read, error);
  const std::string shown = fuzz::Escaped(line);
  if (fault != DelimitedFault::kNone) {
    FUZZ_CHECK(read.kind == LineKind::kData, "a fault in a line that is not data: \"%s\"",
               shown.c_str());
    FUZZ_CHECK(error.field == l.fields[0] || (l.ids == 2 && error.field == l.fields[1]),
               "fault in field %d, not an ID field: \"%s\"", error.field, shown.c_str());
    // A line counted as too short must have ended before the field the error names: field 3 may be
    // reported missing after 2 fields seen, not after 3.
    FUZZ_CHECK(fault != DelimitedFault::kTooFewFields || error.fields_seen < error.field,
               "too few fields, %d seen for field %d: \"%s\"", error.fields_seen, error.field,
               shown.c_str());
    return;
  }
  if (read.kind != LineKind::kData) return;
  const size_t data_end = LineDataEnd(line);
  size_t last_end = 0;
  // The IDs are numbered by the layout, not by their place in the line. With fields 3 and 2, ID 1
  // begins before ID 0, so first is 1 and the loop visits 1, then 0; that order is what lets
  // last_end prove that the two do not overlap.
  const int first = l.ids == 2 && read.ids.begin[1] < read.ids.begin[0] ? 1 : 0;
  for (int j = 0; j < l.ids; ++j) {
    const size_t k = static_cast<size_t>(j == 0 ? first : 1 - first);
    FUZZ_CHECK(read.ids.begin[k] <= read.ids.end[k] && read.ids.end[k] <= data_end &&
                   read.ids.begin[k] >= last_end,
               "ID %zu at [%zu, %zu): \"%s\"", k, read.ids.begin[k], read.ids.end[k],
               shown.c_str());
    last_end = read.ids.end[k];
    const std::string_view text =
        line.substr(read.ids.begin[k], read.ids.end[k] - read.ids.begin[k]);
    int64_t value = 0;
    bool blank = false;
    size_t b = 0, e = 0;
    // The text cut out at the reported place, parsed alone, must give the same value and the same
    // blank flag. The positions put in b and e are not compared.
    FUZZ_CHECK(ParseWholeNumber(text, value, blank, b, e) == DelimitedFault::kNone &&
                   blank == read.ids.blank[k] && value == read.ids.ids[k],
               "ID %zu reads otherwise where it stands: \"%s\"", k, shown.c_str());
  }
  if (read.ids.blank[0] || (l.ids == 2 && read.ids.blank[1])) return;
  // Composed with the IDs read, then with others, then back.
  std::string once;
  // Writing the line's own IDs back gives the base for the last comparison, so that two composed
  // lines are compared and the input's own spelling of a number does not matter.
  ComposeDelimitedLine(once, line, l, read.ids, read.ids.ids.data());
  // Neither value can overflow: dividing by 3 comes before the subtraction, and at most 255 is
  // added to INT64_MIN. IDs 300 and 10 give 2 for the first and INT64_MIN + 44 for the second, so
  // the lengths change as well as the values.
  const int64_t others[2] = {read.ids.ids[1] / 3 - 1, INT64_MIN + (read.ids.ids[0] & 0xFF)};
  DelimitedLine again;
  FUZZ_CHECK(ReadDelimitedLine(once, l, again, error) == DelimitedFault::kNone &&
                 again.ids.ids == read.ids.ids,
             "composed \"%s\" reads otherwise", fuzz::Escaped(once).c_str());
  std::string other;
  // Positions hold only for the line they were read from, so each composition takes those of its
  // own base line: again for once, third for other.
  ComposeDelimitedLine(other, once, l, again.ids, others);
  DelimitedLine third;
  FUZZ_CHECK(ReadDelimitedLine(other, l, third, error) == DelimitedFault::kNone &&
                 third.ids.ids[0] == others[0] && (l.ids == 1 || third.ids.ids[1] == others[1]),
             "composed \"%s\" reads otherwise", fuzz::Escaped(other).c_str());
  std::string back;
  ComposeDelimitedLine(back, other, l, third.ids, read.ids.ids.data());
  // Equality of every byte also shows that the text around the IDs survived two changes of their
  // length.
  FUZZ_CHECK(back == once, "composed back \"%s\", first \"%s\"", fuzz::Escaped(back).c_str(),
             fuzz::Escaped(once).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const DelimitedLayout l = LayoutOf(data[0], data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    // The last piece may have no newline; it then runs to the end of the text and is still checked
    // by the rules.
    const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    CheckLine(text.substr(at, next - at), l);
    at = next;
  }

  // The 64 extra bytes keep loads shortly past the text inside the buffer. The limit handed to the
  // sweeps stays text.size(), so these newlines are no lines of the input.
  std::string buffer(text);
  buffer.append(64, '\n');
  std::vector<Kernel> kernels = {Kernel::kNone, Kernel::kNarrow};
  if (WideSweepsAvailable()) kernels.push_back(Kernel::kWide);
  for (Kernel k : kernels) {
    size_t begin = 0;
    while (begin < text.size()) {
      DelimitedLine lines[16];
      size_t at = begin;
      // The call moves at, while begin is moved below by searching for each newline; the two are
      // compared after the batch.
      const int n = TakeDelimitedLines(k, buffer.data(), at, text.size(), l, lines, 16);
      for (int i = 0; i < n; ++i) {
        const size_t lf = text.find('\n', begin);
        FUZZ_CHECK(lf != std::string_view::npos, "a line taken without its end");
        const std::string_view line = text.substr(begin, lf + 1 - begin);
        DelimitedLine want;
        DelimitedError error;
        FUZZ_CHECK(ReadDelimitedLine(line, l, want, error) == DelimitedFault::kNone,
                   "kernel %d took a line the rules refuse: \"%s\"", static_cast<int>(k),
                   fuzz::Escaped(line).c_str());
        const DelimitedLine& got = lines[i];
        // Positions are compared for data lines only, as they mean nothing in a line of another
        // kind.
        FUZZ_CHECK(got.line.size() == line.size() && got.kind == want.kind &&
                       got.ids.ids == want.ids.ids && got.ids.blank == want.ids.blank &&
                       (want.kind != LineKind::kData ||
                        (got.ids.begin == want.ids.begin && got.ids.end == want.ids.end)),
                   "kernel %d reads \"%s\" otherwise", static_cast<int>(k),
                   fuzz::Escaped(line).c_str());
        begin = lf + 1;
      }
      FUZZ_CHECK(at == begin, "kernel %d moved to %zu, its lines end at %zu",
                 static_cast<int>(k), at, begin);
      if (n == 0) {
        // A line left to the rules: it has no end in the buffer, is longer
        // than a window, or the rules refuse it.
        const size_t lf = text.find('\n', begin);
        // Refusing is allowed only for a reason: a line that ends in the text and fits the window,
        // its newline counted, must be one the rules refuse too.
        if (lf != std::string_view::npos && lf + 1 - begin <= kDelimitedWindow) {
          DelimitedLine want;
          DelimitedError error;
          FUZZ_CHECK(ReadDelimitedLine(text.substr(begin, lf + 1 - begin), l, want, error) !=
                         DelimitedFault::kNone,
                     "kernel %d left a line the rules read", static_cast<int>(k));
        }
        // The refused line is stepped over here; otherwise the next call would start at the same
        // place and the loop would not end.
        begin = lf == std::string_view::npos ? text.size() : lf + 1;
      }
    }
  }
  return 0;
}
