// An AR7XXX/AR9XXX board, as far as a boot needs one: a 24Kc core, RAM and a serial port. It has
// no caches, no timer and no interrupts.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/image.h"

struct uc_struct;

namespace board {

// clang-format off
enum Register {
    zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra, hi, lo, register_count
};
// clang-format on
using Registers = std::array<uint32_t, register_count>;

constexpr uint32_t uart_transmit = 0xB8020000;
constexpr uint32_t uart_line_status = 0xB8020014;

// Something the processor did.
struct Event {
    enum class Kind {
        load,       // address, size
        store,      // address, size, value
        cache,      // address; value is the operation
        sync,       //
        barrier,    // ehb
        cp0_write,  // address is the register's number; value
    };
    Kind kind;
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t size = 0;

    bool operator==(const Event&) const = default;
};

// Why a run ended.
enum class End {
    arrived,      // at the address it was to reach
    halted,       // in a branch to itself
    waiting,      // for something that this board never does
    endless,      // still busy when its instructions were used up
    stray_load,   // outside its bounds
    stray_store,  // outside its bounds
    exception,
};

struct Stop {
    End end;
    uint32_t pc;
    std::string reason;  // in words
};

// What a run may do.
struct Bounds {
    uint64_t instructions;
    std::vector<Region> loads = {{0, 0xFFFFFFFF}};
    std::vector<Region> stores = {{0, 0xFFFFFFFF}};
};

class Board {
public:
    static constexpr uint32_t ram_size = 64 << 20;

    // RAM starts out full of junk.
    Board();
    Board(const Board&) = delete;

    Bytes read(Region region) const;
    uint32_t read_word(uint32_t address) const;
    void write(uint32_t address, const Bytes& bytes);
    void write_words(uint32_t address, const std::vector<uint32_t>& words);

    Registers registers() const;
    void set_registers(const Registers& registers);

    // Runs from `start`, and stops short of the instruction at `goal`. Only a run that arrived
    // can be taken up again: any other may have stopped in a delay slot.
    Stop run(uint32_t start, uint32_t goal, const Bounds& bounds);

    uint64_t instructions() const { return instructions_; }
    uint32_t lowest_stack_pointer() const { return lowest_stack_pointer_; }
    const std::string& console() const { return console_; }

    // Is told of every event, if set.
    std::function<void(const Event&)> observer;
    // What the next reads of the line status return. After the last, the port is always ready.
    std::deque<uint32_t> line_status_script;

private:
    void install_devices();
    void install_hooks();
    uint8_t* ram_at(uint32_t address, size_t length) const;
    uint32_t read_register(uint32_t number) const;
    uint32_t current_instruction() const;
    uint32_t operand_address() const;
    uint32_t virtual_address(uint32_t reported) const;

    void on_instruction(uint32_t address);
    void inspect(uint32_t instruction);
    void on_access(const Event& access);
    uint32_t on_device_read(uint32_t address);
    void report(const Event& event);
    void stop(End end, const std::string& reason);

    std::unique_ptr<uint8_t[], void (*)(void*)> ram_;
    std::unique_ptr<uc_struct, void (*)(uc_struct*)> cpu_;
    std::string console_;
    uint32_t pc_ = 0;
    uint64_t instructions_ = 0;
    uint32_t lowest_stack_pointer_ = 0xFFFFFFFF;

    // The current run
    uint32_t goal_ = 0;
    Bounds bounds_{};
    uint64_t first_instruction_ = 0;
    uint64_t last_store_ = 0;
    std::optional<Stop> stop_;
};

std::string hex(uint32_t value);

}  // namespace board
