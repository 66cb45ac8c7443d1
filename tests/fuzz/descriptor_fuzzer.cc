// Layout descriptors and data lines. Input: byte 0 chooses IdsPerLine (1 or
// 2), byte 1 the kept characters (0 to 100), then the descriptor text up to
// the first newline (at most 120 bytes of it are used), then the data line.
//
// The descriptor is prepared and its pieces checked; the line is read
// through it and compared with a plain reference walk and with the
// one-field-at-a-time reading; the values read are composed into a target
// line, compared the same two ways, and read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/fast/fast_test_util.h"
#include "run/fast/shape.h"
#include "run/layout/data_line.h"
#include "run/io/records.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// A sound descriptor may hold huge counts ("(2000000000X,I5)" is valid) and
// composing it writes that many blanks by design; beyond this total of
// columns a composition would only measure the machine's memory.
constexpr uint64_t kMaxComposedColumns = uint64_t{1} << 20;

// Both factors are widened before they are multiplied, so a large count times a large width does
// not overflow an int. A kept piece of count 20 and width 3 covers 60 columns.
uint64_t PieceColumns(const Piece& p) {
  switch (p.kind) {
    case PieceKind::kSkip: return static_cast<uint64_t>(p.count);
    case PieceKind::kId: return static_cast<uint64_t>(p.width);
    case PieceKind::kKept:
      return static_cast<uint64_t>(p.count) * static_cast<uint64_t>(p.width);
  }
  return 0;
}

// Only the first size pieces are compared; what the array holds after them does not count. The
// sizes are compared first, so one bound serves both.
bool SamePrepared(const PreparedDescriptor& a, const PreparedDescriptor& b) {
  if (a.size != b.size || a.error != b.error || a.line_bound != b.line_bound) return false;
  for (int i = 0; i < a.size; ++i) {
    const Piece& p = a.pieces[i];
    const Piece& q = b.pieces[i];
    if (p.kind != q.kind || p.count != q.count || p.width != q.width) return false;
  }
  return true;
}

// Pieces are checked even when the descriptor has an error, since the walks below use the pieces
// in front of the error. A skip has no width, an ID piece is one single field, and a kept piece
// has a count and a width of at least 1; the reference code relies on this when it subtracts 1
// from a width.
void CheckPieces(const PreparedDescriptor& d, const std::string& shown) {
  FUZZ_CHECK(d.error == 0 || fuzz::IsDescriptorError(d.error),
             "descriptor error %d for \"%s\"", d.error, shown.c_str());
  FUZZ_CHECK(d.size >= 0 && d.size <= kMaxPieces, "%d pieces", d.size);
  uint64_t columns = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    bool sound = false;
    switch (p.kind) {
      case PieceKind::kSkip: sound = p.count >= 1 && p.width == 0; break;
      case PieceKind::kId: sound = p.count == 1 && p.width >= 1; break;
      case PieceKind::kKept: sound = p.count >= 1 && p.width >= 1; break;
    }
    FUZZ_CHECK(sound, "piece %d: kind %d count %d width %d for \"%s\"", i,
               static_cast<int>(p.kind), p.count, p.width, shown.c_str());
    columns += PieceColumns(p);
  }
  // The bound is the sum of all columns, held at 2^40. Pieces for I5, 1X, I5 and 20A1 give 5 + 1 +
  // 5 + 20 = 31, which the cap leaves alone.
  const uint64_t cap = uint64_t{1} << 40;
  FUZZ_CHECK(d.line_bound >= 0 && static_cast<uint64_t>(d.line_bound) == std::min(columns, cap),
             "line bound %lld for pieces of %llu columns in \"%s\"",
             static_cast<long long>(d.line_bound), static_cast<unsigned long long>(columns),
             shown.c_str());
}

struct RefLine {
  int error = 0;
  int16_t ids[2] = {0, 0};
  std::string chars;
  bool complete = false;  // the walk found every value
};

