/*
 * Checks both quoting functions against one table of names, each row giving a name and the two
 * results expected for it. The rows go from names left bare, through blanks, quotes and control
 * characters, to UTF-8 that is whole or broken.
 */
#include "run/quoted_name.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotedNameTest, ShellEscapedAsGnuToolsShowNames) {
  struct Row {
    std::string name;
    std::string if_needed;
    std::string always;
  };
  // Backslashes are doubled in the expected texts, so \\n there is a backslash and an n, not a
  // line end. The literal with 9b is split before its b because a hex escape takes every hex digit
  // that follows.
  const Row rows[] = {
      {"friends.dat", "friends.dat", "'friends.dat'"},
      {"out/a,b:c@d%e+f]{}", "out/a,b:c@d%e+f]{}", "'out/a,b:c@d%e+f]{}'"},
      {"a b", "'a b'", "'a b'"},
      {"a\nb", "'a'$'\\n''b'", "'a'$'\\n''b'"},
      {"a\n", "'a'$'\\n'", "'a'$'\\n'"},
      {"\nb", "''$'\\n''b'", "''$'\\n''b'"},
      {"a\n\nb", "'a'$'\\n\\n''b'", "'a'$'\\n\\n''b'"},
      {"a\tb", "'a'$'\\t''b'", "'a'$'\\t''b'"},
      {"\x01z", "''$'\\001''z'", "''$'\\001''z'"},
      {"\x1b[2J", "''$'\\033''[2J'", "''$'\\033''[2J'"},
      {"a\x7f", "'a'$'\\177'", "'a'$'\\177'"},
      {"a'b", "\"a'b\"", "\"a'b\""},
      {"it's $x", "'it'\\''s $x'", "'it'\\''s $x'"},
      {"a\\b", "'a\\b'", "'a\\b'"},
      {"a=b", "'a=b'", "'a=b'"},
      {"a?b", "'a?b'", "'a?b'"},
      {"#x", "'#x'", "'#x'"},
      {"x#", "x#", "'x#'"},
      {"~x", "'~x'", "'~x'"},
      {"x~", "x~", "'x~'"},
      {"", "''", "''"},
      // UTF-8 characters are shown; a lone byte, a C1 control (U+009B) and
      // an overlong form are not.
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},
      {"\xff", "''$'\\377'", "''$'\\377'"},
      {"a\xc2\x9b" "b", "'a'$'\\302\\233''b'", "'a'$'\\302\\233''b'"},
      {"\xc0\xaf", "''$'\\300\\257'", "''$'\\300\\257'"},
      {"\xe2\x82", "''$'\\342\\202'", "''$'\\342\\202'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuotedIfNeeded(row.name), row.if_needed);
    EXPECT_EQ(QuotedAlways(row.name), row.always);
  }
}

}  // namespace
