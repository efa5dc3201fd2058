/*
 * Turns up to 16 bytes into base-34 text by repeatedly dividing one 128-bit number.
 */
#include "framework/util/ruz_util.h"

namespace {
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr unsigned kBase = 34;
}  // namespace

int stringDecodeBase34(const uint8_t* data, size_t length, char* text, size_t room) {
    if (length > 16) return -2;
    unsigned __int128 n = 0;
    for (size_t i = length; i-- > 0;) n = (n << 8) | data[i];
    if (n == 0 || room == 0) return 0;
    size_t written = 0;
    for (;;) {
        text[written++] = kAlphabet[static_cast<unsigned>(n % kBase)];
        // Tested before the division: a value below 34 has just given its last digit, so 34 itself
        // becomes "01".
        const bool last = n < kBase;
        n /= kBase;
        if (last || written == room) break;
    }
    return static_cast<int>(written);
}