// Reads a data line piece by piece, stopping once the ids and the kept
// characters have their values.
RefLine RefParse(std::string_view record, const PreparedDescriptor& d, int ids, int kept) {
  RefLine out;
  // Blanks are the starting value, so kept characters that lie beyond the end of a short record
  // read as blanks.
  out.chars.assign(static_cast<size_t>(kept), ' ');
  int got_ids = 0;
  int got_chars = 0;
  size_t pos = 0;
  // The position stops at the end of the record, so even a huge count leaves pos valid for the
  // reads that follow.
  auto skip = [&](uint64_t n) {
    pos = static_cast<size_t>(std::min<uint64_t>(record.size(), pos + n));
  };
  // The walk ends as soon as all values are found, so pieces after that point, and an error of the
  // descriptor behind them, have no effect on the line.
  for (int i = 0; i < d.size && !(got_ids == ids && got_chars == kept); ++i) {
    const Piece& p = d.pieces[i];
    if (p.kind == PieceKind::kSkip) {
      skip(static_cast<uint64_t>(p.count));
    } else if (p.kind == PieceKind::kId) {
      // An ID field beyond the number asked for is passed over by its width and not read, so its
      // contents cannot cause a field error.
      if (got_ids == ids) {
        skip(static_cast<uint64_t>(p.width));
        continue;
      }
      fuzz::RefField f = fuzz::RefIntegerField(record, pos, p.width);
      // A bad field ends the walk at once with its own error, which therefore comes before the
      // descriptor's.
      if (f.result.error != 0) {
        out.error = f.result.error;
        return out;
      }
      out.ids[got_ids++] = static_cast<int16_t>(f.result.value);
      pos = f.end;
    } else {
      for (int64_t j = 0; j < p.count; ++j) {
        if (got_chars == kept) {
          // The fields left in this piece are passed over together: with a count of 4, a width of
          // 1 and 2 characters wanted, 2 columns are skipped at j = 2.
          skip(static_cast<uint64_t>(p.count - j) * static_cast<uint64_t>(p.width));
          break;
        }
        // A wider field keeps its last character: width 3 over "abc" skips "ab" and takes "c".
        // Past the end of the record nothing is stored, yet the character still counts as found.
        skip(static_cast<uint64_t>(p.width) - 1);
        if (pos < record.size()) out.chars[static_cast<size_t>(got_chars)] = record[pos++];
        ++got_chars;
      }
    }
  }
  out.complete = got_ids == ids && got_chars == kept;
  // Running out of pieces reports the descriptor's error, which may be 0. A result without an
  // error can therefore still be incomplete, and callers have to look at complete as well.
  if (!out.complete) out.error = d.error;
  return out;
}

