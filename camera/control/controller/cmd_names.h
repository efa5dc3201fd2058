// The camera command identifiers and their names: one table in block order
// (not sorted), scanned from the first entry, first match wins.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sCIspCmdName {
    uint64_t id;
    const char* name;
};

inline constexpr size_t kCispCmdNames = 895;
extern const sCIspCmdName kCispCmdTable[kCispCmdNames];

// The name of `id`, or nullptr when the table has none; the whole 64-bit
// value is compared.
const char* GetString_eCIspCmdID(uint64_t id);
