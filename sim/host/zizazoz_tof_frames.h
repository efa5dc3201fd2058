// What the camera driver reads of K9x's time-of-flight channel (channel 5,
// the IMX590 in configuration 4), written from the layouts it shares with
// the firmware. The host lends the channel host metadata (pool id 170) and
// depth-data buffers (pool id 173); each frame comes back on the sink's
// input of the capture (pin 57: channel 5 x 10 inputs + 7) as one group of
// exactly those two buffers with the extra word 2 (the capture's code):
// - the depth data: the sensor's side band (the time stamp in 0.1 us at 0,
//   rising; the frame number at 4; the valid byte 1 at 6; the flag byte at
//   7: 0x0C for a whole frame, bit 7 too for a frame of modes; the VBD
//   reading at 12, a 10-bit code not 0), then at the side band's end
//   (63,088) the frame record: kind 5 at 0; at 4 the configuration the
//   host sent for that frame number, byte for byte, except the bank's
//   first halfword (the frame number), its exposure pulses (shortened to
//   leave 0.33 ms of blanking) and the laser intensity (the one read
//   back: the frame's own, the module's calibration taking each frame's);
//   the module information byte at 0x804 (0: the IMX590 has no module
//   record), the bank at 0x805, the VT-PLL multiplier at 0x806 (800, the
//   part's nominal clock), the SPAD bias (float, volts) at 0x808 between -23 V
//   and -17 V, and the bank's change count at 0x80c, at least 1 and never
//   falling;
// - the host metadata: its frame counter at 12, rising by one, the
//   capture's time code at 4 (not 0), and section 0's channel (u16 at 458
//   of the section whose offset is the word at 20) 5.
// Frames come in the order of the sequences the host configured ([0, 3]
// then [4, 5], each once, round again): a frame skipped is a fault.
// Once the host asks agile clocking of channel 5 (its explicit array of
// nine words: the PLL, then two PRI values a bank) the frames may come
// with the new clock: the record's PLL the asked one from some frame on,
// never back, and either configuration: as sent, or with the bank's two
// PRI values (the PRI table's last index 1) and the pulse counts that
// keep the frame's time at the new clock (within one pulse; the exposure
// of a frame in effect at the change down to 10 % shorter, the PLL's
// settling), named "at the new clock".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ZizazozTofFrameCheck {
public:
    static constexpr uint32_t kChannel = 5, kPoolIdsPerChannel = 34;
    static constexpr uint32_t kMetaPool = kChannel * kPoolIdsPerChannel, kDataPool = kMetaPool + 3;
    static constexpr uint32_t kPin = kChannel * 10 + 7;
    static constexpr uint64_t kCode = 2;
    static constexpr size_t kSideBandBytes = 63088, kRecordAt = kSideBandBytes, kRecordBytes = 0x80e;
    static constexpr size_t kConfigBytes = 2048;
    // The depth-data pool's layout: configuration 4's 256 lines of 256
    // 16-bit samples.
    static constexpr uint32_t kDataStride = 512, kDataBytes = kDataStride * 256;
    // The configuration of every frame the host sends (TOF_FRAME_SET frame
    // n on bank n % 4): one mode at PRI 100, `pulses` frame and exposure
    // pulses (100000 unless the session asks), laser intensity 0, the
    // 12 x 12 spots at the sensor's least positions. The fewest pulses
    // leave an exposure after the 0.33 ms of blanking.
    static constexpr uint32_t kPri = 100, kPulses = 100000, kLeastPulses = 3961;
    static std::vector<uint8_t> config(uint32_t pulses = kPulses);
    // The IMX590's image of a bank whose last frame was one of these
    // (`pulses` as sent): the bank configuration in the sensor's order,
    // its frame and exposure pulses most significant byte first, the
    // exposure as the capture shortens it; the frame number (bytes 0-1)
    // as `number`.
    static std::vector<uint8_t> sensor_bank(uint16_t number, uint32_t pulses = kPulses);
    static constexpr size_t kBankBytes = 1636;
    static uint8_t bank(uint32_t n) { return static_cast<uint8_t>(n % 4); }
    // The sequences the host configures: frames 0 to 5 in order, round again.
    static constexpr uint32_t kCycleFrames = 6;
    static constexpr uint16_t kPll = 800;

    // A group with a buffer of this channel's pools is its own.
    static bool ours(const std::vector<uint32_t>& pools) {
        for (uint32_t p : pools)
            if (p / kPoolIdsPerChannel == kChannel) return true;
        return false;
    }
    // True when the group is this channel's (its buffers' pools); its
    // fields checked, `ok` false and the reason in `line` when one is wrong.
    bool delivery(uint32_t pin, const std::vector<uint32_t>& pools, const std::vector<std::vector<uint8_t>>& data,
                  const uint8_t* extra, uint32_t extra_bytes, bool* ok, std::string* line);
    uint32_t frames() const { return frames_; }
    // A request the host sent (its id and words from byte 8): agile
    // clocking's explicit array on channel 5 and the frame pulses of its
    // frames (TOF_FRAME_SET) are noted.
    void request(uint16_t id, const std::vector<uint32_t>& words);
    // The pulse counts frame and exposure that keep the host's frame at
    // `pll` over the PRI pair.
    static void agile_pulses(uint32_t pulses, uint16_t pll, uint8_t pri0, uint8_t pri1, uint32_t* frame,
                             uint32_t* exposure);

private:
    bool depth_data(const uint8_t* d, size_t n, std::string* line);
    bool host_metadata(const uint8_t* m, size_t n, std::string* line);

    bool config_as_sent(const uint8_t* image, uint32_t number, std::string* wrong) const;
    bool config_agile(const uint8_t* image, uint32_t number, std::string* wrong) const;

    uint32_t frames_ = 0, pulses_ = kPulses;
    bool agile_ = false, agile_clock_ = false;
    uint16_t agile_pll_ = 0;
    uint8_t agile_pri_[4][2] = {};
    int64_t last_number_ = -1, last_counter_ = -1;
    uint32_t last_stamp_ = 0;
    uint16_t changes_[4] = {};
};

}  // namespace sim
