// The debug-file helper over the back channel and the host's store: a
// trace file written and read back, file sizes, refusals before the host
// is asked, a buffer's plane dumped without waiting, and the log's Base64
// picture decoded again.
#include <cstring>
#include <string>
#include <vector>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

template <typename Body>
void withUtility(Body body) {
    Camera c;
    c.run(
        [&] {
            T2hHost host(c.rig.f.h.board().soc().dram());
            auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
            ASSERT_TRUE(rpc->Ready());
            rpc->Enable(1);
            {
                CDebugUtility util("DebugUtil", nullptr);
                EXPECT_EQ(CDebugUtility::instance, &util);
                body(host, util);
            }
            EXPECT_EQ(CDebugUtility::instance, nullptr);
            delete rpc;
            EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong();
        },
        4000000);
}

uint8_t* shared(size_t bytes) {
    return static_cast<uint8_t*>(CSharedMemory::instance->Malloc(bytes, 0x54455354u, nullptr, nullptr, 0, "t", 1));
}

TEST(DebugUtility, FilesWrittenReadBackThroughTheHostStore) {
    withUtility([](T2hHost& host, CDebugUtility& util) {
        uint8_t* data = shared(300);
        uint8_t* back = shared(300);
        for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i * 13);
        EXPECT_EQ(CDebugUtility::saveDebugFile(data, 300, "/data/trace-%d.bin", 7), 0);
        EXPECT_EQ(host.peer.files()["/data/trace-7.bin"].size(), 300u);
        EXPECT_EQ(util.fileRead(back, 300, "/data/trace-%d.bin", 7), 0);
        EXPECT_EQ(std::memcmp(data, back, 300), 0);
        uint32_t size = 9;
        EXPECT_EQ(util.fileInfo(&size, "/data/trace-%d.bin", 7), 0);
        EXPECT_EQ(size, 300u);
        EXPECT_TRUE(CDebugUtility::getFileSize("/data/trace-7.bin", 17, &size));
        EXPECT_EQ(size, 300u);
        EXPECT_EQ(util.fileInfo(&size, "/data/none"), -1);
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(CDebugUtility::getFileSize("/data/none", 10, &size));
        // A file longer than the buffer fills the buffer alone: the host
        // answered the read, so the read succeeded, with no further request.
        std::memset(back, 0xEE, 300);
        uint32_t before = host.peer.messages();
        EXPECT_TRUE(CDebugUtility::loadDataFile("/data/trace-7.bin", 64, back, 100));
        EXPECT_EQ(host.peer.messages(), before + 1);
        EXPECT_EQ(std::memcmp(data, back, 100), 0);
        EXPECT_EQ(back[100], 0xEE);
        before = host.peer.messages();
        EXPECT_EQ(util.fileRead(back, 299, "/data/trace-%d.bin", 7), 0);
        EXPECT_EQ(host.peer.messages(), before + 1);
        EXPECT_EQ(back[299], 0xEE);
        EXPECT_TRUE(CDebugUtility::loadDataFile("/data/trace-7.bin", 64, back, 300));
        EXPECT_FALSE(CDebugUtility::loadDataFile("/data/none", 64, back, 100));
        EXPECT_TRUE(CDebugUtility::saveDataFile("/data/copy", 64, data, 10));
        EXPECT_EQ(host.peer.files()["/data/copy"].size(), 10u);
        // Nothing to read into: refused before the host hears of it.
        const uint32_t messages = host.peer.messages();
        EXPECT_EQ(util.fileRead(back, 0, "/data/trace-7.bin"), -1);
        EXPECT_EQ(util.fileRead(nullptr, 4, "/data/trace-7.bin"), -1);
        EXPECT_EQ(util.fileWrite(nullptr, 4, "/data/x"), -1);
        EXPECT_EQ(host.peer.messages(), messages);
        EXPECT_EQ(Camera::count("FileRead invalid file /data/trace-7.bin"), 2u);
        CSharedMemory::instance->Free(data);
        CSharedMemory::instance->Free(back);
    });
}