// Numbers stand at the right of their field, and the sign takes a column: 42 in width 5 becomes
// three blanks and "42", while -123 in width 3 becomes "***".
std::string RefInteger(int value, int64_t width) {
  std::string digits = std::to_string(value);
  if (static_cast<int64_t>(digits.size()) > width) {
    return std::string(static_cast<size_t>(width), '*');
  }
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

struct RefComposed {
  int error = 0;
  std::string line;
  // Includes blanks that were held back and the unused rest of the last piece, so it is an upper
  // limit for the length of the line, not the length itself.
  uint64_t walked = 0;  // columns of the pieces walked
};

// Writes a target line piece by piece; blanks are written only when a
// value follows them.
RefComposed RefCompose(const PreparedDescriptor& d, int ids, const int64_t* id_values,
                       int kept, const char* chars) {
  RefComposed out;
  int got_ids = 0;
  int got_chars = 0;
  // Columns owed but not yet written. For 2X, I3, 4X with the ID 7 and no kept characters, the 2
  // blanks go out in front of "  7" and the walk returns before 4X, so the line has 5 characters
  // and no blanks at its end.
  uint64_t pending = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    out.walked += PieceColumns(p);
    if (p.kind == PieceKind::kSkip) {
      pending += static_cast<uint64_t>(p.count);
    } else if (p.kind == PieceKind::kId) {
      if (got_ids == ids) {
        pending += static_cast<uint64_t>(p.width);
      } else {
        out.line.append(pending, ' ');
        pending = 0;
        out.line += RefInteger(static_cast<int>(id_values[got_ids++]), p.width);
      }
    } else {
      for (int64_t j = 0; j < p.count; ++j) {
        if (got_chars == kept) {
          // With the characters used up but an ID still to come, the remaining fields become owed
          // blanks: count 4 and width 2 after one character leave 3 * 2 = 6.
          pending += static_cast<uint64_t>(p.count - j) * static_cast<uint64_t>(p.width);
          break;
        }
        // Owed blanks and the field's own padding go out together, which puts the character in the
        // last column of its field, where RefParse looks for it.
        out.line.append(pending + static_cast<uint64_t>(p.width) - 1, ' ');
        pending = 0;
        out.line += chars[got_chars++];
      }
    }
    // Returning here leaves the error at 0 even if the descriptor is faulty further on, the same
    // rule by which RefParse stops.
    if (got_ids == ids && got_chars == kept) return out;
  }
  out.error = d.error;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int ids = 1 + data[0] % 2;
  const int kept = data[1] % (kMaxKept + 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t newline = rest.find('\n');
  // Without a newline, find gives npos, so the smaller value is 120 and substr cuts that to what
  // there is. The record is then empty.
  std::string_view text = rest.substr(0, std::min<size_t>(newline, 120));
  std::string_view record =
      newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  std::string shown = fuzz::Escaped(text);

  PreparedDescriptor d = PrepareDescriptor(text);
  CheckPieces(d, shown);

  // Letters count in either case, blanks and TABs nowhere; only the first
  // 100 characters are looked at.
  std::string upper(text);
  // Only ASCII letters are changed, by hand, so the result does not depend on the locale and other
  // bytes stay as they are.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  FUZZ_CHECK(SamePrepared(d, PrepareDescriptor(upper)),
             "upper case reads differently: \"%s\"", shown.c_str());
  std::string packed;
  // The cut to 100 comes before blanks are dropped. The other way round, 10 blanks at the front
  // would bring characters 101 to 110 into the packed text and make it a different descriptor.
  for (char c : text.substr(0, 100)) {
    if (c != ' ' && c != '\t') packed += c;
  }
  FUZZ_CHECK(SamePrepared(d, PrepareDescriptor(packed)),
             "without blanks reads differently: \"%s\"", shown.c_str());

  // One shape serves the reading, the composing and the reading back; each result is held against
  // code that works from the pieces alone.
  const Shape shape = FindShape(d);
  DataLine line;
  int16_t error = ParseShapedDataLine(record, d, shape, ids, kept, line);
  std::string shown_line = fuzz::Escaped(record.substr(0, 200));
  FUZZ_CHECK(error == 0 || fuzz::IsFieldError(error) || error == d.error,
             "read error %d (descriptor %d) for \"%s\" / \"%s\"", error, d.error,
             shown.c_str(), shown_line.c_str());
  DataLine by_fields;
  int16_t by_fields_error = ParseDataLine(record, d, ids, kept, by_fields);
  FUZZ_CHECK(error == by_fields_error,
             "read error %d, by the field rules %d for \"%s\" / \"%s\"", error,
             by_fields_error, shown.c_str(), shown_line.c_str());
  RefLine ref = RefParse(record, d, ids, kept);
  FUZZ_CHECK(error == ref.error, "read error %d, reference %d for \"%s\" / \"%s\"", error,
             ref.error, shown.c_str(), shown_line.c_str());
  // After a failed read only the errors have to agree; the values in the line are not compared.
  if (error == 0) {
    for (int i = 0; i < ids; ++i) {
      FUZZ_CHECK(line.ids[i] == ref.ids[i], "ID %d is %d, reference %d for \"%s\" / \"%s\"",
                 i + 1, static_cast<int>(line.ids[i]), ref.ids[i], shown.c_str(),
                 shown_line.c_str());
    }
    FUZZ_CHECK(std::string_view(line.kept.data(), static_cast<size_t>(kept)) == ref.chars,
               "kept characters differ for \"%s\" / \"%s\"", shown.c_str(),
               shown_line.c_str());
    // The whole ID arrays are compared, so with one ID asked for the two readings must also agree
    // on the unused second one. Of the kept characters only the first kept ones count.
    FUZZ_CHECK(line.ids == by_fields.ids &&
                   std::equal(line.kept.begin(), line.kept.begin() + kept,
                              by_fields.kept.begin()),
               "the field rules read differently for \"%s\" / \"%s\"", shown.c_str(),
               shown_line.c_str());
  }

  // CheckPieces has already shown that the bound is not negative, so the cast cannot turn it into
  // a huge number.
  if (static_cast<uint64_t>(d.line_bound) > kMaxComposedColumns) return 0;

  // Composing goes on even after a failed read. All three ways of composing get the same values
  // from line, so their results can be compared whatever it holds.
  std::string composed;
  int16_t write_error = ComposeShapedDataLine(composed, d, shape, ids, line.ids.data(), kept,
                                              line.kept.data());
  RefComposed ref_out = RefCompose(d, ids, line.ids.data(), kept, line.kept.data());
  FUZZ_CHECK(write_error == 0 || write_error == d.error,
             "write error %d (descriptor %d) for \"%s\"", write_error, d.error,
             shown.c_str());
  FUZZ_CHECK(write_error == ref_out.error, "write error %d, reference %d for \"%s\"",
             write_error, ref_out.error, shown.c_str());
  // This is checked before the write error is looked at, so it limits what a failed composition
  // leaves in the string as well.
  FUZZ_CHECK(composed.size() <= ref_out.walked,
             "composed %zu characters from pieces of %llu columns for \"%s\"",
             composed.size(), static_cast<unsigned long long>(ref_out.walked),
             shown.c_str());
  std::string composed_by_fields;
  int16_t by_fields_write_error = ComposeDataLine(
      composed_by_fields, d, ids, line.ids.data(), kept, line.kept.data());
  FUZZ_CHECK(write_error == by_fields_write_error,
             "write error %d, by the field rules %d for \"%s\"", write_error,
             by_fields_write_error, shown.c_str());
  // What a line that cannot be written holds is never used.
  if (write_error == 0) {
    FUZZ_CHECK(composed == ref_out.line, "composed \"%s\", reference \"%s\" for \"%s\"",
               fuzz::Escaped(composed.substr(0, 200)).c_str(),
               fuzz::Escaped(ref_out.line.substr(0, 200)).c_str(), shown.c_str());
    FUZZ_CHECK(composed == composed_by_fields,
               "composed \"%s\", by the field rules \"%s\" for \"%s\"",
               fuzz::Escaped(composed.substr(0, 200)).c_str(),
               fuzz::Escaped(composed_by_fields.substr(0, 200)).c_str(), shown.c_str());
  }

  // A complete line whose IDs fit their fields reads back as written.
  if (write_error != 0 || error != 0 || !ref.complete) return 0;
  // An ID too wide for its field was written as asterisks and cannot be read back: -1234 needs 5
  // characters, so it does not fit a width of 4. n moves on only at ID pieces, which pairs each ID
  // with the field it was written to.
  bool fits = true;
  int n = 0;
  for (int i = 0; i < d.size && n < ids; ++i) {
    if (d.pieces[i].kind != PieceKind::kId) continue;
    if (static_cast<int64_t>(std::to_string(line.ids[n++]).size()) > d.pieces[i].width) {
      fits = false;
    }
  }
  if (!fits) return 0;
  DataLine back;
  int16_t back_error = ParseShapedDataLine(composed, d, shape, ids, kept, back);
  FUZZ_CHECK(back_error == 0, "reading back gives %d for \"%s\"", back_error, shown.c_str());
  for (int i = 0; i < ids; ++i) {
    FUZZ_CHECK(back.ids[i] == line.ids[i], "ID %d reads back as %d, written %d for \"%s\"",
               i + 1, static_cast<int>(back.ids[i]), static_cast<int>(line.ids[i]),
               shown.c_str());
  }
  // Kept characters need no test of fit, since each one has a field at least one column wide.
  FUZZ_CHECK(std::equal(back.kept.begin(), back.kept.begin() + kept, line.kept.begin()),
             "kept characters read back differently for \"%s\"", shown.c_str());
  return 0;
}
