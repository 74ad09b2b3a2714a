// A hint to the compiler that changes no value and emits no instruction.
#pragma once

// Hides how an object's address came about, so that it is kept in a register as it is. Left to
// itself, GCC takes the address apart and adds the pieces up again for every bit. Each of the two
// uses saves 0.8 instructions for each kernel byte.
template <typename T>
[[gnu::always_inline]] inline T& opaque(T& object) {
    T* address = &object;
    asm("" : "+r"(address));
    return *address;
}
