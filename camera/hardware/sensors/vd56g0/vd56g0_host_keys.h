// What the host hands a sensor of the VD56G0 family for its authenticated
// streams: its public key, the stream nonce and the key-derivation data.
#pragma once
#include <stdint.h>
#include <string.h>

#include "framework/log/logger.h"

namespace vd56g0 {

struct sHostKeys {
    static constexpr uint32_t kKeyBytes = 56, kKdfBytes = 32;
    uint8_t key[kKeyBytes] = {};
    bool keyPresent = false;
    uint8_t kdf[kKdfBytes] = {};
    uint32_t kdfLength = 0;
    uint64_t nonce = 0;

    // A key of any other length is ignored, a nonce of 0 keeps the last;
    // key-derivation data past its room is refused whole (1).
    uint32_t Set(const char* name, const uint8_t* k, uint32_t keyLength, uint64_t n, const uint8_t* data,
                 uint32_t dataLength) {
        if (dataLength > kKdfBytes) {
            CLogger::Print("%s: key-derivation data of %u bytes refused (at most %u)\n", name, dataLength, kKdfBytes);
            return 1;
        }
        if (k && keyLength == kKeyBytes) {
            memcpy(key, k, kKeyBytes);
            keyPresent = true;
        }
        if (n) nonce = n;
        if (data && dataLength) {
            memcpy(kdf, data, dataLength);
            kdfLength = dataLength;
        }
        return 0;
    }
    // Embedded data of type 0 is the stream nonce; other types carry
    // nothing kept.
    void EmbeddedDataTake(uint32_t type, const void* data, uint32_t length) {
        if (type == 0 && data && length >= sizeof nonce) memcpy(&nonce, data, sizeof nonce);
    }
};

}  // namespace vd56g0
