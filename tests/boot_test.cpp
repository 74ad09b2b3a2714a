// boot/: the start-up, the hand-off and the cache maintenance, on the image that ships.
#include "tests/support/build.h"
#include "tests/support/machine.h"
#include "tests/support/streams.h"

namespace {

using namespace board;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Syncs and barriers count too, so that one which the expected list lacks makes the comparison
// fail.
bool is_cache_work(const Event& event) {
    return event.kind == Kind::cache || event.kind == Kind::sync || event.kind == Kind::barrier;
}

// Each 32-byte line gets both operations before the next line's turn. In MIPS32, 0x15 writes the
// data line back and 0x10 drops the instruction line; the other way round, stale memory could be
// fetched again in between.
void add_flush(std::vector<Event>& events, uint32_t first_line, uint32_t lines) {
    for (uint32_t i = 0; i < lines; ++i) {
        events.push_back({Kind::cache, first_line + 32 * i, 0x15});
        events.push_back({Kind::cache, first_line + 32 * i, 0x10});
    }
}

TEST(Startup, SetsUpCoprocessor0InOrderAndNothingElseTouchesIt) {
    const struct {
        // The new status keeps bit 22 and bits 8 to 15, sets bit 28 and clears the low bits:
        // 0x00400004 loses bit 2 and becomes 0x10400000.
        uint32_t status, cache_mode, new_status;
    } cases[] = {
        {0x00400004, 2, 0x10400000},
        {0x1000FF01, 3, 0x1000FF00},
        {0x00000016, 7, 0x10000000},
    };
    const Image image = builtin_image();
    for (const auto& c : cases) {
        Machine machine(image, {.status = c.status, .cache_mode = c.cache_mode});
        // Makes sure that the machine really starts in the case's cache mode, or the write to
        // register 16 would prove little.
        ASSERT_EQ(machine.firmware.config() & 7, c.cache_mode);
        machine.record(
            [](const Event& e) { return e.kind == Kind::cp0_write || e.kind == Kind::barrier; });
        ASSERT_TRUE(machine.hands_off());

        const auto write = [](uint32_t number, uint32_t value) {
            return Event{Kind::cp0_write, number, value};
        };
        // The list must match exactly and in order, up to the hand-off. Only the low three bits of
        // register 16 change: modes 2, 3 and 7 all become 3.
        EXPECT_THAT(machine.events, ElementsAre(write(18, 0), write(19, 0), write(13, 0),
                                                write(12, c.new_status), Event{Kind::barrier},
                                                write(16, (machine.firmware.config() & ~7) | 3),
                                                write(9, 0), write(11, 0), Event{Kind::barrier}));
    }
}

TEST(Startup, MovesAndFlushesTheImageUnlessItRunsAtTheLinkBase) {
    const Image image = builtin_image();
    const MemoryMap map = image.memory_map();
    // The move reaches up to the variables, so it also takes whatever gap follows the payload. The
    // flush below counts whole lines, which needs a multiple of 32.
    const uint32_t moved_size = map.variables.begin - link_base;

    // Two of these copies touch the link base's range from below and from above without
    // overlapping it. The one above starts where the variables begin, so clearing those before the
    // move would destroy its first eight words. The last address is uncached and not on a cache
    // line's boundary.
    for (const uint32_t run_address : {kernel_base, link_base, link_base - moved_size,
                                       link_base + moved_size, kernel_base + 0x20000004}) {
        SCOPED_TRACE(hex(run_address));
        Machine machine(image, {.run_address = run_address});

        std::vector<Event> expected;
        if (run_address != link_base) {
            for (uint32_t offset = 0; offset < moved_size; offset += 4) {
                // Read before the run, while the source is still as it was loaded.
                const uint32_t word = machine.board.read_word(run_address + offset);
                expected.push_back({Kind::store, link_base + offset, word, 4});
            }
            add_flush(expected, link_base, moved_size / 32);
            expected.push_back({Kind::sync});
        }
        // The eight words of variables are cleared last, and also when nothing has been moved.
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            expected.push_back({Kind::store, map.variables.begin + offset, 0, 4});
        }

        machine.record([](const Event& e) {
            return e.kind == Kind::store || e.kind == Kind::cache || e.kind == Kind::sync;
        });
        ASSERT_TRUE(machine.ended(machine.firmware.run_startup(), End::arrived, ""));
        EXPECT_THAT(machine.events, ElementsAreArray(expected));
        EXPECT_TRUE(machine.holds(link_base, image.bytes()));

        const Registers found = machine.board.registers();
        Registers wanted = machine.firmware.registers();
        // Only these five may hold anything; apart from sp and ra, the rest must still have the
        // firmware's values.
        for (const Register scratch : {at, t0, t1, t2, t3}) {
            wanted[scratch] = found[scratch];
        }
        wanted[sp] = map.stack.end - 16;
        // This is the label's address in the copy that was started, not in the moved one. At the
        // link base the two are the same.
        wanted[ra] = image.symbol("probe_point").begin - link_base + run_address;
        EXPECT_EQ(found, wanted);
    }
}

