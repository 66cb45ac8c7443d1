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

// The version is the project's, from the build; so is the build type.
#if !defined(TALVIXOR_VERSION) || !defined(TALVIXOR_BUILD_TYPE)
#error "TALVIXOR_VERSION and TALVIXOR_BUILD_TYPE come from the build"
#endif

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
  kLowest,
  kFirstNewId,
  kOrder,
  kTable,
  kForce,
  kQuiet,
  kHelp,
  kVersion,
  kOptionCount
};
constexpr int kSecondaryLayout = kSecondaryIds - kIds;

// What a value may be, for the options that take one.
enum class Allowed { kNone, kDataFile, kTarget, kPrintFile, kHighest, kIds, kColumns, kKeep,
                     kListFrom, kIsolates, kLinkFile, kLowest, kFirstNewId, kOrder, kTableFile };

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
    {"lowest", true, 0, Allowed::kLowest},
    {"first-new-id", true, 0, Allowed::kFirstNewId},
    {"order", true, 0, Allowed::kOrder},
    {"table", true, 0, Allowed::kTableFile},
    {"force", false, 'f', Allowed::kNone},
    {"quiet", false, 'q', Allowed::kNone},
    {"help", false, 'h', Allowed::kNone},
    {"version", false, 'V', Allowed::kNone},
};

// The options a run cannot go without; with --secondary, its target and the
// columns of its first ID as well.
constexpr Option kNeeded[] = {kData, kTarget, kPrint, kFirstId};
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
    case Allowed::kLowest: return "a whole number from 0 to " + N(INT64_MAX);
    case Allowed::kFirstNewId: return "a whole number from 0 to " + N(INT64_MAX);
    case Allowed::kOrder: return "old, degree-desc, degree-asc or first-seen";
    case Allowed::kTableFile: return "the name of the table file to write";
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

