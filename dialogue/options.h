// The options dialogue: the list-source question and the isolate questions.
#pragma once

#include <cstdint>
#include <string>

#include "run/io/io_state.h"

// Declares the two question sequences, which give their answers back through reference parameters.
void AskListSource(IoState& io, bool& ListFromPrimaryOnly,
                   bool& ListFromSecondaryOnly, bool& ListFromBoth,
                   const std::string& PrimaryDataName,
                   const std::string& SecondaryDataName);

// Without a secondary file, a confirmation other than y or Y starts the questions over; the limits
// are left alone if removal is declined at once.
void AskIsolateOptions(IoState& io, bool& RemoveIsolates,
                       bool& PrimaryIsLinkFile, bool& SecondaryIsLinkFile,
                       const std::string& PrimaryDataName,
                       const std::string& SecondaryDataName,
                       bool HaveSecondary, int16_t& MinLinks,
                       int16_t& MaxLinks);
