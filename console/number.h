// Numbers as text.
#pragma once

#include <stdint.h>

// Writes `value` in `base` (2 to 36) into `buffer`, filled up to `width`, and returns how many
// bytes that took. The number is never cut, and no terminator is written. A negative number is
// passed as its magnitude. `pad_char` fills on the left only; the fill on the right is always
// blank.
extern "C" int32_t format_number(char* buffer, uint32_t value, uint32_t base, int negative,
                                 int32_t width, int left_justify, char pad_char, int upper_case);
