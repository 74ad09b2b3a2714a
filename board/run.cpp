// `make run`: boots an image on the board, shows its console and gives a verdict on the boot.
#include <iostream>

#include "board/firmware.h"

using namespace board;

namespace {

std::string describe(const Stop& stop) {
    return stop.reason + " (pc " + hex(stop.pc) + ")";
}

// Hands back 1, for a boot that failed; 2 is kept for wrong usage and for errors.
int fail(const std::string& why) {
    std::cout << "\n[board] The boot failed: " << why << ".\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: run FOLDER\n";
        return 2;
    }
    const Image image(argv[1]);
    const MemoryMap map = image.memory_map();
    uint32_t unpacked = 0;

    Board board;
    Firmware firmware(board, image);
    board.observer = [&](const Event& event) {
        if (event.kind != Event::Kind::store) {
            return;
        }
        const char character = event.value;
        if (event.address == uart_transmit && character != '\r') {
            std::cout << character << std::flush;
        } else if (map.kernel.holds(event.address)) {
            // Counts bytes stored, not places filled, so a byte stored twice would count twice in
            // the check below.
            unpacked += event.size;
        }
    };

    const Stop loader = firmware.run_loader();
    if (loader.end != End::arrived) {
        return fail("the kernel was not entered, and the loader " + describe(loader));
    }
    // Arriving tells only that kernel_base was reached, not how much was stored there.
    if (unpacked != map.kernel.size()) {
        return fail("the payload ended after " + std::to_string(unpacked) + " of the " +
                    std::to_string(map.kernel.size()) + " bytes that its header gives");
    }

    const Stop kernel = firmware.run_kernel();
    // Comes before the look at kernel.end, because a kernel that falls into the old loader may
    // halt or wait there and would pass for a good one.
    if (map.loader.holds(kernel.pc)) {
        return fail("the kernel ran into the loader's code, as a cut one does");
    }
    // A kernel that waits or is still busy counts as a success: the board has no timer or
    // interrupts to carry it further.
    if (kernel.end != End::halted && kernel.end != End::waiting && kernel.end != End::endless) {
        return fail("the kernel was entered, but " + describe(kernel));
    }
    std::cout << "\n[board] The kernel " << describe(kernel) << ".\n"
              << "[board] The loader has done its job: the kernel was unpacked and started.\n";
    return 0;
} catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 2;
}
