// The motion log's ring (plain code): records of argument words closed by a
// header word {argc << 24 | 24-bit format offset}, read back from the end.
// A record that does not fit before word 511 pads the tail with empty
// records and starts again at 0; a writer that laps the reader moves the
// reader on and raises the overflow flag. Draining cuts the unread words
// into 72-byte packets of 16 words, the last one flagged, even when empty.
// The caller holds the log lock around every operation.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kMtqLogWords = 512;
inline constexpr uint32_t kMtqLogScratchWords = 16;
inline constexpr uint32_t kMtqLogPacketWords = 16;
inline constexpr uint32_t kMtqLogPacketBytes = 72;
inline constexpr uint8_t kMtqLogPacketKind = 2;
inline constexpr uint8_t kMtqLogLastPacket = 1;
inline constexpr uint8_t kMtqLogWordsLost = 2;
inline constexpr uint32_t kMtqLogOffsetMask = 0xFFFFFF;

struct MtqLogPacket {
    uint8_t kind;
    uint8_t flags;
    uint16_t count;
    uint32_t sequence;
    uint32_t words[kMtqLogPacketWords];
};
static_assert(sizeof(MtqLogPacket) == kMtqLogPacketBytes, "a log packet is 72 bytes");

struct MtqLogRing {
    uint32_t write = 0;
    uint32_t read = 0;
    uint32_t sequence = 0;
    uint8_t overflow = 0;
    uint8_t discard = 0;
    int8_t threshold = 1;
    uint32_t paddingOffset = 0;  // the empty format's offset
    uint32_t words[kMtqLogWords];
    uint32_t scratch[kMtqLogScratchWords] = {};

    constexpr MtqLogRing() : words() {
        for (uint32_t& w : words) w = 0xFFFFFFFFu;
    }

    // Room for `argc` (at most 16) argument words; a record above the
    // threshold (level 2 or more) gets the scratch area and is dropped.
    uint32_t* reserve(uint32_t argc, int level);
    // Closes the record with its format offset: true when it was kept.
    bool commit(uint32_t formatOffset);

    using Send = void (*)(void* context, const MtqLogPacket& packet);
    // Sends the unread words (nothing when `silent` or when there are
    // none), then forgets them and the overflow.
    void drain(bool silent, Send send, void* context);
};
