// The probability model. Each cell holds the odds that the bit decoded with it will be 0, and
// learns from every such bit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot/memory_map.h"

using Cell = uint32_t;

constexpr uint32_t probability_bits = 11;
constexpr uint32_t probability_total = 1 << probability_bits;

constexpr uint32_t lz_states = 12;
constexpr uint32_t pos_states = 1 << 4;             // pb is at most 4
constexpr uint32_t len_states = 4;
constexpr uint32_t literal_states = 1 << (8 + 4);  // lc is at most 8, lp at most 4

// A binary tree of cells: node 1 is the root, and node k has the children 2k and 2k + 1.
template <uint32_t Bits>
struct Tree {
    static constexpr uint32_t bits = Bits;
    static constexpr uint32_t values = 1 << bits;

    Cell unused_node_0;
    Cell nodes[values - 1];
};

struct LengthCoder {
    Cell length_choice;
    Cell length_choice2;
    Tree<3> length_low_trees[pos_states];
    Tree<3> length_mid_trees[pos_states];
    Tree<8> length_high_tree;
};

struct LiteralCoder {
    Tree<8> plain;
    Tree<8> matched[2];  // by the match byte's bit
};

struct Model {
    Cell match_flag_probs[lz_states][pos_states];
    Cell rep_flag_probs[lz_states];
    Cell rep0_select_probs[lz_states];
    Cell rep1_select_probs[lz_states];
    Cell rep2_select_probs[lz_states];
    Cell rep0_long_probs[lz_states][pos_states];
    Tree<6> slot_probs[len_states];
    Cell short_distance_probs[114];  // ten trees of 1 to 5 bits, packed without their node 0
    Tree<4> align_probs;
    LengthCoder match_length_probs;
    LengthCoder rep_length_probs;
    LiteralCoder literal_probs[literal_states];  // only the first 2^(lc + lp) take up memory
};

static_assert(offsetof(Model, slot_probs) == 432 * sizeof(Cell));
static_assert(offsetof(Model, match_length_probs) == 818 * sizeof(Cell));
static_assert(offsetof(Model, literal_probs) == MODEL_FIXED_SIZE);
static_assert(sizeof(LiteralCoder) == LITERAL_CODER_SIZE);

// Placed by the link, at the top of the stack.
extern Model model_workspace;

// Gives every bit even odds.
inline void model_init(uint32_t lc, uint32_t lp) {
    Cell* cell = reinterpret_cast<Cell*>(&model_workspace);
    Cell* const end = cell + (MODEL_FIXED_SIZE + (LITERAL_CODER_SIZE << (lc + lp))) / sizeof(Cell);
    while (cell != end) {
        *cell++ = probability_total / 2;
    }
}
