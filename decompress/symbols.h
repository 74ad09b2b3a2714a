// The values that symbols are made of: literals, lengths and distances.
#pragma once

#include <stdint.h>

#include "decompress/model.h"
#include "decompress/range_decoder.h"

constexpr uint32_t end_marker = 0xFFFFFFFF;

[[gnu::always_inline]] inline uint8_t decode_literal(RangeDecoder& coder, LiteralCoder& probs,
                                                     const uint8_t* match) {
    uint32_t symbol = 1;
    if (match) {
        uint32_t match_byte = *match;
        do {
            match_byte <<= 1;
            const bool match_bit = match_byte & 256;
            const bool bit = range_decoder_bit(coder, probs.matched[match_bit].nodes[symbol - 1]);
            symbol = 2 * symbol + bit;
            if (bit != match_bit) {
                break;
            }
        } while (symbol < 256);
    }
    while (symbol < 256) {
        symbol = 2 * symbol + range_decoder_bit(coder, probs.plain.nodes[symbol - 1]);
    }
    return symbol;
}

[[gnu::always_inline]] inline uint32_t decode_length(RangeDecoder& coder, LengthCoder& probs,
                                                     uint32_t pos_state) {
    if (!range_decoder_bit(coder, probs.length_choice)) {
        return range_decoder_bit_tree(coder, probs.length_low_trees[pos_state].nodes, 3);
    }
    if (!range_decoder_bit(coder, probs.length_choice2)) {
        return 8 + range_decoder_bit_tree(coder, probs.length_mid_trees[pos_state].nodes, 3);
    }
    return 16 + range_decoder_bit_tree(coder, probs.length_high_tree.nodes, 8);
}

[[gnu::always_inline]] inline uint32_t decode_distance(RangeDecoder& coder, uint32_t len) {
    const uint32_t len_state = len < len_states ? len : len_states - 1;
    const uint32_t slot =
        range_decoder_bit_tree(coder, model_workspace.slot_probs[len_state].nodes, 6);
    if (slot < 4) {
        return slot;
    }
    const uint32_t low_bits = (slot >> 1) - 1;
    const uint32_t base = (2 + (slot & 1)) << low_bits;
    if (slot < 14) {
        return base + range_decoder_reverse_bit_tree(
                          coder, &model_workspace.short_distance_probs[base - slot], low_bits);
    }
    const uint32_t middle = range_decoder_direct_bits(coder, low_bits - 4) << 4;
    return base + middle +
           range_decoder_reverse_bit_tree(coder, model_workspace.align_probs.nodes, 4);
}
