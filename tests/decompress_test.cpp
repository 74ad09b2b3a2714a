// decompress/: the header, the decoder and its exits, on the image that ships. The firmware ends
// any boot that loads or stores outside the memory map, so every test here checks that as well.
#include <random>

#include "tests/support/build.h"
#include "tests/support/machine.h"
#include "tests/support/streams.h"

namespace {

using testing::ElementsAre;

// The tests expect these eight words to be the bytes left, the read position, lc, lp, pb, a zero,
// the size and the kernel's address. After a whole boot the first two still hold what the header
// reader set, because the decoder doesn't store here.
std::vector<uint32_t> variables_of(const Machine& machine) {
    std::vector<uint32_t> words;
    for (uint32_t offset = 0; offset < 32; offset += 4) {
        words.push_back(machine.board.read_word(machine.map.variables.begin + offset));
    }
    return words;
}

void record_kernel_stores(Machine& machine) {
    // link_base is also the end of the kernel's room: 0x80060000 + 0x17A0000 = 0x81800000. With no
    // lower bound, a stray store below the kernel counts too.
    machine.record([](const Event& e) { return e.kind == Kind::store && e.address < link_base; });
}

Bytes without_last(Bytes bytes, size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

StreamWriter random_symbols(Properties properties, std::mt19937& random) {
    StreamWriter writer(properties);
    // Copies need a byte to start from: the first distances are 1, and `reach` must not be 0.
    writer.literal(0xE5);
    for (int i = 0; i < 600; ++i) {
        // Counts run from 2 to 19, and in each sixteenth round up to 273, the format's longest.
        // The reach doubles from 2 to 8192 and starts over, but is held to the output so far, so
        // the copies stay valid.
        const uint32_t count = 2 + random() % (i % 16 ? 18 : 272);
        const uint32_t reach = std::min<size_t>(writer.output().size(), 2 << i % 13);
        switch (random() % 8) {
        case 0:
        case 1:
            writer.match(1 + random() % reach, count);
            break;
        case 2:
            writer.long_rep(random() % 4, count);
            break;
        case 3:
            writer.short_rep();
            break;
        default:  // few values, so that even the largest model meets its cells again
            writer.literal(0x11 * (random() % 16));
        }
    }
    return writer;
}

TEST(Header, FillsTheVariablesAndIgnoresTheDictionaryAndTheSizesUpperHalf) {
    const Bytes kernel = sample_kernel(0x10203);
    const Bytes payload = compress(kernel, {.lc = 3, .lp = 1, .pb = 4});
    Image image = image_of_payload(payload);
    for (const uint32_t ignored : {0u, ~0u}) {
        image.patch_payload(1, little_endian(ignored, 4));
        image.patch_payload(size_field + 4, little_endian(ignored, 4));
        image.patch_payload(header_size, little_endian(ignored, 1));  // the first starting byte
        Machine machine(image);
        ASSERT_TRUE(machine.unpacks(kernel));
        EXPECT_THAT(variables_of(machine),
                    ElementsAre(payload.size() - 13, machine.map.payload.begin + 13, 3, 1, 4, 0,
                                0x10203, kernel_base));
    }
}

TEST(Header, APropertiesByteOf225OrMoreHaltsOnceTheHeaderIsRead) {
    Image image = builtin_image();
    image.patch_payload(size_field, {0xDD, 0x65, 0xF2, 0x81});
    // 225 is 9 * 5 * 5, the first value that no lc, lp and pb make; 224 stands for 8, 4 and 4. On
    // the halt those three are still 0, but the size is in place: DD 65 F2 81 read as 0x81F265DD.
    for (const uint8_t properties : {225, 255}) {
        image.patch_payload(0, {properties});
        Machine machine(image);
        EXPECT_TRUE(machine.halts_with(transcript::bad_properties));
        EXPECT_THAT(variables_of(machine),
                    ElementsAre(machine.map.payload.size() - 13, machine.map.payload.begin + 13, 0,
                                0, 0, 0, 0x81F265DD, kernel_base));
    }
}

TEST(Decoder, UnpacksWhatLiblzmaPacks) {
    const struct {
        const char* name;
        Bytes kernel;
        Properties properties;
    } cases[] = {
        {"one byte", {0x42}, {}},
        {"noise", noise(20'000), {3, 0, 2}},
        {"cells at their limits", Bytes(100'000, 0xFF), {0, 0, 0}},
        {"every kind of symbol", sample_kernel(300'000), {}},
        {"most context", sample_kernel(50'000, 2), {4, 0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes marked = compress(c.kernel, c.properties, EndMarker::with);
        // The first two streams must end at their size, the second although a marker follows. In
        // the third the size is one too large, so the marker has to end it. The build would refuse
        // that one, hence the patch.
        for (const Image& image :
             {image_of_payload(compress(c.kernel, c.properties)), image_of_payload(marked),
              image_patched_to(with_size(marked, c.kernel.size() + 1))}) {
            EXPECT_TRUE(Machine(image).unpacks(c.kernel));
        }
    }
}

TEST(Decoder, UnpacksWithEveryPropertiesByte) {
    std::mt19937 random(1);
    // One build serves all 225 streams, each patched over the last, so a payload must fit in these
    // 4096 bytes. What a longer one leaves behind is harmless, because decoding stops at the size.
    Image image = image_patched_to(Bytes(4096));
    for (uint32_t byte = 0; byte < 225; ++byte) {
        // The byte is (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2. liblzma limits lc + lp
        // to 4, so it can't make all of these streams.
        const StreamWriter writer = random_symbols({byte % 9, byte / 9 % 5, byte / 45}, random);
        image.patch_payload(0, writer.payload());
        EXPECT_TRUE(Machine(image).unpacks(writer.output())) << "properties " << byte;
    }
}

TEST(Decoder, EndsWellAtTheSizeOrAtAnEndMarker) {
    // A copy is cut at the size: after ab, size 5 leaves match(2, 273) room for aba. The case
    // "first distances" relies on all four distances starting at 1.
    const struct {
        const char* name;
        StreamWriter writer;
        uint32_t size;
        std::string written;
    } cases[] = {
        {"size 0", StreamWriter(), 0, ""},
        {"marker first", StreamWriter().end_marker(), 9, ""},
        {"early marker", StreamWriter().literals("ab").end_marker(273), 9, "ab"},
        {"copy from byte 0", StreamWriter().literals("abc").match(3, 7), 10, "abcabcabca"},
        {"copy cut to an odd count", StreamWriter().literals("ab").match(2, 273), 5, "ababa"},
        {"copy cut to one byte", StreamWriter().literals("ab").long_rep(0, 2), 3, "abb"},
        {"first distances", StreamWriter().literals("a").short_rep().long_rep(3, 2), 4, "aaaa"},
        // Only zeros follow its direct 1, so that bit finds the code equal to the range.
        {"direct bit on the edge", StreamWriter().literals("xy").match(1, 159).match(161, 2), 163,
         "x" + std::string(160, 'y') + "xy"},
        {"nonsense past the size", StreamWriter().literals("ab").match(99, 2), 2, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(image_patched_to(with_size(c.writer.payload(), c.size)));
        record_kernel_stores(machine);
        EXPECT_TRUE(machine.unpacks(Bytes(c.written.begin(), c.written.end())));
        // One store for each byte, so none is written twice and none past the size.
        EXPECT_EQ(machine.events.size(), c.written.size());
    }
}

TEST(Decoder, HaltsOnACopyFromBeforeTheKernel) {
    // Distances are coded less one: 0xFFFFFFFF goes out as 0xFFFFFFFE, one below the end marker's
    // value.
    const struct {
        const char* name;
        StreamWriter writer;
    } cases[] = {
        {"short rep first", StreamWriter().short_rep()},
        {"long rep first", StreamWriter().long_rep(0, 2)},
        {"oldest rep first", StreamWriter().long_rep(3, 2)},
        {"one too far", StreamWriter().literals("abc").match(4, 2)},
        {"negative if signed", StreamWriter().literals("abc").match(0x80000000, 2)},
        {"next to the end marker", StreamWriter().literals("abc").match(0xFFFFFFFF, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker would end the boot well, so only the distance can be at fault.
        Machine machine(
            image_patched_to(with_size(StreamWriter(c.writer).end_marker().payload(), 100)));
        record_kernel_stores(machine);
        EXPECT_TRUE(machine.halts_with(transcript::data_error));
        // The writer's own copy also stops at a distance that reaches too far, so its output is
        // just what the loader may store before it halts: nothing, or abc.
        EXPECT_EQ(machine.events.size(), c.writer.output().size());
    }
}

TEST(Decoder, NeedsItsFiveStartingBytesEvenForAnEmptyKernel) {
    // With size 0 there is no symbol to decode, yet the coder must still load its first five
    // bytes. Taking away all five leaves the header alone.
    for (const size_t missing : {1, 5}) {
        Machine machine(image_patched_to(without_last(StreamWriter().payload(), missing)));
        EXPECT_TRUE(machine.halts_with(transcript::data_error));
    }
}

TEST(Decoder, NeedsAStreamsLastByteEvenIfNoBitComesOfIt) {
    for (const bool with_marker : {false, true}) {
        SCOPED_TRACE(with_marker ? "with an end marker" : "without an end marker");
        StreamWriter text;
        StreamWriter writer;
        // Goes on until the last bit written makes the range shift, since the decoder must then
        // fetch one more byte that no bit depends on. The marker is added to the copy, so `text`
        // can grow by another literal in the next round.
        for (uint32_t byte = 0; !writer.ends_on_a_shift(); byte += 37) {
            writer = text.literal(byte);
            if (with_marker) {
                writer.end_marker();
            }
        }
        // With a marker the size is one too large, or decoding would stop before reaching it.
        const Bytes payload = with_size(writer.payload(), writer.output().size() + with_marker);
        EXPECT_TRUE(Machine(image_patched_to(payload)).unpacks(writer.output()));

        Machine cut(image_patched_to(without_last(payload, 1)));
        EXPECT_TRUE(cut.halts_with(transcript::data_error));
        EXPECT_TRUE(cut.holds(kernel_base, writer.output()));
    }
}

TEST(Decoder, KeepsToItsPatternOfMemoryAccesses) {
    const Bytes kernel = sample_kernel(4000);
    const Bytes payload = compress(kernel);
    Machine machine(image_of_payload(payload));
    machine.record([&](const Event& event) {
        // The console ends this way just while the decoder runs; the next text printed closes the
        // window.
        return machine.board.console().ends_with("kernel... ") && event.size != 0;
    });
    ASSERT_TRUE(machine.unpacks(kernel));

    const board::MemoryMap& map = machine.map;
    // The header is read before the window opens, so the first payload load expected is byte 13.
    // The model has 1846 + (768 << 3) = 7990 cells, for lc + lp = 3. They must be filled in order
    // with 1024, even odds out of 2048, before the workspace is used in another way.
    uint32_t written = 0, filled = 0, read = header_size;
    for (const Event& event : machine.events) {
        const bool is_store = event.kind == Kind::store;
        if (map.kernel.holds(event.address) && is_store) {
            ASSERT_EQ(event.address, kernel_base + written++);
            ASSERT_EQ(event.size, 1u);
        } else if (map.kernel.holds(event.address)) {
            // A copy may read back just what has been written so far.
            ASSERT_LT(event.address, kernel_base + written);
        } else if (map.payload.holds(event.address)) {
            ASSERT_EQ(event, (Event{Kind::load, map.payload.begin + read++, 0, 1}));
        } else if (map.workspace.holds(event.address) && filled < 7990) {
            ASSERT_EQ(event, (Event{Kind::store, map.workspace.begin + 4 * filled++, 1024, 4}));
        } else if (map.workspace.holds(event.address)) {
            ASSERT_EQ(event.size, 4u);
        } else if (map.variables.holds(event.address)) {
            ASSERT_FALSE(is_store) << event;
        } else if (map.stack.holds(event.address) && is_store && filled > 0 &&
                   written < kernel.size()) {
            // Positions and distances may spill. The coder's four values are all larger.
            ASSERT_LE(event.value, kernel.size()) << event;
        }
    }
    EXPECT_EQ(written, kernel.size());
    EXPECT_EQ(filled, 7990u);
}

}  // namespace
