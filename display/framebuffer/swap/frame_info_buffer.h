// GLB::FrameInfoBuffer: a ring of the frames' 41-byte information records,
// kept while frame-information tracing is on and uploaded to the host as a
// file when it is switched off: "D113" starts the upload with the header,
// "D114" carries up to 99 records per chunk (oldest first), "D115" names
// the file. A full ring drops its oldest record.
#pragma once
#include <stdint.h>

namespace GLB {

class FrameInfoBuffer {
public:
    static constexpr uint32_t kEntryBytes = 41, kEntries = 65536, kChunkEntries = 99;
    static constexpr const char* kFileName = "/var/mobile/glb_frame_info";

    // A ring of `entries` records once tracing is on.
    explicit FrameInfoBuffer(uint32_t entries = kEntries) : entries_(entries ? entries : 1) {}
    ~FrameInfoBuffer();
    FrameInfoBuffer(const FrameInfoBuffer&) = delete;
    FrameInfoBuffer& operator=(const FrameInfoBuffer&) = delete;

    // Sent with the upload's start.
    uint32_t header[3] = {3, 1, 0};

    // On: the ring is made (0x80000101 when it cannot be); off: with a
    // context the trace is uploaded (its status), without one tracing goes on.
    uint32_t set_enabled(bool on, void* context);
    // 0 with nothing recorded (the ring stays); 0xE00002BC when the host
    // refused a step (the ring stays, past the records already sent).
    uint32_t upload_trace();
    // Kept only while tracing.
    void record(const uint8_t entry[kEntryBytes]);
    bool tracing() const { return start_ != nullptr; }
    uint32_t count() const { return count_; }

private:
    uint8_t* advance(uint8_t* at) const { return at + kEntryBytes == end_ ? start_ : at + kEntryBytes; }
    bool send(uint32_t selector, const void* in, uint32_t length, const char* failure);
    void release();

    uint32_t entries_;
    uint8_t *start_ = nullptr, *end_ = nullptr, *oldest_ = nullptr, *next_ = nullptr;
    uint32_t count_ = 0;
};

}  // namespace GLB
