// What the camera driver checks of a still taken from the frame history,
// written from the layouts it shares with the firmware (its own
// constants). The driver sets the history's depth (0x128: u16 depth at 12,
// u16 selection at 14) and asks for a still (0x12A: u16 retain at 12, u16
// frame count at 14, u16 selection at 16, u64 time at 20, u16 index mode
// at 28, two bytes a frame from 30) while the video streams; each answer
// is the host's room, no field of its own (its id, status 0 done). A still then comes
// on the channel's still pin (44 on channel 4) on its own: three buffers,
// the still picture (pool kind 7, two planes), its host metadata (kind 8)
// and the raw frame it was made from (kind 3; not with a retained still,
// whose frame stays in history), with 12 bytes of metadata (frame
// number, width and height as u16, the cameras in sync as u32: the sync
// word's bits 24-27, at most this one camera). The frame is one the sensor
// had sent before the request and not older than the last preview the
// host had: the history holds only frames already taken.
// A capture frame (each frame of an exposure bracket, a flash's main-flash
// frame) is not kept: with a depth above 0 the history sends it at once as
// a still of its own, no still request asked, as the frames after the
// capture's request come. A bracket's stills come one a frame in order,
// their host metadata's exposure section naming the bracket (bracketed,
// the index from 0, first and last flags at 12) and its white-balance
// section marking an exposure-bracketing frame (u32 at 72 is 1). A
// flash's capture frames are the frames under it (the input section's
// flash byte at 42 set), each carrying the flash mark (u64 at 5216 of the
// exposure section: 1, or 0x100000002 once the flash host metadata is
// made), and the frames of the exposure bracket it runs, in order to the
// one with the last flag; a board without a flash lights none and sends
// the bracket alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ZizazozFrameCheck;

class ZizazozStillCheck {
public:
    static constexpr uint16_t kDepthSet = 0x0128, kCaptureNow = 0x012A;
    // A channel's still pin is channel x 10 + 4 (Kaltro's channel 4: 44).
    static constexpr uint32_t kHeaderBytes = 8, kPinsPerChannel = 10, kStillPinOfChannel = 4, kMetadataBytes = 12;
    static constexpr uint32_t kPictureKind = 7, kMetaKind = 8, kRawKind = 3, kPoolIdsPerChannel = 34;
    // The still's host metadata: the input section's still byte at 43 (1),
    // its capture frame type at 748 (0: the main image).
    static constexpr uint32_t kStillByteAt = 43, kFrameTypeAt = 748, kInputSectionBytes = 780;
    // Its sync word (bits 24-27 the cameras of its group): one camera alone.
    static constexpr uint32_t kSyncWordAt = 504, kCountShift = 24, kCountMask = 0xF;
    // Its flash mark (u64 at 5216 of the exposure section): 1, or
    // 0x100000002 once the flash's metadata is made; another frame's is 0
    // (the frame's start clears the section) or never written.
    static constexpr uint32_t kExposureSection = 2, kBracketBytesAt = 12, kFlashMarkAt = 5216;
    static constexpr uint32_t kWhiteBalanceSection = 4, kBracketingFrameAt = 72;
    static constexpr uint64_t kFlashMark = 1, kFlashMarkMade = 0x100000002ull, kUnwritten = 0xEEEEEEEEEEEEEEEEull;
    // The input section's flash byte: set on a frame taken under the flash.
    static constexpr uint32_t kFlashByteAt = 42;

    // The history holds at most this many frames: a deeper depth set is
    // refused (status 1).
    static constexpr uint32_t kHistoryCapacity = 16;
    // The status a depth set or still request (its words from byte 8) must
    // be answered with.
    static uint16_t expected_status(uint16_t id, const std::vector<uint32_t>& words);
    // The answer of a depth set or a still request, no field of its own in
    // the host's `room`; false (with the reason in `line`) when its length
    // or status is not the layout's.
    static bool answer(uint16_t id, uint32_t length, uint32_t room, uint16_t status, std::string* line,
                       uint16_t expected = 0);
    // A still request was answered done: one still of a frame from `oldest`
    // to `newest` is owed, retained (its frame kept in history) or not.
    void asked(uint32_t oldest, uint32_t newest, bool retained = false);
    // A capture request answered done whose frames the history sends at
    // once: an exposure bracket of `count` frames or a flash, its frames
    // after `after` (the last the sensor had sent).
    enum class Capture : uint8_t { kBracket, kFlash };
    void captured(Capture kind, uint32_t after, uint32_t count = 1);
    // One capture's stills as they come: the bracket's next index, and
    // whether its last still came.
    struct Captured {
        Capture kind;
        uint32_t after, count, served = 0, last = 0, bracket_index = 0;
        bool done = false;
    };
    // The capture's marks in one of its stills' host metadata `m`; false with
    // the reason in `line` when one is off. Counts the bracket on. With
    // `gaps` a bracket frame may come after skipped ones (a multi-camera
    // session drops a frame whose tag found no pair), never before.
    static bool capture_marks(Captured& c, const std::vector<uint8_t>& m, std::string* line, bool gaps = false);
    uint32_t owed() const;
    uint32_t delivered() const { return delivered_; }

    // One buffer of a delivery, read by the host.
    struct Buffer {
        uint32_t pool;
        uint32_t blocks;
        std::vector<std::vector<uint8_t>> planes;  // each block's bytes
    };
    static bool is_still(const std::vector<Buffer>& group);
    // A still delivery on `pin` with its metadata: every field checked;
    // `frame` is the still's frame number (from its metadata), `lines` what
    // the driver prints. False on any field not as the layout and the
    // request give it.
    bool delivery(uint32_t channel, uint32_t pin, const std::vector<Buffer>& group, const uint8_t* metadata,
                  uint32_t metadata_bytes, ZizazozFrameCheck& frames, uint32_t* frame, std::vector<std::string>* lines);

private:
    struct Owed {
        uint32_t oldest, newest;
        bool retained;
    };
    std::vector<Owed> owed_;
    std::vector<Captured> captures_;
    uint32_t delivered_ = 0;
};

}  // namespace sim