// Every option the run needs and was not given, a line each.
std::string MissingOptions(const Values& values) {
  std::string lines;
  auto need = [&](Option option) {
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

// Every option the run needs, then every value in its order, then which
// options need which; fills line.
std::string CheckValues(const Values& values, CommandLine& line) {
  if (std::string missing = MissingOptions(values); !missing.empty()) return missing;
  RunState& state = line.state;
  for (auto [option, name] : {std::pair{kData, &state.PrimaryDataName},
                              std::pair{kTarget, &state.PrimaryTargetName},
                              std::pair{kPrint, &state.PrintName}}) {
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
  if (std::string error = CheckLayout(values, kIds, state.Primary, wide.Wide); !error.empty()) {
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
            CheckLayout(values, kIds + kSecondaryLayout, state.Secondary, wide.Wide);
        !error.empty()) {
      return error;
    }
  } else {
    for (int option = kSecondaryTarget; option <= kSecondaryKeep; ++option) {
      if (values[option]) return Dashed(option) + " needs " + Dashed(kSecondary);
    }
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
    } else {
      values[which] = optarg;  // given again, the last value counts
    }
  }
  if (optind < argc) return "unexpected argument " + Quoted(argv[optind]);
  return CheckValues(values, line);
}

std::string HelpText() {
  return R"(Usage: talvixor --data FILE --target FILE --print FILE
                --first-id START-END [OPTION]...
  or:  talvixor [--] [NAME]...
Give the nodes of network data files new consecutive ID numbers.

With options, the run is made without a question: the options make every
choice of the dialogue, and the target and print files are byte for byte
those the dialogue writes for the same choices. Without options (or after
"--") the program asks everything on the console, and each NAME is taken
for an output file name left blank there. An option given twice takes its
last value.

Files (names are paths, used whole):
  -d, --data FILE               the primary data file (it must exist)
  -t, --target FILE             the primary target file to write
  -p, --print FILE              the print file to write (the old-to-new table)
      --secondary FILE          a secondary data file, renumbered in parallel
      --secondary-target FILE   its target file (needed with --secondary)
  -f, --force                   replace target and print files that exist
                                (without it they are refused)

Layout of the primary data file:
      --ids N                   ID numbers per line, 1 or 2 (default: 2 with
                                --second-id, else 1)
      --first-id START-END      the columns of the first ID (needed)
      --second-id START-END     the columns of the second ID, after the first
      --keep N                  characters after the last ID carried over to
                                the target, 0 to )" + N(kMaxKept) + R"( (default 0)
  Columns count from 1; START and END lie from 1 to )" + N(kLastColumn) + R"(, END not before
  START, and an ID is at most )" + N(kMaxWideIdWidth) + R"( columns wide (more than )" +
         N(kMaxIdWidth) + R"( make a wide
  run). The secondary data file's layout takes --secondary-ids,
  --secondary-first-id (needed), --secondary-second-id and --secondary-keep,
  with the same rules.

Choices:
      --highest N               the highest legal ID number, 1 to )" + N(kMaxId) + R"(,
                                or up to 2^63-1 in a wide run; other IDs are
                                ignored (left out: no upper limit)
      --lowest N                the lowest legal ID number, from 0 (default 1;
                                0 keeps node 0)
      --list-from WHICH         where the list of IDs comes from: primary,
                                secondary or both (default primary)
      --isolates MIN-MAX        remove the nodes with fewer than MIN or more
                                than MAX links, 1 <= MIN <= MAX <= )" + N(kMaxLinkLimit) + R"(
                                (default: none removed)
      --link-file WHICH         the file whose links count for --isolates:
                                primary or secondary (default primary); it
                                must have two IDs a line
      --first-new-id N          the first new ID, from 0 (default 1)
      --order ORDER             the order of the new IDs: old (ascending old
                                ID, the default), degree-desc or degree-asc
                                (by count, ties by old ID) or first-seen (as
                                the IDs first occur in the list source)

Wide runs:
  A run is wide when --highest is left out or above )" + N(kMaxId) + R"(, an ID is more
  than )" + N(kMaxIdWidth) + R"( columns wide, MAX of --isolates is above )" +
         N(kMaxLinkLimit) + R"(, or --lowest,
  --first-new-id or --order differ from their defaults; otherwise the run is
  the dialogue's. A wide run reads IDs and counts in 64 bits (F6100 for a
  value outside -2^63..2^63-1), keeps in memory only the IDs that occur,
  takes a blank ID field for no ID, and widens the print file's table to
  its numbers, after a line such as (i7,i6,i6) that gives their widths;
  its isolates report lists the IDs that occurred and were removed, and how
  many. A new ID must
  fit the ID fields of the data files: a run whose new IDs are wider ends
  with exit status 1.

Output:
      --table FILE              the table for other tools: a header line
                                "old<TAB>new<TAB>count", then a line per ID
                                that occurred, in ascending old ID, new empty
                                for an ID removed; TABs, LF line ends
  -q, --quiet                   no summary on standard error
  -h, --help                    show this help and exit
  -V, --version                 show the version and exit

Targets, print file and table are written to temporary files in their folders
and renamed into place only when the run succeeds: a failed or interrupted
run leaves every existing file as it was, and after a run that succeeds each
of them holds what this run wrote. Unless --quiet, a summary goes to
standard error: per data file the lines read, written and dropped (by
reason), then the IDs renumbered and the isolates removed. Nothing is
written to standard output.

Example:
  talvixor --data friends.dat --target friends.new --print friends.prt \
           --highest 200 --first-id 1-5 --second-id 7-11 --keep 20

Exit status:
  0  the run succeeded
  1  the run failed: a bad data line, a file that could not be read or
     written, new IDs too wide for their fields, or not enough memory
  2  usage error: a wrong or missing option, a link file with one ID a
     line, a missing data file, or an existing output without --force
)";
}

std::string VersionText() {
#if defined(__clang__)
  const std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = "GCC " __VERSION__;
#else
  const std::string compiler = "an unknown compiler";
#endif
  return "talvixor (TALVIXOR) " TALVIXOR_VERSION "\n" TALVIXOR_BUILD_TYPE " build, " + compiler +
         "\n";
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
