// A board with an image loaded, and what the tests expect of a boot on it.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "board/firmware.h"

using board::Bytes;
using board::End;
using board::Event;
using board::Image;
using board::Region;
using board::Stop;
using Kind = board::Event::Kind;

constexpr uint32_t kernel_base = 0x80060000;
constexpr uint32_t link_base = 0x81800000;
constexpr uint32_t room_size = 0x17A0000;

// The console's bytes for each way in which a boot can end.
namespace transcript {
inline const std::string banner =
    "\n\r\n\rVandrel kernel loader for AR7XXX/AR9XXX\n\rMIPS32, LZMA\n\r";
inline const std::string halted = "\n\rSystem halted!\n\r";
inline const std::string success =
    banner + "Decompressing kernel... done!\n\rStarting kernel at 80060000...\n\r\n\r";
inline const std::string data_error =
    banner + "Decompressing kernel... failed, data error!\n\r" + halted;
inline const std::string bad_properties = banner + "Incorrect LZMA stream properties!\n\r" + halted;
inline const std::string too_large = banner + "Kernel too large!\n\r" + halted;
}  // namespace transcript

struct Machine {
    explicit Machine(const Image& image, const board::Entry& entry = {})
        : firmware(board, image, entry), map(image.memory_map()) {}

    // From now on, keeps the events that `wanted` picks.
    void record(std::function<bool(const Event&)> wanted);

    // Each runs the loader, and on failure tells what the console showed and where it stood.
    testing::AssertionResult hands_off();
    testing::AssertionResult unpacks(const Bytes& kernel);
    testing::AssertionResult halts_with(const std::string& console);

    testing::AssertionResult ended(const Stop& stop, End end, const std::string& console) const;
    testing::AssertionResult holds(uint32_t address, const Bytes& expected) const;

    board::Board board;
    board::Firmware firmware;
    const board::MemoryMap map;
    std::vector<Event> events;
};

namespace board {
std::ostream& operator<<(std::ostream& stream, const Event& event);
}
