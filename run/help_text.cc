/*
 * Builds the two texts the program prints about itself, each as a new string on every call.
 * HelpText joins raw string literals with limits from run/layout/limits.h, which N turns into
 * digits, so a changed limit shows in the text without an edit here. VersionText joins the
 * project's version and build type, both fixed at compile time, with the compiler's name. Neither
 * function keeps state or calls the other. The rest of the help, such as option names, defaults
 * and bounds written as 2^63-1, is plain text and has to be kept in step with the options by hand.
 */
#include "run/help_text.h"

#include <cstdint>

#include "run/layout/limits.h"

// The version is the project's, from the build; so is the build type.
#if !defined(TALVIXOR_VERSION) || !defined(TALVIXOR_BUILD_TYPE)
#error "TALVIXOR_VERSION and TALVIXOR_BUILD_TYPE come from the build"
#endif

namespace {

// Gives a limit as plain decimal digits without grouping, as a user would type it after an option.
// The parameter has 64 bits so that limits of narrower integer types convert unchanged, and the
// result is a std::string, which is what lets + join it to the literals on both sides.
std::string N(int64_t n) { return std::to_string(n); }

}  // namespace

// Limits given twice, such as kMaxId, kMaxIdWidth and kMaxLinkLimit among the options and again
// under wide runs, come from one constant in both places, so the passages agree. Lines are broken
// by hand and N does not pad, so a limit with more digits makes its line longer. With
// kMaxLinkLimit at 999, the line that ends in "MAX <= 999," has 32 + 35 + 3 + 1 = 71 characters;
// the test allows 79, which leaves room for eight more digits.
std::string HelpText() {
  // In a raw literal line breaks, quotes and backslashes stand for themselves: the backslash in
  // the example is printed as the shell's line continuation, and an escape such as \n would come
  // out as two characters. A closing parenthesis directly followed by a double quote ends the
  // literal, so the help's wording must not contain that pair. The text begins right after the
  // opening parenthesis, which avoids a blank first line, and its last line ends in LF.
  return R"(Usage: talvixor --data FILE --target FILE --first-id START-END [OPTION]...
  or:  talvixor --data FILE --target FILE --first-field N [OPTION]...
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
  -p, --print FILE              the print file to write (the old-to-new
                                table; default: none)
      --secondary FILE          a secondary data file, renumbered in parallel
      --secondary-target FILE   its target file (needed with --secondary)
  -f, --force                   replace target and print files that exist
                                (without it they are refused)
  A data file named - (or /dev/stdin) is standard input, read once and kept
  in a temporary file in $TMPDIR (default /tmp) for the second pass; only one
  data file can be. One output named - (or /dev/stdout) is written to
  standard output, once the run has succeeded.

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

Separated fields (edge lists such as SNAP's, KONECT's and CSV), in place of
the columns above:
      --separator SEP           tab, comma, space, whitespace (runs of blanks
                                and TABs) or one character (default
                                whitespace)
      --first-field N           the field of the first ID, counted from 1
      --second-field N          the field of the second ID
      --header N                the first N lines are copied as they are
      --comments CHARS          a line that begins with one of them is a
                                comment (default "#%"; "" for none)
      --drop-comments           comment and blank lines are left out of the
                                target (default: copied as they are)
  Every other byte of a line, the line end (LF or CR LF) included, is copied;
  each ID is replaced by its new ID, unpadded. An ID is a whole number: an
  optional sign and digits, with blanks around them. A field in double quotes
  may hold the separator and doubled quotes; a quoted ID stays quoted. A line
  with too few fields, or an ID that is not a whole number, ends the run. The
  secondary file takes --secondary-separator, --secondary-first-field,
  --secondary-second-field and --secondary-header; --comments and
  --drop-comments hold for both files.

Choices:
      --highest N               the highest legal ID number, 1 to )" + N(kMaxId) + R"(,
                                or up to 2^63-1 in a wide run; other IDs are
                                ignored (left out: no upper limit)
      --lowest N                the lowest legal ID number, from 0 (default 1;
                                0 keeps node 0)
      --list-from WHICH         where the list of IDs comes from: primary,
                                secondary or both (default primary)
      --isolates MIN-MAX        remove the nodes with fewer than MIN or more
                                than MAX links, 1 <= MIN <= MAX <= )" + N(kMaxLinkLimit) + R"(,
                                or up to 2^63-1 in a wide run (default: none
                                removed)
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
  many. A new ID must fit the ID fields of the data files: a run whose new
  IDs are wider ends with exit status 1.

Output:
      --table FILE              the table for other tools: a header line
                                "old<TAB>new<TAB>count", then a line per ID
                                that occurred, in ascending old ID, new empty
                                for an ID removed; TABs, LF line ends
      --line-end WHICH          the line ends of fixed-column targets: crlf,
                                as the dialogue writes them, or lf (default
                                crlf); a target of separated fields keeps
                                each line's own
  -q, --quiet                   no summary and no progress line on standard
                                error
  -h, --help                    show this help and exit
  -V, --version                 show the version and exit

Targets, print file and table are written to temporary files in their folders
and renamed into place only when the run succeeds: a failed or interrupted
run leaves every existing file as it was, and after a run that succeeds each
of them holds what this run wrote. An output on standard output gets nothing
from a run that fails; it is written out before the files are put in place,
and when that fails no file is replaced. Unless --quiet, a summary goes to
standard error: per data file the lines read, written and dropped (by
reason), then the IDs renumbered and the isolates removed; and while a run
of more than a second reads its data, a progress line when standard error
is a terminal.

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

// The preprocessor picks the compiler's name, so the text tells what compiled this code, not what
// is installed where it runs.
std::string VersionText() {
#if defined(__clang__)
  // Clang is tested first because it defines __GNUC__ as well; with the tests the other way round
  // a clang build would call itself GCC.
  const std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = "GCC " __VERSION__;
#else
  // Taken when neither macro is defined, so that the second line still has words after "build, ".
  const std::string compiler = "an unknown compiler";
#endif
  // The literals and both macros stand side by side without +, so they are merged at compile time;
  // each macro must therefore expand to a quoted string. The first + works because compiler is a
  // std::string: two literals cannot be added. With a build type of Release under GCC the second
  // line begins "Release build, GCC ".
  return "talvixor (TALVIXOR) " TALVIXOR_VERSION "\n" TALVIXOR_BUILD_TYPE " build, " + compiler +
         "\n";
}
