// The face section's view, preparation and write over plain memory: a
// section the host placed outside its buffer or off a word is not taken, a
// recorded result keeps its fields, the write's header, records and check
// values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_meta.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace fdmeta;

struct Host {
    std::vector<uint8_t> bytes;
    explicit Host(uint32_t size) : bytes(size, 0) {}
    void place(uint32_t section, uint32_t at) { Put32(bytes.data(), kHostTableAt + 4 * section, at); }
    FdMetaView view() { return ViewOf(nullptr, 0, bytes.data(), bytes.size()); }
};

TEST(FdMeta, ASectionIsTakenOnlyWhollyInsideItsBufferOnAWord) {
    struct Case {
        const char* what;
        uint32_t at;
        bool taken;
    };
    const uint32_t size = kHostHeaderBytes + kFdBytes + 8;
    const Case cases[] = {
        {"right after the header", kHostHeaderBytes, true},
        {"its last byte the buffer's", size - kFdBytes, true},
        {"one byte past", size - kFdBytes + 4, false},
        {"off a word", kHostHeaderBytes + 2, false},
        {"inside the header", 16, false},
        {"absent", 0, false},
        {"far outside", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        Host h(size);
        h.place(kSectionFd, c.at);
        EXPECT_EQ(h.view().fd != nullptr, c.taken) << c.what;
    }
    std::vector<uint8_t> small(kHostHeaderBytes - 1, 0);
    EXPECT_EQ(ViewOf(nullptr, 0, small.data(), small.size()).host, nullptr);
    std::vector<uint8_t> meta(kMetaBytes - 1, 0);
    EXPECT_EQ(ViewOf(meta.data(), meta.size(), nullptr, 0).meta, nullptr);
}

TEST(FdMeta, PrepareClearsUnlessTheResultIsRecorded) {
    const uint32_t frameAt = kHostHeaderBytes, fdAt = frameAt + kFrameBytes;
    for (uint32_t replay : {0u, kReplayRecorded}) {
        Host h(fdAt + kFdBytes);
        h.place(kSectionFrame, frameAt);
        h.place(kSectionFd, fdAt);
        Put32(h.bytes.data() + frameAt, kReplayAt, replay);
        uint8_t* fd = h.bytes.data() + fdAt;
        Put32(fd, kFdHeaderAt, 0xABC50000u | kFdHeaderPresent | 7);
        Put32(fd, kFdFaceCountAt, 3);
        Put32(fd, 100, 0x12345678);
        Prepare(h.view());
        const uint32_t header = U32(fd, kFdHeaderAt);
        EXPECT_EQ(header & 0xFFFF, kFdHeaderWord) << replay;
        EXPECT_EQ(header & kFdHeaderPresent, 0u) << replay;
        EXPECT_EQ(U32(fd, 100), replay ? 0x12345678u : 0u) << replay;
        EXPECT_EQ(U32(fd, kFdFaceCountAt), 3u) << replay;  // past the cleared 9,008 bytes
    }
}

TEST(FdMeta, TheWriteFillsTheRecordsAndTheCheckValues) {
    const uint32_t frameAt = kHostHeaderBytes, fdAt = frameAt + kFrameBytes, crcAt = fdAt + kFdBytes;
    Host h(crcAt + kCrcBytes);
    h.place(kSectionFrame, frameAt);
    h.place(kSectionFd, fdAt);
    h.place(kSectionCrc, crcAt);
    for (uint32_t i = 0; i < kFrameBytes; ++i) h.bytes[frameAt + i] = static_cast<uint8_t>(i * 7);
    sCIspFwDetectorFDResults r{};
    std::memcpy(r.configVersion, "14.0", 5);
    r.faceCount = 17;  // more than the section holds: 16 written
    r.eligibleCount = 2;
    r.thresholdUsed = 0.75f;
    for (uint32_t i = 0; i < 16; ++i) {
        r.faces[i].x = 10.0f * i;
        r.faces[i].score = 0.5f;
        r.faces[i].orientation = 3;
        r.faces[i].reserved48 = 100 + i;
    }
    r.faces[1].selected = 1;
    r.faces[1].newTrack = 1;
    fdMetaWrite(h.view(), r, 3);
    const uint8_t* fd = h.bytes.data() + fdAt;
    EXPECT_EQ(U32(fd, kFdHeaderAt) & 0x3FFFF, kFdHeaderWord | kFdHeaderPresent | kFdHeaderCopy);
    EXPECT_EQ(U32(fd, kFdPassedAt), 2u);
    EXPECT_EQ(U32(fd, kFdFrameFlagsAt), 3u);
    EXPECT_EQ(U32(fd, kFdFaceCountAt), 17u);
    EXPECT_EQ(U32(fd, kFdFacesAt + kFdFaceBytes), 1u | 3u << 1 | 1u << 5);
    EXPECT_EQ(U32(fd, kFdFacesAt), 3u << 1);
    float x15;
    std::memcpy(&x15, fd + kFdFacesAt + 15 * kFdFaceBytes + 20, 4);
    EXPECT_FLOAT_EQ(x15, 150.0f);
    EXPECT_EQ(U32(fd, kFdDetailsAt + 15 * kFdDetailBytes), 115u);
    float used;
    std::memcpy(&used, fd + kFdResultsTailAt, 4);
    EXPECT_FLOAT_EQ(used, 0.75f);
    const uint8_t* crc = h.bytes.data() + crcAt;
    const auto* words = reinterpret_cast<const uint32_t*>(h.bytes.data() + frameAt);
    EXPECT_EQ(U32(crc, 4 * kSectionFrame), CRC16Truncated(words, 512, 512) | 512u << 16);
    EXPECT_EQ(U32(crc, 4 * kSectionFd) >> 16, 512u);
    EXPECT_EQ(U32(crc, 4 * kSectionProjector), 0u);  // no section 28: no node
}

// A face's lines: its box and score, then its pose, for modes 1 and 0;
// any other mode (a debug level of 2 or more) prints nothing.
TEST(FdMeta, TheFaceResultLinesFollowTheMode) {
    camtest::Camera cam;
    size_t lines[3] = {9, 9, 9};
    cam.run([&] {
        sCIspFwDetectorFace f{};
        f.selected = 1, f.x = 552, f.y = 656, f.width = 276, f.height = 328, f.score = 0.995f;
        f.pitch = -10.5f, f.yaw = 20.25f, f.roll = 0.125f, f.distance = 300;
        const uint32_t modes[3] = {1, 0, 20};
        for (uint32_t i = 0; i < 3; ++i) {
            fwtest::gPrinted.clear();
            LogFDResult(f, modes[i]);
            lines[i] = camtest::Camera::count("Face *(552.0 656.0 276.0 328.0) Score: 0.995\n") +
                       camtest::Camera::count("\t Pose (-10.500 20.250 0.125) Z 300.000\n");
        }
    });
    EXPECT_EQ(lines[0], 2u);
    EXPECT_EQ(lines[1], 2u);
    EXPECT_EQ(lines[2], 0u);
}

}  // namespace
