#pragma once

// What a fuzz target does when a property fails: says which, and aborts, so
// that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

inline void fuzzCheck(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "fuzz property failed: %s\n", property);
        std::abort();
    }
}
