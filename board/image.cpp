// Reading a build's two ELF files.
#include "board/image.h"

#include <gelf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace board {
namespace {

// The result points into `file`.
auto open_elf(Bytes& file) {
    elf_version(EV_CURRENT);
    return std::unique_ptr<Elf, decltype(&elf_end)>(
        elf_memory(reinterpret_cast<char*>(file.data()), file.size()), elf_end);
}

std::map<std::string, Region> read_symbols(const std::filesystem::path& path) {
    Bytes file = read_file(path);
    const auto elf = open_elf(file);
    std::map<std::string, Region> symbols;
    for (Elf_Scn* section = nullptr; (section = elf_nextscn(elf.get(), section));) {
        const Elf32_Shdr* header = elf32_getshdr(section);
        if (!header || header->sh_type != SHT_SYMTAB) {
            continue;
        }
        GElf_Sym symbol;
        // gelf_getsym returns null past the last symbol, which ends the loop.
        for (int i = 0; gelf_getsym(elf_getdata(section, nullptr), i, &symbol); ++i) {
            const uint32_t address = symbol.st_value;
            const uint32_t size = symbol.st_size;
            // A later symbol of the same name replaces an earlier one. One without a size, such as
            // a plain label, becomes an empty region of which only begin is of use.
            symbols[elf_strptr(elf.get(), header->sh_link, symbol.st_name)] = {address,
                                                                               address + size};
        }
    }
    return symbols;
}

}  // namespace

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("can't read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), {}};
}

Image::Image(const std::filesystem::path& folder)
    : symbols_(read_symbols(folder / "loader.debug.elf")) {
    Bytes file = read_file(folder / "loader.elf");
    const auto elf = open_elf(file);
    const Elf32_Ehdr* header = elf32_getehdr(elf.get());
    const Elf32_Phdr* segment = elf32_getphdr(elf.get());
    // The sum is made in 64 bits, so a large offset can't wrap round and pass.
    if (!header || !segment || header->e_phnum != 1 || segment->p_type != PT_LOAD ||
        uint64_t{segment->p_offset} + segment->p_filesz > file.size()) {
        throw std::runtime_error("loader.elf is not an ELF32 file with one load segment");
    }
    load_address_ = segment->p_paddr;
    entry_ = header->e_entry;
    const auto first = file.begin() + segment->p_offset;
    // Copied, since file goes when the constructor ends. Only the bytes in the file are taken,
    // without the zeroed memory that p_memsz may add.
    bytes_.assign(first, first + segment->p_filesz);
}

Region Image::symbol(const std::string& name) const {
    const auto found = symbols_.find(name);
    if (found == symbols_.end()) {
        throw std::runtime_error("loader.debug.elf has no symbol " + name);
    }
    return found->second;
}

uint32_t Image::payload_offset() const {
    // Right as long as the segment's first byte is linked at link_base; the result is then an
    // index into bytes_.
    return symbol("payload_start").begin - MemoryMap::link_base;
}

MemoryMap Image::memory_map() const {
    const auto header = [&](uint32_t i) -> uint32_t { return bytes_.at(payload_offset() + i); };
    // Little-endian, and only the low half of the 64-bit size in an LZMA header.
    const uint32_t size = header(5) | header(6) << 8 | header(7) << 16 | header(8) << 24;
    // The first byte is (pb * 5 + lp) * 9 + lc: 0x5D, or 93, gives lc 3 and lp 0, and so a
    // workspace of 4 * (1846 + 6144) = 31960 bytes.
    const uint32_t lc = header(0) % 9;
    const uint32_t lp = header(0) / 9 % 5;
    const auto region = [](uint32_t begin, size_t length) {
        return Region{begin, static_cast<uint32_t>(begin + length)};
    };

    MemoryMap map;
    map.kernel = region(map.kernel_base, std::min(size, map.link_base - map.kernel_base));
    map.loader = region(map.link_base, payload_offset());
    map.payload = region(map.loader.end, bytes_.size() - payload_offset());
    // Rounds up to a multiple of 32: an end of 0x81812345 gives 0x81812360.
    map.variables = region((map.payload.end + 31) & ~31, 32);
    map.stack = region(map.variables.end, 8192);
    map.workspace = region(map.stack.end, 4 * (1846 + (768 << (lc + lp))));
    return map;
}

void Image::patch_payload(uint32_t offset, const Bytes& patch) {
    for (const uint8_t byte : patch) {
        // Throws past the image's end, with the bytes before it already changed. A Firmware keeps
        // its own copy of the image, so a patch has to come before one is built.
        bytes_.at(payload_offset() + offset++) = byte;
    }
}

}  // namespace board
