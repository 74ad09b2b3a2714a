// The formatting engine. Plain text goes out straight from the format; a field is put together
// in a buffer on the stack first.
#include "console/print.h"

#include <stdarg.h>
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
    static constexpr char text[] = "fatal error in lp_Print!";
    console_write(0, text, sizeof text - 1);
    spin_forever();
}

[[gnu::always_inline]] inline void require_to_fit(int32_t length) {
    if (length > longest_run) {
        fatal_stop();
    }
}

bool is_digit(char character) {
    return character >= '0' && character <= '9';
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
    Directive directive{};
    skip(format, 'l');
    directive.left_justify = skip(format, '-');
    directive.pad_char = skip(format, '0') ? '0' : ' ';
    for (; is_digit(*format); ++format) {
        if (directive.width <= longest_run) {  // so that it can't wrap back into range
            directive.width = directive.width * 10 + (*format - '0');
        }
    }
    if (skip(format, '.')) {
        while (is_digit(*format)) {
            ++format;
        }
    }
    return directive;
}

// 0 if the conversion is not a numeric one.
uint32_t base_of(char conversion) {
    switch (conversion) {
    case 'b':
        return 2;
    case 'o':
    case 'O':
        return 8;
    case 'd':
    case 'D':
    case 'u':
    case 'U':
        return 10;
    case 'x':
    case 'X':
        return 16;
    default:
        return 0;
    }
}

int32_t number_field(char* field, const Directive& directive, char conversion, uint32_t word) {
    require_to_fit(directive.width);
    const bool is_signed = conversion == 'd' || conversion == 'D';
    const bool negative = is_signed && static_cast<int32_t>(word) < 0;
    return format_number(field, negative ? -word : word, base_of(conversion), negative,
                         directive.width, directive.left_justify, directive.pad_char,
                         conversion == 'X');
}

// Fills the field with blanks, and returns where `length` bytes of content belong in it.
int32_t text_field(char* field, const Directive& directive, const char* text, int32_t length) {
    const int32_t field_length = directive.width > length ? directive.width : length;
    require_to_fit(field_length);
    const int32_t start = directive.left_justify ? 0 : field_length - length;
    for (int32_t i = 0; i < field_length; ++i) {
        field[i] = i >= start && i - start < length ? text[i - start] : ' ';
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

// Under o32 a va_list is simply the address of the next argument word.
extern "C" [[gnu::noinline]] void lp_Print(const char* format, va_list argument_cursor) {
    char field[longest_run];

    for (;;) {
        const int32_t plain_length = length_until(format, '%');
        require_to_fit(plain_length);
        console_write(0, format, plain_length);
        format += plain_length;
        if (!skip(format, '%')) {
            break;
        }

        const Directive directive = read_directive(format);
        const char conversion = *format;
        if (conversion == '\0') {
            continue;
        }

        const char* run = field;
        int32_t length;
        if (base_of(conversion) != 0) {
            length = number_field(field, directive, conversion, va_arg(argument_cursor, uint32_t));
        } else if (conversion == 'c') {
            const char character = va_arg(argument_cursor, int);
            length = text_field(field, directive, &character, 1);
        } else if (conversion == 's') {
            const char* text = va_arg(argument_cursor, const char*);
            length = text_field(field, directive, text, length_until(text, '\0'));
        } else {
            run = format;
            length = 1;
        }
        console_write(0, run, length);
        ++format;
    }

    console_write(0, "", 1);  // the end-of-output marker
}

void console_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    lp_Print(format, arguments);
    va_end(arguments);
}
