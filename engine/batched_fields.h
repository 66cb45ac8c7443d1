// The translation of lines of separated fields by the sparse map, a batch
// at a time: the IDs of all data lines of a batch looked up at once
// (engine/id_lookups.h), each once for both the tally and the new IDs.
// Header, comment and blank lines go through as the line-by-line
// translation lets them. It gives what TranslateLines gives for the map
// line by line.
#pragma once

#include "engine/second_pass.h"

// TranslateLines for t.map's sparse form on lines of separated fields,
// whose blank ID fields the reading marks; any count.
int TranslateFieldLinesBatched(DataLine* lines, int count, const Translation& t,
                               LineCounts* tally);
