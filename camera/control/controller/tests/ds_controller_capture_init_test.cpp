// The capture filter's local buffers of a starting channel, as the flow is
// asked for them: the raw frame and stride by format and compression, the
// group's larger frame and its compressed-layout check, SIFR's halved
// heights and still set, the split-PD, FEP and infrared buffers, and a
// refused buffer failing the preparation.
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// A capture facade that records the commands it is posted.
class CommandIC : public CICBase {
public:
    explicit CommandIC(uint64_t ch) : CICBase("CmdIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        types.push_back(cmd->msg.CmdType());
        return 0;
    }
    std::vector<int32_t> types;
};

// The flow's buffer requests, recorded as text; any of them can be refused.
class BufferFlow : public CImageFlowRidez {
public:
    BufferFlow() : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) {}
    int ImageCaptureLocalRawOutEnable(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines, uint64_t count,
                                      bool compressed, bool still, bool slaveShare) override {
        return note("raw " + n(ch) + " " + n(stride) + " " + n(width) + "x" + n(lines) + " n" + n(count) +
                    (compressed ? " comp" : "") + (still ? " still" : "") + (slaveShare ? " share" : ""));
    }
    int LocalRawPoolSelect(uint64_t ch, uint32_t pool) override { return note("pool " + n(ch) + " " + n(pool)); }
    int AllocateBufForSplitPD(uint64_t ch, uint64_t total, uint64_t packet, uint64_t count) override {
        return note("spd " + n(ch) + " " + n(total) + "/" + n(packet) + " n" + n(count));
    }
    int AllocateBufForFEP(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines, uint64_t count,
                          int cache) override {
        return note("fep " + n(ch) + " " + n(stride) + " " + n(width) + "x" + n(lines) + " n" + n(count) + " c" +
                    n(static_cast<uint64_t>(cache)));
    }
    int AllocateBufForSifr(uint64_t ch, uint64_t w, uint64_t h) override {
        return note("sifr " + n(ch) + " " + n(w) + "x" + n(h));
    }
    int AllocateBufForIR() override { return note("ir"); }
    void ThumbnailBufCountSet(uint64_t ch, uint64_t count) override { note("thumbs " + n(ch) + " " + n(count)); }
    static std::string n(uint64_t v) { return std::to_string(v); }
    int note(const std::string& s) {
        calls.push_back(s);
        return s.rfind(refuse, 0) == 0 && !refuse.empty() ? -1 : 0;
    }
    std::vector<std::string> calls;
    std::string refuse;
};

class InitMsc : public CDSControllerRilo {
public:
    explicit InitMsc(BufferFlow* flow) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
        for (uint64_t ch = 0; ch < 6; ++ch) {
            ics[ch] = new CommandIC(ch);
            sDSCChannelInfo* r = Channel(ch);
            r->hIC = ics[ch];
            r->channelSetUp = 1;
            r->flowType = 1;
            r->rawFormat = 0;
            r->sensorOutputRect = {0, 0, 640, 480};
            r->rawInWidth = 640;
            r->rawInHeight = 480;
        }
    }
    ~InitMsc() override {
        mImageFlow = nullptr;
        for (CommandIC* ic : ics) delete ic;
    }
    // Six streaming buffers and six FEP buffers, as a plain channel has.
    uint64_t LocalStreamingBufferCountGet(sDSCChannelInfo*, bool, uint64_t* fep, uint64_t* extra,
                                          uint64_t* sifr) override {
        *fep = 6;
        *extra = 0;
        *sifr = 0;
        return 6;
    }
    void Group(uint32_t mask) {
        for (uint64_t ch = 0; ch < 6; ++ch)
            if (mask >> ch & 1) mSyncGroup[ch] = 0;
        mSyncGroupMask[0] = mask;
    }
    CommandIC* ics[6] = {};
};

struct Case {
    const char* what;
    void (*set)(InitMsc&);
    uint64_t ch;
    int result;
    std::vector<std::string> calls;
};

