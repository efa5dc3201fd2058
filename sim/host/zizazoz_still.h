// What the camera driver checks of a still taken from the frame history,
// written from the layouts it shares with the firmware (its own
// constants). The driver sets the history's depth (0x128: u16 depth at 12,
// u16 selection at 14) and asks for a still (0x12A: u16 retain at 12, u16
// frame count at 14, u16 selection at 16, u64 time at 20, u16 index mode
// at 28, two bytes a frame from 30) while the video streams; each answer
// is the header alone (8 bytes, its id, status 0 done). A still then comes
// on the still pin (44) on its own: three buffers, the still picture
// (pool kind 7, two planes), its host metadata (kind 8) and the raw frame
// it was made from (kind 3; not with a retained still, whose frame stays
// in history), with 12 bytes of metadata (frame number, width and height
// as u16, the bank flag as u32: 0 or 1, the history flips it a frame in
// the dual-bank mode and leaves it 0 otherwise). The frame is one the sensor
// had sent before the request and not older than the last preview the
// host had: the history holds only frames already taken.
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
  static constexpr uint32_t kHeaderBytes = 8, kStillPin = 44, kMetadataBytes = 12;
  static constexpr uint32_t kPictureKind = 7, kMetaKind = 8, kRawKind = 3, kPoolIdsPerChannel = 34;
  // The still's host metadata: the input section's still byte at 43 (1)
  // and its capture frame type at 748 (0: the main image).
  static constexpr uint32_t kStillByteAt = 43, kFrameTypeAt = 748, kInputSectionBytes = 780;

  // The history holds at most this many frames: a deeper depth set is
  // refused (status 1).
  static constexpr uint32_t kHistoryCapacity = 16;
  // The status a depth set or still request (its words from byte 8) must
  // be answered with.
  static uint16_t expected_status(uint16_t id, const std::vector<uint32_t>& words);
  // The header-only answer of a depth set or a still request; false (with
  // the reason in `line`) when its length or status is not the layout's.
  static bool answer(uint16_t id, uint32_t length, uint16_t status, std::string* line, uint16_t expected = 0);
  // A still request was answered done: one still of a frame from `oldest`
  // to `newest` is owed, retained (its frame kept in history) or not.
  void asked(uint32_t oldest, uint32_t newest, bool retained = false);
  uint32_t owed() const { return static_cast<uint32_t>(owed_.size()); }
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
  uint32_t delivered_ = 0;
};

}  // namespace sim