TEST(HandOff, GivesTheKernelTheFirmwaresRegisters) {
    const struct {
        uint32_t run_address;
        std::array<uint32_t, 4> arguments;
    } cases[] = {
        {kernel_base, {0x11111111, 0x82222222, 0x33333333, 0xC4444444}},
        {kernel_base, {0, 0, 0, 0}},
        {link_base, {~0u, ~0u, ~0u, ~0u}},
    };
    const Image image = builtin_image();
    for (const auto& c : cases) {
        Machine machine(image, {.run_address = c.run_address, .boot_arguments = c.arguments});
        ASSERT_TRUE(machine.hands_off());

        const Registers found = machine.board.registers();
        EXPECT_EQ((std::array{found[a0], found[a1], found[a2], found[a3]}), c.arguments);
        EXPECT_EQ(found[t9], kernel_base);
        EXPECT_EQ(found[sp], machine.map.stack.end - 16);
        EXPECT_EQ(found[ra], image.symbol("probe_point").begin - link_base + c.run_address);
        // The kernel must find these as the firmware left them, although the whole loader has run
        // in between.
        for (const Register kept : {s0, s1, s2, s3, s4, s5, s6, s7, fp, gp, k0, k1}) {
            EXPECT_EQ(found[kept], machine.firmware.registers()[kept]) << "register " << kept;
        }
    }
}

TEST(HandOff, FlushesTheLinesThatTheHeaderClaimsBetweenTheLastTwoTexts) {
    const struct {
        uint32_t size;
        uint32_t lines;
    } cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {1000, 32}};
    // The end marker finishes the stream, so the loader hands off whatever size the header claims.
    // The flush goes by the header and rounds up: 33 bytes take 2 lines, and 1000 bytes take 32.
    Image image = image_of_payload(StreamWriter().literal(1).match(1, 32).end_marker().payload());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        image.patch_payload(size_field, little_endian(c.size, 4));
        Machine machine(image);
        // The start-up's own flush comes while the console is still empty and is left out. Later
        // cache work must find "done!" as the newest text, which places it before the last one.
        machine.record([&](const Event& event) {
            const std::string& console = machine.board.console();
            if (console.empty() || !is_cache_work(event)) {
                return false;
            }
            EXPECT_THAT(console, testing::EndsWith("done!\n\r"));
            return true;
        });
        ASSERT_TRUE(machine.hands_off());

        std::vector<Event> expected;
        add_flush(expected, kernel_base, c.lines);
        EXPECT_THAT(machine.events, ElementsAreArray(expected));
    }
}

TEST(BootSequence, RefusesAKernelThatIsLargerThanItsRoom) {
    Image image = builtin_image();
    // One byte too many, a size that is negative as a signed 32-bit number, and the open size,
    // which needs all 8 bytes of the field.
    for (const uint64_t size : {uint64_t{room_size + 1}, uint64_t{0x80000000}, open_size}) {
        SCOPED_TRACE(size);
        image.patch_payload(size_field, little_endian(size, 8));
        Machine machine(image);
        // The kernel's room lies below the link base, so a single store there would mean that
        // decoding had begun before the refusal.
        machine.record(
            [](const Event& e) { return e.kind == Kind::store && e.address < link_base; });
        EXPECT_TRUE(machine.halts_with(transcript::too_large));
        EXPECT_THAT(machine.events, IsEmpty());
    }
}

TEST(BootSequence, StaysWithin480BytesOfStackOnItsDeepestPath) {
    // A short repeat as the first symbol has no earlier byte to copy, so the decoder fails and the
    // error path runs on top of it. The lower bound makes the test fail if that depth isn't
    // reached.
    Machine machine(image_patched_to(with_size(StreamWriter().short_rep().payload(), 1)));
    ASSERT_TRUE(machine.halts_with(transcript::data_error));
    EXPECT_THAT(machine.map.stack.end - machine.board.lowest_stack_pointer(),
                testing::AllOf(testing::Gt(256), testing::Le(480)));
}

}  // namespace
