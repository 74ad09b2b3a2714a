// Formatted print: the one way in which the rest of the loader reaches the console.
#pragma once

// A directive is %[l][-][0][width][.precision]conversion, in just that order; the l and the
// precision have no effect. The conversions are d D u U o O b x X c s, each taking one 32-bit
// argument, and any other character stands for itself.
//
// A stretch of plain text or a field that is longer than 256 bytes stops the loader.
extern "C" void console_printf(const char* format, ...);
