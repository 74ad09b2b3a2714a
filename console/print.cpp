// The formatting engine. Plain text goes out straight from the format; a field is put together
// in a buffer on the stack first.
#include "console/print.h"

#include <stdint.h>

#include "console/number.h"
#include "console/serial.h"
#include "console/spin.h"

namespace {

constexpr int32_t longest_run = 256;

struct Directive {
    bool left_justify;
    char pad_char;
    int32_t width;  // beyond longest_run, no longer exact
};

[[noreturn, gnu::always_inline]] inline void fatal_stop() {
    constexpr auto& text = "fatal error in lp_Print!";
    console_write(0, text, sizeof text - 1);
    spin_forever();
}

[[gnu::always_inline]] inline void require_to_fit(int32_t length) {
    if (length > longest_run) {
        fatal_stop();
    }
}

bool is_digit(char character) {
    return static_cast<uint32_t>(character - '0') < 10;
}

[[gnu::always_inline]] inline bool skip(const char*& format, char expected) {
    if (*format != expected) {
        return false;
    }
    ++format;
    return true;
}

// Reads from behind the '%' up to the conversion character, and leaves `format` on it.
Directive read_directive(const char*& format) {
    skip(format, 'l');
    const bool left_justify = skip(format, '-');
    const char pad_char = skip(format, '0') ? '0' : ' ';
    int32_t width = 0;
    for (; is_digit(*format); ++format) {
        if (width <= longest_run) {  // so that it can't wrap back into range
            width = width * 10 + (*format - '0');
        }
    }
    if (skip(format, '.')) {
        while (is_digit(*format)) {
            ++format;
        }
    }
    return {left_justify, pad_char, width};
}

constexpr char lower_case(char letter) {
    return letter | ('a' - 'A');
}

// 0 if the conversion is not a numeric one. Inlining this would cost 40 bytes.
[[gnu::noinline]] uint32_t base_of(char conversion) {
    if (conversion == 'b') {  // the only one without a capital form
        return 2;
    }
    const char letter = lower_case(conversion);
    if (letter == 'd' || letter == 'u') {
        return 10;
    }
    return letter == 'o' ? 8 : letter == 'x' ? 16 : 0;
}

int32_t number_field(char* field, const Directive& directive, char conversion, uint32_t base,
                     uint32_t word) {
    require_to_fit(directive.width);
    const bool negative = lower_case(conversion) == 'd' && static_cast<int32_t>(word) < 0;
    return format_number(field, negative ? -word : word, base, negative, directive.width,
                         directive.left_justify, directive.pad_char, conversion == 'X');
}

int32_t text_field(char* field, const Directive& directive, const char* text, int32_t length) {
    const int32_t field_length = directive.width > length ? directive.width : length;
    require_to_fit(field_length);
    const int32_t indent = directive.left_justify ? 0 : field_length - length;
    for (int32_t i = 0; i < field_length; ++i) {
        const uint32_t index = i - indent;  // huge within the indent
        field[i] = index < static_cast<uint32_t>(length) ? text[index] : ' ';
    }
    return field_length;
}

int32_t length_until(const char* text, char stop) {
    int32_t length = 0;
    while (text[length] != '\0' && text[length] != stop) {
        ++length;
    }
    return length;
}

}  // namespace

extern "C" [[gnu::noinline]] void lp_Print(const char* format, const uint32_t* argument_cursor) {
    char field[longest_run];

    for (;;) {
        const int32_t plain_length = length_until(format, '%');
        require_to_fit(plain_length);
        console_write(0, format, plain_length);
        format += plain_length;
        if (*format++ == '\0') {
            break;
        }

        const Directive directive = read_directive(format);
        const char conversion = *format;
        if (conversion == '\0') {
            continue;
        }

        // What goes out is `length` bytes of `run`: the field, or an unknown conversion character
        // as it stands. For %c and %s, `length` first measures `text`, which the field is made of.
        const char* run = field;
        int32_t length = 1;
        if (const uint32_t base = base_of(conversion)) {
            length = number_field(field, directive, conversion, base, *argument_cursor++);
        } else if (conversion == 'c' || conversion == 's') {
            // A character is the last byte of its big-endian word.
            const char* text = reinterpret_cast<const char*>(argument_cursor) + 3;
            if (conversion == 's') {
                text = reinterpret_cast<const char*>(*argument_cursor);
                length = length_until(text, '\0');
            }
            length = text_field(field, directive, text, length);
            ++argument_cursor;
        } else {
            run = format;
        }
        console_write(0, run, length);
        ++format;
    }

    console_write(0, "", 1);  // the end-of-output marker
}

// Under o32 the unnamed arguments lie in a row on the stack, a word each.
void console_printf(const char* format, ...) {
    lp_Print(format, static_cast<const uint32_t*>(__builtin_next_arg(format)));
}
