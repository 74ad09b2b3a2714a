// Where the loader goes when it has no kernel to start.
#pragma once

#include "console/print.h"
#include "console/spin.h"

// Inlined because a data error is as deep as the stack gets: a frame here would add 24 bytes.
[[noreturn, gnu::always_inline]] inline void halt_system() {
    console_printf("\nSystem halted!\n");
    spin_forever();
}
