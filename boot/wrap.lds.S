// Wraps the flat image as the ELF file that the firmware loads. This relocates nothing: it only
// says where the bytes go, and that the first of them is the entry.

#include "boot/memory_map.h"

OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
    .text KERNEL_BASE : {
        startup = .;
        *(.text)
    }
}
