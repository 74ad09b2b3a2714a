// The board's boot firmware. It loads an image and enters it, and then holds the loader to its
// memory map for as long as it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/image.h"

namespace board {

// How the firmware leaves the machine to the image.
struct Entry {
    std::optional<uint32_t> run_address{};  // by default, where the program header says
    std::optional<std::array<uint32_t, 4>> boot_arguments{};  // by default, the command line
    std::vector<std::string> command_line = {"console=ttyS0,115200", "panic=5"};
    uint32_t status = 0x00400004;  // as after a reset: BEV and ERL
    uint32_t cache_mode = 2;       // Config's K0: uncached
};

class Firmware {
public:
    // Loads the image, and sets the processor up for it.
    Firmware(Board& board, const Image& image, const Entry& entry = {});

    // What the image is given. Each register has a value of its own.
    const Registers& registers() const { return registers_; }
    uint32_t config() const { return config_; }

    // Runs startup, as far as boot_sequence.
    Stop run_startup();
    // Runs the whole loader. It has arrived when the kernel's first instruction is next.
    Stop run_loader();
    // Lets the kernel run on from there. One that runs off its end may fall into what is left of
    // the loaded image, and then arrives at boot_sequence.
    Stop run_kernel();

    // After run_startup: calls a routine of the image, and arrives when that returns. Its
    // arguments may point into `scratch`.
    Stop call(const std::string& routine, const std::vector<uint32_t>& arguments);
    static constexpr Region scratch{0x80010000, 0x80020000};

private:
    void set_up_coprocessor_0(const Entry& entry);
    std::array<uint32_t, 4> lay_out(const std::vector<std::string>& command_line);
    Bounds loader_bounds() const;

    Board& board_;
    const Image image_;
    const MemoryMap map_;
    const uint32_t run_address_;
    Registers registers_{};
    uint32_t config_ = 0;
};

}  // namespace board
