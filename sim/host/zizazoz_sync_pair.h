// What the camera driver reads of a synchronised pair's frames (Y63B's
// rear pair, channels 0 and 1, host metadata pools 0 and 34), written from
// the host metadata's layout: the frame number at 12, section 0's offset
// at 20, and in section 0 at 504 the sync word: the group's frame counter
// in bits 0-23, in bits 24-27 the count of cameras that issued that group
// frame, bit 31 set while the group is synchronised. The synchronised
// frames of both channels with one counter are one group frame: each pair
// is printed. A channel joining or leaving the group starts its counters
// again.
// Section 0 also carries the finger-occlusion report at 0x254: the score
// in 0..255 (u32), in 0..1 (16.16) and the result byte; all 0 while none is
// due, and written only into a frame both cameras issued.
// Wrong: a count past the pair, a synchronised word counting none, an
// unsynchronised one counting some, a counter that does not rise on its
// channel, two frames of one channel in one group frame, the two frames of
// a group frame with different words, or a second frame in a group frame
// counted 1; a report on a frame of one camera, a result byte
// past 1, a score outside 0..1 or its two forms apart, or a score without
// a result.
// Section 34 (header word 0x9C), when the host turned it on, holds four
// slots of 452 bytes, one per slave camera of the group frame: u16 1 at 0
// (0 an empty slot, then all of it 0), the slave's channel (u16 at 0x1B2),
// its temporal-filter byte (0 or 1 at 0x32), and copies of four sections
// of the slave's own metadata: 51 (104 bytes to slot byte 184), 50 (64 to
// 288), 49 (32 to 352) and 54 (48 to 384); where the slave's metadata has
// none of these, slot byte 186, 290, 354 or the u16 at 384 is 0. The frame
// master's frame of a group frame both cameras issued names the follower
// in slot 0 with its copies equal to the follower's frame of that group
// frame; every other frame's slots are empty. The frame master is the
// channel whose synchronised frames the group counts 1 (the follower
// issues only group frames); until one came the master is not known.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class ZizazozSyncPairCheck {
public:
    static constexpr uint32_t kPoolsPerChannel = 34, kMetaHeaderBytes = 276, kSyncWordAt = 504;
    static constexpr uint32_t kCounterMask = 0xFFFFFF, kSyncedBit = 1u << 31;
    static constexpr uint32_t kFodValueAt = 0x254, kFodScoreAt = 0x258, kFodResultAt = 0x25C;
    // The exposure section (2): microseconds at 0, analogue and digital
    // gain (8.8) at 4 and 6, the ISP gain (8.8) at 5256.
    static constexpr uint32_t kExposureSection = 2, kExposureUsAt = 0, kAnalogAt = 4, kDigitalAt = 6, kIspAt = 5256;
    // The channel of a pair's host metadata pool, -1 for another pool.
    static int channel_of(uint32_t pool) { return pool == 0 ? 0 : pool == kPoolsPerChannel ? 1 : -1; }
    // One delivered host metadata of `channel`; false when wrong.
    bool metadata(int channel, const uint8_t* b, size_t bytes, std::string* line);
    unsigned pairs() const { return pairs_; }
    unsigned reports() const { return reports_; }
    // Master frames whose slave summary matched the follower's frame.
    unsigned summaries() const { return summaries_; }

    static constexpr uint32_t kSlavesSection = 34, kSlotBytes = 452, kSlots = 4, kSlotValidAt = 0,
                              kSlotChannelAt = 0x1B2, kSlotMstfAt = 0x32;
    struct Block {
        uint32_t section, bytes, at, clear_at, clear_bytes;
    };
    static constexpr Block kBlocks[4] = {
        {51, 104, 184, 186, 1}, {50, 64, 288, 290, 1}, {49, 32, 352, 354, 1}, {54, 48, 384, 384, 2}};

private:
    // What one frame says for the summaries: its filled slots (a copy of
    // each), and its own four copied sections (empty: absent).
    struct Summaries {
        bool section = false;
        std::vector<std::vector<uint8_t>> slots;
        std::array<std::vector<uint8_t>, 4> own;
    };
    struct Group {
        uint32_t word = 0;
        int64_t frame[2] = {-1, -1};
        double exposure[2] = {0, 0};  // microseconds x the whole gain
        Summaries summaries[2];
    };
    // Reads section 34 and the four sections a summary copies; false when a
    // slot is out of its form.
    static bool summaries_of(int channel, const uint8_t* b, size_t bytes, uint32_t count, Summaries* out,
                             std::string* line);
    // The master's summary of the follower against the follower's frame.
    bool summary_matches(const Group& g, int master, std::string* line);
    int master_ = -1;
    unsigned summaries_ = 0;
    // A frame's exposure x gain from its exposure section; 0 with a section
    // missing or outside the buffer, or any gain 0.
    static double exposure_of(const uint8_t* b, size_t bytes, std::string* line);
    std::map<uint32_t, Group> groups_;
    int64_t last_[2] = {-1, -1};
    bool synced_[2] = {false, false};
    unsigned pairs_ = 0, reports_ = 0;
    // The finger-occlusion report of a frame counting `count` cameras.
    bool fod(const uint8_t* section, uint32_t count, std::string* line);
};

}  // namespace sim
