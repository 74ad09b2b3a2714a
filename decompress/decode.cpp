// The decode loop: one symbol after another, straight into the kernel's room.
#include "decompress/decode.h"

#include "boot/memory_map.h"
#include "decompress/data_error.h"
#include "decompress/header.h"
#include "decompress/model.h"
#include "decompress/range_decoder.h"
#include "decompress/symbols.h"

void decode_payload() {
    const uint32_t size = unpacked_size;
    const auto [lc, lp, pb] = decoder_params;
    const uint32_t pos_mask = (1 << pb) - 1;
    const uint32_t literal_pos_mask = (1 << lp) - 1;
    Model& model = model_workspace;

    model_init(lc, lp);
    RangeDecoder coder = range_decoder_init();

    uint32_t output_pos = 0, lz_state = 0, rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    uint8_t previous_byte = 0;
    while (output_pos < size) {
        const uint32_t pos_state = output_pos & pos_mask;
        if (!range_decoder_bit(coder, model.match_flag_probs[lz_state][pos_state])) {
            const uint32_t literal_state =
                ((output_pos & literal_pos_mask) << lc) + (previous_byte >> (8 - lc));
            previous_byte = decode_literal(coder, model.literal_probs[literal_state],
                                           lz_state < 7 ? nullptr : &kernel_room[output_pos - rep0]);
            kernel_room[output_pos++] = previous_byte;
            lz_state = lz_state < 4 ? 0 : lz_state < 10 ? lz_state - 3 : lz_state - 6;
            continue;
        }
        uint32_t count;
        if (!range_decoder_bit(coder, model.rep_flag_probs[lz_state])) {
            rep3 = rep2, rep2 = rep1, rep1 = rep0;
            const uint32_t len = decode_length(coder, model.match_length_probs, pos_state);
            const uint32_t distance = decode_distance(coder, len);
            if (distance == end_marker) {
                break;
            }
            rep0 = distance + 1;
            lz_state = lz_state < 7 ? 7 : 10;
            count = len + 2;
        } else {
            bool is_short = false;
            if (!range_decoder_bit(coder, model.rep0_select_probs[lz_state])) {
                is_short = !range_decoder_bit(coder, model.rep0_long_probs[lz_state][pos_state]);
            } else {
                uint32_t distance = rep1;
                if (range_decoder_bit(coder, model.rep1_select_probs[lz_state])) {
                    distance = rep2;
                    if (range_decoder_bit(coder, model.rep2_select_probs[lz_state])) {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            if (is_short) {
                lz_state = lz_state < 7 ? 9 : 11;
                count = 1;
            } else {
                lz_state = lz_state < 7 ? 8 : 11;
                count = decode_length(coder, model.rep_length_probs, pos_state) + 2;
            }
        }
        if (output_pos < rep0) {
            data_error_exit();
        }
        do {
            previous_byte = kernel_room[output_pos - rep0];
            kernel_room[output_pos++] = previous_byte;
        } while (--count != 0 && output_pos != size);
    }
    if (needs_byte(coder)) {
        require_input(coder);
    }
}
