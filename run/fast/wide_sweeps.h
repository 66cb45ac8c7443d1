// The wide kernel: lines of the dialogue's shape taken from a read buffer
// with 32-byte sweeps (AVX2, BMI2), run only where the processor has them
// (the data path says so); it takes the same lines as the narrow kernel.
#pragma once

#include <cstddef>

#include "run/fast/shape.h"
#include "run/layout/data_line.h"

// TakeShapedLines with 32-byte sweeps; a shape whose IDs are not within one
// sweep is left to the narrow kernel.
int TakeShapedLinesWide(const char* buffer, size_t& begin, size_t end, const Shape& shape,
                        int kept, DataLine* lines, int max);
