// Where everything lies during a boot. The linker scripts, the assembly, the C++ and the build's
// checks all take their numbers from here, which is why they are macros.
#pragma once

// The firmware loads the image here, and the kernel is later unpacked over it.
#define KERNEL_BASE 0x80060000
// The image moves here to make way. The variables, the stack and the workspace follow it.
#define LINK_BASE   0x81800000
#define KERNEL_ROOM (LINK_BASE - KERNEL_BASE)

#define VARIABLE_AREA_SIZE 32
#define STACK_SIZE         8192
// o32 has every caller leave these bytes above the stack pointer, and startup is no exception.
#define ARGUMENT_SAVE_AREA 16

// The workspace holds a fixed part, then 2^(lc + lp) literal coders.
#define MODEL_FIXED_SIZE   (1846 * 4)
#define LITERAL_CODER_SIZE (768 * 4)

// Physical address 0, as seen through the cache.
#define KSEG0_BASE      0x80000000
#define CACHE_LINE_SIZE 32

#ifdef __cplusplus
#include <stdint.h>

// Placed by the link.
extern uint8_t kernel_room[];
extern const uint8_t payload_start[];
extern const uint8_t image_end[];
#endif
