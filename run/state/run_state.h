// RunState: everything one run keeps. The dialogues fill it, the driver
// hands its fields to the passes.
#pragma once

#include <cstdint>
#include <string>

#include "run/layout/delimited.h"
#include "run/layout/descriptor.h"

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
};
