// A libFuzzer target over the decoder's own sources, built for the host with sanitizers. Whatever
// the input, the decoder must keep to its buffers; and what liblzma accepts, it must decode alike.
#include <lzma.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boot/memory_map.h"
#include "console/print.h"
#include "console/spin.h"
#include "decompress/decode.h"
#include "decompress/header.h"
#include "decompress/model.h"

using Bytes = std::vector<uint8_t>;

constexpr size_t header_size = 13;
constexpr uint8_t untouched = 0xA5;

struct Halted {};

// What the link provides on the board. The payload here is the header alone.
alignas(8) uint8_t memory[0x20000];
alignas(8) Model model_workspace;
uint8_t header[header_size];
asm(".globl kernel_room, payload_start, image_end\n"
    "kernel_room = memory + 0x10000\n"
    "payload_start = header\n"
    "image_end = header + 13");

void console_printf(const char*, ...) {}

void spin_forever() {
    throw Halted{};
}

namespace {

void require(bool condition, const char* complaint) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", complaint);
        std::abort();
    }
}

// The link fixes where the buffers are. Poison all around gives them their exact size.
void allow_only(auto& region, void* buffer, size_t size) {
    ASAN_POISON_MEMORY_REGION(&region, sizeof region);
    ASAN_UNPOISON_MEMORY_REGION(buffer, size);
}

struct Outcome {
    bool accepted = false;
    Bytes output;
};

// The output is all of the kernel's room, written or not.
Outcome decode_with_loader(const Bytes& stream, uint32_t size) {
    allow_only(memory, kernel_room, size);
    std::fill_n(kernel_room, size, untouched);
    std::copy_n(stream.begin(), header_size, header);
    const Bytes data(stream.begin() + header_size, stream.end());

    Outcome outcome;
    try {
        read_payload_header();
        payload_cursor = data.data();
        payload_remaining = data.size();
        const size_t cells = 1846 + (768 << (decoder_params.lc + decoder_params.lp));
        allow_only(model_workspace, &model_workspace, 4 * cells);
        decode_payload();
        outcome.accepted = true;
    } catch (Halted) {
    }
    outcome.output.assign(kernel_room, kernel_room + size);
    return outcome;
}

Outcome decode_with_liblzma(const Bytes& stream, uint32_t size) {
    Outcome outcome{.output = Bytes(size)};
    lzma_stream decoder = LZMA_STREAM_INIT;
    require(lzma_alone_decoder(&decoder, UINT64_MAX) == LZMA_OK, "liblzma did not start");
    decoder.next_in = stream.data();
    decoder.avail_in = stream.size();
    decoder.next_out = outcome.output.data();
    decoder.avail_out = size;
    outcome.accepted = lzma_code(&decoder, LZMA_FINISH) == LZMA_STREAM_END;
    outcome.output.resize(decoder.total_out);
    lzma_end(&decoder);
    return outcome;
}

// Few mutated streams are accepted, so what liblzma wrote before it gave up is compared too.
void compare(const Outcome& ours, Outcome theirs) {
    if (theirs.accepted) {
        require(ours.accepted, "The loader halted on a sound stream");
        theirs.output.resize(ours.output.size(), untouched);
    }
    require(std::equal(theirs.output.begin(), theirs.output.end(), ours.output.begin()),
            "The loader's output differs from liblzma's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    if (length < header_size) {
        return 0;  // the build refuses these
    }

    // Cut the size down to 16 bits, and give liblzma a window that spans it.
    Bytes stream(input, input + length);
    const uint32_t size = stream[5] | stream[6] << 8;
    std::fill_n(&stream[7], 6, 0);
    std::copy_n(Bytes{0, 0, 1, 0}.begin(), 4, &stream[1]);
    const Outcome ours = decode_with_loader(stream, size);
    compare(ours, decode_with_liblzma(stream, size));

    // liblzma allows an early end marker only if the size is left open.
    std::fill_n(&stream[5], 8, 0xFF);
    compare(ours, decode_with_liblzma(stream, size));
    return 0;
}
