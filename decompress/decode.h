// The LZMA decoder.
#pragma once

// Unpacks the payload into the kernel's room, once read_payload_header has run. It stops after
// unpacked_size bytes or at an end marker, and halts on data that it can't decode.
extern "C" void decode_payload();
