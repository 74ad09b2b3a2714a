// The firmware keeps its own things in the RAM below the kernel.
#include "board/firmware.h"

#include <algorithm>
#include <stdexcept>

namespace board {
namespace {

constexpr uint32_t own_code = 0x80001000;
// Nothing is put here: a run stops short of its goal, so the word at a routine's return address is
// not executed.
constexpr uint32_t return_point = 0x80001100;
constexpr uint32_t argument_vector = 0x80002000;
constexpr uint32_t argument_texts = 0x80003000;

constexpr uint32_t argument_save_area = 16;

// All far more than a sound run takes.
constexpr uint64_t fixed_budget = 100'000'000;
constexpr uint64_t budget_per_kernel_byte = 400;
constexpr uint64_t kernel_budget = 1'000'000'000;

}  // namespace

Firmware::Firmware(Board& board, const Image& image, const Entry& entry)
    : board_(board),
      image_(image),
      map_(image.memory_map()),
      run_address_(entry.run_address.value_or(image.load_address())) {
    board_.write(run_address_, image.bytes());
    // Runs code of its own and overwrites the registers, so the values that the image is to see
    // are set after it.
    set_up_coprocessor_0(entry);

    for (uint32_t number = at; number < register_count; ++number) {
        registers_[number] = 0xF1F1F100 + number;
    }
    // The argument of value_or is evaluated either way, so the command line is written to RAM even
    // when boot_arguments takes its place.
    std::ranges::copy(entry.boot_arguments.value_or(lay_out(entry.command_line)), &registers_[a0]);
    board_.set_registers(registers_);
}

// Only instructions reach Config. Its fields other than K0 are read-only.
void Firmware::set_up_coprocessor_0(const Entry& entry) {
    const std::vector<uint32_t> code = {
        0x40886000,  // mtc0 t0, Status
        0x40898000,  // mtc0 t1, Config
        0x40098000,  // mfc0 t1, Config
    };
    board_.write_words(own_code, code);
    Registers registers{};
    registers[t0] = entry.status;
    registers[t1] = entry.cache_mode;
    board_.set_registers(registers);
    const Stop stop = board_.run(own_code, own_code + 4 * code.size(), {code.size()});
    if (stop.end != End::arrived) {
        throw std::runtime_error("the firmware " + stop.reason);
    }
    config_ = board_.registers()[t1];
}

// As argc and argv. Like a program, a kernel skips the first word.
std::array<uint32_t, 4> Firmware::lay_out(const std::vector<std::string>& command_line) {
    std::vector<uint32_t> pointers = {argument_texts};
    Bytes texts = {'\0'};
    for (const std::string& word : command_line) {
        // texts starts with the empty first word, so by default the pointers are 0x80003000,
        // 0x80003001 and 0x80003016: the second text takes 20 characters and a null.
        pointers.push_back(argument_texts + texts.size());
        texts.insert(texts.end(), word.c_str(), word.c_str() + word.size() + 1);
    }
    // Taken before the closing null pointer goes in, which argc does not count.
    const uint32_t count = pointers.size();
    pointers.push_back(0);
    board_.write_words(argument_vector, pointers);
    board_.write(argument_texts, texts);
    return {count, argument_vector, 0, 0};
}

Stop Firmware::run_startup() {
    const uint32_t moved_size = map_.variables.begin - map_.link_base;
    // The entry point moves with the image when run_address differs from the load address. Loads
    // are allowed from that copy alone, so a startup that reads through its linked addresses ends
    // as stray unless the two overlap.
    return board_.run(run_address_ + image_.entry() - image_.load_address(),
                      image_.symbol("boot_sequence").begin,
                      {.instructions = fixed_budget,
                       .loads = {{run_address_, run_address_ + moved_size}},
                       .stores = {{map_.link_base, map_.variables.end}}});
}

Bounds Firmware::loader_bounds() const {
    const Region stack{map_.stack.begin, map_.stack.end - argument_save_area};
    Bounds bounds{.instructions = fixed_budget + budget_per_kernel_byte * map_.kernel.size(),
                  .stores = {map_.workspace, map_.kernel, stack, map_.variables}};
    // Copied before the port's registers are added, so the line status may be loaded but not
    // stored to, and the transmit register the other way round.
    bounds.loads = bounds.stores;
    bounds.loads.push_back({map_.loader.begin, map_.payload.end});
    bounds.loads.push_back({uart_line_status, uart_line_status + 4});
    bounds.stores.push_back({uart_transmit, uart_transmit + 4});
    return bounds;
}

Stop Firmware::run_loader() {
    const Stop stop = run_startup();
    // The first run stopped at boot_sequence with registers and memory in place, so the second
    // takes up from there.
    return stop.end == End::arrived ? board_.run(stop.pc, map_.kernel_base, loader_bounds()) : stop;
}

Stop Firmware::run_kernel() {
    return board_.run(map_.kernel_base, image_.symbol("boot_sequence").begin, {kernel_budget});
}

Stop Firmware::call(const std::string& routine, const std::vector<uint32_t>& arguments) {
    // Under o32 every argument has its place on the stack, but the first four come in registers.
    Registers registers = registers_;
    registers[ra] = return_point;
    // Five arguments take 20 bytes, rounded down to 16, so sp is 48 below the stack's end and the
    // fifth lands at sp + 16, just above the save area. The rounding keeps sp a multiple of 8, as
    // o32 asks.
    registers[sp] = map_.stack.end - 2 * argument_save_area - (4 * arguments.size() & ~7);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i < 4) {
            registers[a0 + i] = arguments[i];
        } else {
            board_.write_words(registers[sp] + 4 * i, {arguments[i]});
        }
    }
    board_.set_registers(registers);

    Bounds bounds = loader_bounds();
    bounds.loads.push_back(scratch);
    bounds.stores.push_back(scratch);
    return board_.run(image_.symbol(routine).begin, return_point, bounds);
}

}  // namespace board
