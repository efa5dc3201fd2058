// What the camera driver reads of a streamed frame, written from the
// layouts it shares with the firmware (its own constants): the host
// metadata of each delivered buffer (format word 0x0D0A, frame number,
// 64 section offsets, the first at 276 after the header, section 0's
// frame rate at 48) and the raw frames in the buffers it lent for them
// (packed 14-bit pixels, four in seven bytes, lines on 64-byte strides:
// the sensor's ramp with the frame's number in its first pixel). Frame
// numbers must rise by one from buffer to buffer of a kind, section 0's
// sync tag (at 504) with each buffer, unsynchronised (a group of at most
// one camera); raw frames held back by the frame history come home in any
// order, each frame once. No session here zooms: section 0's window (the
// crop at 624 and again at 404 with its size twice, the readout region at
// 492, 16 bits each) is the sensor's whole frame. Section 2 names
// the exposure (microseconds at 0) and the analog gain (at 4) of the frame:
// once a frame names one, each frame the sensor reported must name what the
// sensor applied to it. Section 0's black level (at 376, 32 bits, at the
// raw bits) is the simulated sensor's, 64.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class ZizazozFrameCheck {
public:
    static constexpr uint16_t kMetaFormat = 0x0D0A;
    static constexpr uint32_t kMetaSections = 64, kMetaHeaderBytes = 276, kRateAt = 48;
    static constexpr uint32_t kExposureSection = 2, kExposureUsAt = 0, kGainAt = 4;
    // The exposure section's flicker frequency the exposure runs at (16.16
    // Hz), printed as "flicker F Hz".
    static constexpr uint32_t kFlickerAt = 0x14;
    // The exposure section's four bracketing bytes: reserved (0), the
    // frame's bracket index (at most 11), its first and last flags; all 0
    // outside a bracket. Printed as "bracket I" with "first"/"last".
    static constexpr uint32_t kBracketBytesAt = 12, kBrackets = 12;
    // Section 0's sync word: bits 0-23 the tag, 24-27 the group count, 31
    // synchronised.
    static constexpr uint32_t kSyncWordAt = 504;
    static constexpr uint32_t kInputCropAt = 404, kRegionAt = 492, kCropAt = 624;
    static constexpr uint32_t kBlackAt = 376, kBlack = 64;
    // Section 3, the AF section (3,676 bytes): its focus-mode code at 2736
    // (0 idle, 1 a one-shot scan, 2 and 3 peak tracking, 4 phase detection,
    // 5 follow, 6 and 7 time-of-flight scans, 8 phase detection locked),
    // printed as "af mode C".
    static constexpr uint32_t kAfSection = 3, kAfSectionBytes = 3676, kFocusModeAt = 2736;
    // Its lens fields: the lens position (u16), whether the lens moves (u16)
    // and the last request whose move completed (u32), printed as "lens L
    // moving M completed 0xR".
    static constexpr uint32_t kAfLensPositionAt = 3390, kAfLensMovingAt = 2790, kAfCompletedAt = 2724;
    // The frame's weighted contrast score (u64), printed as "af score S",
    // and the lens position of the last focus result (u16, a finished
    // scan's or peak tracking's), printed as "af result R".
    static constexpr uint32_t kAfFrameScoreAt = 0, kAfResultPositionAt = 2762;
    // Per AF window its four focus values (u32 each); window 0's are printed.
    static constexpr uint32_t kAfWindowValuesAt = 168;
    // Its six time-of-flight words: the enable (0 or 1), the frame's target
    // distance (f32, mm), three further values and the blind spot (0 or 1),
    // printed as "tof E at D mm blind B".
    static constexpr uint32_t kAfTofWordsAt = 3652;
    static constexpr uint32_t kWidth = 640, kHeight = 480, kBits = 10, kDmaBits = 14;
    // A packed 14-bit line and its stride.
    static constexpr uint32_t kLineBytes = (kWidth + 15) / 16 * 28, kStride = (kLineBytes + 63) / 64 * 64;
    static constexpr uint32_t kRawBytes = kStride * kHeight;

    explicit ZizazozFrameCheck(uint32_t rate_q8) : rate_q8_(rate_q8) {}
    // The rate (1/256 fps) section 0 names from now on: the host's own
    // maximum once the firmware took it.
    void set_rate_q8(uint32_t rate_q8) { rate_q8_ = rate_q8; }
    // A delivered host metadata buffer; false (with the reason in `line`)
    // when a field is not what the layout and the stream give.
    bool host_metadata(const uint8_t* b, size_t bytes, std::string* line);
    // A raw buffer back from the firmware: written with a frame, or not at
    // all (every byte the host's fill).
    bool raw(const uint8_t* b, size_t bytes, uint8_t fill, std::string* line) {
        return raw(b, bytes, width_, height_, fill, line);
    }
    // The size of the frames the CSI-2 sensor sends (its mode): the whole
    // window each frame's metadata names.
    void set_frame_size(uint32_t width, uint32_t height) { width_ = width, height_ = height; }
    // The same of a frame of another size, its packed lines on the stride
    // `stride_of` gives.
    bool raw(const uint8_t* b, size_t bytes, uint32_t width, uint32_t height, uint8_t fill, std::string* line);
    static constexpr uint32_t stride_of(uint32_t width) { return ((width + 15) / 16 * 28 + 63) / 64 * 64; }
    // The sensor looks at a scene instead of its ramp: a raw frame then
    // carries only its number (first pixel) for the check.
    void set_scene(bool on) { scene_ = on; }
    // The frame history holds frames back: raw buffers then come home in
    // any order, each frame's once.
    void set_history(bool on) { history_ = on; }
    // The host stopped recycling a channel's buffers in the firmware: the
    // frames made meanwhile never came, so the next one may skip numbers.
    void expect_gap() { last_meta_ = last_raw_ = -1; }
    // A stream started again numbers its frames from 0: the order checks
    // start over with it.
    void stream_restarted() {
        last_meta_ = last_raw_ = -1;
        raw_frames_.clear();
    }
    // A capture frame the history sent as a still of its own: it never
    // comes as a preview, so the previews' numbers pass over it.
    void taken_as_still(uint32_t number) { stills_.insert(number); }
    // A replay of a recording was asked: from now on a raw buffer holding
    // its lines (the capture section's height at 26 and line length at 94,
    // each line on the buffer's stride, cut to it) is a replayed frame, and
    // a host record whose section 0 says replay (word 648 = 1) names the
    // recording's sync word and exposure and numbers the replay's frames on
    // its own.
    void expect_replay(std::vector<uint8_t> meta, std::vector<uint8_t> raw);
    static constexpr uint32_t kReplayWordAt = 648, kRecHeightAt = 26, kRecLineAt = 94;
    // A reprocessed frame's record, written over the recording `rec` the
    // host handed with it: this firmware's format and section count and the
    // recording's exposure (its microseconds and analogue gain); the frame
    // size (capture section 24, 26) is shown, the configuration's. False
    // with the difference in `line`.
    static bool reprocessed(const uint8_t* b, size_t bytes, const std::vector<uint8_t>& rec, std::string* line);
    uint32_t replayed_raws() const { return replayed_raws_; }
    uint32_t replayed_records() const { return replayed_records_; }
    // Section 11, the frame's statistics, when the buffer has it: the
    // statistics header's total size (inside the buffer), the AWB windows'
    // sizes and enables, the AWB-active byte, and per enabled window the
    // first accumulator of its element ("stats: frame F awb[i] R r G g B b
    // N n"). False when the section's statistics do not fit the buffer.
    // The layout: header size words (width << 16 | height) of AWB window i
    // at 36 + 4i, enable bytes at 140 + i, AWB active at 166; the misc area
    // at the offset word 16,272, its parts (row sums at 168/170, column sums
    // at 16,402/16,404, colour histogram 172, histogram 174, histogram 0B
    // 16,408, histogram 1 180: 16,384, 3,072, 3,072, 4,096 bytes) then the
    // 4,544-byte landing area, then 96-byte window slots (R, G, B, count at
    // words 0, 4, 8, 12).
    bool stats(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) const;
    static constexpr uint32_t kStatsSection = 11;
    // Section 5, the tone curve the frame's picture took (24 bytes): u16
    // changed at 0, then s16 black-level parameter, black, scale, slope 0 and
    // slope 1 at 2 to 10, and the white weight, linearity white, largest
    // adjustment and linearity black at 16 to 22. Appends ", tone curve none"
    // for a section of zeros, else ", tone curve changed C black B scale S
    // slopes S0 S1 parameters P0 .. P4"; false when the section does not fit.
    static bool tone_curve(const uint8_t* b, size_t bytes, std::string* line);
    static constexpr uint32_t kToneSection = 5, kToneBytes = 24;
    // Section 4's lens-shading words, those of the result the capture held:
    // u32 ALS active and CCT at 60 and 64, u16 brightness index at 80, u32
    // strength (8.8) at 84. Appends ", lens shading strength S index I cct C
    // als A" once a result is there (nothing while the words are zero);
    // false when the section does not fit.
    static bool lens_shading(const uint8_t* b, size_t bytes, std::string* line);
    static constexpr uint32_t kShadingSection = 4, kShadingBytes = 348;
    // The same section's white-balance words, once the white balance wrote
    // it (u16 1 at 0): the colour temperature (u32 at 8), the gains R, G, B
    // (u16 at 12, 14, 16, 4096 = 1.0) and the flicker detection status (u8
    // at 415). Appends ", white balance cct C gains R G B flicker status S",
    // then, once the daylight value (u16 at 842, 65535 = 1.0) or the
    // smoothing's flags (u16 at 848) are not 0, ", daylight D flags 0xF".
    // False, with a note, for a written section whose colour temperature
    // lies outside 1000-20000 K (0: no estimate yet) or with a gain of 0.
    static bool white_balance(const uint8_t* b, size_t bytes, std::string* line);
    // The SIFR split section (54), when the host turned it on: a split
    // frame's second readout, else its flags alone.
    static bool sifr_split(const uint8_t* b, size_t bytes, std::string* line);
    // The capture section's mode words: 0 at 12, a capture kind 0-2 at
    // 43, the white-level scale (u16 at 388) 2^bits x 256 / (2^bits -
    // black), bits at 45 and the black at the raw bits at 376 (0 when the
    // black fills the range),
    // the HDR byte (461, 0 or 1) and the HDR gain (u16 at 386, 256 outside
    // an HDR mode). Appends ", mode scale S hdr H gain G"; false, with a
    // note, for any other value or a section shorter than 462 bytes.
    static bool mode_words(const uint8_t* b, size_t bytes, uint32_t first, std::string* line);
    // The capture section's sensor mode (u32 at 340: 0-12, 10 for an HDR
    // mode, 0 or 11 without binning factors at 28 and 30) and that mode's
    // six values (u32 at 344-364) as the host gave them for the channel
    // (section 0's u16 at 458): the noise model's four words
    // (CH_SENSOR_NOISE_MODEL_SET, 0x8104) and the ISO pair
    // (CH_ISO_PARAMS_SET, 0x11C) in the order sent, a value left 0 mode
    // 0's. Appends ", sensor mode M values V0 .. V5"; false, with a note,
    // for other values.
    bool sensor_mode(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const;
    static constexpr uint32_t kSensorModes = 13, kModeValues = 6;
    // What the host sent for a channel's mode: `count` values from value
    // `from` (0 the noise model's four, 4 the ISO pair).
    void sensor_mode_sent(uint32_t channel, uint32_t mode, uint32_t from, const uint32_t* values, uint32_t count);
    // Channel C's host metadata as a driver's 3A view reads it: "3a:
    // channel C frame F, exposure E us gain 0xG, af mode M lens L score S, wb cct K
    // gains R G B" from the exposure, AF and white-balance sections. False,
    // with a note, for a header or section that lies outside the buffer.
    static bool three_a(uint32_t channel, const uint8_t* b, size_t bytes, std::string* line);
    static constexpr uint32_t kWbWrittenAt = 0, kWbCctAt = 8, kWbGainsAt = 12, kWbFlickerStatusAt = 415;
    static constexpr uint32_t kWbCctLeast = 1000, kWbCctMost = 20000;
    static constexpr uint32_t kWbDaylightAt = 842, kWbSmoothingFlagsAt = 848;
    // The pixel at (x, y) of a packed 14-bit frame.
    static uint16_t pixel(const uint8_t* b, uint32_t x, uint32_t y) { return pixel(b, kStride, x, y); }
    static uint16_t pixel(const uint8_t* b, uint32_t stride, uint32_t x, uint32_t y);

    // What the sensor applied to frame `number`.
    void sensor_applied(uint32_t number, uint32_t exposure_us, uint16_t gain) {
        applied_[number] = {exposure_us, gain};
    }

    // The detections the host scripted ("@faces", "@bodies"): boxes as
    // fractions of the picture with their identities, from sensor frame
    // `from` on (an empty list: none from there).
    struct Box {
        float x, y, w, h;
        uint32_t id;
    };
    void script_detections(uint32_t from, bool bodies, std::vector<Box> boxes) {
        (bodies ? bodies_ : faces_)[from] = std::move(boxes);
    }
    // The exposure section's detections (written with the rest of it: u16 1
    // at 0x0A): the frame's detection id (u8 at 0x174), the face and body
    // counts (u8 at 0x175, 0x176, at most 8 each), 12-byte face records
    // from 0x178 (s16 x, y, w, h in pixels of the frame's size, the
    // identity's low byte, 1 for a frontal matched face, the roll / 30) and
    // 8-byte body rectangles from 0x1D8. Appends ", ae faces F bodies B";
    // false when a scripted frame's section names other boxes, or when a
    // filled section still holds the lent buffer's fill where the core
    // writes every frame (flicker at 0x14, line length at 0x28, exposure
    // mode at 0x23C, AE mode and ratio at 0x694) or counts past 8.
    bool ae_detections(const uint8_t* b, size_t bytes, uint32_t frame, std::string* line) const;
    static constexpr uint32_t kAeWrittenAt = 0x0A, kAeDetectionIdAt = 0x174, kAeFacesAt = 0x175, kAeBodiesAt = 0x176,
                              kAeFaceRecordsAt = 0x178, kAeFaceRecordBytes = 12, kAeBodyRecordsAt = 0x1D8,
                              kAeBodyRecordBytes = 8, kAeMaxBoxes = 8;
    static constexpr uint32_t kAeEveryFrameWords[] = {0x14, 0x28, 0x23C, 0x694};
    static constexpr uint32_t kLentFill = 0xEEEEEEEEu;  // what the host fills lent buffers with

    uint32_t metadata_seen() const { return metadata_; }
    // Frames whose exposure section named what the sensor applied.
    uint32_t exposure_named() const { return named_; }
    uint32_t raw_seen() const { return raws_; }

private:
    uint32_t rate_q8_;
    uint32_t width_ = kWidth, height_ = kHeight;
    int64_t last_meta_ = -1, last_raw_ = -1;
    uint32_t last_sync_ = 0;
    bool sync_word(const uint8_t* b, size_t bytes, uint32_t first, std::string* line);
    bool window(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const;
    bool black(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const;
    bool scene_ = false, history_ = false;
    std::set<uint32_t> raw_frames_, stills_;
    std::map<uint32_t, std::vector<Box>> faces_, bodies_;
    std::map<uint32_t, std::array<std::array<uint32_t, kModeValues>, kSensorModes>> sensor_modes_;
    // The replay's recording as the host sent it.
    std::vector<uint8_t> replay_raw_;
    uint32_t replay_lines_ = 0, replay_line_ = 0, replayed_raws_ = 0, replayed_records_ = 0;
    // The recording's exposure section (2): microseconds at 0, analogue gain
    // at 4; a replayed record names them.
    bool replay_exposure_ = false;
    uint32_t replay_us_ = 0;
    uint16_t replay_gain_ = 0;
    uint32_t replay_product_ = 0;  // the recorded gain product (exposure section 5252)
    int64_t last_replayed_ = -1;
    uint64_t replayed(const uint8_t* b, size_t bytes, uint32_t stride) const;
    bool replayed_exposure(const uint8_t* b, size_t bytes, std::string* line) const;

public:
    // The frame number the last written raw buffer carried (-1 before one).
    int64_t last_raw() const { return last_raw_; }
    uint32_t metadata_ = 0, raws_ = 0, named_ = 0;
    struct Applied {
        uint32_t exposure_us;
        uint16_t gain;
    };
    std::map<uint32_t, Applied> applied_;
    // The exposure section of one buffer; false when it names other values
    // than the sensor applied.
    bool exposure(const uint8_t* b, size_t bytes, uint32_t frame, std::string* line);
    bool digital_gains(const uint8_t* b, size_t bytes, uint32_t at, std::string* line);
};

}  // namespace sim
