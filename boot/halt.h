// The end of every failed boot.
#pragma once

extern "C" [[noreturn]] void halt_system();
