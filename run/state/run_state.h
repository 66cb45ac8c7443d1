// RunState: everything one run keeps. The dialogues fill it, the driver
// hands its fields to the passes.
#pragma once

#include <cstdint>
#include <string>

#include "run/layout/delimited.h"
#include "run/layout/descriptor.h"
#include "run/state/sparse_id_map.h"

inline constexpr size_t kNameLength = 16;

// The fixed unit numbers: RunState holds them, the dialogues open the files
// on them.
inline constexpr int16_t kPrimaryDataUnit = 1;
inline constexpr int16_t kPrimaryTargetUnit = 2;
inline constexpr int16_t kSecondaryDataUnit = 3;
inline constexpr int16_t kSecondaryTargetUnit = 4;
inline constexpr int16_t kPrintUnit = 5;

// The layout of one data file, from the data layout dialogue.
struct DataFileLayout {
  int16_t FileNumber = 0;  // 1 primary, 2 secondary
  std::string LayoutDescriptor = std::string(kDescriptorLength, ' ');
  int16_t IdsPerLine = 0;
  int16_t KeptCharacters = 0;
  // A file of separated fields (a run with options): read by Fields, the
  // descriptor unused; IdsPerLine is Fields.ids.
  bool Delimited = false;
  DelimitedLayout Fields{};
};

// The choices of a wide run (options beyond the dialogue's limits), and what
// its translation found. The dialogue's fields of RunState stay as they are.
struct WideChoices {
  bool Wide = false;
  int64_t LowestId = 1;
  int64_t HighestId = INT64_MAX;  // INT64_MAX: no upper limit
  int64_t FirstNewId = 1;
  IdOrder Order = IdOrder::kOld;
  int64_t MinLinks = 0;
  int64_t MaxLinks = 0;
  // Found by the translation.
  int64_t Retained = 0;
  int64_t RemovedBelow = 0;  // removed with fewer than MinLinks links
  int64_t RemovedAbove = 0;  // with more than MaxLinks
  int64_t LargestNewId = 0;
  // The table for other tools: where it is written (-1: nowhere), between
  // the passes; the errno of a write of it that failed.
  int TableFd = -1;
  int TableError = 0;
};

struct RunState {
  int16_t PrimaryDataUnit = kPrimaryDataUnit;
  int16_t PrimaryTargetUnit = kPrimaryTargetUnit;
  int16_t SecondaryDataUnit = kSecondaryDataUnit;
  int16_t SecondaryTargetUnit = kSecondaryTargetUnit;
  int16_t PrintUnit = kPrintUnit;

  std::string PrimaryDataName = std::string(kNameLength, ' ');
  std::string PrimaryTargetName = std::string(kNameLength, ' ');
  std::string PrintName = std::string(kNameLength, ' ');
  std::string SecondaryDataName = std::string(kNameLength, ' ');
  std::string SecondaryTargetName = std::string(kNameLength, ' ');
  bool HaveSecondary = false;

  int16_t HighestId = 0;

  DataFileLayout Primary{1};
  DataFileLayout Secondary{2};

  bool ListFromPrimaryOnly = true;
  bool ListFromSecondaryOnly = false;
  bool ListFromBoth = false;

  bool RemoveIsolates = false;
  bool PrimaryIsLinkFile = false;
  bool SecondaryIsLinkFile = false;
  int16_t MinLinks = 0;
  int16_t MaxLinks = 0;

  bool CountLinks = false;
  int16_t NextNewId = 0;

  WideChoices WideRun;
};
