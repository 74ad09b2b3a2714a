// The whole boot, from the banner to the jump into the kernel.
#include <stdint.h>

#include "boot/cache.h"
#include "boot/halt.h"
#include "boot/memory_map.h"
#include "console/print.h"
#include "decompress/decode.h"
#include "decompress/header.h"

uint32_t kernel_load_address;

namespace {

static_assert(KERNEL_BASE % CACHE_LINE_SIZE == 0);

struct BootArguments {
    uint32_t a0, a1, a2, a3;
};

// A larger kernel would be unpacked over the running loader.
void require_kernel_to_fit() {
    if (unpacked_size > KERNEL_ROOM) {
        console_printf("Kernel too large!\n");
        halt_system();
    }
}

// This has to become a tail call: the compiler then gives back the firmware's saved registers,
// releases our frame and jumps through t9. GCC makes none to or from a [[noreturn]] function.
[[gnu::always_inline]] inline void enter_kernel(uint32_t entry,
                                                const volatile BootArguments& arguments) {
    using Kernel = void(uint32_t, uint32_t, uint32_t, uint32_t);
    reinterpret_cast<Kernel*>(entry)(arguments.a0, arguments.a1, arguments.a2, arguments.a3);
}

}  // namespace

// Entered by startup's jump. Never returns.
extern "C" void boot_sequence(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    // Volatile pins them to this frame, whatever the register allocator would like.
    const volatile BootArguments boot_arguments{a0, a1, a2, a3};

    console_printf("\n\nVandrel kernel loader for AR7XXX/AR9XXX\n");
    console_printf("MIPS32, LZMA\n");

    kernel_load_address = KERNEL_BASE;
    read_payload_header();
    require_kernel_to_fit();

    console_printf("Decompressing kernel... ");
    decode_payload();
    console_printf("done!\n");

    const uint32_t kernel = kernel_load_address;
    flush_cache_range(kernel, unpacked_size);
    console_printf("Starting kernel at %08x...\n\n", kernel);
    enter_kernel(kernel, boot_arguments);
}
