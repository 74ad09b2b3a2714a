// The range decoder, which turns the payload's bytes into bits.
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

[[gnu::always_inline]] inline RangeDecoder range_decoder_init() {
    RangeDecoder coder{0xFFFFFFFF, 0, payload_cursor, payload_cursor + payload_remaining};
    for (int i = 0; i < 5; ++i) {
        shift_in_byte(coder);
    }
    return coder;
}

[[gnu::always_inline]] inline void range_decoder_normalize(RangeDecoder& coder) {
    if (needs_byte(coder)) {
        shift_in_byte(coder);
        coder.coder_range <<= 8;
    }
}

[[gnu::always_inline]] inline bool range_decoder_bit(RangeDecoder& coder, Cell& cell) {
    range_decoder_normalize(coder);
    const uint32_t odds = cell;
    const uint32_t bound = (coder.coder_range >> probability_bits) * odds;
    if (coder.coder_code < bound) {
        coder.coder_range = bound;
        cell = odds + ((probability_total - odds) >> adaptation_shift);
        return false;
    }
    coder.coder_range -= bound;
    coder.coder_code -= bound;
    cell = odds - (odds >> adaptation_shift);
    return true;
}

[[gnu::always_inline]] inline uint32_t range_decoder_direct_bits(RangeDecoder& coder,
                                                                 uint32_t count) {
    uint32_t value = 0;
    do {
        range_decoder_normalize(coder);
        coder.coder_range >>= 1;
        value <<= 1;
        if (coder.coder_code >= coder.coder_range) {
            coder.coder_code -= coder.coder_range;
            value |= 1;
        }
    } while (--count != 0);
    return value;
}

[[gnu::always_inline]] inline uint32_t range_decoder_bit_tree(RangeDecoder& coder, Cell* root,
                                                              uint32_t bits) {
    uint32_t node = 1;
    do {
        node = 2 * node + range_decoder_bit(coder, root[node - 1]);
    } while (node < 1u << bits);
    return node - (1 << bits);
}

[[gnu::always_inline]] inline uint32_t range_decoder_reverse_bit_tree(RangeDecoder& coder,
                                                                      Cell* root, uint32_t bits) {
    uint32_t node = 1;
    uint32_t value = 0;
    for (uint32_t k = 0; k < bits; ++k) {
        const uint32_t bit = range_decoder_bit(coder, root[node - 1]);
        node = 2 * node + bit;
        value |= bit << k;
    }
    return value;
}
