// A built boot image, as the board and the tests see it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace board {

using Bytes = std::vector<uint8_t>;

// The addresses from `begin` up to, but not including, `end`.
struct Region {
    uint32_t begin = 0;
    uint32_t end = 0;

    uint32_t size() const { return end - begin; }
    bool holds(uint32_t address, uint32_t length = 1) const {
        return address >= begin && uint64_t{address} + length <= end;
    }
};

// Where the loader has a right to be. The board works this out by rules of its own rather than
// from the loader's headers, so that the two can disagree.
struct MemoryMap {
    static constexpr uint32_t kernel_base = 0x80060000;
    static constexpr uint32_t link_base = 0x81800000;

    Region kernel;  // as much of the room as the payload's header claims
    Region loader;  // code and strings
    Region payload;
    Region variables;
    Region stack;
    Region workspace;
};

class Image {
public:
    // Reads loader.elf from a build's output folder, and the symbols from loader.debug.elf.
    explicit Image(const std::filesystem::path& folder);

    uint32_t load_address() const { return load_address_; }
    uint32_t entry() const { return entry_; }
    const Bytes& bytes() const { return bytes_; }

    Region symbol(const std::string& name) const;
    MemoryMap memory_map() const;

    // Overwrites a part of the payload, as damage in flash would.
    void patch_payload(uint32_t offset, const Bytes& patch);

private:
    uint32_t payload_offset() const;

    uint32_t load_address_;
    uint32_t entry_;
    Bytes bytes_;
    std::map<std::string, Region> symbols_;
};

Bytes read_file(const std::filesystem::path& path);

}  // namespace board
