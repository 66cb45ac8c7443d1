#include "engine/second_pass.h"

#include <algorithm>

#include "run/descriptor.h"
#include "run/record_io.h"
#include "run/run_state.h"

void SecondPass(IoState& io, int16_t IdsPerLine,
                const NewIdTableType& NewIdTable, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor,
                int16_t KeptCharacters, int16_t HighestId) {
  WriteEmptyRecord(io, kConsoleUnit);
  if (DataUnit == kPrimaryDataUnit) {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through primary data. Converting"
                    " from old IDs to new IDs.");
  } else {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through secondary data. Converting"
                    " from old IDs to new IDs.");
  }

  // A larger HighestId than the tables hold must not reach past them.
  const int highest = std::min<int>(HighestId, kMaxId);
  const PreparedDescriptor descriptor = PrepareDescriptor(LayoutDescriptor);
  int16_t new_ids[2] = {0, 0};
  // Lines are taken a batch at a time and written in their order. A line is
  // written only when every one of its IDs is legal and retained; the data
  // file stays at its end afterwards.
  constexpr int kBatch = 64;
  DataLine lines[kBatch];
  int count;
  while ((count = ReadDataLines(io, DataUnit, descriptor, IdsPerLine, KeptCharacters,
                                lines, kBatch)) > 0) {
    for (int i = 0; i < count; ++i) {
      const DataLine& line = lines[i];
      const int id1 = line.ids[0];
      if (!IsLegalId(id1, highest) || NewIdTable[id1] == 0) continue;
      new_ids[0] = NewIdTable[id1];
      if (IdsPerLine != 1) {
        const int id2 = line.ids[1];
        if (!IsLegalId(id2, highest) || NewIdTable[id2] == 0) continue;
        new_ids[1] = NewIdTable[id2];
      }
      WriteDataLine(io, TargetUnit, descriptor, IdsPerLine, new_ids, KeptCharacters,
                    line.kept.data());
    }
  }
}
