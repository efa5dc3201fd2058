/*
 * Writes log records into a circular word buffer and cuts the unread words into packets. Each
 * reserve() is followed by the argument words and then commit(), under one hold of the lock,
 * because commit() finds the header at write - 1.
 */
#include "alwayson/motion/core/log_ring.h"

#include <string.h>

namespace {

constexpr uint32_t header_of(uint32_t argc, uint32_t offset) { return argc << 24 | (offset & kMtqLogOffsetMask); }

struct PacketWriter {
    MtqLogRing& ring;
    MtqLogRing::Send send;
    void* context;
    MtqLogPacket packet{};

    void flush(uint8_t extraFlags) {
        packet.kind = kMtqLogPacketKind;
        packet.flags |= extraFlags;
        packet.sequence = ring.sequence++;
        send(context, packet);
        packet.flags = 0;
        // Only the count is reset; words past it are left from the previous packet.
        packet.count = 0;
    }
    void append(uint32_t word) {
        packet.words[packet.count++] = word;
        if (packet.count == kMtqLogPacketWords) flush(0);
    }
};

}  // namespace

uint32_t* MtqLogRing::reserve(uint32_t argc, int level) {
    if ((level >= 2 && threshold < level) || argc > kMtqLogScratchWords) {
        discard = 1;
        return scratch;
    }
    uint32_t start = write;
    uint32_t end = write + argc + 1;
    // With write at 508 and three arguments, end is 512: words 508 to 511 become empty records,
    // the arguments go to 0 to 2 and the header to 3.
    if (end >= kMtqLogWords) {
        // A read of 0 wraps to the largest value and counts as lost too, since restarting at 0
        // would hide everything unread.
        if (read - 1 >= write) overflow = 1;
        while (write < kMtqLogWords) words[write++] = header_of(0, paddingOffset);
        write = 0;
        start = 0;
        end = argc + 1;
    }
    if (start < read && read <= end) {
        overflow = 1;
        read = end;
    }
    write = end;
    words[end - 1] = header_of(argc, 0);
    return &words[start];
}

bool MtqLogRing::commit(uint32_t formatOffset) {
    if (discard) {
        discard = 0;
        return false;
    }
    words[write - 1] |= formatOffset & kMtqLogOffsetMask;
    return true;
}

void MtqLogRing::drain(bool silent, Send send, void* context) {
    if (!silent && write != read) {
        PacketWriter out{*this, send, context};
        out.packet.flags = overflow ? kMtqLogWordsLost : 0;
        uint32_t i = read;
        while (i != write) {
            out.append(words[i]);
            i = i + 1 == kMtqLogWords ? 0 : i + 1;
        }
        out.flush(kMtqLogLastPacket);
    }
    overflow = 0;
    read = write;
}
