// Reports a payload that can't be decoded, and halts.
#pragma once

extern "C" [[noreturn]] void data_error_exit();
