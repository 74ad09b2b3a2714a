// The end of every failed boot.
#include "boot/halt.h"

#include "console/print.h"
#include "console/spin.h"

void halt_system() {
    console_printf("\nSystem halted!\n");
    spin_forever();
}
