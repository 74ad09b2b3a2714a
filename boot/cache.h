// Making freshly stored code visible to instruction fetch. The two caches know nothing of each
// other, so a line is written back from the one before it is dropped from the other.
#pragma once

#include "boot/memory_map.h"

#define HIT_WRITEBACK_INVALIDATE_D 0x15
#define HIT_INVALIDATE_I           0x10

#ifdef __cplusplus
inline void flush_cache_line(uint32_t line) {
    asm volatile(
        "cache %1, 0(%0)\n\t"
        "cache %2, 0(%0)"
        :
        : "r"(line), "i"(HIT_WRITEBACK_INVALIDATE_D), "i"(HIT_INVALIDATE_I)
        : "memory");
}

// `start` is the first byte of a line.
inline void flush_cache_range(uint32_t start, uint32_t size) {
    for (uint32_t line = start; line < start + size; line += CACHE_LINE_SIZE) {
        flush_cache_line(line);
    }
}
#endif
