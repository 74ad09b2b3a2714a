// What follows a last message.
#pragma once

extern "C" [[noreturn]] void spin_forever();
