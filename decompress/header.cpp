// The header of a .lzma stream: a properties byte, a 32-bit dictionary size and a 64-bit unpacked
// size, little-endian.
#include "decompress/header.h"

#include "boot/halt.h"
#include "boot/memory_map.h"
#include "console/print.h"

uint32_t payload_remaining;
const uint8_t* payload_cursor;
DecoderParams decoder_params;
uint32_t unpacked_size;

// No bound is tested: the build refuses a payload that is shorter than its header.
extern "C" [[gnu::noinline]] uint8_t payload_next_byte() {
    --payload_remaining;
    return *payload_cursor++;
}

namespace {

// properties = (pb * 5 + lp) * 9 + lc
constexpr uint32_t lp_weight = 9;
constexpr uint32_t pb_weight = 5 * lp_weight;
constexpr uint32_t properties_limit = 5 * pb_weight;

[[gnu::noinline]] uint32_t payload_next_word() {
    uint32_t word = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        word |= uint32_t{payload_next_byte()} << shift;
    }
    return word;
}

// Takes `weight` out of `rest` as often as it goes, and returns how often that was.
uint32_t take_out(uint32_t& rest, uint32_t weight) {
    uint32_t count = 0;
    for (; rest >= weight; rest -= weight) {
        ++count;
    }
    return count;
}

}  // namespace

void read_payload_header() {
    payload_cursor = payload_start;
    payload_remaining =
        reinterpret_cast<uintptr_t>(image_end) - reinterpret_cast<uintptr_t>(payload_start);

    // Its last four bytes, the dictionary size, don't matter: the whole kernel is the window.
    uint8_t properties_block[5];
    for (uint8_t& byte : properties_block) {
        byte = payload_next_byte();
    }
    unpacked_size = payload_next_word();
    payload_next_word();  // the size's upper half

    uint32_t properties = properties_block[0];
    if (properties >= properties_limit) {
        console_printf("Incorrect LZMA stream properties!\n");
        halt_system();
    }
    decoder_params.pb = take_out(properties, pb_weight);
    decoder_params.lp = take_out(properties, lp_weight);
    decoder_params.lc = properties;
}
