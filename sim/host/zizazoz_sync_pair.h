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
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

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

 private:
  struct Group {
    uint32_t word = 0;
    int64_t frame[2] = {-1, -1};
    double exposure[2] = {0, 0};  // microseconds x the whole gain
  };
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
