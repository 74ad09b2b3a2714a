// The one way in which decoding fails.
#include "decompress/data_error.h"

#include "boot/halt.h"
#include "console/print.h"

void data_error_exit() {
    console_printf("failed, ");
    console_printf("data error!\n");
    halt_system();
}
