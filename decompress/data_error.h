// The one way in which decoding fails.
#pragma once

extern "C" [[noreturn]] void data_error_exit();
