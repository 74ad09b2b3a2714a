// The board around Unicorn's MIPS core. Unicorn maps memory by physical address, and has nothing
// to say about caches or coprocessor 0, so those events are read off the instructions it runs.
#include "board/board.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace board {
namespace {

// Linux finds the size of RAM by where it repeats, and looks as far as 256 MiB.
constexpr uint32_t ram_repeats_end = (256 << 20) + Board::ram_size;

// Also the alignment of the RAM block, which lets madvise back all of it with huge pages. ram_size
// is a multiple of it, as aligned_alloc asks.
constexpr size_t huge_page = 2 << 20;

// Junk repeats at this distance, which makes it quick to lay.
constexpr uint32_t junk_period = 1 << 16;

constexpr uint32_t devices_base = 0x18000000;
constexpr uint32_t devices_size = 1 << 20;
constexpr uint32_t revision_register = 0x18060090;
constexpr uint32_t revision = 0xB1;
constexpr uint32_t transmitter_idle = 0x60;

// Code that has stored nothing for this long is polling, and here nothing will ever answer.
constexpr uint64_t patience = 20'000'000;

constexpr uint32_t segment_bits = 0xE0000000;

// Holds for the unmapped segments kseg0 and kseg1, which are two views of the same memory:
// 0x80060000 and 0xA0060000 both give 0x00060000.
constexpr uint32_t physical(uint32_t address) {
    return address & ~segment_bits;
}

uint32_t big_endian_word(const uint8_t* bytes) {
    return bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

void check(uc_err result) {
    if (result != UC_ERR_OK) {
        throw std::runtime_error(std::string("Unicorn: ") + uc_strerror(result));
    }
}

int unicorn_register(uint32_t number) {
    if (number < hi) {
        return UC_MIPS_REG_0 + number;
    }
    return number == hi ? UC_MIPS_REG_HI : UC_MIPS_REG_LO;
}

Board& self(void* user_data) {
    return *static_cast<Board*>(user_data);
}

}  // namespace

std::string hex(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// ram_ is declared before cpu_, so the engine is closed first and the memory it has mapped is
// freed after it. Unicorn also keeps a pointer to this object for its callbacks, so a Board has to
// stay where it was built.
Board::Board()
    : ram_(static_cast<uint8_t*>(std::aligned_alloc(huge_page, ram_size)), std::free),
      cpu_(nullptr, [](uc_engine* cpu) { uc_close(cpu); }) {
    if (!ram_) {
        throw std::bad_alloc();
    }
    madvise(ram_.get(), ram_size, MADV_HUGEPAGE);  // page faults are most of a short boot's time
    // The top byte of the product, 0 to 255, is folded to 0 to 254 and raised by 1: address 0
    // gives 1, and address 1 gives 0x9E + 1 = 159.
    for (uint32_t address = 0; address < junk_period; ++address) {
        ram_[address] = 1 + (address * 0x9E3779B1 >> 24) % 255;  // never 0
    }
    for (uint32_t address = junk_period; address < ram_size; address += junk_period) {
        std::memcpy(&ram_[address], &ram_[0], junk_period);
    }

    uc_engine* cpu;
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &cpu));
    cpu_.reset(cpu);
    // Unicorn takes a CPU model only before the engine is first used, so this has to come ahead of
    // the memory maps and hooks.
    check(uc_ctl_set_cpu_model(cpu, UC_CPU_MIPS32_24KC));
    install_devices();
    install_hooks();
}

void Board::install_devices() {
    // Five maps of the same host memory, at 0, 64, 128, 192 and 256 MiB: a store through one shows
    // in the others, which is the repeat that Linux looks for.
    for (uint32_t base = 0; base < ram_repeats_end; base += ram_size) {
        check(uc_mem_map_ptr(cpu_.get(), base, ram_size, UC_PROT_ALL, ram_.get()));
    }
    const auto on_read = [](uc_engine*, uint64_t offset, unsigned, void* board) -> uint64_t {
        return self(board).on_device_read(devices_base + offset);
    };
    const auto on_write = [](uc_engine*, uint64_t offset, unsigned, uint64_t value, void* board) {
        if (devices_base + offset == physical(uart_transmit)) {
            self(board).console_ += static_cast<char>(value);
        }
    };
    check(uc_mmio_map(cpu_.get(), devices_base, devices_size, on_read, this, on_write, this));
}

