// Clearing of secrets (keys, seeds, chaining values) through volatile
// stores, so that the compiler cannot drop it as a dead store.
#pragma once
#include <stddef.h>
#include <stdint.h>

static inline void ziv_secure_wipe(void* p, size_t length) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
    while (length--) *bytes++ = 0;
}
