// The other tests lean on the board to catch a loader that misbehaves. Here it is given some.
#include "tests/support/build.h"
#include "tests/support/machine.h"
#include "tests/support/streams.h"

namespace {

// Each case overwrites the first words of boot_sequence with its own code, gives that code its
// address in a0 through the first boot argument, and names the end that the machine must report.
// The last two cases loop over one instruction: a repeated load counts as waiting, a repeated
// store as endless.
TEST(Board, TellsHowARunWentWrong) {
    const Image image = image_of_payload(StreamWriter().literal(1).payload());
    const board::MemoryMap map = image.memory_map();
    constexpr uint32_t store = 0xA0800000;  // sb zero, 0(a0)
    constexpr uint32_t load = 0x90880000;   // lbu t0, 0(a0)
    // A branch offset counts words from the delay slot, so 0xFFFE, which is -2, leads to 4 - 8 =
    // -4 bytes from the branch itself.
    constexpr uint32_t back = 0x1000FFFE;   // b to the instruction before
    constexpr uint32_t nop = 0;

    const struct {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t a0;
        End end;
    } cases[] = {
        {"store below the kernel", {store}, kernel_base - 1, End::stray_store},
        {"store past the kernel", {store}, map.kernel.end, End::stray_store},
        {"store in a delay slot", {nop, back, store}, map.workspace.end, End::stray_store},
        {"store into the code", {store}, link_base, End::stray_store},
        {"store under the stack top", {store}, map.stack.end - 16, End::stray_store},
        {"store into a repeat", {store}, kernel_base + (64 << 20), End::stray_store},
        {"store where no memory is", {store}, 0x9F000000, End::stray_store},
        {"store to the kernel past the cache", {store}, kernel_base + 0x20000000, End::stray_store},
        {"load before the kernel", {load}, kernel_base - 1, End::stray_load},
        {"load past the payload", {load}, map.payload.end, End::stray_load},
        {"load from the port through the cache", {load}, 0x98020014, End::stray_load},
        {"unaligned load", {0x8C880000}, map.stack.begin + 1, End::exception},
        {"floating point", {0x46000000}, 0, End::exception},
        {"polling", {load, back, nop}, kernel_base, End::waiting},
        {"busy for ever", {store, back, nop}, kernel_base, End::endless},
    };
    // The load at map.payload.end is stray only if the variables don't begin right there.
    ASSERT_LT(map.payload.end, map.variables.begin) << "this image has no gap to stray into";
    for (const auto& c : cases) {
        // At the link base the start-up moves nothing, so it can't copy the old code over the
        // patch.
        Machine machine(image, {.run_address = link_base, .boot_arguments = {{c.a0}}});
        machine.board.write_words(image.symbol("boot_sequence").begin, c.code);
        EXPECT_TRUE(machine.ended(machine.firmware.run_loader(), c.end, "")) << c.name;
    }
}

}  // namespace
