// File names as messages show them, so that no name can forge a line or
// hide what it is: shell-escaped, the way GNU tools quote names.
#pragma once

#include <string>
#include <string_view>

// The name in single quotes ('name'); one that holds a single quote and no
// character that double quotes would change goes in double quotes
// ("it's"). A control character, or a byte that is not part of a printable
// UTF-8 character, is written as an escape of its own between the quoted
// parts ('a'$'\n''b'); a quote inside single quotes as '\''.
std::string QuotedAlways(std::string_view name);

// The name as it is when it holds nothing a shell or a terminal would take
// specially (no blank, control character, quote or shell special, no "#"
// or "~" at its start); otherwise QuotedAlways.
std::string QuotedIfNeeded(std::string_view name);
