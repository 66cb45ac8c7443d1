#include "run/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "dialogue/data_layout.h"
#include "run/layout/id_columns.h"
#include "run/layout/limits.h"
#include "run/state/run_state.h"
#include "run/quoted_name.h"
#include "run/standard_streams.h"

namespace {

// The options, in the order their values are checked. Each layout option
// of the secondary data file stands kSecondaryLayout places after the
// primary one.
enum Option : int {
  kData,
  kTarget,
  kPrint,
  kHighest,
  kIds,
  kFirstId,
  kSecondId,
  kKeep,
  kSecondary,
  kSecondaryTarget,
  kSecondaryIds,
  kSecondaryFirstId,
  kSecondarySecondId,
  kSecondaryKeep,
  kListFrom,
  kIsolates,
  kLinkFile,
  kLineEnd,
  kLowest,
  kFirstNewId,
  kOrder,
  kTable,
  kSeparator,
  kFirstField,
  kSecondField,
  kHeader,
  kSecondarySeparator,
  kSecondaryFirstField,
  kSecondarySecondField,
  kSecondaryHeader,
  kComments,
  kDropComments,
  kForce,
  kQuiet,
  kHelp,
  kVersion,
  kOptionCount
};
constexpr int kSecondaryLayout = kSecondaryIds - kIds;
// The same for the options of a delimited layout.
constexpr int kSecondaryFields = kSecondarySeparator - kSeparator;

// What a value may be, for the options that take one.
enum class Allowed { kNone, kDataFile, kTarget, kPrintFile, kHighest, kIds, kColumns, kKeep,
                     kListFrom, kIsolates, kLinkFile, kLineEnd, kLowest, kFirstNewId, kOrder,
                     kTableFile, kSeparator, kField, kHeaderLines, kComments };

struct OptionInfo {
  const char* name;
  bool takes_value;
  char short_name;    // 0: none
  Allowed allowed;
};

constexpr OptionInfo kOptionTable[kOptionCount] = {
    {"data", true, 'd', Allowed::kDataFile},
    {"target", true, 't', Allowed::kTarget},
    {"print", true, 'p', Allowed::kPrintFile},
    {"highest", true, 0, Allowed::kHighest},
    {"ids", true, 0, Allowed::kIds},
    {"first-id", true, 0, Allowed::kColumns},
    {"second-id", true, 0, Allowed::kColumns},
    {"keep", true, 0, Allowed::kKeep},
    {"secondary", true, 0, Allowed::kDataFile},
    {"secondary-target", true, 0, Allowed::kTarget},
    {"secondary-ids", true, 0, Allowed::kIds},
    {"secondary-first-id", true, 0, Allowed::kColumns},
    {"secondary-second-id", true, 0, Allowed::kColumns},
    {"secondary-keep", true, 0, Allowed::kKeep},
    {"list-from", true, 0, Allowed::kListFrom},
    {"isolates", true, 0, Allowed::kIsolates},
    {"link-file", true, 0, Allowed::kLinkFile},
    {"line-end", true, 0, Allowed::kLineEnd},
    {"lowest", true, 0, Allowed::kLowest},
    {"first-new-id", true, 0, Allowed::kFirstNewId},
    {"order", true, 0, Allowed::kOrder},
    {"table", true, 0, Allowed::kTableFile},
    {"separator", true, 0, Allowed::kSeparator},
    {"first-field", true, 0, Allowed::kField},
    {"second-field", true, 0, Allowed::kField},
    {"header", true, 0, Allowed::kHeaderLines},
    {"secondary-separator", true, 0, Allowed::kSeparator},
    {"secondary-first-field", true, 0, Allowed::kField},
    {"secondary-second-field", true, 0, Allowed::kField},
    {"secondary-header", true, 0, Allowed::kHeaderLines},
    {"comments", true, 0, Allowed::kComments},
    {"drop-comments", false, 0, Allowed::kNone},
    {"force", false, 'f', Allowed::kNone},
    {"quiet", false, 'q', Allowed::kNone},
    {"help", false, 'h', Allowed::kNone},
    {"version", false, 'V', Allowed::kNone},
};

// The options a run cannot go without; with --secondary, its target and the
// columns of its first ID as well.
constexpr Option kNeeded[] = {kData, kTarget, kFirstId};
constexpr Option kNeededWithSecondary[] = {kSecondaryTarget, kSecondaryFirstId};

std::string N(int64_t n) { return std::to_string(n); }

// What a value of the option may be, in the words of the help text.
std::string AllowedText(int option) {
  switch (kOptionTable[option].allowed) {
    case Allowed::kNone: return "no value";
    case Allowed::kDataFile: return "the name of an existing data file";
    case Allowed::kTarget: return "the name of the target file to write";
    case Allowed::kPrintFile: return "the name of the print file to write";
    case Allowed::kHighest: return "a whole number from 1 to " + N(INT64_MAX);
    case Allowed::kIds: return "1 or 2";
    case Allowed::kColumns:
      return "START-END, columns from 1 to " + N(kLastColumn) + ", at most " +
             N(kMaxWideIdWidth) + " columns";
    case Allowed::kKeep: return "a whole number from 0 to " + N(kMaxKept);
    case Allowed::kListFrom: return "primary, secondary or both";
    case Allowed::kIsolates:
      return "MIN-MAX, whole numbers with 1 <= MIN <= MAX <= " + N(INT64_MAX);
    case Allowed::kLinkFile: return "primary or secondary";
    case Allowed::kLineEnd: return "crlf or lf";
    case Allowed::kLowest: return "a whole number from 0 to " + N(INT64_MAX);
    case Allowed::kFirstNewId: return "a whole number from 0 to " + N(INT64_MAX);
    case Allowed::kOrder: return "old, degree-desc, degree-asc or first-seen";
    case Allowed::kTableFile: return "the name of the table file to write";
    case Allowed::kSeparator:
      return "tab, comma, space, whitespace or one character (not a digit or a double quote)";
    case Allowed::kField: return "a field number from 1 to " + N(kMaxFieldNumber);
    case Allowed::kHeaderLines: return "a whole number of lines, 0 or more";
    case Allowed::kComments: return "the characters that begin a comment line (none: \"\")";
  }
  return {};
}

// getopt_long's value of an option without a short name.
constexpr int kLongValue = 1000;

using Values = std::array<std::optional<std::string>, kOptionCount>;

std::string Dashed(int option) { return std::string("--") + kOptionTable[option].name; }

// A value as messages show it: shell-escaped, so that none forges a line.
std::string Quoted(std::string_view value) { return QuotedAlways(value); }

std::string Invalid(int option, std::string_view value, std::string_view problem = {}) {
  std::string message = "invalid " + Dashed(option) + " " + Quoted(value) + ": ";
  if (!problem.empty()) message += std::string(problem) + "; ";
  return message + "expected " + AllowedText(option);
}

// An option with its value: "--data '-'".
std::string Named(int option, const Values& values) {
  return Dashed(option) + " " + Quoted(*values[option]);
}

std::string Missing(int option) {
  return "missing " + Dashed(option) + ": expected " + AllowedText(option);
}

// A whole number: decimal digits and nothing else (no sign, no blank), at
// most 9 of them.
bool WholeNumber(std::string_view text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "A-B": two whole numbers joined by one "-".
bool NumberPair(std::string_view text, int& a, int& b) {
  size_t dash = text.find('-');
  return dash != std::string_view::npos && WholeNumber(text.substr(0, dash), a) &&
         WholeNumber(text.substr(dash + 1), b);
}

// A whole number of up to 2^63-1: decimal digits and nothing else; out is
// set to whether it passes `limit`, where it is not refused.
bool WholeNumber64(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (v > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(c - '0')) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  value = static_cast<int64_t>(v);
  return true;
}

bool NumberPair64(std::string_view text, int64_t& a, int64_t& b) {
  size_t dash = text.find('-');
  return dash != std::string_view::npos && WholeNumber64(text.substr(0, dash), a) &&
         WholeNumber64(text.substr(dash + 1), b);
}

// A whole number from low to high.
std::string CheckNumber(const Values& values, int option, int low, int high, int& value) {
  const std::string& text = *values[option];
  if (!WholeNumber(text, value) || value < low || value > high) return Invalid(option, text);
  return {};
}

// The columns of one ID, tested by the dialogue's rules; the first fault
// the dialogue names is the one said.
// An ID wider than the dialogue's makes the run wide.
std::string CheckColumns(const Values& values, int option, int& start, int& end, bool& wide) {
  const std::string& text = *values[option];
  if (!NumberPair(text, start, end)) return Invalid(option, text);
  const IdColumnFaults faults = CheckIdColumnRules(start, end, kOneIdColumns, 0);
  if (faults.end_before_start) {
    return Invalid(option, text, "the ending column comes before the starting column");
  }
  if (faults.outside_columns) {
    return Invalid(option, text, "outside columns 1 to " + N(kLastColumn));
  }
  if (end - start + 1 > kMaxWideIdWidth) {
    return Invalid(option, text, "wider than " + N(kMaxWideIdWidth) + " columns");
  }
  wide = wide || faults.too_wide;
  return {};
}

// The layout of one data file: the options from `first` (kIds, or its
// secondary counterpart) on.
std::string CheckLayout(const Values& values, int first, DataFileLayout& layout, bool& wide) {
  const int ids = first;
  const int first_id = first + (kFirstId - kIds);
  const int second_id = first + (kSecondId - kIds);
  const int keep = first + (kKeep - kIds);
  int ids_per_line = values[second_id] ? 2 : 1;
  if (values[ids]) {
    if (std::string error = CheckNumber(values, ids, 1, 2, ids_per_line); !error.empty()) {
      return error;
    }
  }
  int first_start = 0, first_end = 0, second_start = 0, second_end = 0;
  if (std::string error = CheckColumns(values, first_id, first_start, first_end, wide);
      !error.empty()) {
    return error;
  }
  if (ids_per_line == 2 && !values[second_id]) {
    return Dashed(ids) + " 2 needs " + Dashed(second_id);
  }
  if (ids_per_line == 1 && values[second_id]) {
    return Dashed(second_id) + " is not used with " + Dashed(ids) + " 1";
  }
  if (ids_per_line == 2) {
    if (std::string error = CheckColumns(values, second_id, second_start, second_end, wide);
        !error.empty()) {
      return error;
    }
    if (CheckIdColumnRules(first_start, first_end, kSecondAfterFirst, second_start).overlap) {
      return Invalid(second_id, *values[second_id],
                     "the second ID must begin after the first ID's last column (" +
                         N(first_end) + ")");
    }
  }
  int kept = 0;
  if (values[keep]) {
    if (std::string error = CheckNumber(values, keep, 0, kMaxKept, kept); !error.empty()) {
      return error;
    }
  }
  layout.IdsPerLine = static_cast<int16_t>(ids_per_line);
  layout.KeptCharacters = static_cast<int16_t>(kept);
  layout.LayoutDescriptor = BuildLayoutDescriptor(ids_per_line, first_start, first_end,
                                                  second_start, second_end, kept);
  return {};
}

// The data file whose delimited options start at `separator` (kSeparator
// or its secondary counterpart) has separated fields: a separator or a
// field number is given for it.
bool Delimited(const Values& values, int separator) {
  return values[separator] || values[separator + (kFirstField - kSeparator)];
}

// The delimited layout of one data file, from the options from `separator`
// on, and the options of both files (--comments, --drop-comments). The
// separator is whitespace when only field numbers are given. The column
// options of a fixed layout (from `columns`, kIds or its secondary
// counterpart) are refused beside it.
std::string CheckFields(const Values& values, int separator, int columns,
                        DataFileLayout& layout) {
  const int first = separator + (kFirstField - kSeparator);
  const int second = separator + (kSecondField - kSeparator);
  const int header = separator + (kHeader - kSeparator);
  for (int option = columns; option <= columns + (kKeep - kIds); ++option) {
    if (values[option]) return Dashed(option) + " is not used with " + Dashed(separator) + " or " +
                               Dashed(first) + ": the file has separated fields";
  }
  DelimitedLayout& l = layout.Fields;
  l = DelimitedLayout{};
  if (!ParseSeparator(values[separator] ? *values[separator] : "whitespace", l)) {
    return Invalid(separator, *values[separator]);
  }
  int number = 0;
  if (std::string error = CheckNumber(values, first, 1, kMaxFieldNumber, number); !error.empty()) {
    return error;
  }
  l.fields = {number, 0};
  l.ids = 1;
  if (values[second]) {
    if (std::string error = CheckNumber(values, second, 1, kMaxFieldNumber, number);
        !error.empty()) {
      return error;
    }
    if (number == l.fields[0]) {
      return Invalid(second, *values[second], "the first ID is in field " + N(number));
    }
    l.fields[1] = number;
    l.ids = 2;
  }
  if (values[header]) {
    const std::string& text = *values[header];
    int lines = 0;
    if (!WholeNumber(text, lines)) return Invalid(header, text);
    l.header = lines;
  }
  if (values[kComments]) {
    const std::string& text = *values[kComments];
    if (text.find_first_of("\n\r") != std::string::npos) {
      return Invalid(kComments, text, "a line end begins no line");
    }
    l.comments = text;
  }
  l.drop_comments = values[kDropComments].has_value();
  layout.Delimited = true;
  layout.IdsPerLine = static_cast<int16_t>(l.ids);
  layout.KeptCharacters = 0;
  return {};
}

// Every option the run needs and was not given, a line each.
std::string MissingOptions(const Values& values) {
  std::string lines;
  auto need = [&](Option option) {
    if (values[option]) return;
    if (option == kFirstId && Delimited(values, kSeparator)) option = kFirstField;
    if (option == kSecondaryFirstId && Delimited(values, kSecondarySeparator)) {
      option = kSecondaryFirstField;
    }
    if (values[option]) return;
    lines += (lines.empty() ? "" : "\n") + Missing(option);
  };
  for (Option option : kNeeded) need(option);
  if (values[kSecondary]) {
    for (Option option : kNeededWithSecondary) need(option);
  }
  return lines;
}

// A name: any path but the empty one.
std::string CheckName(const Values& values, int option, std::string& name) {
  if (values[option]->empty()) return Invalid(option, "");
  name = *values[option];
  return {};
}

// Standard input is at most one data file, standard output at most one
// output: the first two options that name the same stream are said.
std::string CheckStreams(const Values& values) {
  struct Stream {
    std::vector<int> options;
    bool (*names)(std::string_view);
    const char* what;
  };
  const Stream streams[] = {
      {{kData, kSecondary}, NamesStandardInput,
       "standard input; only one data file can be read from it"},
      {{kTarget, kPrint, kSecondaryTarget, kTable}, NamesStandardOutput,
       "standard output; only one output can be written to it"},
  };
  for (const Stream& stream : streams) {
    int first = -1;
    for (int option : stream.options) {
      if (!values[option] || !stream.names(*values[option])) continue;
      if (first < 0) {
        first = option;
        continue;
      }
      return Named(first, values) + " and " + Named(option, values) + " are both " + stream.what;
    }
  }
  return {};
}

// The options of separated fields that no file of the run takes.
std::string CheckFieldOptionsUsed(const Values& values, const RunState& state) {
  const bool any = state.Primary.Delimited || (state.HaveSecondary && state.Secondary.Delimited);
  for (int option : {kComments, kDropComments}) {
    if (values[option] && !any) {
      return Dashed(option) + " needs a file of separated fields (" + Dashed(kSeparator) + " or " +
             Dashed(kFirstField) + ")";
    }
  }
  for (int separator : {kSeparator, kSecondarySeparator}) {
    for (int option : {separator + (kSecondField - kSeparator), separator + (kHeader - kSeparator)}) {
      if (values[option] && !Delimited(values, separator)) {
        return Dashed(option) + " needs " + Dashed(separator + (kFirstField - kSeparator));
      }
    }
  }
  return {};
}

// Every option the run needs, then every value in its order, then which
// options need which; fills line.
std::string CheckValues(const Values& values, CommandLine& line) {
  if (std::string missing = MissingOptions(values); !missing.empty()) return missing;
  RunState& state = line.state;
  for (auto [option, name] : {std::pair{kData, &state.PrimaryDataName},
                              std::pair{kTarget, &state.PrimaryTargetName},
                              std::pair{kPrint, &state.PrintName}}) {
    if (!values[option]) {
      name->clear();  // the print file is left out
      continue;
    }
    if (std::string error = CheckName(values, option, *name); !error.empty()) return error;
  }
  // Left out, --highest sets no upper limit; beyond the dialogue's, the run
  // is wide.
  WideChoices& wide = state.WideRun;
  wide.HighestId = INT64_MAX;
  if (values[kHighest]) {
    const std::string& text = *values[kHighest];
    if (!WholeNumber64(text, wide.HighestId) || wide.HighestId < 1) {
      return Invalid(kHighest, text);
    }
  }
  wide.Wide = wide.HighestId > kMaxId;
  state.HighestId = static_cast<int16_t>(std::min<int64_t>(wide.HighestId, kMaxId));
  if (std::string error = Delimited(values, kSeparator)
                              ? CheckFields(values, kSeparator, kIds, state.Primary)
                              : CheckLayout(values, kIds, state.Primary, wide.Wide);
      !error.empty()) {
    return error;
  }

  state.HaveSecondary = values[kSecondary].has_value();
  if (state.HaveSecondary) {
    if (std::string error = CheckName(values, kSecondary, state.SecondaryDataName);
        !error.empty()) {
      return error;
    }
    if (std::string error = CheckName(values, kSecondaryTarget, state.SecondaryTargetName);
        !error.empty()) {
      return error;
    }
    if (std::string error =
            Delimited(values, kSecondarySeparator)
                ? CheckFields(values, kSecondarySeparator, kSecondaryIds, state.Secondary)
                : CheckLayout(values, kIds + kSecondaryLayout, state.Secondary, wide.Wide);
        !error.empty()) {
      return error;
    }
  } else {
    for (int option = kSecondaryTarget; option <= kSecondaryKeep; ++option) {
      if (values[option]) return Dashed(option) + " needs " + Dashed(kSecondary);
    }
    for (int option = kSecondarySeparator; option < kSecondarySeparator + kSecondaryFields;
         ++option) {
      if (values[option]) return Dashed(option) + " needs " + Dashed(kSecondary);
    }
  }
  if (std::string error = CheckFieldOptionsUsed(values, state); !error.empty()) return error;
  // A run over separated fields is wide.
  if (state.Primary.Delimited || (state.HaveSecondary && state.Secondary.Delimited)) {
    wide.Wide = true;
  }

  if (const auto& list = values[kListFrom]) {
    if (*list != "primary" && *list != "secondary" && *list != "both") {
      return Invalid(kListFrom, *list);
    }
    if (*list != "primary" && !state.HaveSecondary) {
      return Dashed(kListFrom) + " " + *list + " needs " + Dashed(kSecondary);
    }
    state.ListFromPrimaryOnly = *list == "primary";
    state.ListFromSecondaryOnly = *list == "secondary";
    state.ListFromBoth = *list == "both";
  }

  if (const auto& limits = values[kIsolates]) {
    int64_t min = 0, max = 0;
    if (!NumberPair64(*limits, min, max)) return Invalid(kIsolates, *limits);
    const std::string range = " is outside 1 to " + N(INT64_MAX);
    if (min < 1) return Invalid(kIsolates, *limits, "the minimum" + range);
    if (max < 1) return Invalid(kIsolates, *limits, "the maximum" + range);
    if (max < min) return Invalid(kIsolates, *limits, "the maximum is smaller than the minimum");
    state.RemoveIsolates = true;
    wide.MinLinks = min;
    wide.MaxLinks = max;
    wide.Wide = wide.Wide || max > kMaxLinkLimit;
    state.MinLinks = static_cast<int16_t>(std::min<int64_t>(min, kMaxLinkLimit));
    state.MaxLinks = static_cast<int16_t>(std::min<int64_t>(max, kMaxLinkLimit));
    state.PrimaryIsLinkFile = true;
  }
  if (const auto& link = values[kLinkFile]) {
    if (*link != "primary" && *link != "secondary") return Invalid(kLinkFile, *link);
    if (!state.RemoveIsolates) return Dashed(kLinkFile) + " needs " + Dashed(kIsolates);
    if (*link == "secondary" && !state.HaveSecondary) {
      return Dashed(kLinkFile) + " secondary needs " + Dashed(kSecondary);
    }
    state.PrimaryIsLinkFile = *link == "primary";
    state.SecondaryIsLinkFile = *link == "secondary";
  }
  for (auto [option, value] : {std::pair{kLowest, &wide.LowestId},
                               std::pair{kFirstNewId, &wide.FirstNewId}}) {
    if (const auto& text = values[option]) {
      if (!WholeNumber64(*text, *value)) return Invalid(option, *text);
      wide.Wide = wide.Wide || *value != 1;
    }
  }
  if (wide.LowestId > wide.HighestId) {
    return Invalid(kLowest, *values[kLowest], "above the highest ID " + N(wide.HighestId));
  }
  if (const auto& order = values[kOrder]) {
    constexpr std::pair<const char*, IdOrder> kOrders[] = {{"old", IdOrder::kOld},
                                                           {"degree-desc", IdOrder::kDegreeDesc},
                                                           {"degree-asc", IdOrder::kDegreeAsc},
                                                           {"first-seen", IdOrder::kFirstSeen}};
    auto found = std::find_if(std::begin(kOrders), std::end(kOrders),
                              [&](const auto& o) { return *order == o.first; });
    if (found == std::end(kOrders)) return Invalid(kOrder, *order);
    wide.Order = found->second;
    wide.Wide = wide.Wide || wide.Order != IdOrder::kOld;
  }
  if (values[kTable]) {
    if (std::string error = CheckName(values, kTable, line.table_name); !error.empty()) {
      return error;
    }
  }
  if (const auto& end = values[kLineEnd]) {
    if (*end != "crlf" && *end != "lf") return Invalid(kLineEnd, *end);
    line.lf_line_ends = *end == "lf";
  }
  if (std::string error = CheckStreams(values); !error.empty()) return error;
  // Only a line of two IDs is a link: a link file of one ID a line gives
  // every node 0 links, and every node would be removed.
  if (state.RemoveIsolates) {
    const bool secondary = state.SecondaryIsLinkFile;
    if ((secondary ? state.Secondary : state.Primary).IdsPerLine == 1) {
      return "the link file " + Quoted(secondary ? state.SecondaryDataName : state.PrimaryDataName) +
             " (" + Dashed(secondary ? kSecondary : kData) +
             ") has one ID a line: it holds no links, so --isolates would remove every node";
    }
  }
  return {};
}

// The option getopt_long returned c for, or -1.
int OptionOf(int c) {
  if (c >= kLongValue && c < kLongValue + kOptionCount) return c - kLongValue;
  for (int option = 0; option < kOptionCount; ++option) {
    if (kOptionTable[option].short_name != 0 && kOptionTable[option].short_name == c) return option;
  }
  return -1;
}

// What is wrong with an argument getopt_long refused: unknown or ambiguous,
// a value missing or one given to an option that takes none.
std::string Refused(int c, int optopt_seen, std::string_view argument) {
  const int option = OptionOf(optopt_seen);
  if (c == ':' && option >= 0) {
    return "missing value for " + Dashed(option) + ": expected " + AllowedText(option);
  }
  if (option >= 0 && argument.starts_with("--")) {
    return Dashed(option) + " takes no value";
  }
  if (!argument.starts_with("--")) {
    return "unknown option " + Quoted("-" + std::string(1, static_cast<char>(optopt_seen)));
  }
  std::string_view name = argument.substr(2, argument.find('=') - 2);
  std::string matches;
  for (const OptionInfo& spec : kOptionTable) {
    if (std::string_view(spec.name).starts_with(name)) {
      matches += (matches.empty() ? "" : ", ") + std::string("--") + spec.name;
    }
  }
  if (matches.find(',') != std::string::npos) {
    return "ambiguous option " + Quoted("--" + std::string(name)) + ": could be " + matches;
  }
  return "unknown option " + Quoted("--" + std::string(name));
}

}  // namespace

bool UsesOptions(const std::vector<std::string>& args) {
  return !args.empty() && args[0].size() > 1 && args[0][0] == '-' && args[0] != "--";
}

std::vector<std::string> BlankNameArguments(std::vector<std::string> args) {
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  return args;
}

std::string ParseCommandLine(int argc, char* const* argv, CommandLine& line) {
  std::array<struct option, kOptionCount + 1> longs{};
  std::string shorts = "+:";  // stop at the first operand; report a missing value
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionInfo& spec = kOptionTable[i];
    int value = spec.short_name != 0 ? spec.short_name : kLongValue + i;
    longs[static_cast<size_t>(i)] = {spec.name, spec.takes_value ? required_argument : no_argument,
                                     nullptr, value};
    if (spec.short_name != 0) {
      shorts += spec.short_name;
      if (spec.takes_value) shorts += ':';
    }
  }

  Values values;
  optind = 0;  // starts the scan afresh, also on a second call
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') return Refused(c, optopt, argv[optind - 1]);
    const int which = OptionOf(c);
    if (which == kHelp) {
      line.action = CommandLine::Action::kHelp;
      return {};
    }
    if (which == kVersion) {
      line.action = CommandLine::Action::kVersion;
      return {};
    }
    if (which == kForce) {
      line.force = true;
    } else if (which == kQuiet) {
      line.quiet = true;
    } else if (which == kDropComments) {
      values[which] = "";
    } else {
      values[which] = optarg;  // given again, the last value counts
    }
  }
  if (optind < argc) return "unexpected argument " + Quoted(argv[optind]);
  return CheckValues(values, line);
}

std::string UsageMessage(std::string_view error) {
  std::string message;
  for (size_t start = 0; start < error.size();) {
    size_t end = std::min(error.find('\n', start), error.size());
    message += "talvixor: " + std::string(error.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return message + "Try 'talvixor --help' for more information.\n";
}
