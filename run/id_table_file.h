// The table for other tools (--table): a header line, then a line per ID
// that occurred, in ascending old ID: old ID, new ID (empty for an ID that
// was removed) and count, separated by TABs, each ended by LF.
#pragma once

#include "run/state/id_map.h"

// Writes the table of the map to fd; false with errno set when a write
// failed. A walk recorded on the map's threads is written a window at a
// time made on each.
bool WriteIdTable(int fd, IdMap& map);
