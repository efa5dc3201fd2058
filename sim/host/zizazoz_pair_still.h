// What the camera driver checks of a still taken across Y63B's rear pair
// (channels 0 and 1 in one multi-camera session), written from the
// layouts it shares with the firmware (its own constants). The driver asks
// for the still with the group bit (31) in the channel word of 0x12A; the
// answer is the header alone, status 0. Then each channel of the session
// sends one still on its own still pin (channel x 10 + 4): its still
// picture (pool kind 7, two planes, both written), its host metadata
// (kind 8) and, when the host lent that channel raw frames (kind 3), the
// raw frame; with 12 bytes of metadata: the frame number, the picture's
// width and height (u16) and the cameras in sync (the sync word's bits
// 24-27, as the host metadata's below). The host metadata
// names that frame (u32 at 12), is a still's (input section byte 43 is 1,
// its capture frame type at 748 the main image, 0) and carries the group:
// section 0's sync word at 504 has bit 31 set, 2 cameras in bits 24-27 and
// the group's tag in bits 0-23. The two stills of one request carry one
// tag.
// A flash on a channel of the pair is a capture: the groups of its
// capture frames (those under the flash and those of the exposure bracket
// it runs) go out as stills at once. The host marks no secondary for a
// multi-camera flash, so only the flash's channel sends them, each naming
// one camera (count 1 in bits 24-27; the secondary's frame of that tag is
// dropped), marked as a single channel's capture stills are
// (sim/host/zizazoz_still.h: the bracket's index in order, the flash mark
// on a lit frame), until the bracket's last. A capture frame whose partner
// never comes is dropped unpaired like any frame of the session, so the
// flash owes one still at least, not each of its frames.
// A request for both readouts (capture frame type 2 in the request's first
// frame, byte 31 of 0x12A) owes two stills a channel, of one frame: the
// main image's first (frame type 0), then the short readout's (type 1, or
// the main image again, type 0, where the frame has none). Each comes with
// the picture and host metadata alone: a raw frame the host did not lend
// is firmware memory it must not be handed.
// Wrong: a still on another pin or of another shape, a picture plane never
// written, a size its planes (luma a byte a pixel, chroma half) cannot
// hold, a metadata field off its layout, a count other than 2, more stills
// of one channel than its request asked, a "both" pair of two frames, the
// stills' tags apart, a still nobody asked for, or one asked for that
// never comes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/zizazoz_still.h"

namespace sim {

class ZizazozPairStillCheck {
public:
    static constexpr uint32_t kGroupBit = 1u << 31, kChannels = 2, kPoolIdsPerChannel = 34;
    static constexpr uint32_t kPictureKind = 7, kMetaKind = 8, kRawKind = 3, kMetadataBytes = 12;
    static constexpr uint32_t kMetaHeaderBytes = 276, kFrameAt = 12, kSection0At = 20;
    static constexpr uint32_t kStillByteAt = 43, kFrameTypeAt = 748, kSyncWordAt = 504;

    struct Buffer {
        uint32_t pool;
        uint32_t blocks;
        std::vector<std::vector<uint8_t>> planes;  // each block's bytes
    };
    // Whether a 0x12A's channel word asks for the session's still.
    static bool group_request(uint32_t channel_word) { return (channel_word & kGroupBit) != 0; }
    // Whether a delivered group is a still of the pair (a picture of kind 7
    // from channel 0 or 1).
    static bool ours(const std::vector<uint32_t>& pools);
    static constexpr uint32_t kFirstTypeWord = 5, kTypeShift = 24, kBoth = 2;
    // The stills a channel owes for a 0x12A: two for both readouts.
    static uint32_t stills_asked(const std::vector<uint32_t>& words) {
        return words.size() > kFirstTypeWord && (words[kFirstTypeWord] >> kTypeShift & 0xFF) == kBoth ? 2 : 1;
    }
    // A group still request answered done: `stills` a channel are owed.
    void asked(uint32_t stills = 1) {
        Owed o;
        o.want = stills;
        owed_.push_back(o);
    }
    // A flash on `channel` answered done: its main-flash frame's still owed.
    void flashed(uint32_t channel) {
        if (channel < kChannels) flashes_[channel] = {{ZizazozStillCheck::Capture::kFlash, 0, 1}};
    }
    uint32_t owed() const;
    uint32_t pairs() const { return pairs_; }
    // One still delivery; false on any field not as the layout gives it.
    bool delivery(uint32_t pin, const std::vector<Buffer>& group, const uint8_t* metadata, uint32_t metadata_bytes,
                  std::vector<std::string>* lines);

private:
    struct Owed {
        uint32_t want = 1;
        uint32_t came[kChannels] = {0, 0};
        uint32_t frame[kChannels] = {0, 0};
        uint32_t tag = 0;
    };
    std::vector<Owed> owed_;
    std::vector<ZizazozStillCheck::Captured> flashes_[kChannels];
    uint32_t pairs_ = 0;
};

}  // namespace sim
