// `make bench`: what a boot costs. All figures are counts, the same on every run.
#include <cstdio>
#include <stdexcept>

#include "board/firmware.h"

using namespace board;

namespace {

struct Cost {
    Stop stop;
    uint64_t unpacking = 0;
    uint64_t whole_boot = 0;
    uint32_t stack = 0;
};

Cost measure(const Image& image) {
    Board board;
    Firmware firmware(board, image);
    const uint64_t entered = board.instructions();

    // Nothing is printed in between, so the first character after this text marks the end.
    Cost cost;
    uint64_t last_character = 0;
    board.observer = [&](const Event& event) {
        if (event.kind == Event::Kind::store && event.address == uart_transmit) {
            if (board.console().ends_with("Decompressing kernel... ")) {
                cost.unpacking = board.instructions() - last_character;
            }
            last_character = board.instructions();
        }
    };
    cost.stop = firmware.run_loader();
    cost.whole_boot = board.instructions() - entered;
    cost.stack = image.memory_map().stack.end - board.lowest_stack_pointer();
    return cost;
}

// The stack is deepest when the decoder reports an error. These bytes decode to a copy from
// before the kernel's start.
Image damaged(Image image) {
    image.patch_payload(14, {0xFF, 0xFF, 0xFF, 0xFF});
    return image;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fputs("usage: bench FOLDER\n", stderr);
        return 2;
    }
    const Image image(argv[1]);
    const MemoryMap map = image.memory_map();
    const Cost cost = measure(image);
    if (cost.stop.end != End::arrived) {
        throw std::runtime_error("the loader " + cost.stop.reason + "; make run shows its console");
    }

    std::printf("\nUnpacking          %12ju instructions, %.2f for each kernel byte\n",
                uintmax_t{cost.unpacking}, static_cast<double>(cost.unpacking) / map.kernel.size());
    std::printf("Whole boot         %12ju instructions\n", uintmax_t{cost.whole_boot});
    std::printf("Code and strings   %12u bytes\n", map.loader.size());
    std::printf("Stack              %12u bytes, %u on the way to a data error's halt\n", cost.stack,
                measure(damaged(image)).stack);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
}
