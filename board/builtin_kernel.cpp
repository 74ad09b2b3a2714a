// The kernel that a plain `make` packs: it shows its boot arguments and stops. It borrows the
// loader's console code, and the stack that the loader leaves behind.
#include <stdint.h>

#include "console/print.h"
#include "console/spin.h"

extern "C" [[noreturn, gnu::section(".entry")]] void kernel_entry(uint32_t a0, uint32_t a1,
                                                                  uint32_t a2, uint32_t a3) {
    console_printf("Built-in kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", a0, a1, a2, a3);
    spin_forever();
}
