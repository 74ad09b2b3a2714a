// Division yields the last digit first, so a field is built backwards and then turned around.
#include "console/number.h"

namespace {

void reverse(char* first, char* last) {
    for (; first < last; ++first, --last) {
        const char swapped = *first;
        *first = *last;
        *last = swapped;
    }
}

}  // namespace

int32_t format_number(char* buffer, uint32_t value, uint32_t base, int negative, int32_t width,
                      int left_justify, char pad_char, int upper_case) {
    const uint32_t letters = (upper_case ? 'A' : 'a') - 10;
    char* next = buffer;
    do {
        const uint32_t digit = value % base;
        value /= base;
        *next++ = digit + (digit < 10 ? '0' : letters);
    } while (value != 0);
    if (negative) {
        *next++ = '-';
    }
    char* const number_end = next;

    const char fill = left_justify ? ' ' : pad_char;
    while (next - buffer < width) {
        *next++ = fill;
    }
    if (negative && fill == '0') {  // zeros belong between the sign and the digits
        number_end[-1] = '0';
        next[-1] = '-';
    }

    // Fill that is left out of the reversal stays on the right.
    reverse(buffer, (left_justify ? number_end : next) - 1);
    return next - buffer;
}
