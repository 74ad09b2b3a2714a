// `make run`: boots an image on the board, shows its console and says how the boot ended.
#include <iostream>

#include "board/firmware.h"

using namespace board;

namespace {

void say(const std::string& outcome, const Stop& stop) {
    std::cout << "\n[board] " << outcome << " (pc " << hex(stop.pc) << ").\n";
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: run FOLDER\n";
        return 2;
    }
    Board board;
    Firmware firmware(board, Image(argv[1]));
    board.observer = [](const Event& event) {
        const char character = event.value;
        if (event.kind == Event::Kind::store && event.address == uart_transmit &&
            character != '\r') {
            std::cout << character << std::flush;
        }
    };

    const Stop loader = firmware.run_loader();
    if (loader.end != End::arrived) {
        say("The kernel was not entered: the loader " + loader.reason, loader);
        return 1;
    }
    const Stop kernel = firmware.run_kernel();
    if (kernel.end == End::arrived) {
        say("The kernel was not entered: none was unpacked, and the loader began again", kernel);
        return 1;
    }
    say("The kernel was entered, and then " + kernel.reason, kernel);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 2;
}
