// Payloads for the tests.
#include "tests/support/streams.h"

#include <lzma.h>

#include <algorithm>
#include <bit>
#include <random>
#include <stdexcept>

namespace {

// The dictionary size is one that most of the tests' streams exceed: the loader must not care.
Bytes with_header(Properties properties, uint64_t size, const Bytes& coded) {
    // The four bytes after the properties are 4096 in little endian. The other eight start as
    // zeros, and with_size fills them.
    const uint8_t header[header_size] = {properties.byte(), 0x00, 0x10, 0x00, 0x00};
    Bytes payload = coded;
    payload.insert(payload.begin(), header, header + header_size);
    return with_size(payload, size);
}

}  // namespace

Bytes little_endian(uint64_t value, int size) {
    Bytes bytes;
    for (int i = 0; i < size; ++i) {
        // push_back keeps the low byte: 0x10203 in 4 bytes gives 03 02 01 00. `size` can be 8 at
        // most, as a shift by 64 is undefined.
        bytes.push_back(value >> 8 * i);
    }
    return bytes;
}

Bytes with_size(Bytes payload, uint64_t size) {
    std::ranges::copy(little_endian(size, 8), payload.begin() + size_field);
    return payload;
}

Bytes noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    std::ranges::generate(bytes, std::mt19937(seed));
    return bytes;
}

Bytes sample_kernel(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes = noise(size, seed);
    size_t distances[4] = {1, 1, 1, 1};
    // The noise left at the start and in gaps of up to 3 bytes gives literals, the copies give
    // matches, and a distance kept from before gives repeats. `reach` is at most `at`, which only
    // grows, so an old distance stays valid.
    for (size_t at = 16; at < size; at += random() % 4) {
        size_t& distance = distances[random() % 4];
        if (random() % 2) {
            const size_t reach = std::min(at, size_t{1} << random() % 20);
            distance = 1 + random() % reach;
        }
        const size_t longest = random() % 16 ? 12 : 300;
        for (size_t count = random() % longest; count > 0 && at < size; --count, ++at) {
            bytes[at] = bytes[at - distance];
        }
    }
    return bytes;
}

Bytes compress(const Bytes& kernel, Properties properties, EndMarker marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 4);
    options.lc = properties.lc;
    options.lp = properties.lp;
    options.pb = properties.pb;
    options.ext_flags = marker == EndMarker::with ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // Noise grows a little when packed, so the buffer is larger than the kernel. The encoder fails
    // if it runs out of room.
    Bytes coded(2 * kernel.size() + 64);
    size_t size = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, kernel.data(), kernel.size(), coded.data(), &size,
                               coded.size()) != LZMA_OK) {
        throw std::runtime_error("liblzma could not compress the kernel");
    }
    coded.resize(size);
    return with_header(properties, kernel.size(), coded);
}

StreamWriter& StreamWriter::literal(uint8_t byte) {
    bit({"copy", state_, pos_state()}, false);

    const uint32_t previous = output_.empty() ? 0 : output_.back();
    const uint32_t position = output_.size() % (1 << properties_.lp);
    const uint32_t context = position << 8 | previous >> (8 - properties_.lc);
    bool matched = state_ >= 7;
    // From state 7 on, the last symbol was a copy. If that copy reached too far, at() throws, so a
    // literal can't follow it.
    const uint8_t match_byte = matched ? output_.at(output_.size() - distances_[0]) : 0;
    for (int i = 7; i >= 0; --i) {
        const bool value = byte >> i & 1;
        const bool match_bit = match_byte >> i & 1;
        const char* name = !matched ? "plain" : match_bit ? "matched 1" : "matched 0";
        // The cell is named by a 1 and the bits already sent: for 0x42 the first three are 1, 2
        // and 5. After the first bit that differs from the match byte, the plain cells take over.
        bit({name, context, (0x100 | byte) >> (i + 1)}, value);
        matched = matched && value == match_bit;
    }

    output_.push_back(byte);
    state_ = std::array{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5}[state_];
    return *this;
}

StreamWriter& StreamWriter::literals(const std::string& text) {
    for (const char character : text) {
        literal(character);
    }
    return *this;
}

StreamWriter& StreamWriter::match(uint32_t new_distance, uint32_t count) {
    bit({"copy", state_, pos_state()}, true);
    bit({"rep", state_, 0}, false);
    length("match", count);
    // Coded less one, so a new_distance of 0 wraps to 0xFFFFFFFF, the format's end marker. copy()
    // then adds nothing.
    distance(new_distance - 1, count);
    distances_ = {new_distance, distances_[0], distances_[1], distances_[2]};
    copy(count, 7, 10);
    return *this;
}

StreamWriter& StreamWriter::short_rep() {
    bit({"copy", state_, pos_state()}, true);
    bit({"rep", state_, 0}, true);
    bit({"older than", state_, 0}, false);
    bit({"long", state_, pos_state()}, false);
    copy(1, 9, 11);
    return *this;
}

