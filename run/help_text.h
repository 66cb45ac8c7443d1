// What --help and --version print.
#pragma once

#include <string>

// The text --help prints: every option with its range and default, the
// exit statuses and one example.
std::string HelpText();
// The text --version prints: "talvixor (TALVIXOR) 3.0" (the project's
// version) and a line with this build's type and compiler.
std::string VersionText();
