// Places everything from the link base upward. A section that is not named here fails the link.

#include "boot/memory_map.h"

OUTPUT_ARCH(mips)
ENTRY(startup)

// Left to itself, ld makes one segment that is both writable and executable, and warns of it.
PHDRS
{
    image PT_LOAD;
    memory PT_LOAD;
}

SECTIONS
{
    kernel_room = KERNEL_BASE;

    // The assembler asks for 16-byte boundaries, which buy nothing here.
    .text LINK_BASE : SUBALIGN(4) { *(.startup) *(.text .text.*) } :image
    .rodata : SUBALIGN(4) { *(.rodata .rodata.*) }
    .payload ALIGN(4) : {
        payload_start = .;
        *(.payload)
        image_end = .;
    }

    // From here on, nothing has bytes in the image.
    .variables ALIGN(CACHE_LINE_SIZE) (NOLOAD) : {
        variable_area = .;
        *(.bss.payload_remaining)
        *(.bss.payload_cursor)
        *(.bss.decoder_params)
        . += 4;  // spare
        *(.bss.unpacked_size)
        *(.bss.kernel_load_address)
    } :memory
    .stack (NOLOAD) : { . += STACK_SIZE; }
    stack_top = .;
    model_workspace = .;

    // Every object file has these, and they must all be empty.
    .unwanted (NOLOAD) : { *(.data .data.* .bss .bss.* .got .rel.dyn) }

    // For the debugger only.
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_ranges 0 : { *(.debug_ranges) }
    .debug_str 0 : { *(.debug_str) }
    .gnu.attributes 0 : { *(.gnu.attributes) }

    /DISCARD/ : { *(.MIPS.abiflags .reginfo .pdr .mdebug.* .comment .note.*) }
}

ASSERT(startup == LINK_BASE,
       "error: startup is not the image's first byte; keep it alone in the section .startup")
ASSERT(SIZEOF(.unwanted) == 0,
       "error: a variable lies outside the variable area, where nothing sets it up; make it a local or a constant")
ASSERT(SIZEOF(.variables) == VARIABLE_AREA_SIZE,
       "error: the variable area is not the size that startup clears; check it against boot/memory_map.h")
ASSERT(LINK_BASE % CACHE_LINE_SIZE == 0 && variable_area % CACHE_LINE_SIZE == 0,
       "error: startup flushes whole cache lines; put the link base and the variable area on line boundaries")
ASSERT(variable_area - LINK_BASE <= KERNEL_ROOM,
       "error: the image is too long to move itself, as it would reach the link base when loaded; use a smaller kernel or payload")
