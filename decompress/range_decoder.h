// The range decoder, which turns the payload's bytes into bits, and the walks that string bits
// together. Everything here is inlined, so that the coder's state never goes to memory.
//
// Where a comment in this folder says that something "saves 1.0", that is instructions for each
// kernel byte, as `make bench` counts them.
#pragma once

#include <stdint.h>

#include "decompress/data_error.h"
#include "decompress/header.h"
#include "decompress/model.h"

constexpr uint32_t range_threshold = 1 << 24;
constexpr uint32_t adaptation_shift = 5;

struct RangeDecoder {
    uint32_t coder_range;
    uint32_t coder_code;
    const uint8_t* decode_cursor;
    const uint8_t* payload_end;
};

[[gnu::always_inline]] inline void require_input(const RangeDecoder& coder) {
    if (coder.decode_cursor == coder.payload_end) {
        data_error_exit();
    }
}

[[gnu::always_inline]] inline void shift_in_byte(RangeDecoder& coder) {
    require_input(coder);
    coder.coder_code = coder.coder_code << 8 | *coder.decode_cursor++;
}

[[gnu::always_inline]] inline bool needs_byte(const RangeDecoder& coder) {
    return coder.coder_range < range_threshold;
}

// The first of the five starting bytes means nothing, and falls off the top of the code.
[[gnu::always_inline]] inline RangeDecoder range_decoder_init() {
    RangeDecoder coder{.coder_range = 0xFFFFFFFF,
                       .coder_code = 0,
                       .decode_cursor = payload_cursor,
                       .payload_end = payload_cursor + payload_remaining};
    for (int i = 0; i < 5; ++i) {
        shift_in_byte(coder);
    }
    return coder;
}

// One byte is always enough: no bit shrinks the range by as much as a factor of 256.
[[gnu::always_inline]] inline void range_decoder_normalize(RangeDecoder& coder) {
    if (needs_byte(coder)) {
        shift_in_byte(coder);
        coder.coder_range <<= 8;
    }
}

// odds + ((probability_total - odds) >> adaptation_shift), turned around so that the constant fits
// into an instruction and needs no register (saves 0.1, and 8 bytes of stack).
constexpr Cell odds_after_0(Cell odds) {
    constexpr Cell highest = probability_total - ((1 << adaptation_shift) - 1);
    return odds - (static_cast<int32_t>(odds - highest) >> adaptation_shift);
}

static_assert([] {
    for (Cell odds = 0; odds <= probability_total; ++odds) {
        if (odds_after_0(odds) != odds + ((probability_total - odds) >> adaptation_shift)) {
            return false;
        }
    }
    return true;
}());

constexpr Cell odds_after_1(Cell odds) {
    return odds - (odds >> adaptation_shift);
}

// The cell's odds split the range in two, and the bit is the side on which the code lies.
[[gnu::always_inline]] inline bool range_decoder_bit(RangeDecoder& coder, Cell& cell) {
    range_decoder_normalize(coder);
    const Cell odds = cell;
    const uint32_t bound = (coder.coder_range >> probability_bits) * odds;
    if (coder.coder_code < bound) {
        coder.coder_range = bound;
        cell = odds_after_0(odds);
        return false;
    }
    // In this order, the new range can take over the register of `bound` (saves 0.6).
    coder.coder_code -= bound;
    coder.coder_range -= bound;
    cell = odds_after_1(odds);
    return true;
}

// Bits at even odds, the most significant first. `count` is at least 1.
[[gnu::always_inline]] inline uint32_t range_decoder_direct_bits(RangeDecoder& coder,
                                                                 uint32_t count) {
    uint32_t value = 0;
    do {
        --count;  // up here, it fills a delay slot (saves 0.5)
        range_decoder_normalize(coder);
        value <<= 1;
        coder.coder_range >>= 1;
        if (coder.coder_code >= coder.coder_range) {
            coder.coder_code -= coder.coder_range;
            value |= 1;
        }
    } while (count != 0);
    return value;
}

// Where a walk stands in a tree: at the root to begin with. It is kept as a byte offset, which
// spares every bit a shift (saves 1.8).
struct Node {
    uint32_t offset = sizeof(Cell);

    constexpr bool is_within(uint32_t bits) const { return offset < sizeof(Cell) << bits; }
    // The bits that led here, once there are `bits` of them.
    constexpr uint32_t value(uint32_t bits) const { return offset / sizeof(Cell) % (1 << bits); }
};

// One step of a walk: decodes a bit with the node's cell, and moves on to that child.
[[gnu::always_inline]] inline bool descend(RangeDecoder& coder, Cell* node_0, Node& node) {
    Cell& cell = *reinterpret_cast<Cell*>(reinterpret_cast<char*>(node_0) + node.offset);
    const bool bit = range_decoder_bit(coder, cell);
    node.offset *= 2;
    if (bit) {
        node.offset |= sizeof(Cell);
    }
    return bit;
}

// The two walks are unrolled by `Unroll` steps, which must divide `bits`. Each step costs about
// 90 bytes of code, so the callers spend them where they save the most.

// The most significant bit first.
template <uint32_t Unroll = 1>
[[gnu::always_inline]] inline uint32_t range_decoder_bit_tree(RangeDecoder& coder, Cell* node_0,
                                                              uint32_t bits) {
    Node node;
    do {
#pragma GCC unroll 8
        for (uint32_t step = 0; step < Unroll; ++step) {
            descend(coder, node_0, node);
        }
    } while (Unroll < bits && node.is_within(bits));
    return node.value(bits);
}

// The least significant bit first.
template <uint32_t Unroll = 1>
[[gnu::always_inline]] inline uint32_t range_decoder_reverse_bit_tree(RangeDecoder& coder,
                                                                      Cell* node_0, uint32_t bits) {
    Node node;
    uint32_t value = 0;
    uint32_t weight = 1;
    do {
#pragma GCC unroll 8
        for (uint32_t step = 0; step < Unroll; ++step) {
            if (descend(coder, node_0, node)) {
                value += weight;
            }
            weight *= 2;
        }
    } while (weight != 1u << bits);
    return value;
}
