// Like any kernel, the built-in one is entered at its first byte.

#include "boot/memory_map.h"

OUTPUT_ARCH(mips)
ENTRY(kernel_entry)

SECTIONS
{
    .text KERNEL_BASE : { *(.entry) *(.text .text.*) *(.rodata .rodata.*) }
    /DISCARD/ : { *(*) }
}
