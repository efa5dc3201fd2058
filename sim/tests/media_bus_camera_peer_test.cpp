// The camera's side of the media bus against the scripted neural-engine
// side (both host models, over rings in DRAM): requests answered as
// awaited, the firmware's buffer messages kept and answered, and answers
// nobody asked for marked wrong.
#include <gtest/gtest.h>

#include <cstring>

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
  MediaBusPeer neural{board.soc().dram(), {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes, 1},
                      [this](const std::string& l) { lines.push_back(l); }};
  MediaBusCameraPeer camera{board.soc().dram(), {kRegion, kRegionBytes, kToNeural, kToCamera, kRingBytes},
                            [this] { ++rung; }, [this](const std::string& l) { lines.push_back(l); }};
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
  m[36] = 7;              // wants an answer
  put32(48, 1), put32(52, 0x100), put32(148, 0x40);
  m[212 + 2] = 4;         // an answer code of the service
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

}  // namespace
}  // namespace sim