const Case kCases[] = {
    {"plain 8-bit channel: its own raw set and FEP buffers at half the system width",
     [](InitMsc&) {},
     0,
     0,
     {"thumbs 0 6", "pool 0 5", "raw 0 640 640x480 n6", "fep 0 2112 2112x1588 n6 c1"}},
    {"10-bit packed and compressed: 128-aligned width, packed lines",
     [](InitMsc& m) {
         m.Channel(0)->rawFormat = 1;
         m.Channel(0)->rawPackType = 0;
         m.Channel(0)->compression = 1;
         m.Channel(0)->sensorOutputRect.width = 600;
     },
     0,
     0,
     {"thumbs 0 6", "pool 0 5", "raw 0 896 640x480 n6 comp", "fep 0 2688 2112x1588 n6 c1"}},
    {"a direct flow type has no local raw set",
     [](InitMsc& m) { m.Channel(0)->flowType = 0; },
     0,
     0,
     {"thumbs 0 6", "fep 0 2112 2112x1588 n6 c0"}},
    {"the group's larger frame sizes the set",
     [](InitMsc& m) {
         m.Group(0b11);
         m.Channel(1)->sensorOutputRect = {0, 0, 1280, 720};
     },
     0,
     0,
     {"thumbs 0 6", "pool 0 5", "raw 0 1280 1280x720 n6", "fep 0 2112 2112x1588 n6 c1"}},
    {"a compressed member binned otherwise ends the group pass",
     [](InitMsc& m) {
         m.Group(0b11);
         m.Channel(1)->flowType = 3;
         m.Channel(1)->compression = 1;
         m.Channel(1)->binning[0] = 2;
         m.Channel(1)->rawInWidth = 1280;
     },
     0,
     0,
     {"thumbs 0 6", "pool 0 5", "raw 0 640 640x480 n6", "fep 0 2112 2112x1588 n6 c1"}},
    {"SIFR: half the lines streaming, the full frame as the still set, its thumbnails",
     [](InitMsc& m) {
         sDSCChannelInfo* r = m.Channel(0);
         r->dmaCropVerticalOff = 1;
         r->sifrControl = 1;
         r->rawInHeight = 960;
         r->cameraControlByte = 2;
         r->sifrBufferSize[0] = 320;
         r->sifrBufferSize[1] = 240;
     },
     0,
     0,
     {"thumbs 0 6", "pool 0 5", "raw 0 640 640x480 n6", "raw 0 640 640x960 n2 still", "sifr 0 320x240",
      "fep 0 2112 2112x1588 n6 c1"}},
    {"split-PD readout, no FEP in sensor mode 2, the infrared channel's blocks",
     [](InitMsc& m) {
         sDSCChannelInfo* r = m.Channel(3);
         r->splitPDEnable = 1;
         r->splitPDSize = 10000;
         r->splitPDWord = 100;
         r->hwSensorMode = 2;
     },
     3,
     0,
     {"thumbs 3 6", "pool 3 5", "raw 3 640 640x480 n6", "spd 3 10000/100 n3", "ir"}},
};

TEST(CaptureInit, TheFlowIsAskedTheBuffersTheChannelsFrameNeeds) {
    for (const Case& t : kCases) {
        Camera c;
        std::vector<std::string> calls;
        int result = -2;
        c.run([&] {
            BufferFlow flow;
            InitMsc msc(&flow);
            t.set(msc);
            result = msc.ImageCaptureInit(t.ch, 0);
            calls = flow.calls;
        });
        EXPECT_EQ(result, t.result) << t.what;
        EXPECT_EQ(calls, t.calls) << t.what;
    }
}

// The capture's SIFR buffers are configured once laid, and a request the
// flow refuses fails the preparation, whichever it is.
TEST(CaptureInit, ARefusedBufferFailsThePreparation) {
    Camera c;
    std::vector<int> results;
    bool sifrConfigured = false;
    c.run([&] {
        BufferFlow flow;
        InitMsc msc(&flow);
        msc.Channel(0)->dmaCropVerticalOff = 1;
        msc.Channel(0)->sifrBufferSize[0] = 320;
        msc.Channel(0)->sifrBufferSize[1] = 240;
        for (const char* refused : {"", "raw", "sifr", "fep"}) {
            flow.refuse = refused;
            results.push_back(msc.ImageCaptureInit(0, 0));
        }
        for (int32_t type : msc.ics[0]->types) sifrConfigured = sifrConfigured || type == 202;
    });
    EXPECT_EQ(results, (std::vector<int>{0, -1, -1, -1}));
    EXPECT_TRUE(sifrConfigured);
    EXPECT_EQ(Camera::count("[MSC] ch 0: the capture's local buffers were not all laid"), 3u);
}

}  // namespace
}  // namespace camtest
