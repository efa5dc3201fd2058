// What every camera command on "IO" shares: the 8-byte header (id at 4,
// status at 6), the channel word at 8, the routing by identifier, the
// list of addressed channels and the controller's 16-entry command log.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

inline constexpr uint32_t kCispHeaderBytes = 8;
inline constexpr uint32_t kCispIdAt = 4;
inline constexpr uint32_t kCispStatusAt = 6;
inline constexpr uint32_t kCispChannelWordAt = 8;
inline constexpr uint32_t kCispChannelWordEnd = 12;  // a channel command is at least this long
inline constexpr uint32_t kCispChannels = 6;
inline constexpr uint32_t kCispChannelMask = 0xFFFF;
inline constexpr uint32_t kCispMultiChannel = 1u << 31;

enum eCispStatus : uint16_t { eCispDone = 0, eCispFailed = 1, eCispBadLength = 2, eCispNotAccepted = 2 };

// Where a command runs: on the controller itself, straight on the stream
// controller's bus access (the channel I2C rows naming a bus, not a
// channel), or through the addressed channels' state machines.
enum eCispRoute : uint8_t { eCispRouteController, eCispRouteBusDirect, eCispRouteChannel };
eCispRoute CispRouteGet(uint16_t id, uint32_t channelWord);

// The channels one command addresses. A command names at most four; a
// fifth is refused and remembered, never written past the list.
class CCispChannelList {
public:
    static constexpr uint32_t kMax = 4;
    bool Add(uint32_t channel);
    uint32_t Count() const { return mCount; }
    uint32_t operator[](uint32_t i) const { return mChannels[i]; }
    bool Overflowed() const { return mOverflowed; }

private:
    uint32_t mChannels[kMax] = {};
    uint32_t mCount = 0;
    bool mOverflowed = false;
};

// The single-channel form: the channel in bits 0-15, when it is one of
// the six; an empty list ("chTot=0") otherwise.
uint32_t CispSingleChannelCheck(uint16_t id, uint32_t channelWord, CCispChannelList& list);

// The last 16 commands issued: {id, channel field}. The channel field is
// the channel word for a command that took the channel path and the
// channel count for one the controller ran itself.
class CCispCmdLog {
public:
    static constexpr uint32_t kEntries = 16;
    using Namer = const char* (*)(uint32_t id);
    void Issue(uint32_t id);
    void ChannelSet(uint64_t field);  // of the command issued last
    uint32_t Issued() const { return mIssued; }
    uint32_t IdAt(uint32_t sequence) const { return mEntries[sequence % kEntries].id; }
    uint64_t ChannelAt(uint32_t sequence) const { return mEntries[sequence % kEntries].channel; }
    // Newest first, with the channel column blank for controller commands.
    void Print(RuzOutputter out, Namer name) const;

private:
    struct Entry {
        uint32_t id;
        uint64_t channel;
    };
    Entry mEntries[kEntries] = {};
    uint32_t mIssued = 0;
};
