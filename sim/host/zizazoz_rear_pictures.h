// What the camera driver reads of K71x's rear camera streaming its full
// mode (the IMX405's 4224 x 3176 output) into pictures it lent, written
// from the layouts it shares with the firmware: the host metadata of
// channel 0 (pool id 0: format word 0x0D0A, frame number at 12, 64 section
// offsets from 20, the first at 276) and the 4:2:0 picture of channel 0
// (pool id 1: a luma plane of the frame's size on lines of its width, then
// the interleaved chroma on half as many lines), delivered with the
// metadata of its frame. Frame numbers rise by one from buffer to buffer,
// and so do the sensor frames they came from (the one whose start lies
// nearest the header's time code at 4, in ticks of the capture section's
// rate at 392): a sensor frame the capture missed is a fault even when the
// next one takes its number. Every line of both planes must have been
// written (a partly written picture is as wrong as an empty one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ZizazozRearPictureCheck {
public:
    static constexpr uint32_t kMetaPool = 0, kPicturePool = 1;
    static constexpr uint32_t kWidth = 4224, kHeight = 3176;
    static constexpr uint32_t kLumaBytes = kWidth * kHeight, kChromaBytes = kLumaBytes / 2;
    static constexpr uint16_t kMetaFormat = 0x0D0A;
    static constexpr uint32_t kMetaSections = 64, kMetaHeaderBytes = 276;
    static constexpr uint32_t kTimeCodeAt = 4, kTimestampHzAt = 392;  // the latter in section 0
    // Section 3, the AF section (3,676 bytes), when the frame has one: its
    // focus-mode code at 2736 (0 idle, 1 a one-shot scan, 2 and 3 peak
    // tracking, 4 phase detection, 5 follow, 6 and 7 time-of-flight scans, 8
    // phase detection locked),
    // printed as "af mode C"; its lens fields, the lens position (u16),
    // whether the lens moves (u16) and the last request whose move completed
    // (u32), printed as "lens L moving M completed 0xR"; the position the
    // focus method reports (u16 at 8: a lens position, 0xFFFF for none), the
    // scan history's count (u32 at 436, at most 256) and its first position
    // (u16 at 440), printed as "reported R, history C from P".
    static constexpr uint32_t kAfSection = 3, kAfSectionBytes = 3676, kFocusModeAt = 2736;
    static constexpr uint32_t kAfReportedAt = 8, kAfHistoryCountAt = 436, kAfHistoryPositionsAt = 440;
    static constexpr uint32_t kAfLensPositionAt = 3390, kAfLensMovingAt = 2790, kAfCompletedAt = 2724;
    // Section 14, phase detection's debug section (32,840 bytes), when the
    // host enabled it: phase detection's debug record (25,912 bytes, version
    // 542 in its first 16 bits) at byte 72; its frame record's frame number
    // at 12 of the record.
    static constexpr uint32_t kPdafSection = 14, kPdafSectionBytes = 32840, kPdafRecordAt = 72,
                              kPdafRecordBytes = 25912, kPdafVersion = 542, kPdafFrameAt = 12;

    // The rear sensor began a frame at this time (µs of the simulation).
    void sensor_frame(uint64_t start_us) { starts_.push_back(start_us); }

    // A delivered host metadata buffer; false (the reason in `line`) when a
    // field is not what the layout and the stream give.
    bool metadata(const uint8_t* b, size_t bytes, std::string* line);
    // A delivered picture's planes (`fill`: the host's fill of lent buffers).
    bool picture(const uint8_t* const planes[], const uint32_t plane_bytes[], uint32_t count, uint8_t fill,
                 std::string* line);

    // Phase detection's debug record in a metadata buffer: null when the
    // section is absent, outside the buffer or holds no record of its
    // version.
    static const uint8_t* pdaf_record(const uint8_t* b, size_t bytes);
    // The record's result and lens (its flow block's frame record), and per
    // region of its correlation block (records at 4112 + 964, 1048 bytes
    // each: enable, rectangle, region word of columns and rows, tile words
    // with the flags at byte 4) the tiles and the valid ones (flag 0x20):
    // "pdaf record: result F, lens L, tiles C x R (V valid) ..., tag T,
    // history I of E, map C x R". False when a region names more tiles than
    // its 128 words, the history ring (index at 19740, entries at 19742) runs
    // past its 288 entries, or pdaf_faults finds a field wrong.
    static bool pdaf_summary(const uint8_t* record, std::string* line);
    // Empty when the record's other fields hold, else "WRONG: " and each.
    static std::string pdaf_faults(const uint8_t* record);

    uint32_t pictures() const { return pictures_; }
    // The frame of the last metadata delivered (-1 before one).
    int64_t frame() const { return last_meta_; }

private:
    // The sensor frame nearest `time_us`, -1 before any.
    int64_t sensor_frame_at(uint64_t time_us) const;

    std::vector<uint64_t> starts_;
    int64_t last_meta_ = -1, last_picture_ = -1, last_sensor_ = -1;
    uint32_t pictures_ = 0;
};

}  // namespace sim
