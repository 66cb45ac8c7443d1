#include "run/run_report.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "run/io/shown_byte.h"
#include "run/quoted_name.h"
#include "run/standard_streams.h"
#include "run/state/id_map.h"
#include "run/temporary_outputs.h"

namespace {

// The number of the line that starts at offset of the file on fd: one more
// than the line ends before it.
int64_t LineNumberAt(int fd, int64_t offset) {
  int64_t line = 1;
  std::array<char, 65536> buf;
  int64_t at = 0;
  while (at < offset) {
    size_t want = static_cast<size_t>(std::min<int64_t>(buf.size(), offset - at));
    ssize_t n = pread(fd, buf.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) line += buf[static_cast<size_t>(i)] == '\n';
    at += n;
  }
  return line;
}

// The number of the line of the failure's data file that starts at offset:
// a line of standard input is counted in the file it was kept in.
int64_t LineNumberOf(const IoFailure& f, const KeptInput& input, int64_t offset) {
  if (input.fd >= 0 && f.unit_name == input.name) return LineNumberAt(input.fd, offset);
  int64_t line = 1;
  if (int fd = open(f.unit_name.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    line = LineNumberAt(fd, offset);
    close(fd);
  }
  return line;
}

// The line for a bad line of separated fields: the file, the line and the
// field by its number, and what is wrong with it.
std::string DelimitedFailureLine(const IoFailure& f, const KeptInput& input) {
  const DataLineFault& fault = f.fault;
  std::string where = "talvixor: " + QuotedIfNeeded(f.unit_name) + ":";
  if (fault.line_offset >= 0) {
    where += std::to_string(LineNumberOf(f, input, fault.line_offset)) + ":";
  }
  where += " field " + std::to_string(fault.field_number) + ": ";
  if (fault.fields_seen >= 0) {
    return where + "the line has " + (fault.fields_seen == 0 ? "no" : "only") + " " +
           (fault.fields_seen == 0 ? std::string() : std::to_string(fault.fields_seen) + " ") +
           (fault.fields_seen == 1 ? "field" : "fields") + "\n";
  }
  std::string shown;
  for (char c : fault.field) shown += ShownByte(c);
  const std::string what = f.code == kErrValueRange
                               ? "is out of range (-9223372036854775808 to 9223372036854775807)"
                               : "is not a number";
  return where + "\"" + shown + "\" " + what + "\n";
}

std::string N(int64_t n) { return std::to_string(n); }

// A data file's lines, in three lines that fit 80 columns for a name of
// up to 25 characters. A run without a highest ID (the largest there is)
// has no count of IDs above it: no ID can be.
std::string CountsLines(const std::string& name, const LineCounts& c, int64_t highest,
                        int64_t lowest) {
  const std::string shown = NamesStandardInput(name) ? "standard input" : QuotedIfNeeded(name);
  const std::string below =
      lowest == 1 ? " with an ID of 0 or below," : " with an ID below " + N(lowest) + ",";
  const std::string above =
      highest == kNoHighest ? ""
                            : " " + N(c.above_highest) + " with an ID above " + N(highest) + ",";
  return shown + ": " + N(c.read) + " lines read, " + N(c.written) + " written, " +
         N(c.read - c.written) + " dropped:\n  " + N(c.zero_or_below) + below + above + "\n  " +
         N(c.blank) + " with a blank ID field, " + N(c.not_retained) + " with an ID not retained\n";
}

// How many of a kind of line: "1 header line", "2 comment lines".
std::string Lines(int64_t n, const char* kind) {
  return N(n) + " " + kind + (n == 1 ? " line" : " lines");
}

// The lines of a file of separated fields that are not data lines, in one
// line: copied, or (comment and blank lines, when asked) dropped. Empty for
// a file of fixed columns.
std::string OtherLinesLine(const DataFileLayout& layout, const LineCounts& c) {
  if (!layout.Delimited) return {};
  const OtherLineCounts& o = c.others;
  const std::string header = Lines(o.header, "header");
  const std::string others = Lines(o.comments, "comment") + " and " + Lines(o.blank, "blank");
  if (layout.Fields.drop_comments) return "  " + header + " copied, " + others + " dropped\n";
  return "  " + header + ", " + others + " copied\n";
}

}  // namespace

std::string FailureLine(const IoFailure& f, const KeptInput& input, bool wide) {
  const DataLineFault& fault = f.fault;
  if (fault.field_number > 0) return DelimitedFailureLine(f, input);
  if (fault.line_offset < 0 || fault.first_column == 0) {
    const std::string what = f.system_error == EFBIG ? "the file grew past the file size limit"
                                                     : std::string(ErrorDescription(f.code));
    return "talvixor: run-time error F" + std::to_string(f.code) + ": " + f.op + "(" +
           QuotedIfNeeded(f.unit_name) + "): " + what + "\n";
  }
  const int64_t line = LineNumberOf(f, input, fault.line_offset);
  std::string_view text = fault.field;
  if (!text.empty() && text.back() == ',') text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string shown;
  for (char c : text) shown += ShownByte(c);
  std::string columns = fault.first_column == fault.last_column
                            ? "column " + std::to_string(fault.first_column)
                            : "columns " + std::to_string(fault.first_column) + "-" +
                                  std::to_string(fault.last_column);
  std::string what = f.code != kErrValueRange ? "is not a number"
                     : wide ? "is out of range (-9223372036854775808 to 9223372036854775807)"
                            : "is out of range (-32768 to 32767)";
  return "talvixor: " + QuotedIfNeeded(f.unit_name) + ":" + std::to_string(line) + ": " + columns +
         ": \"" + shown + "\" " + what + " (run-time error F" + std::to_string(f.code) + ")\n";
}

std::string Summary(const RunState& state, const IdTables& tables,
                    const std::array<LineCounts, 2>& counts) {
  std::string text;
  const WideChoices& wide = state.WideRun;
  const int64_t highest = wide.Wide ? wide.HighestId : state.HighestId;
  const int64_t lowest = wide.Wide ? wide.LowestId : 1;
  const int64_t min_links = wide.Wide ? wide.MinLinks : state.MinLinks;
  const int64_t max_links = wide.Wide ? wide.MaxLinks : state.MaxLinks;
  if (state.NextNewId >= 2) {
    text += CountsLines(state.PrimaryDataName, counts[0], highest, lowest) +
            OtherLinesLine(state.Primary, counts[0]);
    if (state.HaveSecondary) {
      text += CountsLines(state.SecondaryDataName, counts[1], highest, lowest) +
              OtherLinesLine(state.Secondary, counts[1]);
    }
  } else if (!state.RemoveIsolates) {
    text += "no ID received a new number: there were no valid ID numbers in the data\n";
  } else {
    text += "no ID received a new number: every node had fewer than " + N(min_links) +
            " links\n  or more than " + N(max_links) + " links\n";
  }
  text += N(wide.Wide ? wide.Retained : std::max(0, state.NextNewId - 1)) + " IDs renumbered, ";
  if (!state.RemoveIsolates) return text + "0 isolates removed\n";
  int64_t below = wide.RemovedBelow, above = wide.RemovedAbove;
  for (int id = 1; !wide.Wide && id <= state.HighestId; ++id) {
    if (tables.OccurrenceTable[id] == 0 || tables.NewIdTable[id] != 0) continue;
    below += tables.LinkCountTable[id] < state.MinLinks;
    above += tables.LinkCountTable[id] > state.MaxLinks;
  }
  return text + N(below + above) + " isolates removed:\n  " + N(below) + " with fewer than " +
         N(min_links) + " links, " + N(above) + " with more than " + N(max_links) +
         " links\n";
}

std::string LeftBehind(const std::vector<OutputFile>& outputs) {
  std::string text;
  for (const OutputFile& out : outputs) {
    if (out.to_stdout) continue;
    for (const std::string& path : LeftTemporaries(out.path)) {
      text += QuotedIfNeeded(path) + ": a temporary file left beside " + QuotedIfNeeded(out.name) +
              "\n  by a run that was killed, or by one still going on; it is not removed\n";
    }
  }
  return text;
}

std::string KeptInputLine(const KeptInput& input) {
  return "standard input: " + N(input.bytes) + " bytes kept for the second pass in a file in " +
         QuotedIfNeeded(input.folder) + ",\n  now removed\n";
}