void Board::install_hooks() {
    // The range from 1 to 0 is empty, which to Unicorn means every address. The cast hides a
    // callback's type from the compiler, so its signature has to be matched to the hook type by
    // hand.
    const auto hook = [this](int type, auto* callback) {
        uc_hook handle;
        check(
            uc_hook_add(cpu_.get(), &handle, type, reinterpret_cast<void*>(callback), this, 1, 0));
    };
    const uc_cb_hookcode_t instruction = [](uc_engine*, uint64_t address, uint32_t, void* board) {
        self(board).on_instruction(address);
    };
    const uc_cb_hookmem_t access = [](uc_engine*, uc_mem_type type, uint64_t address, int size,
                                      int64_t value, void* board) {
        self(board).on_access({type == UC_MEM_WRITE ? Event::Kind::store : Event::Kind::load,
                               self(board).virtual_address(address), static_cast<uint32_t>(value),
                               static_cast<uint32_t>(size)});
    };
    const uc_cb_hookintr_t exception = [](uc_engine*, uint32_t number, void* board) {
        self(board).stop(End::exception, "took an exception (" + std::to_string(number) + ")");
    };
    hook(UC_HOOK_CODE, instruction);
    hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, access);
    hook(UC_HOOK_INTR, exception);
}

uint8_t* Board::ram_at(uint32_t address, size_t length) const {
    if (physical(address) + length > ram_size) {
        throw std::out_of_range("no RAM for " + std::to_string(length) + " bytes at " +
                                hex(address));
    }
    return &ram_[physical(address)];
}

Bytes Board::read(Region region) const {
    const uint8_t* first = ram_at(region.begin, region.size());
    return {first, first + region.size()};
}

uint32_t Board::read_word(uint32_t address) const {
    return big_endian_word(ram_at(address, 4));
}

void Board::write(uint32_t address, const Bytes& bytes) {
    std::ranges::copy(bytes, ram_at(address, bytes.size()));
}

void Board::write_words(uint32_t address, const std::vector<uint32_t>& words) {
    Bytes bytes;
    for (const uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(word >> shift);
        }
    }
    write(address, bytes);
}

uint32_t Board::read_register(uint32_t number) const {
    uint32_t value = 0;
    check(uc_reg_read(cpu_.get(), unicorn_register(number), &value));
    return value;
}

Registers Board::registers() const {
    Registers values;
    for (uint32_t number = 0; number < register_count; ++number) {
        values[number] = read_register(number);
    }
    return values;
}

void Board::set_registers(const Registers& registers) {
    for (uint32_t number = at; number < register_count; ++number) {
        check(uc_reg_write(cpu_.get(), unicorn_register(number), &registers[number]));
    }
}

Stop Board::run(uint32_t start, uint32_t goal, const Bounds& bounds) {
    goal_ = goal;
    bounds_ = bounds;
    // instructions_ counts on across runs, so the limits of this run are measured from where it
    // stands now.
    first_instruction_ = last_store_ = instructions_;
    stop_.reset();

    // No instruction can start at this odd address, so Unicorn's own end test stays out of the way
    // and the goal is met in on_instruction, which records the Stop.
    constexpr uint32_t nowhere = 0xFFFFFFFF;
    const uc_err result = uc_emu_start(cpu_.get(), start, nowhere, 0, 0);
    // A stop asked for by a hook also returns UC_ERR_OK. stop_ is then set already, and this call
    // leaves it as it is.
    if (result == UC_ERR_OK) {
        stop(End::waiting, "waits for an interrupt");  // nothing else lets Unicorn return unasked
    } else {
        stop(result == UC_ERR_WRITE_UNMAPPED  ? End::stray_store
             : result == UC_ERR_READ_UNMAPPED ? End::stray_load
                                              : End::exception,
             std::string("faulted: ") + uc_strerror(result));
    }
    return *stop_;
}

// Only a run's first reason counts.
void Board::stop(End end, const std::string& reason) {
    // uc_emu_stop only asks: the hook that got here still runs to its end, so on_access reports
    // even the stray access that it stopped at.
    if (!stop_) {
        stop_ = Stop{end, pc_, reason};
        uc_emu_stop(cpu_.get());
    }
}

void Board::report(const Event& event) {
    if (observer) {
        observer(event);
    }
}

