// One channel command as the stream controller's switch sees it: the
// host's message, the request's length and the message's extent (the
// request or the host's room for the reply, the larger), the reply written
// in place. Fields are read from the request only where it carries it (a
// field past it reads 0 and marks the command) and written inside the
// extent only. A row first asks to be admitted (`Admit`): a setting row's
// request must carry all its bytes, a reading row's answer must fit the
// message; a reading row that read past its request fails (`Settle`).
#pragma once
#include <stdint.h>
#include <string.h>

struct sDSCCmd {
    static constexpr uint32_t kIdAt = 4, kChannelAt = 8, kPayloadAt = 12;

    uint8_t* m;
    uint32_t length;        // the request's
    uint32_t extent;        // what a row may answer in: the request or the room, the larger
    uint32_t& replyLength;  // passed down a layer as it came
    uint16_t& status;
    bool internal;  // from a set file

    mutable bool missing = false;  // a row read a field the request does not carry
    bool reads = false;            // the admitted row reads (answers into the room)

    bool Has(uint32_t bytes) const { return extent >= bytes; }
    // Whether the row may run: a command that sets must carry all its
    // bytes; one that reads (its name says GET or READ, or it answers
    // fields) needs them in the message, its answer going into the host's
    // room, which it leaves as it lies past what it answers. Logs the
    // refusal, naming the sizes.
    bool Admit(uint32_t bytes, const char* who);
    // A reading row that read a field its request does not carry fails.
    int Settle(int result, const char* who) const;
    uint16_t Id() const { return U16(kIdAt); }
    uint32_t Word() const { return U32(kChannelAt); }
    uint64_t Channel() const { return Word() & 0xFFFF; }

    template <typename T>
    T Get(uint32_t at) const {
        T v{};
        if (static_cast<uint64_t>(at) + sizeof(T) <= length) memcpy(&v, m + at, sizeof v);
        else missing = true;
        return v;
    }
    template <typename T>
    void Put(uint32_t at, T v) {
        if (static_cast<uint64_t>(at) + sizeof(T) <= extent) memcpy(m + at, &v, sizeof v);
    }
    // A field of the answer being written, read back (within the extent).
    template <typename T>
    T Answered(uint32_t at) const {
        T v{};
        if (static_cast<uint64_t>(at) + sizeof(T) <= extent) memcpy(&v, m + at, sizeof v);
        return v;
    }
    uint8_t U8(uint32_t at) const { return Get<uint8_t>(at); }
    uint16_t U16(uint32_t at) const { return Get<uint16_t>(at); }
    uint32_t U32(uint32_t at) const { return Get<uint32_t>(at); }
    uint64_t U64(uint32_t at) const { return Get<uint64_t>(at); }
    // Copies n bytes in or out, inside the message only.
    void PutBytes(uint32_t at, const void* p, uint32_t n) {
        if (static_cast<uint64_t>(at) + n <= extent) memcpy(m + at, p, n);
    }
    void Clear(uint32_t at, uint32_t n) {
        if (static_cast<uint64_t>(at) + n <= extent) memset(m + at, 0, n);
    }
    // The reply length is the caller's (the host's room, stored with the
    // request): a row answers inside it and leaves it as it came.
    static uint32_t ExtentOf(uint32_t length, uint32_t room) { return length > room ? length : room; }
};
