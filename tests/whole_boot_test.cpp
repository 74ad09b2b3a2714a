// Whole boots of what users really bring: Linux, a kernel at full scale, and damaged payloads.
#include <random>

#include "tests/support/build.h"
#include "tests/support/machine.h"
#include "tests/support/streams.h"

namespace {

using testing::ContainsRegex;

TEST(WholeBoot, TheBuiltInKernelPrintsItsArguments) {
    Machine machine(builtin_image(), {.boot_arguments = {{1, 0x80002000, 0xABCDEF, ~0u}}});
    ASSERT_TRUE(machine.hands_off());
    EXPECT_TRUE(
        machine.ended(machine.firmware.run_kernel(), End::halted,
                      transcript::success +
                          "Built-in kernel: a0=00000001 a1=80002000 a2=00abcdef a3=ffffffff\n\r"));
}

TEST(WholeBoot, LinuxStartsAndReceivesItsCommandLine) {
    const Bytes kernel = board::read_file(setting("VANDREL_LINUX"));
    Machine machine(image_of_kernel(kernel), {.command_line = {"root=/dev/test", "panic=17"}});
    ASSERT_TRUE(machine.unpacks(kernel));

    const Stop stop = machine.firmware.run_kernel();
    EXPECT_EQ(stop.end, End::waiting) << stop.reason;
    EXPECT_THAT(machine.board.console(),
                ContainsRegex("Linux version .*Kernel command line: root=/dev/test panic=17\r?\n"));
}

TEST(WholeBoot, AKernelMayFillItsRoomExactly) {
    // Its end repeats its start, from nearly the whole room away.
    Bytes kernel(room_size);
    for (uint32_t at = 0; at < room_size; at += 4099) {
        kernel[at] = at >> 12;
    }
    const Bytes block = noise(50'000);
    std::ranges::copy(block, kernel.begin());
    std::ranges::copy_backward(block, kernel.end());

    Machine machine(image_of_kernel(kernel));
    ASSERT_LT(machine.map.payload.size(), 2 * block.size());
    EXPECT_TRUE(machine.unpacks(kernel));
}

TEST(WholeBoot, TheLongestImageStillMovesItself) {
    const Bytes kernel = sample_kernel(1000);
    Bytes payload = compress(kernel);
    payload.resize(room_size - builtin_image().memory_map().loader.size());
    EXPECT_TRUE(Machine(image_of_payload(payload)).unpacks(kernel));
}

TEST(WholeBoot, ACutPayloadIsADataError) {
    const Bytes payload = compress(sample_kernel(5000));
    for (size_t missing = 1; missing < payload.size() - header_size; missing += 1 + missing / 2) {
        Machine machine(image_patched_to({payload.begin(), payload.end() - missing}));
        EXPECT_TRUE(machine.halts_with(transcript::data_error)) << missing << " bytes missing";
    }
}

TEST(WholeBoot, ADamagedPayloadEndsInTheHandOffOrInAHaltWithItsText) {
    const Bytes payload = compress(sample_kernel(5000));
    const Image sound = image_of_payload(payload);
    std::mt19937 random(1);
    std::map<std::string, int> endings;

    for (uint32_t round = 0; round < 300; ++round) {
        // Damage to the header or the last bytes has outcomes of its own, so they get their share.
        const uint32_t places[] = {round / 3 % 20, static_cast<uint32_t>(random() % payload.size()),
                                   static_cast<uint32_t>(payload.size() - 1 - random() % 8)};
        const uint32_t at = places[round % 3];
        Image image = sound;
        image.patch_payload(at, at == 0 ? little_endian(round, 1) : noise(1, round));

        Machine machine(image);
        const Stop stop = machine.firmware.run_loader();
        const std::string& console = machine.board.console();
        const End end = console == transcript::success ? End::arrived : End::halted;
        EXPECT_TRUE(machine.ended(stop, end, console)) << "round " << round;
        ++endings[console];
    }

    using testing::Key;
    EXPECT_THAT(endings, testing::UnorderedElementsAre(
                             Key(transcript::success), Key(transcript::data_error),
                             Key(transcript::bad_properties), Key(transcript::too_large)));
}

}  // namespace
