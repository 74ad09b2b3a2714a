// The decode loop: one symbol after another, straight into the kernel's room. What has been
// written there so far is the window that copies draw on.
#include "decompress/decode.h"

#include "boot/memory_map.h"
#include "decompress/data_error.h"
#include "decompress/header.h"
#include "decompress/model.h"
#include "decompress/opaque.h"
#include "decompress/range_decoder.h"
#include "decompress/symbols.h"

namespace {

enum class Symbol {
    match,      // a copy from a new distance; first, as a test for 0 needs no register
    literal,    // one new byte
    short_rep,  // one byte from the last distance
    long_rep,   // a copy from one of the last four distances
};

// lz_state sums up the last few symbols. It is below 7 unless the very last was a copy.
constexpr bool follows_copy(uint32_t lz_state) {
    return lz_state >= 7;
}

constexpr uint32_t state_after(Symbol symbol, uint32_t lz_state) {
    switch (symbol) {
    case Symbol::match:
        return follows_copy(lz_state) ? 10 : 7;
    case Symbol::long_rep:
        return follows_copy(lz_state) ? 11 : 8;
    case Symbol::short_rep:
        return follows_copy(lz_state) ? 11 : 9;
    default:
        return lz_state < 4 ? 0 : lz_state < 10 ? lz_state - 3 : lz_state - 6;
    }
}

// The last four distances, the newest first. A distance of 1 is the byte just written.
struct Distances {
    uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
};

struct Output {
    uint32_t size;
    uint32_t output_pos = 0;
    uint32_t previous_byte = 0;
};

// Tells the three kinds of copy apart. A kept distance moves to the front; for a new one, the
// others make room there.
[[gnu::always_inline]] inline Symbol decode_copy_kind(RangeDecoder& coder, Model& model,
                                                      uint32_t lz_state, uint32_t pos_state,
                                                      Distances& kept) {
    const auto [rep0, rep1, rep2, rep3] = kept;
    if (!range_decoder_bit(coder, model.rep_flag_probs[lz_state])) {
        kept = {rep0, rep0, rep1, rep2};
        return Symbol::match;
    }
    if (!range_decoder_bit(coder, model.rep0_select_probs[lz_state])) {
        if (!range_decoder_bit(coder, model.rep0_long_probs[lz_state][pos_state])) {
            return Symbol::short_rep;
        }
    } else if (!range_decoder_bit(coder, model.rep1_select_probs[lz_state])) {
        kept = {rep1, rep0, rep2, rep3};
    } else if (!range_decoder_bit(coder, model.rep2_select_probs[lz_state])) {
        kept = {rep2, rep0, rep1, rep3};
    } else {
        kept = {rep3, rep0, rep1, rep2};
    }
    return Symbol::long_rep;
}

// Goes byte by byte, so a copy that overlaps itself repeats a pattern. What would pass the
// kernel's end is dropped; the loop's own test leaves room for one byte at least.
[[gnu::always_inline]] inline void copy(Output& output, uint32_t distance, uint32_t count) {
    if (output.output_pos < distance) {
        data_error_exit();
    }
    uint8_t* to = &kernel_room[output.output_pos];
    const uint8_t* from = to - distance;
    if (count > output.size - output.output_pos) {
        count = output.size - output.output_pos;
    }
    output.output_pos += count;
#pragma GCC unroll 2  // saves 1.1
    do {
        output.previous_byte = *to++ = *from++;
    } while (--count != 0);
}

}  // namespace

void decode_payload() {
    const auto [lc, lp, pb] = decoder_params;
    const uint32_t pos_mask = (1 << pb) - 1;
    const uint32_t literal_pos_mask = (1 << lp) - 1;
    Output output{.size = unpacked_size};

    Model& model = opaque(model_workspace);
    model_init(model, lc, lp);
    RangeDecoder coder = range_decoder_init();

    uint32_t lz_state = 0;
    Distances kept;
    while (output.output_pos != output.size) {  // which it never passes
        const uint32_t pos_state = output.output_pos & pos_mask;

        if (!range_decoder_bit(coder, model.match_flag_probs[lz_state][pos_state])) {
            LiteralCoder& probs = literal_coder(model, lc, output.output_pos & literal_pos_mask,
                                                output.previous_byte);
            const bool matched = follows_copy(lz_state);
            lz_state = state_after(Symbol::literal, lz_state);
            // That copy has tested rep0, so this byte lies within the output.
            const uint8_t match_byte = matched ? kernel_room[output.output_pos - kept.rep0] : 0;
            output.previous_byte = decode_literal(coder, probs, matched, match_byte);
            kernel_room[output.output_pos++] = output.previous_byte;
            continue;
        }

        // All copies share one length decoder and one copy loop, which keeps the code small.
        const Symbol symbol = decode_copy_kind(coder, model, lz_state, pos_state, kept);
        lz_state = state_after(symbol, lz_state);
        uint32_t count = 1;
        if (symbol != Symbol::short_rep) {
            const bool is_match = symbol == Symbol::match;
            LengthCoder& probs = is_match ? model.match_length_probs : model.rep_length_probs;
            const uint32_t len = decode_length(coder, probs, pos_state);
            count = len + shortest_copy;
            if (is_match) {
                kept.rep0 = decode_distance(coder, model, len) + 1;
                if (kept.rep0 == end_marker + 1) {  // both wrap to 0, which no true distance is
                    break;
                }
            }
        }
        copy(output, kept.rep0, count);
    }

    // An encoder always writes the byte that one more bit would take. Without it the stream was
    // cut.
    if (needs_byte(coder)) {
        require_input(coder);
    }
}
