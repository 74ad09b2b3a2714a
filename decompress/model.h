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
constexpr uint32_t pos_states = 1 << 4;  // pb is at most 4
constexpr uint32_t len_states = 4;
constexpr uint32_t literal_states = 1 << (8 + 4);  // lc is at most 8, lp at most 4

// The cells for a value of `Bits` bits. A walk starts at index 1 and appends each bit to its index,
// so index 0 is never used.
template <uint32_t Bits>
struct Tree {
    Cell nodes[1 << Bits];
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
    // Two trees each of 1 to 5 bits, packed without their node 0: 2 * (1 + 3 + 7 + 15 + 31) cells.
    Cell short_distance_probs[114];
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

// Node 0 of the packed tree whose root is the given cell of short_distance_probs. That of the
// first tree lies before the array, so it is reckoned from the start of the model.
inline Cell* short_distance_tree(Model& model, uint32_t root) {
    constexpr uint32_t first_cell = offsetof(Model, short_distance_probs) / sizeof(Cell);
    return reinterpret_cast<Cell*>(&model) + (first_cell - 1) + root;
}

// Gives every bit even odds.
inline void model_init(Model& model, uint32_t lc, uint32_t lp) {
    Cell* cell = reinterpret_cast<Cell*>(&model);
    Cell* const end = reinterpret_cast<Cell*>(model.literal_probs + (1 << (lc + lp)));
    do {
        *cell++ = probability_total / 2;
    } while (cell != end);
}
