// The file selection dialogue: names and opens the data, target and print
// files on their units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"

void SelectFiles(IoState& io, bool& HaveSecondary, std::string& PrimaryDataName,
                 std::string& SecondaryDataName, std::string& PrintName,
                 std::string& PrimaryTargetName,
                 std::string& SecondaryTargetName);

// Asks for one output file (FileLabel is 10 characters), with the notice
// that it will be created or the confirmation that its contents will be
// lost, and opens it on unit.
void AskOutputFile(IoState& io, std::string_view FileLabel, int16_t unit,
                   std::string& name);
