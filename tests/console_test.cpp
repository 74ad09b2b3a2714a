// console/: the image's own routines, called on the board.
#include <variant>

#include "tests/support/build.h"
#include "tests/support/machine.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAreArray;

using Argument = std::variant<int64_t, std::string>;

// A machine that has started up, ready for a call.
struct Console : Machine {
    // A constructor can't use the ASSERT_ macros, which return from the function, so a failed
    // startup is reported and the test goes on. The console must still be empty, or later
    // comparisons would include more than the called routine's output.
    Console() : Machine(image()) { EXPECT_TRUE(ended(firmware.run_startup(), End::arrived, "")); }

    static const Image& image() {
        // Built on first use and then shared by each Console, so make runs once for them all.
        static const Image built = builtin_image();
        return built;
    }

    // A text is passed by its address.
    Stop call(const std::string& routine, const std::vector<Argument>& arguments) {
        std::vector<uint32_t> words;
        // Texts are laid out one after another from here, so the first is at scratch.begin. The
        // format_number test counts on that to find its buffer.
        uint32_t free = firmware.scratch.begin;
        for (const Argument& argument : arguments) {
            if (const auto* text = std::get_if<std::string>(&argument)) {
                board.write(free, Bytes(text->c_str(), text->c_str() + text->size() + 1));
                words.push_back(free);
                free += text->size() + 1;
            } else {
                // The cut to 32 bits is modulo 2^32: -1 goes over as 0xFFFFFFFF.
                words.push_back(std::get<int64_t>(argument));
            }
        }
        return firmware.call(routine, words);
    }

    void record_port() {
        record([](const Event& event) { return event.address >> 16 == 0xB802; });
    }
};

std::string blanks(size_t count) {
    return std::string(count, ' ');
}

TEST(SerialPort, WaitsForBit5BeforeAndAfterEachSignExtendedCharacter) {
    Console console;
    console.record_port();
    // Each poll takes the next value. The first character waits out 0x00 and 0x40 and goes at
    // 0x20. 0xDF has all bits but bit 5, so the wait after it lasts one poll more. The second
    // character goes at once, then waits through two zeros for 0xFF. That uses up all nine values.
    console.board.line_status_script = {0x00, 0x40, 0x20, 0xDF, 0x20, 0x20, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(
        console.ended(console.call("console_write", {0, "\x7F\xE9", 2}), End::arrived, "\x7F\xE9"));

    const Event poll{Kind::load, 0xB8020014, 0, 4};
    EXPECT_THAT(
        console.events,
        ElementsAreArray({poll, poll, poll, Event{Kind::store, 0xB8020000, 0x7F, 4}, poll, poll,
                          poll, Event{Kind::store, 0xB8020000, 0xFFFFFFE9, 4}, poll, poll, poll}));
}

TEST(ConsoleWrite, SendsACountedRunWithAReturnAfterEachLineFeed) {
    // A lone zero with length 1 sends nothing, while two zeros with length 2 are both sent: the
    // first is the call that console_printf uses as its end marker. 0x80000000 has to act as a
    // negative length.
    const struct {
        std::string run;
        int64_t length;
        std::string sent;
    } cases[] = {
        {"a\nb", 3, "a\n\rb"}, {"\r\n", 2, "\r\n\r"}, {"abc", 2, "ab"},
        {"A", 1, "A"},         {"\0\0"s, 2, "\0\0"s}, {"\0"s, 1, ""},
        {"abc", 0, ""},        {"abc", -1, ""},       {"abc", 0x80000000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.run) + " for " + std::to_string(c.length));
        Console console;
        console.record_port();
        EXPECT_TRUE(console.ended(console.call("console_write", {0xDEAD, c.run, c.length}),
                                  End::arrived, c.sent));
        EXPECT_EQ(console.events.size(), 3 * c.sent.size()) << "two polls and a store for each";
    }
}

