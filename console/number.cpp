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
    const char ten = upper_case ? 'A' : 'a';
    int32_t length = 0;
    do {
        const uint32_t digit = value % base;
        value /= base;
        buffer[length++] = digit < 10 ? '0' + digit : ten + digit - 10;
    } while (value != 0);

    if (negative) {
        // Zeros belong between the sign and the digits; any other fill goes outside the sign.
        if (!left_justify && pad_char == '0') {
            while (length + 1 < width) {
                buffer[length++] = '0';
            }
        }
        buffer[length++] = '-';
    }

    const int32_t number_length = length;
    while (length < width) {
        buffer[length++] = left_justify ? ' ' : pad_char;
    }

    // Fill that is left out of the reversal stays on the right.
    reverse(buffer, buffer + (left_justify ? number_length : length) - 1);
    return length;
}
