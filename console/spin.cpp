// Interrupts are off, so nothing ends this loop.
#include "console/spin.h"

void spin_forever() {
    for (;;) {
        asm volatile("");  // C++ may assume that a loop without any effect ends
    }
}
