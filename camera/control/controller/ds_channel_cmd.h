// One channel command as the stream controller's switch sees it: the
// host's message, its length, the reply written in place. Fields are read
// and written only inside the length the command arrived with, so a row
// first asks for the bytes it needs (`Has`); a short message is refused
// before any field is read.
#pragma once
#include <stdint.h>
#include <string.h>

struct sDSCCmd {
    static constexpr uint32_t kIdAt = 4, kChannelAt = 8, kPayloadAt = 12;

    uint8_t* m;
    uint32_t length;
    uint32_t& replyLength;
    uint16_t& status;
    bool internal;  // from a set file

    bool Has(uint32_t bytes) const { return length >= bytes; }
    uint16_t Id() const { return U16(kIdAt); }
    uint32_t Word() const { return U32(kChannelAt); }
    uint64_t Channel() const { return Word() & 0xFFFF; }

    template <typename T>
    T Get(uint32_t at) const {
        T v{};
        if (static_cast<uint64_t>(at) + sizeof(T) <= length) memcpy(&v, m + at, sizeof v);
        return v;
    }
    template <typename T>
    void Put(uint32_t at, T v) {
        if (static_cast<uint64_t>(at) + sizeof(T) <= length) memcpy(m + at, &v, sizeof v);
    }
    uint8_t U8(uint32_t at) const { return Get<uint8_t>(at); }
    uint16_t U16(uint32_t at) const { return Get<uint16_t>(at); }
    uint32_t U32(uint32_t at) const { return Get<uint32_t>(at); }
    uint64_t U64(uint32_t at) const { return Get<uint64_t>(at); }
    // Copies n bytes in or out, inside the message only.
    void PutBytes(uint32_t at, const void* p, uint32_t n) {
        if (static_cast<uint64_t>(at) + n <= length) memcpy(m + at, p, n);
    }
    void Clear(uint32_t at, uint32_t n) {
        if (static_cast<uint64_t>(at) + n <= length) memset(m + at, 0, n);
    }
    // The rows that answer fields send the whole message back.
    void ReplyAll() { replyLength = length; }
};
