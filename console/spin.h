// What follows a last message.
#pragma once

// Interrupts are off, so this is for good. C++ may assume that a loop without effects ends; the
// empty statement counts as an effect.
[[noreturn, gnu::always_inline]] inline void spin_forever() {
    for (;;) {
        asm volatile("");
    }
}
