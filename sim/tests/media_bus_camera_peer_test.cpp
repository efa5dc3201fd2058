// The camera's side of the media bus against the scripted neural-engine
// side (both host models, over rings in DRAM): requests answered as
// awaited, the firmware's buffer messages kept and answered, and answers
// nobody asked for, or outside their command's layout, marked wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sim/board/kernel_board.h"
#include "sim/host/media_bus_camera_peer.h"
#include "sim/host/media_bus_peer.h"

namespace sim {
namespace {

constexpr uint64_t kRegion = 0x0E000000, kRegionBytes = 0x400000;
constexpr uint64_t kToNeural = kRegion + 0x10000, kToCamera = kRegion + 0x14000;
constexpr uint32_t kRingBytes = 192 + 4096;

struct Link {
    KernelBoard board;
    std::vector<std::string> lines;
    unsigned rung = 0;
    // The neural side owns the rings: it reads to_neural and writes to_camera.
    MediaBusPeer neural{board.soc().dram(),
                        {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes, 1},
                        [this](const std::string& l) { lines.push_back(l); }};
    MediaBusCameraPeer camera{board.soc().dram(),
                              {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes},
                              [this] { ++rung; },
                              [this](const std::string& l) { lines.push_back(l); }};
    Link() { neural.start(); }
    void exchange() {
        neural.on_doorbell(0);
        camera.on_doorbell();
    }
};

TEST(MediaBusCameraPeer, RequestsAreAnsweredAsAwaited) {
    Link link;
    link.camera.remap(0x100, 0x1000);
    link.camera.remap(0x140, 0x1000);
    link.camera.send_buffers(0, {{0x100, 0, 8}, {0x140, 16, 8}}, std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(link.rung, 3u);
    EXPECT_EQ(link.camera.awaited(), 3u);
    link.exchange();
    EXPECT_EQ(link.camera.awaited(), 0u);
    EXPECT_EQ(link.camera.answered(MediaBusCameraPeer::kRemap), 2u);
    EXPECT_EQ(link.camera.answered(MediaBusCameraPeer::kBuffers), 1u);
    EXPECT_EQ(link.camera.refused_remaps(), 0u);
    EXPECT_EQ(link.camera.wrong(), 0u);
    EXPECT_EQ(link.neural.wrong(), 0u);  // the requests as a manager writes them
    EXPECT_EQ(link.neural.remapped(), 2u);
}

// The neural side's own buffer message is kept and answered with its
// 212-byte record; an answer to nothing asked is wrong.
TEST(MediaBusCameraPeer, TheFirmwaresBufferMessagesAreKeptAndAnswered) {
    Link link;
    // A second view of the rings from the neural side, to write raw messages.
    MediaBusPeer raw(link.board.soc().dram(), {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes, 1},
                     [](const std::string&) {});
    std::vector<uint8_t> m(212 + 48, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    put32(4, 3), put32(8, static_cast<uint32_t>(m.size())), put32(32, 0x5A5AF0F0);
    m[36] = 7;  // wants an answer
    put32(48, 1), put32(52, 0x100), put32(148, 0x40);
    m[212 + 2] = 4;  // an answer code of the service
    ASSERT_TRUE(raw.send(m));
    link.camera.on_doorbell();
    ASSERT_EQ(link.camera.deliveries().size(), 1u);
    const auto& d = link.camera.deliveries()[0];
    EXPECT_EQ(d.sap, 0u);
    EXPECT_EQ(d.buffers, (std::vector<MediaBusCameraPeer::Buffer>{{0x100, 0, 0x40}}));
    EXPECT_EQ(d.data.size(), 48u);
    EXPECT_EQ(d.data[2], 4u);
    EXPECT_EQ(link.rung, 1u);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(raw.receive(&answer));
    EXPECT_EQ(answer.size(), 212u);
    EXPECT_EQ(answer[26], 1u);  // acknowledge
    EXPECT_EQ(answer[36], 7u);  // its index
    EXPECT_EQ(link.camera.wrong(), 0u);

    m[26] = 1;  // an answer to a request never made
    ASSERT_TRUE(raw.send(m));
    link.camera.on_doorbell();
    EXPECT_EQ(link.camera.wrong(), 1u);
}

// Answers to the camera's requests, each made from the request as a
// manager answers it and then broken in one place: only the sound ones
// pass.
TEST(MediaBusCameraPeer, AnswersOutsideTheirCommandsLayoutAreWrong) {
    struct Case {
        const char* what;
        bool buffers;  // a buffer message, else a remap
        std::function<void(std::vector<uint8_t>&)> brk;
        unsigned wrong;
    };
    auto put32 = [](std::vector<uint8_t>& m, size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    const std::vector<Case> cases = {
        {"a sound buffer answer", true, [](std::vector<uint8_t>&) {}, 0},
        {"a buffer answer cut to 200 bytes", true, [&](std::vector<uint8_t>& m) { m.resize(200), put32(m, 8, 200); },
         1},
        {"a buffer answer with a body", true, [](std::vector<uint8_t>& m) { m[100] = 1; }, 1},
        {"a buffer answer with another sequence", true, [](std::vector<uint8_t>& m) { m[12] ^= 1; }, 1},
        {"a reserved header byte set", true, [](std::vector<uint8_t>& m) { m[20] = 1; }, 1},
        {"a sound remap answer", false, [](std::vector<uint8_t>&) {}, 0},
        {"a remap answer for another handle", false, [](std::vector<uint8_t>& m) { m[44] ^= 1; }, 1},
        {"a remap answer of 60 bytes", false, [&](std::vector<uint8_t>& m) { m.resize(60), put32(m, 8, 60); }, 1},
    };
    for (const Case& c : cases) {
        Link link;
        MediaBusPeer raw(link.board.soc().dram(), {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes, 1},
                         [](const std::string&) {});
        if (c.buffers) link.camera.send_buffers(0, {{0x100, 0, 8}}, std::vector<uint8_t>(20, 0x5A));
        else link.camera.remap(0x100, 0x1000);
        std::vector<uint8_t> m;
        ASSERT_TRUE(raw.receive(&m)) << c.what;
        const uint32_t bytes = c.buffers ? 212 : 56;
        m.resize(bytes);
        std::fill(m.begin() + (c.buffers ? 44 : 56), m.end(), 0);
        put32(m, 8, bytes);
        m[26] = 1;  // acknowledge
        c.brk(m);
        ASSERT_TRUE(raw.send(m)) << c.what;
        link.camera.on_doorbell();
        EXPECT_EQ(link.camera.wrong(), c.wrong) << c.what;
        EXPECT_EQ(link.camera.awaited(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace sim