StreamWriter& StreamWriter::long_rep(int which, uint32_t count) {
    bit({"copy", state_, pos_state()}, true);
    bit({"rep", state_, 0}, true);
    // One bit for each step to an older distance: 0 is sent as 0, 1 as 10, 2 as 110, and 3 as 111,
    // which needs no closing 0.
    for (int i = 0; i <= std::min(which, 2); ++i) {
        bit({"older than", state_, i}, which > i);
    }
    if (which == 0) {
        bit({"long", state_, pos_state()}, true);
    }
    length("rep", count);
    // The chosen distance moves to the front and the others keep their order: with which 2, a b c
    // d becomes c a b d.
    std::rotate(distances_.begin(), distances_.begin() + which, distances_.begin() + which + 1);
    copy(count, 8, 11);
    return *this;
}

void StreamWriter::copy(uint32_t count, uint32_t after_literal, uint32_t after_copy) {
    // Goes byte by byte, so a copy can repeat bytes that it has just written. A distance that
    // reaches too far adds nothing, but the state still moves on.
    for (; count > 0 && distances_[0] != 0 && distances_[0] <= output_.size(); --count) {
        output_.push_back(output_[output_.size() - distances_[0]]);
    }
    state_ = state_ < 7 ? after_literal : after_copy;
}

void StreamWriter::length(const std::string& name, uint32_t count) {
    // 2 to 9 go in the low tree, 10 to 17 in the middle one, and 18 to 273 in the high one. A
    // count of 12 is sent as 1, 0 and then 2 in three bits.
    bit({name + " from", 10, 0}, count >= 10);
    if (count < 10) {
        return tree(name + " low", pos_state(), 3, count - 2);
    }
    bit({name + " from", 18, 0}, count >= 18);
    if (count < 18) {
        return tree(name + " middle", pos_state(), 3, count - 10);
    }
    tree(name + " high", 0, 8, count - 18);
}

void StreamWriter::distance(uint32_t value, uint32_t count) {
    // The slot gives the length and the top two bits. For 160, low_bits is 6 and the slot 2 * 6 +
    // 2 = 14, the first with direct bits: bits 5 and 4 go out as 1 and 0, and the last four go
    // through "align". Values 0 to 3 are their own slots.
    const int low_bits = std::max<int>(std::bit_width(value), 2) - 2;
    const uint32_t slot = 2 * low_bits + (value >> low_bits);
    tree("slot", std::min(count, 5u), 6, slot);
    if (slot < 14) {
        return reverse_tree("short distance", slot, low_bits, value);
    }
    for (int i = low_bits - 1; i >= 4; --i) {
        direct_bit(value >> i & 1);
    }
    reverse_tree("align", 0, 4, value);
}

void StreamWriter::tree(const std::string& name, uint32_t which, int bits, uint32_t value) {
    for (int i = bits - 1; i >= 0; --i) {
        bit({name, which, (1 << bits | value) >> (i + 1)}, value >> i & 1);
    }
}

void StreamWriter::reverse_tree(const std::string& name, uint32_t which, int bits, uint32_t value) {
    for (int i = 0; i < bits; ++i) {
        // Lowest bit first: 6 in three bits uses cells 1, 2 and 6. Higher bits of `value` are
        // ignored, so distance() can pass it whole.
        bit({name, which, 1 << i | value % (1 << i)}, value >> i & 1);
    }
}

void StreamWriter::bit(const Cell& cell, bool value) {
    // A new cell starts at 1024 of 2048. The bound must use the odds before they move, to match
    // the decoder. A 0 then takes 1024 to 1056, and a 1 takes it to 992.
    uint32_t& odds = cells_.try_emplace(cell, 1024).first->second;
    const uint32_t bound = (range_ >> 11) * odds;
    low_ += value ? bound : 0;
    range_ = value ? range_ - bound : bound;
    odds = value ? odds - odds / 32 : odds + (2048 - odds) / 32;
    normalize();
}

void StreamWriter::direct_bit(bool value) {
    range_ /= 2;
    low_ += value ? range_ : 0;
    normalize();
}

void StreamWriter::normalize() {
    shifted_ = range_ < 1 << 24;
    // One shift is enough. The odds stay between 31 and 2017, so a range of at least 2^24 keeps at
    // least 2^13 * 31, and 256 times that is above 2^24 again.
    if (shifted_) {
        range_ <<= 8;
        shift_out();
    }
}

// The coded bytes and `low_` together are one long number, so a carry runs back into them.
void StreamWriter::shift_out() {
    if (low_ >> 32) {
        // Bytes of 0xFF turn to 0 and pass the carry on: 12 FF FF becomes 13 00 00.
        for (size_t i = coded_.size() - 1; ++coded_[i] == 0; --i) {
        }
    }
    coded_.push_back(low_ >> 24);
    low_ = (low_ & 0xFFFFFF) << 8;
}

Bytes StreamWriter::payload() const {
    // Flushing a copy lets the writer itself take more symbols. Four shifts push out all 32 bits
    // of `low_`.
    StreamWriter flushed = *this;
    for (int i = 0; i < 4; ++i) {
        flushed.shift_out();
    }
    return with_header(properties_, output_.size(), flushed.coded_);
}
