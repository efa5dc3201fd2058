// The host's manual exposure (0x23C) of a channel whose exposure loop is
// off: the limits of the selected configuration while streaming, and what
// reaches the capture facade.
#include <cstring>
#include <vector>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// A capture filter from the facade's layouts: a configuration record with
// its fastest and slowest rates, and the arguments of opcode 93.
class CExposureIC : public CICBase {
public:
    // Every answer comes straight from Cmd, so Run has no work to do. The opcode is the first word
    // of the body, and its arguments start at kArgsAt.
    CExposureIC() : CICBase("ExposureIC", nullptr, 40, 0, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n;
        std::memcpy(&n, cmd->msg.body, 4);
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        // Opcode 2 passes the address of the caller's record at argument offset 8. The two rates
        // are written through it at 48 and 52, and a null address is skipped.
        if (n == 2) {
            void* p = nullptr;
            std::memcpy(&p, a + 8, 8);
            if (p) {
                std::memcpy(static_cast<uint8_t*>(p) + 48, &fastest, 4);
                std::memcpy(static_cast<uint8_t*>(p) + 52, &slowest, 4);
            }
        }
        // The facade's order differs from the host message's: digital gain sits at 6 and ISP gain
        // at 8, while the message has ISP first. Bytes 10 and 11 are not read.
        if (n == 93) {
            Args g{};
            std::memcpy(&g.exposure, a, 4);
            std::memcpy(&g.analog, a + 4, 2);
            std::memcpy(&g.digital, a + 6, 2);
            std::memcpy(&g.isp, a + 8, 2);
            std::memcpy(&g.rate, a + 12, 4);
            std::memcpy(&g.tag, a + 16, 4);
            // Recorded before the refusal is decided, so a refused command still appears in got.
            got.push_back(g);
            return refuse ? -1 : 0;
        }
        return 0;
    }
    struct Args {
        uint32_t exposure;
        uint16_t analog, digital, isp;
        uint32_t rate, tag;
    };
    std::vector<Args> got;
    // Rates are in 1/256 frame a second: 7600 / 256 = 29.69 and 512 / 256 = 2.
    uint32_t fastest = 7600, slowest = 512;  // 29.7 and 2 frames a second
    bool refuse = false;
};

class ExposureMsc : public CDSControllerRilo {
public:
    ExposureMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        Channel(0)->hIC = &ic;
        Channel(0)->aeEnable = 0;
    }
    // The channel holds a plain pointer to the member ic, which is destroyed before the base
    // class. Clearing it keeps the base destructor from seeing a dead filter.
    ~ExposureMsc() override { Channel(0)->hIC = nullptr; }
    int send(uint32_t exposure, uint16_t analog, uint32_t rate, bool streaming) {
        std::vector<uint8_t> m(32, 0);
        // The two gains differ on purpose, so swapping them on the way to the facade would fail
        // the test.
        const uint16_t id = 0x23C, isp = 0x100, digital = 0x120;
        const uint32_t tag = 9;
        std::memcpy(&m[4], &id, 2);
        std::memcpy(&m[12], &exposure, 4);
        std::memcpy(&m[16], &analog, 2);
        std::memcpy(&m[18], &isp, 2);
        std::memcpy(&m[20], &digital, 2);
        std::memcpy(&m[24], &tag, 4);
        std::memcpy(&m[28], &rate, 4);
        // Set on each call, so a case does not inherit the streaming state of the one before.
        Channel(0)->streaming = streaming;
        uint32_t reply = 8;
        uint16_t status = 0;
        return ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false);
    }
    CExposureIC ic;
};

TEST(ManualExposureCommand, RatesAndExposureAreHeldToTheConfiguration) {
    Camera c;
    struct Case {
        uint32_t exposure, rate;
        bool streaming;
        int result;
        uint32_t sent;  // the exposure the facade got, 0 for none
    };
    // A rate of 0 asks for none, and the exposure is then cut to the slowest frame: 256000000 /
    // 512 = 500000 us. With a rate given, an exposure that does not fit is refused instead of cut:
    // 6400 is 25 fps, a 40000 us frame, too short for 50000. The upper limit is 30 * 256 = 7680,
    // not the configured 7600.
    const Case cases[] = {
        {10000, 0, true, 0, 10000},    {900000, 0, true, 0, 500000},  // past the slowest frame: cut to it
        {900000, 0, false, 0, 900000},                                // not streaming: as asked
        {10000, 7680, true, 0, 10000},                                // 29.7 fps rounds to 30: allowed
        {10000, 7601, true, 0, 10000},                                // just above 29.7: still within the rounding
        {10000, 7681, true, -1, 0},                                   // just above 30
        {10000, 7700, true, -1, 0},                                   // above 30
        {10000, 256, true, -1, 0},                                    // below the slowest
        {50000, 6400, true, -1, 0},                                   // 25 fps cannot hold 50 ms
    };
    std::vector<int> results;
    std::vector<uint32_t> sent;
    uint16_t isp = 0, digital = 0;
    uint32_t tag = 0;
    c.run([&] {
        ExposureMsc msc;
        msc.PrintEnable(true);
        for (const Case& k : cases) {
            // Comparing sizes tells whether this case reached the facade. Without it a refused
            // case would report the exposure of an earlier one.
            const size_t before = msc.ic.got.size();
            results.push_back(msc.send(k.exposure, 0x200, k.rate, k.streaming));
            sent.push_back(msc.ic.got.size() > before ? msc.ic.got.back().exposure : 0);
        }
        // Entry 0 is the first case, which must be accepted for these reads to be valid.
        isp = msc.ic.got[0].isp;
        digital = msc.ic.got[0].digital;
        tag = msc.ic.got[0].tag;
    });
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(sent[i], cases[i].sent) << i;
    }
    EXPECT_EQ(isp, 0x100);
    EXPECT_EQ(digital, 0x120);
    EXPECT_EQ(tag, 9u);
    // The total gain is the product of the three with 0x100 as one: 0x200 * 1 * 1.125 = 0x240.
    // Only the first case pairs exposure 10000 with rate 0, hence one such line.
    EXPECT_EQ(Camera::count("Manual AE  [EXP 10000, GAIN 0x240 (AG: 0x200, ISP: 0x100 DG: 0x120), "
                            "FRAMERATE 0.000000 fps, tag 9]"),
              1u);
    // One line for each of the four cases expected to return -1.
    EXPECT_EQ(Camera::count("Manual AE set --- FAILED!!!"), 4u);
}

TEST(ManualExposureCommand, AConfigurationWithoutRatesDividesByNothing) {
    Camera c;
    int result = 1;
    uint32_t sent = 0;
    int refused = 0;
    c.run([&] {
        ExposureMsc msc;
        // With both rates zero there is no frame time to derive, so the exposure must pass through
        // unchanged even while streaming.
        msc.ic.fastest = msc.ic.slowest = 0;
        result = msc.send(10000, 0x200, 0, true);
        sent = msc.ic.got.empty() ? 0 : msc.ic.got.back().exposure;
        // Here the request itself is acceptable, so the -1 can only be the filter's own answer
        // carried back to the host.
        msc.ic.refuse = true;
        refused = msc.send(10000, 0x200, 0, false);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent, 10000u);
    EXPECT_EQ(refused, -1);
}

}  // namespace
}  // namespace camtest
