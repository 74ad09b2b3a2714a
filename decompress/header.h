// The 13 bytes with which the payload begins, and what they tell the decoder.
#pragma once

#include <stdint.h>

struct DecoderParams {
    uint32_t lc;  // high bits of the previous byte that choose a literal coder, 0 to 8
    uint32_t lp;  // low bits of the position that choose a literal coder, 0 to 4
    uint32_t pb;  // low bits of the position that go into pos_state, 0 to 4
};

// Written by read_payload_header alone, which leaves the first two on the range-coded data.
extern uint32_t payload_remaining;
extern const uint8_t* payload_cursor;
extern DecoderParams decoder_params;
extern uint32_t unpacked_size;

// Halts if the properties byte is not a valid one.
extern "C" void read_payload_header();
