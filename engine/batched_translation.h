// The translation of a wide run's lines by the sparse map, a batch at a
// time: the IDs of all lines of a batch looked up at once
// (engine/id_lookups.h), each once for both the tally and the new IDs.
// It gives what TranslateLines gives for the map line by line.
#pragma once

#include "engine/second_pass.h"

// TranslateLines for t.map's sparse form; count is at most 256.
int TranslateLinesBatched(DataLine* lines, int count, const Translation& t, LineCounts* tally);