// What console_printf can't ask of it, and that it writes nothing but the field.
TEST(FormatNumber, WritesExactlyItsField) {
    // The sign counts towards the width, so 0 in width 4 gives -000. Zeros go between the sign and
    // the digits, but '*' goes before the sign, and left justification fills with blanks even if
    // the pad is '0'. Flags of 7 and 0x100 show that nonzero is enough, even where the low byte is
    // empty.
    const struct {
        int64_t value, base, negative, width, left_justify, pad_char, upper_case;
        std::string field;
    } cases[] = {
        {0, 10, 1, 4, 0, '0', 0, "-000"},
        {42, 10, 1, 3, 0, '0', 0, "-42"},
        {42, 10, 7, 5, 0, '*', 0, "**-42"},
        {42, 10, 1, 5, 0x100, '0', 0, "-42  "},
        {42, 10, 0, -5, 1, ' ', 0, "42"},
        {42, 10, 0, 0x80000000, 0, ' ', 0, "42"},
        {35 * 36 + 10, 36, 0, 0, 0, ' ', 0x100, "ZA"},
        {0x80000000, 2, 1, 0, 0, ' ', 0, "-1" + std::string(31, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Console console;
        const uint32_t buffer = console.firmware.scratch.begin;
        const Stop stop =
            console.call("format_number", {std::string(40, '#'), c.value, c.base, c.negative,
                                           c.width, c.left_justify, c.pad_char, c.upper_case});
        ASSERT_TRUE(console.ended(stop, End::arrived, ""));
        EXPECT_EQ(console.board.registers()[board::v0], c.field.size());
        // The '#' bytes left behind the field prove that no terminator or extra fill was written
        // after it.
        const std::string expected = c.field + std::string(40 - c.field.size(), '#');
        EXPECT_TRUE(console.holds(buffer, Bytes(expected.begin(), expected.end())));
    }
}

struct PrintCase {
    std::vector<Argument> call;
    std::string output;
};

void expect_prints(const std::vector<PrintCase>& cases, End end = End::arrived) {
    for (const PrintCase& c : cases) {
        Console console;
        EXPECT_TRUE(console.ended(console.call("console_printf", c.call), end, c.output))
            << "\nformat:   " << std::get<std::string>(c.call[0]);
    }
}

TEST(ConsolePrintf, ConvertsNumbersCharactersAndTexts) {
    // %c takes the low byte, so 0x141 prints A. A zero character without a width is a run of one
    // zero, which console_write treats as the end marker, so nothing shows. In a field of width 2
    // it is sent.
    expect_prints({
        {{""}, ""},
        {{"%d %D %d %d %D", 3, -3, 0, 0x80000000, 0x7FFFFFFF}, "3 -3 0 -2147483648 2147483647"},
        {{"%u %U %o %O", -1, 0x80000000, 8, -1}, "4294967295 2147483648 10 37777777777"},
        {{"%b %b %x %X %x", 5, 0, 0x9ABF, 0x9ABF, -1}, "101 0 9abf 9ABF ffffffff"},
        {{"%c%s\xE9%s|", 0x141, "a\nb", ""}, "Aa\n\rb\xE9|"},
        {{"[%c][%2c][%-2c]", 0, 0, 0}, "[][ \0][\0 ]"s},
    });
}

TEST(ConsolePrintf, FillsAFieldUpToItsWidthAndNeverCutsIt) {
    expect_prints({
        {{"%08x|%5d|%05d|%-5d|%-05d|%2d", 0x1F, -42, -42, -42, 42, 987},
         "0000001f|  -42|-0042|-42  |42   |987"},
        {{"%3c|%-3c|%03c|%-0c", 'A', 'B', 'C', 'D'}, "  A|B  |  C|D"},
        {{"%6s|%06s|%-6s|%2s|%2s", "abc", "abc", "abc", "abc", ""}, "   abc|   abc|abc   |abc|  "},
    });
}

// The last %d shows whether anything before it took an argument that it should not have.
TEST(ConsolePrintf, ReadsEachPlaceOfADirectiveOnceAndInOrder) {
    // A directive is read as l, -, 0, width, point and precision, in that order. A sign that comes
    // again or too late is taken as the conversion, and an unknown conversion prints itself: %lld
    // gives l, followed by d as plain text. A precision is read but has no effect.
    expect_prints({
        {{"%ld|%l-3d|%l03d|%00d|%003d", 1, 2, 3, 4, 5}, "1|2  |003|4|005"},
        {{"%.d|%3.2d|%.2s", 1, 2, "abcd"}, "1|  2|abcd"},
        {{"%lld|%-ld|%0-5d|%--5d|%5..s|%d", 7}, "ld|ld|-5d|-5d|.s|7"},
        {{"%%|%5%|%5q|%B%C%S|%\xE4%/%:|%d", 7}, "%|%|q|BCS|\xE4/:|7"},
        {{"%99999999999999999999q"}, "q"},
        {{"end%\0more"s}, "end"},
        {{"end%l-05.3\0more"s}, "end"},
    });
}

TEST(ConsolePrintf, WritesEachRunInOneCallAndThenTheEndMarker) {
    Console console;
    const uint32_t log = console.firmware.scratch.begin;
    // The replacement logs its third argument, the length, and sends nothing, so the console stays
    // empty. The sw is in the delay slot of jr and runs before the return. The lui carries just
    // the upper half of the address, so the filter below needs scratch to begin on a 64 KiB
    // boundary.
    console.board.write_words(Console::image().symbol("console_write").begin,
                              {0x3C080000 | log >> 16,  // lui t0, log
                               0x03E00008,              // jr ra
                               0xAD067000});            // sw a2, 0x7000(t0)
    console.record([&](const Event& event) { return event.address == log + 0x7000; });
    ASSERT_TRUE(console.ended(console.call("console_printf", {"abc%5d%%", 3}), End::arrived, ""));

    std::vector<uint32_t> lengths;
    for (const Event& event : console.events) {
        lengths.push_back(event.value);
    }
    // In order: abc, the field of %5d, the empty run before %%, the percent sign, the empty run at
    // the end, and the end marker.
    EXPECT_THAT(lengths, testing::ElementsAre(3, 5, 0, 1, 0, 1));
}

TEST(ConsolePrintf, AllowsRunsAndFieldsOf256Bytes) {
    const std::string text(256, 't');
    expect_prints({
        {{text + "%s" + text, text}, text + text + text},
        {{"%256d%-256c%256s", 5, 'c', "ab"}, blanks(255) + "5c" + blanks(255 + 254) + "ab"},
    });
}

TEST(ConsolePrintf, StopsForGoodOnALongerRunOrField) {
    // One byte over the limit. The widths 2^32 + 1 and 2^64 + 1 would pass as 1 if the number
    // wrapped while it was read. A run before the bad directive, such as abc, is already out when
    // the halt comes.
    const std::string text(257, 't');
    const std::string fatal = "fatal error in lp_Print!";
    expect_prints(
        {
            {{text}, fatal},
            {{"abc%257d", 5}, "abc" + fatal},
            {{"%2560d", 5}, fatal},
            {{"%-257c", 'c'}, fatal},
            {{"%257s", "ab"}, fatal},
            {{"%-s", text}, fatal},
            {{"%4294967297d", 5}, fatal},
            {{"%18446744073709551617s", "ab"}, fatal},
        },
        End::halted);
}

}  // namespace
