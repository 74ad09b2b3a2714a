// Output on the SoC's serial port, which is used just as the firmware set it up.
#pragma once

#include <stdint.h>

// Sends `length` bytes; every "\n" goes out as "\n\r", in that order. A run that is a single NUL
// marks the end of a text and is not sent. The first argument is ignored.
extern "C" void console_write(uint32_t, const char* run, int32_t length);