void Board::on_instruction(uint32_t address) {
    pc_ = address;
    // Unicorn calls this before the instruction runs, so the one at the goal is neither run nor
    // counted.
    if (address == goal_) {
        return stop(End::arrived, "arrived");
    }
    ++instructions_;
    // A limit of 3 lets three instructions run and stops ahead of the fourth, unless that one is
    // the goal.
    if (instructions_ - first_instruction_ > bounds_.instructions) {
        stop(End::endless, "ran on without end");
    } else if (instructions_ - last_store_ > patience) {
        stop(End::waiting, "waits for a timer or a device that this board does not have");
    } else {
        inspect(current_instruction());
    }
}

uint32_t Board::current_instruction() const {
    // The remainder drops both the segment and the repeat, since a segment is a whole number of
    // ram_size: 0x81800010 gives 0x01800010. Clearing the low two bits keeps the four bytes inside
    // RAM.
    return big_endian_word(&ram_[pc_ % ram_size & ~3]);
}

// The base register plus the offset, for a load, a store or a cache operation.
uint32_t Board::operand_address() const {
    const uint32_t instruction = current_instruction();
    return read_register(instruction >> 21 & 31) + static_cast<int16_t>(instruction);
}

// Unicorn 2.0 reports an access by its virtual address, and 2.1 by its physical one. The segment
// tells a cached access from an uncached one, so it is taken from the instruction.
uint32_t Board::virtual_address(uint32_t reported) const {
    // Right only while the access is under way: pc_ must still point at it, and a load must not
    // yet have overwritten its own base register. A reported 0x18020000 whose operand lies in
    // kseg1 becomes 0xB8020000.
    return (operand_address() & segment_bits) | physical(reported);
}

// Works before the instruction takes effect, so the registers hold what goes into it, and an event
// is told ahead of its effect.
void Board::inspect(uint32_t instruction) {
    const uint32_t rt = instruction >> 16 & 31;
    const uint32_t rd = instruction >> 11 & 31;
    const int16_t immediate = instruction;
    const auto is = [&](uint32_t pattern, uint32_t mask = ~0) {
        return (instruction & mask) == pattern;
    };

    if (is(0xBC000000, 0xFC000000)) {  // cache
        report({Event::Kind::cache, operand_address(), rt});
    } else if (is(0x40800000, 0xFFE007FF)) {  // mtc0
        // For 0x40886000, rt is 8, so the value comes from t0, and rd is 12, which is Status. The
        // mask also wants the select field to be 0.
        report({Event::Kind::cp0_write, rd, read_register(rt)});
    } else if (is(0x0000000F, 0xFFFFF83F)) {  // sync
        report({Event::Kind::sync});
    } else if (is(0x000000C0)) {  // ehb
        report({Event::Kind::barrier});
    } else if (is(0x27BD0000, 0xFFFF0000) && immediate < 0) {  // addiu sp, sp
        // sp has not moved yet, so the adjustment is added here: 0x27BDFFE0 opens a frame of 32
        // bytes. Stack taken in another way does not show in the figure, which is kept across
        // runs.
        lowest_stack_pointer_ = std::min(lowest_stack_pointer_, read_register(sp) + immediate);
    } else if (is(0x1000FFFF) || is(0x08000000 | (pc_ >> 2 & 0x03FFFFFF))) {  // b . or j .
        // j holds its target divided by 4 in 26 bits: at pc 0x80060010 a jump to itself is
        // 0x08018004. The run ends before the branch and its delay slot.
        stop(End::halted, "halted");
    }
}

void Board::on_access(const Event& access) {
    const bool is_store = access.kind == Event::Kind::store;
    // The whole access has to lie in a single region. One that straddles two neighbouring regions
    // counts as stray.
    const auto holds_it = [&](Region region) { return region.holds(access.address, access.size); };
    if (std::ranges::none_of(is_store ? bounds_.stores : bounds_.loads, holds_it)) {
        stop(is_store ? End::stray_store : End::stray_load,
             (is_store ? "stored to " : "loaded from ") + hex(access.address) +
                 ", outside its memory map");
    }
    if (is_store) {
        // Loads don't count as progress, so a loop that only reads a status register runs out of
        // patience.
        last_store_ = instructions_;
    }
    report(access);
}

uint32_t Board::on_device_read(uint32_t address) {
    if (address != physical(uart_line_status)) {
        return address == revision_register ? revision : 0;
    }
    if (line_status_script.empty()) {
        return transmitter_idle;
    }
    const uint32_t status = line_status_script.front();
    line_status_script.pop_front();
    return status;
}

}  // namespace board
