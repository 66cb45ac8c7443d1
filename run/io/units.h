// The unit table: which file each unit is connected to, opening, rewinding
// and closing. A file unit's records are read in unit_reads.h and written
// in unit_writes.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"

// The device a name denotes: when the part before its last "." is, in any
// case, CON, USER, ERR or NUL, returns that part in upper case; otherwise an
// empty string.
std::string DeviceOf(std::string_view name);

// Two names are of one file to the units when equal but for case; device
// names compare by the part before their last ".".
bool SameName(std::string_view a, std::string_view b);

// True when the trimmed name denotes an existing file, a directory (symbolic
// links followed), a device, or a file a unit is connected to under the
// same name (case not distinguished); false for the blank name.
bool FileExists(IoState& io, std::string_view name_field);

// Connects unit to the existing file, positioned at its start, without
// changing it. Failures F6413, F6414, F6416, F6417, F6418, F6412 on OPEN.
void OpenExistingFile(IoState& io, int16_t unit, std::string_view name_field);
// Creates the file, empty, and connects unit to it; F6415 when it exists.
void OpenNewFile(IoState& io, int16_t unit, std::string_view name_field);

// Connects unit to the file already open on fd, which the unit then owns,
// under name: used whole, for reports, never taken for a device. A new file
// (is_new) counts as written last, so its first record is not a cut. F6413
// when another unit is connected to that name (case not distinguished) or
// to the same file, or when unit is connected already; fd is then closed.
void OpenUnitOnDescriptor(IoState& io, int16_t unit, std::string_view name, int fd,
                          bool is_new);

// The open failure of an errno: F6416 for a missing file, F6415 for one
// that exists, F6414 for refused access, F6417 for no more files, F6412
// otherwise.
int16_t OpenError(int error);

// The connected unit of that number, or nullptr.
Unit* FindUnit(IoState& io, int16_t unit);
const Unit* FindUnit(const IoState& io, int16_t unit);

// Moves unit back to its first record: writes out what is pending, clears
// AtEnd. Nothing happens for an unconnected unit; F6403 for a device.
void RewindUnit(IoState& io, int16_t unit);

// At program end: writes out and closes every connected file, then completes
// the console's pending line. A failure to write out is F6421/F6422 on CLOSE;
// the remaining units are still closed.
void CloseAllUnits(IoState& io);
// The same after a failure report: further failures are not reported, and
// a unit connected to the error output writes nothing more there, so that
// the report stays last. The console's pending line is still completed.
void CloseAllUnitsQuietly(IoState& io);
