// Out of line, so that each of the decoder's many tests is a single branch.
#include "decompress/data_error.h"

#include "boot/halt.h"
#include "console/print.h"

void data_error_exit() {
    console_printf("failed, ");
    console_printf("data error!\n");
    halt_system();
}
