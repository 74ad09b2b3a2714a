// A polled 16550 transmitter.
#include "console/serial.h"

namespace {

// The registers are 8 bits wide but answer only to whole words.
enum class UartRegister { transmit_holding = 0, line_status = 5 };

constexpr uintptr_t uart_base = 0xB8020000;  // in kseg1, past the cache
constexpr uint32_t holding_register_empty = 0x20;

volatile int32_t& uart_register(UartRegister which) {
    return reinterpret_cast<volatile int32_t*>(uart_base)[static_cast<int>(which)];
}

[[gnu::always_inline]] inline void uart_wait_until_empty() {
    while (!(uart_register(UartRegister::line_status) & holding_register_empty)) {
    }
}

// Inlined so that console_write, at the bottom of every chain of calls, needs no stack frame.
[[gnu::always_inline]] inline void uart_put_char(int8_t character) {
    uart_wait_until_empty();
    uart_register(UartRegister::transmit_holding) = character;
    uart_wait_until_empty();
}

}  // namespace

void console_write(uint32_t, const char* run, int32_t length) {
    if (length == 1 && run[0] == '\0') {
        return;
    }
    for (; length > 0; --length) {
        const char byte = *run++;
        uart_put_char(byte);
        if (byte == '\n') {
            uart_put_char('\r');
        }
    }
}
