// Making freshly stored code visible to instruction fetch. Both caches are blind to each other,
// so each line goes out of the data cache first, and then out of the instruction cache.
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

inline void flush_cache_range(uint32_t start, uint32_t size) {
    if (size == 0) {
        return;
    }
    const uint32_t end = start + size;
    for (uint32_t line = start & -CACHE_LINE_SIZE; line < end; line += CACHE_LINE_SIZE) {
        flush_cache_line(line);
    }
}
#endif