// A plane of a held buffer goes to its dump name; the buffer stays
// retained until the host has answered.
TEST(DebugUtility, ABufferPlaneIsDumpedWithoutWaiting) {
    withUtility([](T2hHost& host, CDebugUtility&) {
        uint8_t* plane0 = shared(64);
        uint8_t* plane1 = shared(32);
        std::memset(plane0, 1, 64);
        for (int i = 0; i < 32; ++i) plane1[i] = static_cast<uint8_t>(100 + i);
        CBuffer b(nullptr, false);
        const void* const planes[2] = {plane0, plane1};
        const unsigned long sizes[2] = {64, 32};
        b.Link(0, 2, planes, sizes, nullptr, nullptr);
        b.Retain(false, false);  // held by the test, never back to no pool
        const int before = b.GetRetain();
        EXPECT_EQ(CDebugUtility::SaveBufferAsync(&b, "raw", "bin", 12, 3, 1, 0), 0);
        thrd_sleep(3000);
        const std::vector<uint8_t>& f = host.peer.files()["/data/raw-12-3.bin"];
        ASSERT_EQ(f.size(), 32u);
        EXPECT_EQ(f[0], 100);
        EXPECT_EQ(f[31], 131);
        EXPECT_EQ(b.GetRetain(), before);                                              // released again by the callback
        EXPECT_EQ(CDebugUtility::SaveBufferAsync(&b, "raw", "bin", 12, 3, 2, 0), -1);  // no third plane
        EXPECT_EQ(b.GetRetain(), before);
        // With the back channel off nothing is sent, so nothing stays held
        // and the caller hears so; the write itself answers "not sent".
        CRPCClient::instance->Enable(0);
        const uint32_t messages = host.peer.messages();
        EXPECT_EQ(CDebugUtility::SaveBufferAsync(&b, "raw", "bin", 12, 4, 1, 0), -1);
        EXPECT_EQ(b.GetRetain(), before);
        sRPCFileBlock block = {};
        EXPECT_NE(CRPCClient::instance->AsyncFileWrite(
                      "x", 1, plane1, 32, [](const CRPCClient::_sRPCUserRequestCmd*, uint32_t) {}, nullptr, &block, 0),
                  0u);
        EXPECT_EQ(host.peer.messages(), messages);
        CRPCClient::instance->Enable(1);
        CSharedMemory::instance->Free(plane0);
        CSharedMemory::instance->Free(plane1);
    });
}

// RFC 4648 decoding of the log's lines, without fill characters.
std::vector<uint8_t> decode(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        const size_t v = kAlphabet.find(ch);
        if (v == std::string::npos) continue;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

std::string joined(const std::string& log, const std::string& tag) {
    std::string all;
    size_t at = 0;
    while ((at = log.find(tag, at)) != std::string::npos) {
        at += tag.size();
        const size_t end = log.find('\n', at);
        all += log.substr(at, end - at);
    }
    return all;
}

TEST(DebugUtility, Base64PictureDecodesToItsBytes) {
    Camera c;
    std::vector<uint8_t> picture(16 * 20);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 31 + 7);
    c.run([&] {
        // 16 x 16 of a 20-byte stride: each row widened to 18 bytes.
        CDebugUtility::LogPrintBase64Image(picture.data(), 0, 20, 18, 16, 0, "B64 %s\n", "B64END %s\n", 64);
        // Format 2 prints nothing; 0 rows the last line alone, empty.
        CDebugUtility::LogPrintBase64Image(picture.data(), 0, 20, 18, 16, 2, "X2 %s\n", nullptr, 64);
        CDebugUtility::LogPrintBase64Image(picture.data(), 0, 20, 18, 0, 0, "E %s\n", "EMPTY[%s]\n", 64);
    });
    const std::string& log = fwtest::gPrinted;
    const std::vector<uint8_t> got = decode(joined(log, "B64 ") + joined(log, "B64END "));
    std::vector<uint8_t> want;
    for (int r = 0; r < 16; ++r) want.insert(want.end(), picture.begin() + r * 20, picture.begin() + r * 20 + 18);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Camera::count("B64 "), 5u);  // 384 characters in lines of 64, the sixth the last
    EXPECT_EQ(Camera::count("B64END "), 1u);
    EXPECT_EQ(Camera::count("X2 "), 0u);
    EXPECT_EQ(Camera::count("EMPTY[]"), 1u);
}

}  // namespace
}  // namespace camtest
