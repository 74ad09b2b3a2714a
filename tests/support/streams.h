// Payloads for the tests: from liblzma, and from a writer that takes one symbol at a time. The
// writer reaches what liblzma won't: lc + lp above 4, and symbols that make no sense.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "board/image.h"

using board::Bytes;

struct Properties {
    uint32_t lc = 1, lp = 2, pb = 2;

    uint8_t byte() const { return (pb * 5 + lp) * 9 + lc; }
};

constexpr uint32_t header_size = 13;
constexpr uint32_t size_field = 5;
constexpr uint64_t open_size = ~uint64_t{0};

Bytes little_endian(uint64_t value, int size);
Bytes with_size(Bytes payload, uint64_t size);

Bytes noise(size_t size, uint32_t seed = 1);
// Noise with repeats of all lengths and distances, which brings out every kind of symbol.
Bytes sample_kernel(size_t size, uint32_t seed = 1);

enum class EndMarker { without, with };
Bytes compress(const Bytes& kernel, Properties properties = {}, EndMarker = EndMarker::without);

class StreamWriter {
public:
    explicit StreamWriter(Properties properties = {}) : properties_(properties) {}

    // Distances count from 1, and `count` is 2 to 273 bytes.
    StreamWriter& literal(uint8_t byte);
    StreamWriter& literals(const std::string& text);
    StreamWriter& match(uint32_t distance, uint32_t count);
    StreamWriter& short_rep();
    StreamWriter& long_rep(int which, uint32_t count);
    StreamWriter& end_marker(uint32_t count = 2) { return match(0, count); }

    // What the symbols decode to. A copy from before the start adds nothing.
    const Bytes& output() const { return output_; }
    // Whether the stream's last byte is wanted only after its last bit.
    bool ends_on_a_shift() const { return shifted_; }
    // With the output's size in the header.
    Bytes payload() const;

private:
    // A cell has a name here, not an address, so the writer shares no layout with the loader.
    using Cell = std::tuple<std::string, uint32_t, uint32_t>;

    void bit(const Cell& cell, bool value);
    void direct_bit(bool value);
    void normalize();
    void shift_out();
    void tree(const std::string& name, uint32_t which, int bits, uint32_t value);
    void reverse_tree(const std::string& name, uint32_t which, int bits, uint32_t value);
    void length(const std::string& name, uint32_t count);
    void distance(uint32_t value, uint32_t count);
    void copy(uint32_t count, uint32_t after_literal, uint32_t after_copy);
    uint32_t pos_state() const { return output_.size() % (1 << properties_.pb); }

    Properties properties_;
    std::map<Cell, uint32_t> cells_;
    uint32_t state_ = 0;
    std::array<uint32_t, 4> distances_ = {1, 1, 1, 1};
    Bytes output_;

    Bytes coded_ = {0};
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    bool shifted_ = false;
};
