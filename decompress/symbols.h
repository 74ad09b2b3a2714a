// The values that symbols are made of: literals, lengths and distances.
#pragma once

#include <stdint.h>

#include "decompress/model.h"
#include "decompress/opaque.h"
#include "decompress/range_decoder.h"

constexpr uint32_t shortest_copy = 2;
constexpr uint32_t end_marker = 0xFFFFFFFF;

// Picks a literal's coder by the low bits of its position, followed by the `lc` high bits of the
// byte before it.
[[gnu::always_inline]] inline LiteralCoder& literal_coder(Model& model, uint32_t lc,
                                                          uint32_t position_bits,
                                                          uint32_t previous_byte) {
    const uint32_t literal_state = (position_bits << 8 | previous_byte) << lc >> 8;
    return opaque(model.literal_probs[literal_state]);
}

// Right after a copy, a literal tends to resemble `match_byte`, the byte that the copy would have
// brought next. It is then `matched`: decoded in other trees for as long as its bits agree.
[[gnu::always_inline]] inline uint32_t decode_literal(RangeDecoder& coder, LiteralCoder& probs,
                                                      bool matched, uint32_t match_byte) {
    Node symbol;
    if (matched) {
        match_byte <<= 23;  // so that its bits pass through the sign (saves 0.1)
        bool agrees;
        do {
            match_byte <<= 1;
            const bool match_bit = match_byte >> 31;
            // A step for each tree is quicker than one step that has to find its tree (saves 0.8).
            agrees = match_bit ? descend(coder, probs.matched[1].nodes, symbol)
                               : !descend(coder, probs.matched[0].nodes, symbol);
            if (!symbol.is_within(8)) {
                return symbol.value(8);
            }
        } while (agrees);
    }
    do {
        descend(coder, probs.plain.nodes, symbol);
    } while (symbol.is_within(8));
    return symbol.value(8);
}

// 0 to 271, counted from shortest_copy.
[[gnu::always_inline]] inline uint32_t decode_length(RangeDecoder& coder, LengthCoder& probs,
                                                     uint32_t pos_state) {
    // The low and the middle lengths share one unrolled walk (saves 0.7).
    Tree<3>* trees = probs.length_low_trees;
    uint32_t lowest = 0;
    if (range_decoder_bit(coder, probs.length_choice)) {
        if (range_decoder_bit(coder, probs.length_choice2)) {
            return 16 + range_decoder_bit_tree(coder, probs.length_high_tree.nodes, 8);
        }
        trees = probs.length_mid_trees;
        lowest = 8;
    }
    return lowest + range_decoder_bit_tree<3>(coder, trees[pos_state].nodes, 3);
}

// Counted from 0. The slot gives the distance's two leading bits and how many bits follow them.
[[gnu::always_inline]] inline uint32_t decode_distance(RangeDecoder& coder, Model& model,
                                                       uint32_t len) {
    const uint32_t len_state = len < len_states ? len : len_states - 1;
    // Unrolled by 2, this saves 0.9; unrolled in full, only 0.4 more for 390 bytes.
    const uint32_t slot = range_decoder_bit_tree<2>(coder, model.slot_probs[len_state].nodes, 6);
    if (slot < 4) {  // two bits are the whole distance
        return slot;
    }

    const uint32_t low_bits = (slot >> 1) - 1;
    const uint32_t base = (2 + (slot & 1)) << low_bits;
    if (slot < 14) {  // below 128, each slot has a tree for all its low bits
        // A tree has one cell fewer than its slot has distances. Before this one lie slot - 4 trees
        // for base - 4 distances, which makes base - slot cells.
        Cell* const tree = short_distance_tree(model, base - slot);
        return base + range_decoder_reverse_bit_tree(coder, tree, low_bits);
    }

    // Farther away, only the last 4 bits have a tree, and those above them come at even odds. Most
    // distances end here, so that tree is unrolled in full (saves 1.8).
    const uint32_t middle = range_decoder_direct_bits(coder, low_bits - 4) << 4;
    return base + middle + range_decoder_reverse_bit_tree<4>(coder, model.align_probs.nodes, 4);
}
