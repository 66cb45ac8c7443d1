// What the program writes that many tests expect: its failure report, a
// file name as the dialogue stores it, records as a file holds them and the
// banner, as literal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The failure report on the error output: CR LF, "run-time error F6501:
// READ(CON)", CR LF, "- " and the error's description, CR LF.
std::string Report(int16_t code, const std::string& op, const std::string& name);

// A file name as the dialogue stores and shows it: its first 16
// characters, filled with blanks.
std::string Name16(const std::string& name);

// Records joined as a file holds them: each followed by CR LF.
std::string FileLines(const std::vector<std::string>& records);

// The banner's ten records in a file: "TALVIXOR" after 29 blanks, "Version"
// after 20, 52 colons after 11, each line ended by CR LF.
std::string FileBanner();

// The same records on a redirected console that starts with no line
// pending: the first empty record writes nothing, every later one its line
// end first, then its characters without the carriage-control one.
std::string ConsoleBanner();
