// The base channel switch against a capture filter that records what it
// was asked: the common handling (unknown ids, accepted no-ops, commands
// invalid for the channel, short messages), the configuration replies and
// selection, the refusals of host indices, counts and lengths, set files
// and the metadata of reprocessed frames.
#include <algorithm>
#include <cstdio>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <map>
#include <vector>

#include "camera/algorithms/ae/ae_channel.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/algorithms/awb/awb_channel.h"
#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/control/controller/isp_env_state.h"
#include "camera/control/controller/tests/fe_stat_probe.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/frontend/lpdp_ridez.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/framevault/tests/frame_vault_bench.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/device/tests/ois_quiet.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/environment/environment.h"
#include "ziv/device.h"

namespace camtest {
namespace {

// A capture filter written from the facade's layouts: it answers the
// configuration and hardware queries from records a test fills, records
// every command number and the arguments of a few, and fails the numbers
// a test lists.
class CFakeIC : public CICBase {
public:
    explicit CFakeIC(uint64_t ch) : CICBase("FakeIC", nullptr, 40, ch, 1, 14) {
        for (size_t k = 0; k < sizeof config; ++k) config[k] = static_cast<uint8_t>(k ^ 0x3C);
        for (size_t k = 0; k < sizeof hw; ++k) hw[k] = static_cast<uint8_t>(k ^ 0xA5);
    }
    int Run() override { return 0; }
    CImageSensor* ImageSensorGet() override { return sensor; }
    unsigned long long SpecialFn(unsigned long long kind, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override {
        special.push_back({kind, a, b, c});
        return 7;
    }
    std::vector<std::vector<unsigned long long>> special;
    CImageSensor* sensor = nullptr;
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n;
        std::memcpy(&n, cmd->msg.body, 4);
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        commands.push_back(n);
        for (uint32_t f : failing)
            if (f == n) return -1;
        void* p = nullptr;
        switch (n) {
            case 2: {  // configuration get: index at 20, record at 28
                uint32_t index;
                std::memcpy(&index, a, 4);
                std::memcpy(&p, a + 8, 8);
                if (index >= configs) return -1;
                if (p) std::memcpy(p, config, sizeof config);
                if (p) std::memcpy(static_cast<uint8_t*>(p) + 212, &partner, sizeof partner);
                return 0;
            }
            case 26:  // hardware information: record at 20
                std::memcpy(&p, a, 8);
                if (p) std::memcpy(p, hw, sizeof hw);
                return 0;
            case 46: std::memcpy(&setfile, a, 8); return 0;
            case 50:  // frequency selects: the record's bytes 16-23 at 20
            case 54:
            case 68: std::memcpy(&selected, a, 4); return 0;
            case 201:  // the camera-control region: its rectangle by value at 20
                std::memcpy(roi, a, sizeof roi);
                return 0;
            case 144:
                std::memcpy(&p, a, 8);
                if (p) std::memcpy(projectorRecord, p, sizeof projectorRecord);
                return 0;
            case 179:  // distortion information: record at 20
                std::memcpy(&p, a, 8);
                if (p) std::memcpy(p, distortionInfo, sizeof distortionInfo);
                return 0;
            case 184: {  // distortion data: the three blocks' addresses at 20
                uint8_t* blocks[3] = {};
                std::memcpy(&p, a, 8);
                if (p) std::memcpy(blocks, p, sizeof blocks);
                for (uint8_t* b : blocks)
                    if (b && distortionVersion) std::memcpy(b, &distortionVersion, 4);
                return 0;
            }
            case 14:  // the soft landing's 16-byte record at 20
                std::memcpy(softLanding, a, sizeof softLanding);
                return 0;
            case 36:  // the flash request's record at 20
                std::memcpy(flash, a, sizeof flash);
                return 0;
            case 215:  // registration: mode and scheme at 20
                std::memcpy(registration, a, sizeof registration);
                return 0;
            case 220:  // master/slave parameters: 8 bytes at 20, the count at 28, slaves at 32
                std::memcpy(masterSlave, a, sizeof masterSlave);
                return 0;
            case 136:  // phase-detection pixels: the 40 bytes back from 28
                std::memcpy(cmd->msg.body + 28, pdaf, sizeof pdaf);
                return 0;
            case 192: {  // a device's bus access: address at 20, device at 24, the allowed byte back at 28
                uint32_t address, device;
                std::memcpy(&address, a, 4);
                std::memcpy(&device, a + 4, 4);
                accessAsks.push_back({device, address});
                cmd->msg.body[sCICCommand::kArgsAt + 8] = address == deniedAddress ? 0 : 1;
                return 0;
            }
            default: return 0;
        }
    }
    // Cleared records: the hardware information with or without sensor
    // data, the configuration of the size given (u32 at 12 and 16).
    void sensorRecords(bool sensor, uint32_t width, uint32_t height) {
        std::memset(hw, 0, sizeof hw);
        std::memset(config, 0, sizeof config);
        hw[0] = sensor ? 1 : 0;
        std::memcpy(config + 12, &width, 4);
        std::memcpy(config + 16, &height, 4);
    }
    bool asked(uint32_t n) const {
        for (uint32_t c : commands)
            if (c == n) return true;
        return false;
    }
    uint8_t config[256];
    uint8_t hw[256];
    uint32_t configs = 1;
    uint16_t partner = 0xFFFF;  // the configuration's context-switch partner: none
    std::vector<uint32_t> commands, failing;
    uint8_t softLanding[16] = {};
    uint32_t setfile[2] = {};
    uint32_t projectorRecord[5] = {};
    uint32_t selected = 0;
    uint8_t pdaf[40] = {};
    uint32_t distortionVersion = 0;  // written at each distortion block's start
    uint32_t roi[4] = {};
    int32_t distortionInfo[51] = {};
    uint32_t registration[2] = {};
    uint8_t masterSlave[76] = {};
    uint8_t flash[28] = {};
    uint32_t deniedAddress = 0xFFFFFFFF;            // the one address its devices keep the host off
    std::vector<std::vector<uint32_t>> accessAsks;  // {device, address} of each access asked
};

class CmdMsc : public CDSControllerRilo {
public:
    CmdMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        for (uint64_t ch = 0; ch < 6; ++ch) Channel(ch)->hIC = &ic[ch];
    }
    ~CmdMsc() override {
        for (uint64_t ch = 0; ch < 6; ++ch) Channel(ch)->hIC = nullptr;
    }
    void flow(CImageFlow* f) { mImageFlow = f; }
    void besProc(CAlgoControlBESProc* p) { mBesProc = p; }
    void bayerProc(CAlgoControlBayerProc* p) { mBayerProc = p; }
    void afDisplay(bool on) { mAfWindowDisplay = on; }
    int run(std::vector<uint8_t>& m, uint32_t* reply = nullptr, uint16_t* status = nullptr) {
        uint32_t r = static_cast<uint32_t>(m.size());  // the room: the message, answers in place
        uint16_t s = 0;
        const int res = ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), r, s, false);
        if (reply) *reply = r;
        if (status) *status = s;
        return res;
    }
    CFakeIC ic[6] = {CFakeIC(0), CFakeIC(1), CFakeIC(2), CFakeIC(3), CFakeIC(4), CFakeIC(5)};
};

// The handler over a flow whose channel 0 has its own AE, unhooked again
// before any of them goes.
template <typename AE>
struct WithAE {
    template <typename... Args>
    explicit WithAE(Args... args) : ae("AE", nullptr, args...) {
        f.Ch(0)->hAE = &ae;
        msc.flow(&f);
    }
    ~WithAE() {
        f.Ch(0)->hAE = nullptr;
        msc.flow(nullptr);
    }
    CImageFlowRidez f{"Flow", nullptr, 40, nullptr, 6};
    AE ae;
    CmdMsc msc;
};

// An AE request as "op a b".
std::string Note(const CAEBase& ae, size_t i) {
    return std::string(ae.NoteAt(i).op) + " " + std::to_string(ae.NoteAt(i).a) + " " + std::to_string(ae.NoteAt(i).b);
}

// A message of `bytes`: one shorter than its header keeps what fits.
std::vector<uint8_t> msg(uint16_t id, uint32_t channel, uint32_t bytes) {
    std::vector<uint8_t> m(12, 0);
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &channel, 4);
    m.resize(bytes);
    return m;
}
void put32(std::vector<uint8_t>& m, uint32_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); }
void put16(std::vector<uint8_t>& m, uint32_t at, uint16_t v) { std::memcpy(&m[at], &v, 2); }
uint32_t get32(const std::vector<uint8_t>& m, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &m[at], 4);
    return v;
}
uint16_t get16(const std::vector<uint8_t>& m, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, &m[at], 2);
    return v;
}

// Ids no row names, ids between rows, the no-ops and the commands a
// channel without the filter cannot take, each in one table.
TEST(ChannelSwitch, CommonHandlingSortsIdsIntoDefaultNoOpInvalidAndShort) {
    Camera c;
    struct Case {
        uint16_t id;
        uint32_t bytes;
        int result;
    };
    const Case cases[] = {
        {0x114, 16, -1},  {0x129, 16, 0},  {0x0211, 32, -1},  // the default path; 0x129 the layer's no-op
        {0x112, 12, 0},   {0xA03, 12, 0},  {0xC00D, 12, 0},   // accepted, nothing done
        {0x300, 12, 0},   {0x830F, 12, 0}, {0x400, 12, 0},    // no AWB filter, no focus
        {0x106, 176, -1}, {0x10B, 35, -1}, {0x107, 12, -1},   // shorter than their rows
        {0x702, 19, -1},  {0x742, 28, -1}, {0x786, 12, 0},    // the lens block: short, no row, its no-op
        {0x740, 20, -1},                                      // a stabiliser row, no stabiliser
    };
    std::vector<int> results;
    size_t commandsAfter = 0;
    c.run([&] {
        CmdMsc msc;
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(k.id, 0, k.bytes);
            results.push_back(msc.run(m));
        }
        commandsAfter = msc.ic[0].commands.size();
        std::vector<uint8_t> far = msg(0x104, 7, 12);
        results.push_back(msc.run(far));
    });
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(results[i], cases[i].result) << std::hex << cases[i].id;
    EXPECT_EQ(results.back(), -1);
    EXPECT_EQ(commandsAfter, 0u);  // nothing reached the capture filter
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x114: UNKNOWN COMMAND"), 1u);
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x106: 176 bytes, 180 needed"), 1u);
    // A lens-block id with no row is refused by name.
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x742 [CISP_CMD_CH_OIS_PARAM_SET]: UNKNOWN COMMAND\n"), 1u);
}

// The reply carries the pool ids and constants also for a configuration
// the sensor does not have; the record's fields map as the host reads them.
TEST(ChannelSwitch, ConfigurationGetMapsTheRecordAndKeepsPoolIdsOnFailure) {
    Camera c;
    std::vector<uint8_t> ok = msg(0x106, 1, 180), bad = msg(0x106, 1, 180);
    int okResult = 1, badResult = 1;
    uint32_t reply = 0;
    uint8_t cfg[256];
    c.run([&] {
        CmdMsc msc;
        std::memcpy(cfg, msc.ic[1].config, sizeof cfg);
        okResult = msc.run(ok, &reply);
        put32(bad, 12, 5);
        badResult = msc.run(bad);
    });
    EXPECT_EQ(okResult, 0);
    EXPECT_EQ(badResult, -1);
    EXPECT_EQ(reply, 180u);
    for (const auto* m : {&ok, &bad}) {
        EXPECT_EQ(get32(*m, 36), 34u + 1);
        EXPECT_EQ(get32(*m, 64), 34u + 3);
        EXPECT_EQ(get32(*m, 76), 34u + 5);
        EXPECT_EQ(get32(*m, 176), 34u + 31);
        for (uint32_t at : {40u, 44u, 48u, 52u, 56u, 60u, 68u, 72u}) EXPECT_EQ(get32(*m, at), 64u) << at;
    }
    EXPECT_EQ(std::memcmp(&ok[16], cfg + 12, 8), 0);
    EXPECT_EQ(get16(ok, 24), cfg[20]);
    EXPECT_EQ(get32(ok, 80), static_cast<uint32_t>(cfg[62] | cfg[63] << 8));
    EXPECT_EQ(get16(ok, 110) & 1, cfg[77] & 1);
    EXPECT_EQ(get32(ok, 96), get32(std::vector<uint8_t>(cfg, cfg + 256), 112));
    EXPECT_EQ(get16(ok, 128), 0);  // no tuning object for the channel
    EXPECT_EQ(ok[140], 0);
    EXPECT_EQ(get32(bad, 16), 0u);  // nothing of the record without it
}

// With a tuning object the reply names its gain cap and its full-height
// scaling choice for the configuration asked.
class FullHeightTuning : public CSensorTuningParam {
public:
    FullHeightTuning() : CSensorTuningParam("Tuning", nullptr) {}
    bool EnableFHS(uint16_t config) override { return config == 1; }
};

TEST(ChannelSwitch, ConfigurationGetTakesTheTuningObjectsChoices) {
    Camera c;
    std::vector<uint8_t> one = msg(0x106, 1, 180), zero = msg(0x106, 1, 180);
    put32(one, 12, 1);
    c.run([&] {
        CmdMsc msc;
        msc.ic[1].configs = 2;
        CTuningParamService service("tuning", nullptr);
        FullHeightTuning t;
        service.TuningParamRegister(1, &t);
        msc.run(one);
        msc.run(zero);
        service.TuningParamUnregister(1);
    });
    EXPECT_EQ(one[140], 1);
    EXPECT_EQ(zero[140], 0);
    EXPECT_EQ(get16(one, 128), 4096);
}

// The channel information reply maps the hardware record and adds the
// channel's pool ids and the constants.
TEST(ChannelSwitch, ChannelInformationMapsTheHardwareRecord) {
    Camera c;
    std::vector<uint8_t> m = msg(0x10D, 2, 252);
    uint8_t hw[256];
    c.run([&] {
        CmdMsc msc;
        uint32_t one = 1;
        std::memcpy(msc.ic[2].hw + 120, &one, 4);
        std::memcpy(hw, msc.ic[2].hw, sizeof hw);
        msc.run(m);
    });
    const std::vector<uint8_t> h(hw, hw + 256);
    EXPECT_EQ(get16(m, 12), hw[0]);
    EXPECT_EQ(std::memcmp(&m[14], hw + 2, 8), 0);
    EXPECT_EQ(get32(m, 32), get32(h, 28));
    EXPECT_EQ(get16(m, 76), static_cast<uint16_t>(get32(h, 108)));
    EXPECT_EQ(get32(m, 48) & 7, get32(h, 76) & 7);
    EXPECT_EQ(m[221], static_cast<uint8_t>(get32(h, 148)));
    EXPECT_EQ(get16(m, 186), 1);
    EXPECT_EQ(get32(m, 100), 2u * 34);
    EXPECT_EQ(get32(m, 116), 2u * 34 + 2);
    EXPECT_EQ(get32(m, 232), 2u * 34 + 28);
    EXPECT_EQ(get32(m, 104), 0u);  // the capture filter reports no metadata size
    EXPECT_EQ(get32(m, 88), 4u);
    EXPECT_EQ(get32(m, 244), 4u);
}

// Selection resets the channel to the sensor window: without sensor data
// the outputs at 640 x 480, the streaming mode and front-end size posted,
// the reset configuration kept; a failing facade fails the selection.
TEST(ChannelSwitch, ConfigSelectResetsTheChannelToTheSelectedConfiguration) {
    Camera c;
    int okResult = 1, badResult = 0;
    sDSCChannelInfo r = {};
    bool posted = false;
    c.run([&] {
        CmdMsc msc;
        msc.ic[0].hw[0] = 0;  // no sensor data
        std::vector<uint8_t> m = msg(0x107, 0, 16);
        okResult = msc.run(m);
        r = *msc.Channel(0);
        posted = msc.ic[0].asked(16) && msc.ic[0].asked(98);
        msc.ic[0].failing = {98};
        badResult = msc.run(m);
    });
    EXPECT_EQ(okResult, 0);
    EXPECT_EQ(badResult, -1);
    EXPECT_TRUE(posted);
    EXPECT_EQ(r.configIndex, 0u);
    EXPECT_EQ(r.resetConfigIndex, 0u);
    EXPECT_EQ(r.outputs[0].width, 640u);
    EXPECT_EQ(r.outputs[1].height, 480u);
    EXPECT_EQ(r.outputs[1].format, 1u);
    EXPECT_EQ(r.outputs[0].strides[1], 320u);
}

// With sensor data (byte 0 of the hardware information) the selection
// sets the configuration and takes its sizes, binning bytes (20, 21), its
// binning type (22) and HDR flag (76) and
// raw levels (format u32 at 24, black u16 at 28, white u32 at 32 of the
// configuration record) and the sensor's phase-detection pixels,
// asks the capture for the raw size and the initial exposure, and the
// channel's black level follows; a configuration the capture refuses
// fails the selection and leaves the levels.
TEST(ChannelSwitch, ConfigSelectWithSensorDataTakesTheConfigurationsSizeAndLevels) {
    Camera c;
    sDSCChannelInfo r = {};
    uint32_t black = 0, format = 0, white = 0, refusedBlack = 0;
    int refused = 0;
    bool asked = false;
    uint32_t partnered = 0;
    c.run([&] {
        CmdMsc msc;
        CFakeIC& ic = msc.ic[0];
        std::memset(ic.hw, 0, sizeof ic.hw);
        std::memset(ic.config, 0, sizeof ic.config);
        ic.hw[0] = 1;
        const uint32_t words[][2] = {{12, 1280}, {16, 720}, {24, 2}, {32, 4095}};
        for (const auto& w : words) std::memcpy(ic.config + w[0], &w[1], 4);
        const uint16_t level = 256;
        std::memcpy(ic.config + 28, &level, 2);
        ic.config[20] = 1;
        ic.config[21] = 2;
        ic.config[22] = 4;  // the sensor's binning type
        ic.config[76] = 1;  // an HDR configuration
        for (size_t k = 0; k < sizeof ic.pdaf; ++k) ic.pdaf[k] = static_cast<uint8_t>(k + 1);
        std::vector<uint8_t> m = msg(0x107, 0, 16);
        msc.run(m);
        r = *msc.Channel(0);
        const sDSCChannelInfoRilo* x = msc.RiloChannel(0);
        black = x->blackLevel, format = x->rawPixelFormat, white = x->blcWord;
        asked = ic.asked(4) && ic.asked(6) && ic.asked(20);
        ic.partner = 5;  // a configuration that switches contexts with 5
        msc.ChannelConfigSelect(0, 0, false, 0);
        partnered = msc.Channel(0)->contextSwitchConfig;
        ic.partner = 0xFFFF;
        ic.configs = 0;  // configuration 0 no longer offered
        const uint16_t other = 64;
        std::memcpy(ic.config + 28, &other, 2);
        refused = msc.ChannelConfigSelect(0, 0, false, 0);
        refusedBlack = msc.Channel(0)->sensorBlackLevel;
    });
    EXPECT_EQ(r.sensorOutputRect.width, 1280u);
    EXPECT_EQ(r.sensorOutputRect.height, 720u);
    EXPECT_EQ(r.rawInWidth, 1280);
    EXPECT_EQ(r.rawInHeight, 720);
    EXPECT_EQ(r.rawWidth, 1280);
    EXPECT_EQ(r.fesOutputWidth, 1280);
    EXPECT_EQ(r.outputs[0].width, 1280u);
    EXPECT_EQ(r.besCrop.height, 720u);
    EXPECT_EQ(r.contextSwitchConfig, 0xFFFFu);
    EXPECT_EQ(partnered, 5u);
    EXPECT_EQ(r.binning[0], 1);  // the configuration's two binning bytes
    EXPECT_EQ(r.binning[1], 2);
    EXPECT_EQ(r.binningType, 4);
    EXPECT_EQ(r.hdrConfig, 1);
    EXPECT_EQ(r.pdafSensor[0], 1);  // the sensor's phase-detection pixels
    EXPECT_EQ(r.pdafSensor[39], 40);
    EXPECT_TRUE(asked);
    EXPECT_EQ(black, 256u);
    EXPECT_EQ(format, 2u);
    EXPECT_EQ(white, 4095u);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(refusedBlack, 256u);
}

// A two-readout configuration (byte 214, binning at 215) gives the channel
// its SIFR shift, binning, least readout offset (u16 at 172) and the
// thumbnail sizes (u64 at 96 and 104); one whose thumbnail has no size
// reads out once, and a selection without sensor data clears the shift.
TEST(ChannelSwitch, ConfigSelectTakesTheSecondReadoutWithItsBufferSizes) {
    struct Case {
        uint64_t width, height;
        bool sensor;
        uint8_t shift, binning;
        uint16_t offset;
        uint64_t sizes[2];
    };
    const Case cases[] = {{320, 180, true, 1, 2, 200, {320, 180}},
                          {320, 0, true, 0, 0, 0, {0, 0}},
                          {0, 180, true, 0, 0, 0, {0, 0}},
                          {320, 180, false, 0, 0, 0, {0, 0}}};
    Camera c;
    std::vector<sDSCChannelInfo> got;
    c.run([&] {
        CmdMsc msc;
        CFakeIC& ic = msc.ic[0];
        for (const Case& k : cases) {
            ic.sensorRecords(k.sensor, 1280, 720);
            ic.config[214] = 1;
            ic.config[215] = 2;
            const uint16_t offset = 200;
            std::memcpy(ic.config + 172, &offset, 2);
            std::memcpy(ic.config + 96, &k.width, 8);
            std::memcpy(ic.config + 104, &k.height, 8);
            msc.Channel(0)->dmaCropVerticalOff = 7;  // a previous selection's
            msc.ChannelConfigSelect(0, 0, false, 0);
            got.push_back(*msc.Channel(0));
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].dmaCropVerticalOff, cases[i].shift);
        EXPECT_EQ(got[i].sifrBinning, cases[i].binning);
        if (cases[i].sensor) {
            EXPECT_EQ(got[i].sifrOffset, cases[i].offset);
            EXPECT_EQ(got[i].sifrBufferSize[0], cases[i].sizes[0]);
            EXPECT_EQ(got[i].sifrBufferSize[1], cases[i].sizes[1]);
        }
    }
}

// The configuration says whether it reads the split-PD side band out (byte
// 150) and in what packets (u32 at 216); the size is the hardware
// information's (u32 at 248). A side band of no size or no packet lays
// nothing, with a line.
TEST(ChannelSwitch, ConfigSelectTakesTheSplitPDReadoutWithTheHardwaresSize) {
    struct Case {
        uint8_t on;
        uint32_t packet, size;
        uint8_t enable;
        uint32_t word;
    };
    const Case cases[] = {{1, 384, 10000, 1, 384}, {0, 384, 10000, 0, 0}, {1, 384, 0, 0, 0}, {1, 0, 10000, 0, 0}};
    Camera c;
    std::vector<sDSCChannelInfo> got;
    c.run([&] {
        CmdMsc msc;
        CFakeIC& ic = msc.ic[0];
        for (const Case& k : cases) {
            ic.sensorRecords(true, 1280, 720);
            std::memcpy(ic.hw + 248, &k.size, 4);
            ic.config[150] = k.on;
            std::memcpy(ic.config + 216, &k.packet, 4);
            msc.Channel(0)->splitPDEnable = 1;  // a previous selection's
            msc.ChannelConfigSelect(0, 0, false, 0);
            got.push_back(*msc.Channel(0));
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].splitPDEnable, cases[i].enable);
        EXPECT_EQ(got[i].splitPDWord, cases[i].word);
        EXPECT_EQ(got[i].splitPDSize, cases[i].size);
    }
    EXPECT_EQ(Camera::count("ch 0: split-PD configuration of 0 bytes in packets of 384, none laid\n"), 1u);
    EXPECT_EQ(Camera::count("ch 0: split-PD configuration of 10000 bytes in packets of 0, none laid\n"), 1u);
}

// With sensor data the selection gives the AE the configuration's main
// flash timing: the frames of the flash's high period (hardware
// information u32 at 152 over the strobe's frames) in lines of the
// configuration (u16 at 0) within its clock (u32 at 8), plus one; none
// without a flash; a period of 0 leaves one frame rather than divide.
TEST(ChannelSwitch, ConfigSelectGivesTheAEItsMainFlashTiming) {
    const struct {
        uint8_t flash;
        uint32_t period;
        const char* note;
    } cases[] = {{1, 20, "MainFlashParamsSet 2401 1536000"},
                 {0, 20, "MainFlashParamsSet 0 1536000"},
                 {1, 0, "MainFlashParamsSet 1 1536000"}};
    for (const auto& k : cases) {
        Camera c;
        std::string note;
        c.run([&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            CFakeIC& ic = msc.ic[0];
            std::memset(ic.hw, 0, sizeof ic.hw);
            std::memset(ic.config, 0, sizeof ic.config);
            ic.hw[0] = 1;
            ic.hw[92] = k.flash;
            std::memcpy(ic.hw + 152, &k.period, 4);
            const uint16_t line = 100;
            const uint32_t clock = 24000000, w = 640, h = 480;
            std::memcpy(ic.config, &line, 2);
            std::memcpy(ic.config + 8, &clock, 4);
            std::memcpy(ic.config + 12, &w, 4);
            std::memcpy(ic.config + 16, &h, 4);
            msc.ChannelConfigSelect(0, 0, false, 0);
            for (size_t i = 0; i < ae.NoteCount(); ++i)
                if (std::string(ae.NoteAt(i).op) == "MainFlashParamsSet") note = Note(ae, i);
        });
        EXPECT_EQ(note, k.note);
    }
}

// Configuration 3 of sensor 400 turns on the quad-Bayer full-resolution
// capture (mode 2); another configuration or sensor does not.
TEST(ChannelSwitch, QuadSensorsConfigurationThreeEnablesFullResolutionCapture) {
    const struct {
        uint32_t sensor, config;
        bool quad;
    } cases[] = {{400, 3, true}, {400, 2, false}, {401, 3, false}};
    for (const auto& k : cases) {
        Camera c;
        bool enabled = true;
        uint8_t quad = 2;
        uint32_t mode = 0;
        c.run([&] {
            CmdMsc msc;
            CFakeIC& ic = msc.ic[0];
            std::memset(ic.hw, 0, sizeof ic.hw);
            ic.hw[0] = 1;
            ic.configs = 4;
            msc.Channel(0)->sensorId = k.sensor;
            msc.ChannelConfigSelect(0, k.config, false, 0);
            enabled = ic.asked(154);
            quad = msc.Channel(0)->quadFullRes;
            mode = msc.Channel(0)->quadFullResMode;
        });
        EXPECT_EQ(enabled, k.quad) << k.sensor << " " << k.config;
        EXPECT_EQ(quad, k.quad ? 1 : 0) << k.sensor << " " << k.config;
        EXPECT_EQ(mode, k.quad ? 2u : 0u);
    }
}

// Set-up reads the sensor's identity, colour order and channel gains from
// the hardware information (first-pixel type u16 at 10, gain factors
// 2 x u16 at 16, sensor id u32 at 28); factors outside 0.8-1.2 count as
// unity, and a record without sensor data gives the defaults. The
// channel's phase-detection description starts cleared.
TEST(ChannelSwitch, SetUpTakesTheSensorsIdentityOrderAndGains) {
    struct Case {
        uint8_t sensorData;
        uint16_t firstPixel, g1, g2;
        uint32_t id, bayer, c1, c2;
    };
    const Case cases[] = {
        {1, 2, 0x3800, 0x4800, 854, 3, (1u << 28) / 0x3800, (1u << 28) / 0x4800},
        {1, 1, 0x4000, 0x3000, 400, 0, 0x4000, 0x4000},  // the second factor below 0.8
        {1, 0, 0x4000, 0x4CCE, 400, 1, 0x4000, 0x4000},  // and above 1.2
        {0, 2, 0x3800, 0x4800, 0, 3, 0x4000, 0x4000},
    };
    for (const Case& k : cases) {
        Camera c;
        sDSCChannelInfo got = {};
        c.run([&] {
            CmdMsc msc;
            CFakeIC& ic = msc.ic[1];
            std::memset(ic.hw, 0, sizeof ic.hw);
            ic.hw[0] = k.sensorData;
            std::memcpy(ic.hw + 10, &k.firstPixel, 2);
            std::memcpy(ic.hw + 16, &k.g1, 2);
            std::memcpy(ic.hw + 18, &k.g2, 2);
            std::memcpy(ic.hw + 28, &k.id, 4);
            sDSCChannelInfo* r = msc.Channel(1);
            std::memset(r->pdafSensor, 0xAB, sizeof r->pdafSensor);  // a previous set-up's
            msc.ChannelSetupBase(r);
            got = *r;
            msc.ChannelTearDownBase(r);
        });
        EXPECT_EQ(std::count(std::begin(got.pdafSensor), std::end(got.pdafSensor), 0), 40) << k.firstPixel;
        EXPECT_EQ(got.sensorId, k.sensorData ? k.id : 0u) << k.firstPixel;
        EXPECT_EQ(got.bayerOrder, k.bayer) << k.firstPixel;
        EXPECT_EQ(got.gainCorrection[0], k.c1) << k.g1;
        EXPECT_EQ(got.gainCorrection[1], k.c2) << k.g2;
    }
}

// The host's system bus write (0x3609) reaches its bus only when no
// channel's device on that bus objects: the channel whose strobe A sits on
// bus 0 keeps the host off address 0x55 (the write never goes out, "not
// allowed"), and lets 0x10 pass; the channels with nothing on bus 0 are
// not asked.
TEST(ChannelSwitch, TheHostsBusWriteAsksTheDevicesOnItsBus) {
    Camera c;
    std::vector<uint16_t> status;
    std::vector<std::vector<uint32_t>> asked;
    size_t otherAsks = 9;
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        const uint32_t platform = FW_platformID;
        FW_platformID = 0xE4;  // a board with a row for each channel
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        CmdMsc msc;
        for (uint32_t ch = 0; ch < 6; ++ch) {
            auto& e = *const_cast<sConnectivity*>(sc->ConnectivitiesGet(ch));
            e.sensorBus = e.focusBus = e.strobeABus = e.strobeBBus = 5;
        }
        const_cast<sConnectivity*>(sc->ConnectivitiesGet(2))->strobeABus = 0;
        msc.ic[2].deniedAddress = 0x55;
        for (uint32_t address : {0x55u, 0x10u}) {
            std::vector<uint8_t> m(64, 0);
            const uint32_t w[] = {0, address, 0x3000, 2, 0xBEEF, 2};
            std::memcpy(&m[8], w, sizeof w);
            uint32_t reply = 0;
            status.push_back(CispI2CWrite("ISP", m.data(), 32, 64, reply, &msc));
        }
        asked = msc.ic[2].accessAsks;
        otherAsks = msc.ic[0].accessAsks.size() + msc.ic[1].accessAsks.size() + msc.ic[3].accessAsks.size();
        delete sc;
        delete env;
        FW_platformID = platform;
    });
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(Camera::count("I2C access to (0 55) not allowed"), 1u);
    EXPECT_EQ(Camera::count("I2C access to (0 10)"), 0u);
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>{{2, 0x55}, {2, 0x10}}));
    EXPECT_EQ(otherAsks, 0u);
}

// Selection that keeps the AE set-up: a context switch scales the crops
// (the back end's and the capture output's alike) by the new window over
// the old (here 640 over 1280), and a selection without one brings the
// crops from before the switch back.
TEST(ChannelSwitch, ContextSwitchScalesTheCropsAndAPlainReselectionRestoresThem) {
    Camera c;
    sDSCRect scaled = {}, restored = {}, captureScaled = {}, captureRestored = {};
    c.run([&] {
        CmdMsc msc;
        msc.ic[0].hw[0] = 0;  // no sensor data
        sDSCChannelInfo* r = msc.Channel(0);
        r->sensorOutputRect = {0, 0, 1280, 960};
        r->besCrop = {100, 40, 1200, 900};
        r->captureCrop = {20, 60, 1000, 800};
        msc.ChannelConfigSelect(0, 0, true, 1);
        scaled = r->besCrop;
        captureScaled = r->captureCrop;
        msc.ChannelConfigSelect(0, 0, true, 0);
        restored = r->besCrop;
        captureRestored = r->captureCrop;
    });
    EXPECT_EQ(scaled.x, 50u);
    EXPECT_EQ(scaled.y, 20u);
    EXPECT_EQ(scaled.width, 600u);
    EXPECT_EQ(scaled.height, 450u);
    EXPECT_EQ(restored.width, 1200u);
    EXPECT_EQ(restored.x, 100u);
    EXPECT_EQ(std::vector<uint32_t>({captureScaled.x, captureScaled.y, captureScaled.width, captureScaled.height}),
              std::vector<uint32_t>({10, 30, 500, 400}));
    EXPECT_EQ(
        std::vector<uint32_t>({captureRestored.x, captureRestored.y, captureRestored.width, captureRestored.height}),
        std::vector<uint32_t>({20, 60, 1000, 800}));
}

// A new configuration puts the capture output's crop back to the whole of
// the configuration's secondary output (its record's 136 and 140), whatever
// the host cropped before; without sensor data there is no secondary
// output.
TEST(ChannelSwitch, ASelectionResetsTheCaptureCropToTheSecondaryOutput) {
    Camera c;
    sDSCRect withSensor = {}, without = {};
    c.run([&] {
        CmdMsc msc;
        const uint32_t width = 1920, height = 1080;
        std::memcpy(msc.ic[0].config + 136, &width, 4);
        std::memcpy(msc.ic[0].config + 140, &height, 4);
        msc.ic[0].hw[0] = 1;
        sDSCChannelInfo* r = msc.Channel(0);
        r->captureCrop = {16, 8, 640, 480};
        msc.ChannelConfigSelect(0, 0, false, 0);
        withSensor = r->captureCrop;
        msc.ic[0].hw[0] = 0;
        r->captureCrop = {16, 8, 640, 480};
        msc.ChannelConfigSelect(0, 0, false, 0);
        without = r->captureCrop;
    });
    EXPECT_EQ(std::vector<uint32_t>({withSensor.x, withSensor.y, withSensor.width, withSensor.height}),
              std::vector<uint32_t>({0, 0, 1920, 1080}));
    EXPECT_EQ(std::vector<uint32_t>({without.x, without.y, without.width, without.height}),
              std::vector<uint32_t>({0, 0, 0, 0}));
}

// Companding needs the 20-byte form and a format that can take it; the
// coefficients of a channel without tuning are zeros.
TEST(ChannelSwitch, PixelFormatCompandingAndTheCoefficientsWithoutTuning) {
    Camera c;
    std::vector<uint8_t> shortForm = msg(0x115, 0, 16), raw14 = msg(0x115, 0, 20), coeff = msg(0x142, 0, 72);
    uint8_t shortCompanding = 1, longCompanding = 0, raw14Companding = 1;
    int coeffResult = -1;
    c.run([&] {
        CmdMsc msc;
        shortForm[12] = 1;
        shortForm[15] = 1;
        msc.run(shortForm);
        shortCompanding = msc.Channel(0)->companding;
        std::vector<uint8_t> longForm = msg(0x115, 0, 20);
        longForm[12] = 1;
        longForm[15] = 1;
        msc.run(longForm);
        longCompanding = msc.Channel(0)->companding;
        raw14[12] = 3;
        raw14[15] = 1;
        msc.run(raw14);
        raw14Companding = msc.Channel(0)->companding;
        std::memset(&coeff[16], 0x5A, 56);
        coeffResult = msc.run(coeff);
    });
    EXPECT_EQ(shortCompanding, 0);
    EXPECT_EQ(shortForm[15], 0);  // the byte the short form does not carry is cleared
    EXPECT_EQ(longCompanding, 1);
    EXPECT_EQ(raw14Companding, 0);
    EXPECT_EQ(Camera::count("No companding for RAW14 or RAW16 format"), 1u);
    EXPECT_EQ(coeffResult, 0);
    for (uint32_t at = 16; at < 72; ++at) EXPECT_EQ(coeff[at], 0) << at;
}

// A snapshot names at most eight frames, each inside the message; the
// bracketing mode it carries is used once; one the empty history cannot
// serve answers -1, so the host waits for no still.
TEST(ChannelSwitch, FrameVaultSnapshotTakesAtMostEightFramesInsideTheMessage) {
    Camera c;
    int nine = 0, shortMessage = 0, eight = -1, depth = -1, noVault = 0;
    uint16_t selection = 0;
    uint32_t bracketing = 0;
    uint64_t recordDepth = 0;
    uint16_t snaps = 0;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            CmdMsc msc;
            std::vector<uint8_t> none = msg(0x12B, 0, 16);
            noVault = msc.run(none);  // no flow, no frame vault
            f.CreateProcessBackEnd();
            msc.flow(&f);
            std::vector<uint8_t> m = msg(0x12A, 0, 46);
            put16(m, 14, 9);
            nine = msc.run(m);
            put16(m, 14, 8);
            put16(m, 16, 2);  // the newest frame
            for (uint32_t k = 0; k < 16; ++k) m[30 + k] = static_cast<uint8_t>(0x10 + k);
            std::vector<uint8_t> cut(m.begin(), m.begin() + 40);
            shortMessage = msc.run(cut);
            msc.Channel(0)->bracketingMode = 2;
            msc.PrintEnable(true);
            eight = msc.run(m);
            msc.PrintEnable(false);
            selection = f.FrameVaultGet()->Channel(0).selection;
            if (sOverlayChannelData* t = COverlayService::instance ? COverlayService::instance->Record(0) : nullptr)
                snaps = t->snaps;
            delete COverlayService::instance;
            bracketing = msc.Channel(0)->bracketingMode;
            std::vector<uint8_t> d = msg(0x128, 0, 16);
            put16(d, 12, 5);
            depth = msc.run(d);
            recordDepth = msc.Channel(0)->frameVaultDepth;
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(noVault, -1);
    EXPECT_EQ(nine, -1);
    EXPECT_EQ(shortMessage, -1);
    EXPECT_EQ(eight, -1);
    EXPECT_EQ(Camera::count("FV snapshot not served (status 1)"), 1u);
    EXPECT_EQ(selection, 2);
    EXPECT_EQ(Camera::count("FV retain 0 Frames 8 mode 131072 type 0 "), 1u);
    EXPECT_EQ(bracketing, 0xFFu);
    EXPECT_EQ(snaps, 1);  // one time-lapse snap, while not recording
    EXPECT_EQ(Camera::count("Timelapse: Snap while not recording"), 1u);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(recordDepth, 5u);
}

// A flow whose frame history is a bench's, holding the frames it is fed.
class BenchFlow : public CImageFlowRidez {
public:
    explicit BenchFlow(CFrameVault* fv) : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) { mFrameVault = fv; }
    ~BenchFlow() override { mFrameVault = nullptr; }
};

// A snapshot taken while a bracketing mode is pending reaches the history
// with bit 17 of its request tag set, which the history serves it with;
// the next one, with none pending, carries no tag.
TEST(ChannelSwitch, ASnapshotWithABracketingModePendingSetsBit17OfItsRequestTag) {
    Camera c;
    std::vector<int> results;
    uint32_t pending = 0;
    c.run([&] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        BenchFlow f(&b.fv);
        CmdMsc msc;
        msc.flow(&f);
        std::vector<uint8_t> m = msg(0x12A, Bench::kCh, 32);
        put16(m, 14, 1);  // one frame
        put16(m, 16, 2);  // the newest
        msc.Channel(Bench::kCh)->bracketingMode = 2;
        for (uint32_t frame : {1u, 2u}) {
            b.Frame(frame, 1000 * frame);
            Bench::Drain(b.out);
            results.push_back(msc.run(m));
            if (frame == 1) pending = msc.Channel(Bench::kCh)->bracketingMode;
            Bench::settle();
            Bench::Drain(b.out);
            Bench::Drain(b.sink);
        }
        msc.flow(nullptr);
        delete COverlayService::instance;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_EQ(pending, 0xFFu);  // used once
    EXPECT_EQ(Camera::count("FV Output: frame="), 2u);
    EXPECT_EQ(Camera::count("FV Output: frame=1 ch=4"), 1u);
    EXPECT_EQ(Camera::count(" tag 0x20000 0 "), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count(" tag 0x0 0 "), 1u);
}

// A bracket with its snapshot: the history serves the embedded request
// with the bracket's tag (count 1, bit 16, bit 17) and the channel's
// capture mode (255 counted as 1).
TEST(ChannelSwitch, ABracketsSnapshotCarriesItsTagAndMode) {
    Camera c;
    int result = 0;
    uint32_t tag = 0;
    c.run([&] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        BenchFlow f(&b.fv);
        CmdMsc msc;
        msc.flow(&f);
        msc.Channel(Bench::kCh)->streaming = 1;
        std::vector<uint8_t> m = msg(0x222, Bench::kCh, 292);
        put16(m, 12, 1);
        m[240] = 1;  // with a snapshot
        put32(m, 244 + 8, Bench::kCh);
        put16(m, 244 + 14, 1);  // one frame
        put16(m, 244 + 16, 2);  // the newest
        b.Frame(1, 1000);
        Bench::Drain(b.out);
        result = msc.run(m);  // no exposure filter here: -1, the snapshot still taken
        tag = msc.RiloChannel(Bench::kCh)->bracketTag;
        Bench::settle();
        Bench::Drain(b.out);
        Bench::Drain(b.sink);
        msc.Channel(Bench::kCh)->streaming = 0;
        msc.flow(nullptr);
        delete COverlayService::instance;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(tag, 0x30001u);
    EXPECT_EQ(Camera::count("FV Capture: ch:0x4 num:1 retain:0 fstype:2 ts:0 mode:1 bktag:0x30001 rqtype:0"), 1u)
        << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("FV Output: frame=1 ch=4"), 1u);
}

// Properties 0xD00-0xD05 go to the frame history, 0x20xx to the video
// flow and 0x21xx to the still flow; 0xD00, 0xD02 and 0xD03 read back.
TEST(ChannelSwitch, FrameHistoryAndFlowPropertiesReachTheirFilters) {
    Camera c;
    uint32_t readBack = 0, unreadable = 9, stored = 0, evicted = 0;
    std::vector<int> rescale;
    int beyond = -2;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            msc.PropertyWrite(0, 0xD00, 1);  // the range's first id
            msc.PropertyRead(0, 0xD00, &evicted);
            msc.PropertyWrite(0, 0xD02, 5);
            msc.PropertyWrite(0, 0xD03, 6);
            msc.PropertyRead(0, 0xD02, &readBack);
            msc.PropertyRead(0, 0xD03, &stored);
            msc.PropertyRead(0, 0xD05, &unreadable);
            beyond = msc.PropertyWrite(0, 0xD06, 1);  // not a frame-history row here
            // 0x2005 forces the rescaled output of the flow the row names.
            auto forced = [&] {
                rescale.push_back(f.VideoFlowGet()->Channel(0)->forcedRescale);
                rescale.push_back(f.StillFlowGet()->Channel(0)->forcedRescale);
            };
            msc.PropertyWrite(0, 0x2005, 1);
            forced();
            msc.PropertyWrite(0, 0x2105, 1);
            forced();
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(evicted, 1u);
    EXPECT_EQ(readBack, 5u);
    EXPECT_EQ(stored, 6u);
    EXPECT_EQ(unreadable, 9u);
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(rescale, (std::vector<int>{1, 0, 1, 1}));
}

// Property 0x1 overrides the flow type and hands the value to the
// resource manager's statistics mode (3 moves the statistics to algorithm
// control at the next start).
TEST(ChannelSwitch, FlowTypeOverrideReachesTheResourceManager) {
    struct Manager : CIspRTResourceManager {
        Manager() : CIspRTResourceManager("RM", nullptr) {}
        uint32_t PropertyWrite(uint32_t channel, uint32_t type, uint64_t value) override {
            writes.push_back({channel, type, value});
            return 0;
        }
        std::vector<std::vector<uint64_t>> writes;
    };
    Camera c;
    std::vector<int32_t> overrides;
    std::vector<std::vector<uint64_t>> writes;
    std::vector<int> results;
    c.run(
        [&] {
            CIspRTResourceManager* saved = CIspRTResourceManager::instance;
            Manager rm;
            CmdMsc msc;
            msc.Channel(0)->flowTypeOverride = 7;
            results.push_back(msc.PropertyWrite(2, 0x1, 3));
            overrides.push_back(msc.Channel(2)->flowTypeOverride);
            overrides.push_back(msc.Channel(0)->flowTypeOverride);
            results.push_back(msc.PropertyWrite(0, 0x1, 0xFFFFFFFF));
            overrides.push_back(msc.Channel(0)->flowTypeOverride);
            writes = rm.writes;
            CIspRTResourceManager::instance = saved;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_EQ(overrides, (std::vector<int32_t>{3, 7, -1}));
    EXPECT_EQ(writes, (std::vector<std::vector<uint64_t>>{{2, 1, 3}, {0, 1, 0xFFFFFFFF}}));
}

// The Rilo layer's rows: ten general-process sessions and no eleventh, a
// type past 3 and a session past 9 refused; the configuration check's
// answer; the preview stream's cap; every data file of a multiple load
// counted; a row one byte short refused before it runs.
TEST(ChannelSwitch, RiloRowsKeepTheirSessionsChecksAndFiles) {
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> sessions;
    uint32_t valid = 0, validOr = 9, preview = 0;
    c.run(
        [&] {
            CmdMsc msc;
            for (int i = 0; i < 11; ++i) {
                auto m = msg(0x12F, 0, 16);
                put16(m, 12, 1);
                results.push_back(msc.run(m));
                sessions.push_back(m[14] | m[15] << 8);
            }
            auto type4 = msg(0x12F, 0, 16);
            put16(type4, 12, 4);
            results.push_back(msc.run(type4));
            auto stop10 = msg(0x130, 0, 14);
            put16(stop10, 12, 10);
            results.push_back(msc.run(stop10));
            auto stop3 = msg(0x130, 0, 14);
            put16(stop3, 12, 3);
            results.push_back(msc.run(stop3));
            auto again = msg(0x12F, 0, 16);
            results.push_back(msc.run(again));
            sessions.push_back(again[14] | again[15] << 8);
            auto shortStart = msg(0x12F, 0, 15);
            results.push_back(msc.run(shortStart));

            auto validate = msg(0x148, 0, 20);
            results.push_back(msc.run(validate));
            valid = get32(validate, 12);
            validOr = get32(validate, 16);
            auto shortValidate = msg(0x148, 0, 19);
            results.push_back(msc.run(shortValidate));

            auto stream = msg(0xB0D, 0, 16);
            put32(stream, 12, 3);
            results.push_back(msc.run(stream));
            preview = msc.Channel(0)->previewStream;  // 3 kept
            put32(stream, 12, 4);
            results.push_back(msc.run(stream));
            preview = preview * 10 + msc.Channel(0)->previewStream;  // 4 taken as 1

            auto none = msg(0x153, 0, 16);
            results.push_back(msc.run(none));
            // A file outside the shared region, then one without a file: the
            // first one's failure stays the answer.
            auto files = msg(0x153, 0, 40);
            put32(files, 12, 2);
            put32(files, 16, 9), put32(files, 20, 0x1000), put32(files, 24, 16);
            put32(files, 28, 9);
            results.push_back(msc.run(files));
            auto past = msg(0x153, 0, 40);
            put32(past, 12, 3);  // a third entry past the message
            results.push_back(msc.run(past));
            auto hrStart = msg(0x1000, 0, 12);
            results.push_back(msc.run(hrStart));  // refused without effect
            auto flush = msg(0x129, 0, 12);
            results.push_back(msc.run(flush));  // accepted without effect
        },
        2000000);
    const std::vector<int> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 0, -1, 0, 0, 0, -1, -1, -1, 0};
    EXPECT_EQ(results, want);
    const std::vector<uint32_t> wantSessions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFF, 3};
    EXPECT_EQ(sessions, wantSessions);
    EXPECT_EQ(valid, 1u);
    EXPECT_EQ(validOr, 0u);
    EXPECT_EQ(preview, 31u);
    EXPECT_EQ(Camera::count("Maximum general process sessions reached!"), 1u);
    EXPECT_EQ(Camera::count("Invalid general process session ID 10!"), 1u);
}

// A register file's words: no more than the message holds, and only into
// the host-shared region.
TEST(ChannelSwitch, RegisterFileWordsStayInsideTheMessageAndTheSharedRegion) {
    Camera c;
    std::vector<int> results;
    c.run(
        [&] {
            CmdMsc msc;
            const uint64_t savedBase = CSystemConfigurator::hostSharedBase,
                           savedSize = CSystemConfigurator::hostSharedSize;
            CSystemConfigurator::hostSharedBase = 0x20000000, CSystemConfigurator::hostSharedSize = 0x100000;
            auto m = msg(0x005, 0x30000000, 24);  // outside the region (channel field 0)
            put32(m, 12, 2);
            results.push_back(msc.run(m));
            auto many = msg(0x005, 0x20000000, 24);
            put32(many, 12, 3);  // a third word past the message
            results.push_back(msc.run(many));
            auto huge = msg(0x005, 0x20000000, 24);
            put32(huge, 12, 0x40000001);  // 4n wraps 32 bits
            results.push_back(msc.run(huge));
            auto none = msg(0x005, 0x20000000, 16);
            results.push_back(msc.run(none));
            auto cut = msg(0x005, 0x20000000, 15);
            results.push_back(msc.run(cut));
            CSystemConfigurator::hostSharedBase = savedBase, CSystemConfigurator::hostSharedSize = savedSize;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, 0, -1}));
    EXPECT_EQ(Camera::count("register file at 0x30000000 (8 bytes) is not in shared memory"), 1u);
}

// The properties the controller keeps read back as kept (property 1 as
// the flow type in effect, not the override); forwards to an owner the
// channel lacks, a bus past 15 and the noise reduction without its
// algorithm control answer -1; unknown ids are reported, not refused.
TEST(ChannelSwitch, PropertiesKeptReadBackAndForwardsWithoutTheirOwnerFail) {
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> reads;
    uint8_t highFps = 0;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CmdMsc msc;
            msc.Channel(0)->flowType = 1;
            const uint32_t savedStrobe = CStrobeDriver::strobe_hi_period_frames;
            results.push_back(msc.PropertyWrite(0, 0x1, 3));
            results.push_back(msc.PropertyWrite(16, 0x505, 400000));  // bus 16
            results.push_back(msc.PropertyWrite(0, 0x1411, 1));       // no algorithm control
            results.push_back(msc.PropertyWrite(0, 0x100, 1));        // no AE filter
            results.push_back(msc.PropertyWrite(0, 0x401, 1));        // no AWB filter
            results.push_back(msc.PropertyWrite(0, 0x300, 1));        // no lens shading
            results.push_back(msc.PropertyWrite(0, 0x701, 1));        // no AF filter
            results.push_back(msc.PropertyWrite(0, 0x200, 1));        // no LTM
            results.push_back(msc.PropertyWrite(0, 0xA01, 1));        // no tone curve
            results.push_back(msc.PropertyWrite(0, 0x500, 1));        // the capture facade's
            CICBase* facade = msc.Channel(0)->hIC;
            msc.Channel(0)->hIC = nullptr;
            results.push_back(msc.PropertyWrite(0, 0x500, 1));  // no capture facade
            results.push_back(msc.PropertyWrite(0, 0x700, 1));  // stored, the facade's answer missing
            msc.Channel(0)->hIC = facade;
            results.push_back(msc.PropertyWrite(0, 0xC, 4));  // the strobe's high frames, passed on
            results.push_back(msc.PropertyWrite(0, 0x9, 1));
            results.push_back(msc.PropertyWrite(0, 0x6907, 1));  // unsupported, printing off: silent, 0
            msc.PrintEnable(true);
            results.push_back(msc.PropertyWrite(0, 0x6906, 1));  // unsupported: reported, 0
            results.push_back(msc.PropertyWrite(0, 0x6100, 1));  // silent
            // The loggers' resume and pause: no logger is in the list, so silent.
            results.push_back(msc.PropertyWrite(0, 0x24, 0));
            results.push_back(msc.PropertyWrite(0, 0x25, 0));
            msc.PrintEnable(false);
            results.push_back(msc.PropertyWrite(9, 0x9, 1));  // no such channel
            highFps = msc.Channel(0)->highFpsAF;
            for (uint32_t id : {0x1u, 0x9u, 0xCu, 0x700u, 0x6906u}) {
                uint32_t v = 0x77;
                msc.PropertyRead(0, id, &v);
                reads.push_back(v);
            }
            CStrobeDriver::strobe_hi_period_frames = savedStrobe;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(highFps, 1);
    EXPECT_EQ(reads, (std::vector<uint32_t>{1, 1, 4, 1, 0x77}));
    EXPECT_EQ(Camera::count("Unsupported property [0x6906]"), 1u);
    EXPECT_EQ(Camera::count("Unsupported property [0x6100]"), 0u);
    EXPECT_EQ(Camera::count("Unsupported property [0x6907]"), 0u);
    EXPECT_EQ(Camera::count("Unsupported property [0x24]") + Camera::count("Unsupported property [0x25]"), 0u);
}

// Reads of the filters' ids reach the channel's filter (the exposure
// filter answers its own; the stand-ins note the read and leave the word);
// the tuning parameters, the overlay's words and the phase-detection ids
// reach their owners; a bus past 15 for the trace is -1.
TEST(ChannelSwitch, PropertyReadsAndServiceIdsReachTheirOwners) {
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> reads;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            f.Ch(0)->hAF = new CAFCorvane("AF", nullptr);
            f.Ch(0)->hLSC = new lscf::CLSC2("LSC", nullptr, 40, 0);
            f.Ch(0)->hToneCurve = new tonecurve::CToneCurve("Tone", nullptr);
            CTuningParamService service("tuning", nullptr);
            CSensorTuningParam tuning("T", nullptr);
            service.TuningParamRegister(0, &tuning);
            msc.PrintEnable(true);
            uint32_t v = 0x77;
            msc.PropertyRead(0, 0x701, &v);  // AF: continuous focus off
            reads.push_back(v);
            msc.PropertyRead(0, 0x300, &v);  // lens shading: its manual strength
            reads.push_back(v);
            msc.PropertyRead(0, 0xA07, &v);  // tone curve: its ratio search answers 0 for an id it lacks
            reads.push_back(v);
            msc.PropertyRead(0, 0xA52, &v);  // the ratio search's exposure ratio, 1.0 in 8.8
            reads.push_back(v);
            results.push_back(msc.PropertyWrite(0, 0xC01, 3));  // the tuning's curve count
            msc.PropertyRead(0, 0xC01, &v);
            reads.push_back(v);
            results.push_back(msc.PropertyWrite(0, 0x6903, 0x15));
            results.push_back(msc.PropertyWrite(0, 0x6904, 0x2A));
            msc.PropertyRead(0, 0x6903, &v);
            reads.push_back(v);
            msc.PropertyRead(0, 0x6904, &v);
            reads.push_back(v);
            v = 0x55;
            msc.PropertyRead(0, 0x6905, &v);  // not readable
            reads.push_back(v);
            results.push_back(msc.PropertyWrite(0, 0x780, 1));   // no phase-detection filter
            results.push_back(msc.PropertyWrite(16, 0x598, 1));  // bus 16
            results.push_back(msc.PropertyWrite(0, 0x506, 0));   // no frame history
            results.push_back(msc.PropertyWrite(0, 0x1001, 5));  // no task profiler: said, 0
            for (uint32_t edge : {0x704u, 0x75Fu, 0x761u, 0x6000u + 0x912u}) msc.PropertyRead(0, edge, &v);
            service.TuningParamUnregister(0);
            delete f.Ch(0)->hAF;
            delete f.Ch(0)->hLSC;
            delete f.Ch(0)->hToneCurve;
            f.Ch(0)->hAF = nullptr, f.Ch(0)->hLSC = nullptr, f.Ch(0)->hToneCurve = nullptr;
            delete COverlayService::instance;
        },
        2000000);
    EXPECT_EQ(reads, (std::vector<uint32_t>{0, 256, 0, 256, 3, 0x15, 0x2A, 0x55}));
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, -1, -1, 0}));
    EXPECT_EQ(Camera::count("read not implemented for property [0x6905]"), 1u);
    EXPECT_EQ(Camera::count("CTaskProfiler is not running"), 1u);
    EXPECT_EQ(Camera::count("Unsupported property"), 4u);  // four ids just past the filters' read ranges
    EXPECT_EQ(Camera::count("Unsupported property [0x75f]"), 1u);
}

// The exposure filter answers its own property reads through the switch.
TEST(ChannelSwitch, ExposurePropertyReadsComeFromTheChannelsAEFilter) {
    Camera c;
    uint32_t before = 0, after = 0;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            uint32_t v = 0xDEAD;
            msc.PropertyRead(0, 0x100, &v);
            before = v;
            msc.PropertyRead(1, 0x100, &v);  // channel 1 has no AE filter: the word stays
            after = v;
        },
        2000000);
    EXPECT_NE(before, 0xDEADu);
    EXPECT_EQ(after, before);
}

// Time-lapse, written from its layout: recording (u32 at 12), smoothing
// (u8 at 12) set and read back (u8 at 12), the sampling rate (u32 at 12,
// 8.24 Hz). The exposure filter and the overlay's record follow; recording
// off clears the record's counts and the exposure's smoothing; a channel
// without its exposure filter fails.
TEST(ChannelSwitch, TimelapseRowsReachTheExposureFilterAndTheOverlay) {
    Camera c;
    std::vector<int> results;
    uint8_t smoothOn = 0xEE, smoothOff = 0xEE, recordingOn = 0, recordingOff = 1, smoothingFlag = 0;
    uint16_t snapsOff = 1;
    float hz = 0;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            std::vector<uint8_t> smooth = msg(0x3501, 0, 13), get = msg(0x3502, 0, 13), rate = msg(0x3503, 0, 16),
                                 config = msg(0x3500, 0, 16);
            smooth[12] = 1;
            results.push_back(msc.run(smooth));
            results.push_back(msc.run(get));
            smoothOn = get[12];
            put32(rate, 12, 2u << 24);
            results.push_back(msc.run(rate));
            put32(config, 12, 1);
            results.push_back(msc.run(config));
            sOverlayChannelData* t = COverlayService::instance->Record(0);
            recordingOn = t->timelapseRecording;
            smoothingFlag = t->timelapseSmoothing;
            hz = t->timelapseRate;
            COverlayService::instance->setTimelapseSnap(0);
            put32(config, 12, 0);
            results.push_back(msc.run(config));
            recordingOff = t->timelapseRecording;
            snapsOff = t->snaps;
            get[12] = 0xEE;
            results.push_back(msc.run(get));
            smoothOff = get[12];
            std::vector<uint8_t> other = msg(0x3501, 1, 13);
            results.push_back(msc.run(other));  // channel 1 has no exposure filter
            std::vector<uint8_t> cut = msg(0x3503, 0, 15);
            results.push_back(msc.run(cut));
            delete COverlayService::instance;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, -1, -1}));
    EXPECT_EQ(smoothOn, 1);
    EXPECT_EQ(recordingOn, 1);
    EXPECT_EQ(smoothingFlag, 1);
    EXPECT_FLOAT_EQ(hz, 2.0f);
    EXPECT_EQ(recordingOff, 0);
    EXPECT_EQ(snapsOff, 0);
    EXPECT_EQ(smoothOff, 0);
    EXPECT_EQ(Camera::count("CMD = 0x3503: 15 bytes, 16 needed"), 1u);
}

// The bracketing mode is kept for the next snapshot whatever follows; an
// OIS mode outside 0-2 and 4-9 is refused and the last one stays.
TEST(ChannelSwitch, BracketingModeIsKeptAndABadOisModeRefused) {
    struct Case {
        uint16_t mode;
        uint32_t ois;
        int result;
        uint32_t keptOis;
    };
    const Case cases[] = {{2, 9, 0, 9}, {3, 3, -1, 9}, {4, 10, -1, 9}, {5, 0, 0, 0}};
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> modes, ois;
    int shortOne = 0;
    c.run([&] {
        CmdMsc msc;
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(0x234, 0, 20);
            put16(m, 12, k.mode);
            put32(m, 16, k.ois);
            results.push_back(msc.run(m));
            modes.push_back(msc.Channel(0)->bracketingMode);
            ois.push_back(msc.Channel(0)->oisBracketingMode);
        }
        std::vector<uint8_t> m = msg(0x234, 0, 19);
        shortOne = msc.run(m);
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(modes[i], cases[i].mode) << i;
        EXPECT_EQ(ois[i], cases[i].keptOis) << i;
    }
    EXPECT_EQ(shortOne, -1);
    EXPECT_EQ(Camera::count("Invalid OIS bracketing mode  0x00000003"), 1u);
}

// An exposure filter that keeps the plain bracketing requests it is asked,
// their tables read while the controller waits.
class CBracketAE : public CAECorvane {
public:
    using CAECorvane::CAECorvane;
    struct sSeen {
        uint8_t record[kBracketRecordBytes];
        int16_t list[12];
    };
    std::vector<sSeen> seen;

protected:
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        if (op == kOpBracketingSet) {
            sSeen k{};
            const uint8_t* args = reinterpret_cast<filters3a::sMFRecord*>(record)->args;
            std::memcpy(k.record, args, sizeof k.record);
            const void* list = nullptr;
            std::memcpy(&list, args + kBracketTablesAt, sizeof list);
            if (list) std::memcpy(k.list, list, sizeof k.list);
            seen.push_back(k);
        }
        return CAECorvane::Handle(op, length, record);
    }
};

// The host's EV list (params layout: count at 12, steps from 14, words at
// 232 and 236) reaches the exposure filter as its bracketing record: type
// 1 while no bracketing mode is set, else the mode; the list as the first
// table. A stopped channel or a count of 0 answers status 1 and asks
// nothing; 13 brackets are refused with status 1; a message short of 292
// bytes too.
TEST(ChannelSwitch, BracketingParamsReachTheExposureFilterAsItsRecord) {
    struct Case {
        uint16_t count;
        uint8_t streaming;
        uint32_t mode;
        int result;
        uint16_t status;
        bool asked;
    };
    const Case cases[] = {{3, 1, 0xFF, 0, 0, true},  {2, 1, 7, 0, 0, true},       {0, 1, 0xFF, 0, 1, false},
                          {3, 0, 0xFF, 0, 1, false}, {13, 1, 0xFF, -1, 1, false}, {12, 1, 0xFF, 0, 0, true}};
    const int16_t ev[12] = {-512, 0, 512, 256, -256, 768, 1, -1, 100, -100, 1024, -1024};
    Camera c;
    std::vector<int> results;
    std::vector<uint16_t> statuses;
    std::vector<size_t> asked;
    std::vector<CBracketAE::sSeen> seen;
    int shortOne = 0;
    c.run(
        [&] {
            WithAE<CBracketAE> rig{};
            auto& [f, ae, msc] = rig;
            for (const Case& k : cases) {
                msc.Channel(0)->streaming = k.streaming;
                msc.Channel(0)->bracketingMode = k.mode;
                std::vector<uint8_t> m = msg(0x222, 0x80000000u, 292);
                put16(m, 12, k.count);
                for (uint32_t i = 0; i < 12; ++i) put16(m, 14 + 2 * i, static_cast<uint16_t>(ev[i]));
                put32(m, 232, 40000);
                put32(m, 236, 0x800);
                uint16_t status = 0xEE;
                results.push_back(msc.run(m, nullptr, &status));
                statuses.push_back(status);
                asked.push_back(ae.seen.size());
            }
            std::vector<uint8_t> m = msg(0x222, 0, 291);
            shortOne = msc.run(m);
            seen = ae.seen;
            msc.Channel(0)->streaming = 0;
            msc.Channel(0)->bracketingMode = 0xFF;
        },
        2000000);
    size_t before = 0;
    std::vector<uint32_t> types;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(statuses[i], cases[i].status) << i;
        EXPECT_EQ(asked[i] - before, cases[i].asked ? 1u : 0u) << i;
        before = asked[i];
    }
    EXPECT_EQ(shortOne, -1);
    ASSERT_EQ(seen.size(), 3u);
    for (size_t n = 0; n < seen.size(); ++n) {
        const CBracketAE::sSeen& k = seen[n];
        uint32_t type = 0, maxInt = 0, maxGain = 0;
        std::memcpy(&type, k.record, 4);
        std::memcpy(&maxInt, k.record + 8, 4);
        std::memcpy(&maxGain, k.record + 12, 4);
        types.push_back(type);
        EXPECT_EQ(k.record[4], 1) << n;  // the channel word's bit 31
        EXPECT_EQ(k.record[5], 0) << n;
        EXPECT_EQ(maxInt, 40000u) << n;
        EXPECT_EQ(maxGain, 0x800u) << n;
        const uint8_t count = k.record[CAEBase::kBracketCountAt];
        EXPECT_EQ(count, n == 0 ? 3 : n == 1 ? 2 : 12) << n;
        for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(k.list[i], i < count ? ev[i] : 0) << n << " " << i;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 7, 1}));
    EXPECT_EQ(Camera::count("bracketing refused: 13 brackets (at most 12)"), 1u);
}

// The unified bracket: on channel 3 no exposure call, yet capture mode
// 15, the tag stepped and the capture's channel mask (property 0x547,
// command 90) written; on channel 0 the record's entries where the filter
// reads them and the capture types to the capture (command 203); a
// channel without capture status 1.
class CUnifiedAE : public CAECorvane {
public:
    using CAECorvane::CAECorvane;
    std::vector<std::vector<uint8_t>> seen;

protected:
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        if (op == kOpUnifiedBracketing) {
            const uint8_t* p = nullptr;
            std::memcpy(&p, reinterpret_cast<filters3a::sMFRecord*>(record)->args, sizeof p);
            if (p) seen.emplace_back(p, p + kUnifiedBracketingBytes);
        }
        return CAECorvane::Handle(op, length, record);
    }
};

TEST(ChannelSwitch, RiloUnifiedBracketingBuildsItsRecord) {
    Camera c;
    std::vector<std::vector<uint8_t>> seen;
    uint32_t mode3 = 0, tag3 = 0, mode0 = 0;
    bool mask3 = false, ub0 = false;
    uint16_t noCapture = 0;
    c.run(
        [&] {
            WithAE<CUnifiedAE> rig{};
            auto& [f, ae, msc] = rig;
            std::vector<uint8_t> m = msg(0x25B, 3, 356);
            put16(m, 12, 2);
            put16(m, 212, 0x120), put16(m, 214, 0x80), m[216] = 1, m[217] = 2, m[218] = 3;
            put16(m, 220, 0x140), m[224] = 4, m[226] = 5;
            msc.ic[3].commands.clear();
            msc.run(m);
            mode3 = msc.Channel(3)->bracketingMode, tag3 = msc.RiloChannel(3)->bracketTag;
            mask3 = msc.ic[3].asked(90);
            m[8] = 0;
            msc.run(m);
            mode0 = msc.Channel(0)->bracketingMode;
            ub0 = msc.ic[0].asked(203);
            seen = ae.seen;
            msc.Channel(0)->hIC = nullptr;
            m[8] = 0;
            msc.run(m, nullptr, &noCapture);
            msc.Channel(0)->hIC = &msc.ic[0];
            msc.Channel(0)->bracketingMode = msc.Channel(3)->bracketingMode = 0xFF;
        },
        2000000);
    EXPECT_EQ(mode3, 15u);
    EXPECT_EQ(tag3, 0x10001u);
    EXPECT_TRUE(mask3);
    EXPECT_EQ(mode0, 15u);
    EXPECT_TRUE(ub0);
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<uint8_t>& r = seen[0];
    EXPECT_EQ(r[0], 15);
    EXPECT_EQ(r[6], 2);
    EXPECT_EQ(r[7], 1);   // exposure type
    EXPECT_EQ(r[31], 2);  // ratio mode
    EXPECT_EQ(r[19], 3);  // capture type
    EXPECT_EQ(r[8], 4);
    EXPECT_EQ(r[20], 5);
    EXPECT_EQ(r[44] | r[45] << 8, 0x120);
    EXPECT_EQ(r[68] | r[69] << 8, 0x80);
    EXPECT_EQ(r[46] | r[47] << 8, 0x140);
    EXPECT_EQ(noCapture, 1);
}

// The exposure filter's view of a bracketing record: its header and the
// three tables it reads (the lists from byte 20, the infrared patterns
// from 260, the probe requests from 308).
class CTableAE : public CAECorvane {
public:
    using CAECorvane::CAECorvane;
    struct sSeen {
        uint8_t header[kBracketRecordBytes];
        uint8_t record[1124];
    };
    std::vector<sSeen> seen;

protected:
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        if (op == kOpBracketingSet) {
            sSeen k{};
            const uint8_t* args = reinterpret_cast<filters3a::sMFRecord*>(record)->args;
            std::memcpy(k.header, args, sizeof k.header);
            constexpr uint32_t kAt[3] = {20, 260, 308};
            for (uint32_t t = 0; t < kBracketTables; ++t) {
                const uint8_t* table = nullptr;
                std::memcpy(&table, args + kBracketTablesAt + 8 * t, sizeof table);
                if (table) std::memcpy(k.record + kAt[t], table, kBracketTableBytes[t]);
            }
            seen.push_back(k);
        }
        return CAECorvane::Handle(op, length, record);
    }
};

uint32_t rec32(const uint8_t* r, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}
uint16_t rec16(const uint8_t* r, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, r + at, 2);
    return v;
}

// Each host form of the Rilo layer's bracketing rows fills its own places
// of the record: two brackets of each, the mode, the manual flag and the
// per-bracket values where the exposure filter reads them.
TEST(ChannelSwitch, RiloBracketingFormsFillTheirPlacesOfTheRecord) {
    struct Case {
        uint16_t id;
        uint32_t bytes, mode;
        uint8_t manual;
        // message place -> record place, per bracket i: (from + step*i) -> (to + step*i)
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> words32, words16;
    };
    const Case cases[] = {
        {0x222, 292, 1, 0, {}, {{14, 20, 2}}},
        {0x233, 336, 1, 1, {{16, 20, 4}}, {{64, 68, 2}}},
        {0x23D, 292, 3, 0, {}, {{14, 20, 2}}},
        {0x246, 408, 9, 0, {{16, 20, 4}, {336, 92, 4}}, {{64, 68, 2}, {384, 140, 2}}},
        {0x248, 316, 8, 0, {}, {{14, 20, 2}, {292, 44, 2}}},
        {0x24F, 316, 1, 0, {}, {{14, 20, 2}, {292, 44, 2}}},
        {0x251, 1152, 14, 0, {{16, 20, 4}}, {{64, 68, 2}}},
        {0x3002, 184, 10, 0, {{16, 20, 4}, {112, 164, 4}}, {{64, 68, 2}, {160, 320, 2}}},
    };
    Camera c;
    std::vector<CTableAE::sSeen> seen;
    std::vector<std::vector<uint8_t>> sent;
    c.run(
        [&] {
            WithAE<CTableAE> rig{};
            auto& [f, ae, msc] = rig;
            msc.Channel(0)->streaming = 1;
            for (const Case& k : cases) {
                std::vector<uint8_t> m = msg(k.id, 0, k.bytes);
                put16(m, 12, 2);
                for (uint32_t b = 14; b < k.bytes && b < 232; ++b) m[b] = static_cast<uint8_t>(b * 7 + 1);
                if (k.id == 0x222 || k.id == 0x23D || k.id == 0x248 || k.id == 0x24F) put16(m, 38, 0);
                if (k.id == 0x233 || k.id == 0x246) put16(m, 88, 0);
                for (uint32_t b = 292; b < k.bytes; ++b) m[b] = static_cast<uint8_t>(b * 5 + 3);
                if (k.id == 0x222 || k.id == 0x23D || k.id == 0x248 || k.id == 0x24F) m[240] = 0;
                if (k.id == 0x233 || k.id == 0x246) m[284] = 0;
                if (k.id == 0x3002) put16(m, 88, 0x1000), put16(m, 90, 2);
                sent.push_back(m);
                uint16_t status = 0;
                EXPECT_EQ(msc.run(m, nullptr, &status), 0) << std::hex << k.id;
                EXPECT_EQ(status, 0) << std::hex << k.id;
            }
            seen = ae.seen;
            msc.Channel(0)->streaming = 0;
        },
        2000000);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& k = cases[n];
        const uint8_t* h = seen[n].header;
        const uint8_t* r = seen[n].record;
        const std::vector<uint8_t>& m = sent[n];
        EXPECT_EQ(rec32(h, 0), k.mode) << std::hex << k.id;
        EXPECT_EQ(h[5], k.manual) << std::hex << k.id;
        EXPECT_EQ(h[CAEBase::kBracketCountAt], 2) << std::hex << k.id;
        for (uint32_t i = 0; i < 2; ++i) {
            for (const auto& [from, to, step] : k.words32)
                EXPECT_EQ(rec32(r, to + step * i), get32(m, from + step * i)) << std::hex << k.id << " " << to;
            for (const auto& [from, to, step] : k.words16)
                EXPECT_EQ(rec16(r, to + step * i), get16(m, from + step * i)) << std::hex << k.id << " " << to;
        }
    }
    // The strobe codes 0x1000 and 2 become the patterns 3 and 4.
    EXPECT_EQ(rec32(seen[7].record, 260), 3u);
    EXPECT_EQ(rec32(seen[7].record, 264), 4u);
    // The projector setting's 68 bytes in the first 72-byte slot.
    EXPECT_EQ(std::memcmp(seen[6].record + 260, sent[6].data() + 336, 48), 0);
}

// Refusals before any filter is asked: a stopped channel status 1 and
// result 0 with the bracket tag unchanged; 7 pairs, more than 8 frames
// in the embedded snapshot or a frame index of 12 status 1 and -1. A
// doublet of no pairs is a record of 10 brackets. The bracket tag counts
// modulo 16, marks the request and its snapshot flag.
TEST(ChannelSwitch, RiloBracketingRefusalsAndTheBracketTag) {
    Camera c;
    std::vector<int> results;
    std::vector<uint16_t> statuses;
    std::vector<uint32_t> tags;
    std::vector<CTableAE::sSeen> seen;
    c.run(
        [&] {
            WithAE<CTableAE> rig{};
            auto& [f, ae, msc] = rig;
            auto run = [&](std::vector<uint8_t>& m) {
                uint16_t status = 0;
                results.push_back(msc.run(m, nullptr, &status));
                statuses.push_back(status);
                tags.push_back(msc.RiloChannel(0)->bracketTag);
            };
            std::vector<uint8_t> p = msg(0x222, 0, 292);
            put16(p, 12, 2);
            run(p);  // stopped
            msc.Channel(0)->streaming = 1;
            msc.RiloChannel(0)->bracketTag = 0xF;
            run(p);  // 0xF wraps to 0 with bit 16
            std::vector<uint8_t> d = msg(0x3003, 0, 68);
            put16(d, 12, 7);
            run(d);
            put16(d, 12, 0);
            run(d);
            std::vector<uint8_t> v = p;
            v[240] = 1;
            put16(v, 244 + 14, 9);
            run(v);  // nine frames
            put16(v, 244 + 14, 2);
            v[244 + 30] = 3, v[244 + 32] = 12;
            run(v);  // index 12
            v[244 + 32] = 11;
            run(v);  // accepted: the snapshot (no frame history here) fails the row
            seen = ae.seen;
            msc.Channel(0)->streaming = 0;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, 0, -1, -1, -1}));
    EXPECT_EQ(statuses, (std::vector<uint16_t>{1, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{0, 0x10000, 0x10000, 0x10001, 0x10001, 0x10001, 0x30002}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header[CAEBase::kBracketCountAt], 10);
    EXPECT_EQ(rec32(seen[1].header, 0), 11u);
    EXPECT_EQ(Camera::count("FV capture of 9 frames refused"), 1u);
    EXPECT_EQ(Camera::count("FV capture frame index 12 refused"), 1u);
}

// The receiver trims reach the link only with every counted word inside
// the message; without a link the row is -1.
TEST(ChannelSwitch, LinkReceiverTuningWordsMustLieInTheMessage) {
    Camera c;
    std::vector<int> results;
    uint32_t kept[2] = {};
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x51B, 0, 24);
        put32(m, 12, 2);
        put32(m, 16, 7);
        put32(m, 20, 9);
        results.push_back(msc.run(m));  // no configurator
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        auto* link = static_cast<CLPDPRidez*>(sc->LPDPInstanceGet());
        results.push_back(msc.run(m));
        kept[0] = link->ITrimGet(0), kept[1] = link->ITrimGet(1);
        put32(m, 12, 3);  // a third word past the message
        put32(m, 16, 1);
        results.push_back(msc.run(m));
        delete sc;
        delete env;
    });
    EXPECT_EQ(results, (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(kept[0], 7u);
    EXPECT_EQ(kept[1], 9u);
}

// A sensor of a given link: its per-lane rate on either interface and
// configuration 0's lane code.
class RateSensor : public CSensorWithoutHardware<CImageSensor> {
public:
    RateSensor(uint32_t type, uint32_t laneCode)
        : CSensorWithoutHardware<CImageSensor>("Rate", nullptr, nullptr, nullptr, 0, nullptr, true), mType(type) {
        mTable.config.laneCode = laneCode;
        ConfigTableSet(&mTable, 1, 1);
    }
    uint32_t InterfaceType() const override { return mType; }
    uint32_t MipiFreqGet() const override { return 1500000000u; }
    uint64_t LpdpFreqGet() const override { return 6000000000ull; }

private:
    uint32_t mType;
    sSensorConfigEntry mTable{};
};

// The data rate of each channel of the mask: the per-lane rate of the
// sensor's own link times its lanes; no sensor or a channel outside the
// mask gives 0.
TEST(ChannelSwitch, MaxDataRateIsEachSensorsLaneRateTimesItsLanes) {
    Camera c;
    uint64_t rates[6] = {9, 9, 9, 9, 9, 9};
    fwtest::gPrinted.clear();
    c.run([&] {
        CmdMsc msc;
        RateSensor mipi(0, 3), lpdp(1, 1), none(0, 0xFFFFFFFFu);
        msc.ic[0].sensor = &mipi;
        msc.ic[2].sensor = &lpdp;
        msc.ic[3].sensor = &none;
        msc.ic[4].sensor = &mipi;  // outside the mask
        msc.MaxDataRateGet(0x2F, 4, rates);
        for (CFakeIC& ic : msc.ic) ic.sensor = nullptr;
    });
    EXPECT_EQ(rates[0], 4ull * 1500000000u);
    EXPECT_EQ(rates[1], 0u);
    EXPECT_EQ(rates[2], 2ull * 6000000000ull);
    EXPECT_EQ(rates[3], 0u);
    EXPECT_EQ(rates[4], 0u);
    EXPECT_EQ(rates[5], 0u);
    EXPECT_EQ(Camera::count("Possible error: maxDataRate[1]= 0 sensor not detected!"), 1u);
    EXPECT_EQ(Camera::count("Possible error: maxDataRate[5]= 0 sensor not detected!"), 1u);
    EXPECT_EQ(Camera::count("sensor not detected!"), 2u);
}

// The Rilo switch keeps the local-histogram switch for the next window
// placement; a message without its byte changes nothing.
TEST(ChannelSwitch, LocalHistogramSwitchIsKeptByTheRiloLayer) {
    Camera c;
    std::vector<int> results;
    std::vector<uint8_t> kept;
    c.run([&] {
        CmdMsc msc;
        for (uint8_t v : {5, 0}) {
            std::vector<uint8_t> m = msg(0xC01A, 0, 13);
            m[12] = v;
            results.push_back(msc.run(m));
            kept.push_back(msc.Channel(0)->localHistogramEnable);
        }
        msc.Channel(0)->localHistogramEnable = 1;
        std::vector<uint8_t> m = msg(0xC01A, 0, 12);
        results.push_back(msc.run(m));
        kept.push_back(msc.Channel(0)->localHistogramEnable);
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 0, 1}));
}

// Modes 1 and 2 synchronise (the frame vault pairs frames), 0, 3 and 4
// end it; a mode past 4 changes nothing.
TEST(ChannelSwitch, MasterSlaveSyncSwitchesTheControllerAndTheFrameVault) {
    Camera c;
    std::vector<int> sync;
    std::vector<uint32_t> vault, algo;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            for (uint32_t mode : {1u, 9u, 0u, 2u, 4u}) {
                std::vector<uint8_t> m = msg(0x138, 0, 16);
                put32(m, 12, mode);
                const uint64_t before = f.FrameVaultGet()->CommandsProcessed();
                msc.run(m);
                sync.push_back(msc.MsSync());
                vault.push_back(static_cast<uint32_t>(f.FrameVaultGet()->CommandsProcessed() - before));
                algo.push_back(f.AlgoControlGet()->MsMask());
            }
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(sync, (std::vector<int>{1, 1, 0, 1, 0}));
    EXPECT_EQ(vault, (std::vector<uint32_t>{1, 0, 1, 1, 1}));  // each switch tells the frame history
    EXPECT_EQ(algo, (std::vector<uint32_t>{3, 3, 0, 0, 0}));   // the rear pair, then none
}

TEST(ChannelSwitch, FrequencySelectsHandTheIndexInTheFacadesRecord) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        CmdMsc msc;
        for (uint16_t id : {0x11B, 0x120, 0x146}) {
            std::vector<uint8_t> m = msg(id, 0, 16);
            put32(m, 12, 0x100u + id);
            msc.run(m);
            got.push_back(msc.ic[0].selected);
        }
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{0x21B, 0x220, 0x246}));
}

TEST(ChannelSwitch, AlgorithmControlRowsReachTheFlowsAlgorithmControl) {
    Camera c;
    int withoutFlow = 0, go = -1;
    uint32_t gos = 0;
    uint64_t fields = 0;
    bool property = false, yuv = false;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            CmdMsc msc;
            std::vector<uint8_t> g = msg(0x113, 1, 12);
            withoutFlow = msc.run(g);
            f.CreateProcessBackEnd();
            msc.flow(&f);
            go = msc.run(g);
            std::vector<uint8_t> m = msg(0x14F, 1, 20);
            put16(m, 16, 0x30);
            put16(m, 18, 1);
            msc.run(m);
            std::vector<uint8_t> still = msg(0x152, 1, 16);
            put32(still, 12, 5);
            msc.run(still);
            std::vector<uint8_t> y = msg(0x161, 1, 13);
            y[12] = 1;
            msc.run(y);
            CAlgoControl* a = f.AlgoControlGet();
            // The go reached the filter, which holds no still for it.
            gos = static_cast<uint32_t>(Camera::count("ALGO ERR: re-processing go of ch 1 holding no frame"));
            fields = a->MetaDataRequired(1, 0), property = a->CaptureType5AsStill(), yuv = a->YuvReplay(1);
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(withoutFlow, -1);
    EXPECT_EQ(go, 0);
    EXPECT_EQ(gos, 1u);
    EXPECT_EQ(fields, 1ull << 0x30);  // kind 0x30 of use case 0
    EXPECT_TRUE(property);            // the capture-type-5-as-still property
    EXPECT_TRUE(yuv);
}

// The manual controls reach the algorithm control: each block's values
// only when they lie in the message (a curve's 257 entries, the LTM's
// counted entries), block 7 as type 5, blocks past 8 without effect; the
// persistent files are refused by name.
TEST(ChannelSwitch, ManualControlsReachTheAlgorithmControlOnlyInsideTheMessage) {
    Camera c;
    std::vector<int> results;
    uint32_t modes[6] = {};
    int16_t ccm[9] = {};
    uint16_t gtcLast = 0;
    int captureConfig = -9, genuine = -9;
    uint32_t genuineAt12 = 9;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            auto enable = [&](uint32_t block, uint32_t mode) {
                std::vector<uint8_t> m = msg(0x158, 1, 20);
                put32(m, 12, block);
                put32(m, 16, mode);
                results.push_back(msc.run(m));
            };
            enable(1, 2);
            enable(7, 1);
            enable(9, 2);  // no such block: nothing
            std::vector<uint8_t> cc = msg(0x159, 1, 34);
            put32(cc, 12, 1);
            for (int k = 0; k < 9; ++k) put16(cc, 16 + 2 * k, static_cast<uint16_t>(k + 1));
            results.push_back(msc.run(cc));
            std::vector<uint8_t> gtc = msg(0x159, 1, 16 + 514 - 1);
            put32(gtc, 12, 2);
            results.push_back(msc.run(gtc));  // one byte short of the curve
            gtc.resize(16 + 514);
            put16(gtc, 16 + 512, 0x3FF);
            results.push_back(msc.run(gtc));
            std::vector<uint8_t> ltm = msg(0x159, 1, 20 + 6 * 3);
            put32(ltm, 12, 3);
            put16(ltm, 18, 4);  // four entries, three sent
            results.push_back(msc.run(ltm));
            std::vector<uint8_t> persist = msg(0x165, 1, 12);
            results.push_back(msc.run(persist));
            std::vector<uint8_t> capture = msg(0x140, 1, 18);
            put32(capture, 12, 1);
            captureConfig = msc.run(capture);
            std::vector<uint8_t> g = msg(0x168, 1, 20);
            put32(g, 12, 0x77);
            genuine = msc.run(g);
            genuineAt12 = get32(g, 12);
            const auto* general = f.AlgoControlGet()->General(1);
            for (int k = 0; k < 6; ++k) modes[k] = general->manualMode[k];
            std::memcpy(ccm, general->manualCcm, sizeof ccm);
            gtcLast = general->manualGtc[256];
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, -1, 0, -1, -1}));
    EXPECT_EQ(modes[1], 2u);
    EXPECT_EQ(modes[5], 1u);
    EXPECT_EQ(ccm[0], 1);
    EXPECT_EQ(ccm[8], 9);
    EXPECT_EQ(gtcLast, 0x3FF);
    EXPECT_EQ(captureConfig, 0);
    EXPECT_EQ(genuine, 0);
    EXPECT_EQ(genuineAt12, 0u);  // the facade found nothing genuine
    EXPECT_EQ(Camera::count("manual control 2: 530 bytes needed, 529 sent"), 1u);
    EXPECT_EQ(Camera::count("manual control 3: 44 bytes needed, 38 sent"), 1u);
    EXPECT_EQ(Camera::count("CMD = 0x165: 12 bytes, 42 needed"), 1u);
}

// The output, calibration and miscellany rows of the base switch: each
// at its length answers as its owner lets it and one byte short is
// refused with its line before anything is read.
TEST(ChannelSwitch, OutputAndCalibrationRowsTakeTheirLengths) {
    struct Row {
        uint16_t id;
        uint32_t bytes;
        int result;  // at its length, channel 0's facade answering 0, no flow
    };
    const Row rows[] = {
        {0x800, 44, 0},   {0x80B, 44, 0},   {0x804, 16, 0},   {0x805, 20, 0},     {0x806, 20, 0},   {0x807, 21, 0},
        {0x808, 21, 0},   {0x809, 21, 0},   {0x817, 21, 0},   {0xB00, 48, 0},     {0xB08, 48, 0},   {0xB01, 49, 0},
        {0xB09, 49, 0},   {0xB07, 49, 0},   {0xB0B, 28, 0},   {0xB0C, 28, 0},     {0xB0F, 15, -1},  {0xF00, 60, 0},
        {0xF01, 24, 0},   {0xF02, 16, 0},   {0x7001, 220, 0}, {0x7002, 4372, -1}, {0x8002, 80, 0},  {0x3404, 14, 0},
        {0x3405, 14, 0},  {0x7003, 20, -1}, {0x8102, 14, -1}, {0x8103, 12, -1},   {0x8104, 32, 0},  {0x8105, 32, 0},
        {0x8106, 14, -1}, {0x3500, 16, -1}, {0x3501, 13, -1}, {0x3502, 13, -1},   {0x3503, 16, -1}, {0x3406, 24, 0}};
    Camera c;
    std::vector<int> atLength;
    fwtest::gPrinted.clear();
    c.run([&] {
        CmdMsc msc;
        for (const Row& k : rows) {
            std::vector<uint8_t> m = msg(k.id, 0, k.bytes);
            atLength.push_back(msc.run(m));
            std::vector<uint8_t> shortOne = msg(k.id, 0, k.bytes - 1);
            msc.run(shortOne);
        }
        delete COverlayService::instance;  // made by a row; the next boot's heap would not hold it
    });
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(atLength[i], rows[i].result) << std::hex << rows[i].id;
        char line[64];
        std::snprintf(line, sizeof line, "CMD = %#04x: %u bytes, %u needed", rows[i].id, rows[i].bytes - 1,
                      rows[i].bytes);
        if (rows[i].bytes > 12) {
            EXPECT_EQ(Camera::count(line), 1u) << line;
        }
    }
    EXPECT_EQ(Camera::count("platform information 0: 20 bytes, 44 needed"), 1u);
}

// The colour calibration's values: inverse gains (0 stays 0, past 16 bits
// held), the ideal set read back, the override before the module's
// absolute values, the module's values only when its record has them.
TEST(ChannelSwitch, ColourCalibrationValuesAndTheModulesRecord) {
    Camera c;
    uint16_t inverse[2] = {};
    std::vector<uint16_t> ideal, module, absolute, overridden;
    uint8_t idealFlag = 0, moduleAbsFlag = 9, overrideFlag = 0;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> gains = msg(0x804, 0, 16);
        put16(gains, 12, 0x4000);
        put16(gains, 14, 0);
        msc.run(gains);
        std::memcpy(inverse, msc.Channel(0)->colorCalInverse, sizeof inverse);
        put16(gains, 12, 0x800);
        msc.run(gains);
        inverse[1] = msc.Channel(0)->colorCalInverse[0];  // 0x20000 held at 0xFFFF
        std::vector<uint8_t> set = msg(0x806, 0, 20);
        for (int k = 0; k < 4; ++k) put16(set, 12 + 2 * k, static_cast<uint16_t>(0x100 * (k + 1)));
        msc.run(set);
        std::vector<uint8_t> get = msg(0x807, 0, 21);
        msc.run(get);
        for (int k = 0; k < 4; ++k) ideal.push_back(get16(get, 12 + 2 * k));
        idealFlag = get[20];
        uint8_t* hw = msc.ic[0].hw;
        hw[24] = 1;
        for (int k = 0; k < 4; ++k) {
            const uint16_t cal = static_cast<uint16_t>(0x3000 + k), abs = static_cast<uint16_t>(0x4000 + k);
            std::memcpy(hw + 32 + 2 * k, &cal, 2);
            std::memcpy(hw + 40 + 2 * k, &abs, 2);
        }
        hw[48] = 1;
        std::vector<uint8_t> data = msg(0x805, 0, 20);
        msc.run(data);
        for (int k = 0; k < 4; ++k) module.push_back(get16(data, 12 + 2 * k));
        std::vector<uint8_t> abs = msg(0x808, 0, 21);
        msc.run(abs);
        for (int k = 0; k < 4; ++k) absolute.push_back(get16(abs, 12 + 2 * k));
        moduleAbsFlag = abs[20];
        std::vector<uint8_t> over = msg(0x809, 0, 21);
        put16(over, 12, 0x1111);
        over[20] = 1;
        msc.run(over);
        std::vector<uint8_t> again = msg(0x808, 0, 21);
        msc.run(again);
        for (int k = 0; k < 4; ++k) overridden.push_back(get16(again, 12 + 2 * k));
        overrideFlag = again[20];
    });
    EXPECT_EQ(inverse[0], 0x4000);
    EXPECT_EQ(inverse[1], 0xFFFF);
    EXPECT_EQ(ideal, (std::vector<uint16_t>{0x100, 0x200, 0x300, 0x400}));
    EXPECT_EQ(idealFlag, 1);
    EXPECT_EQ(module, (std::vector<uint16_t>{0x3000, 0x3001, 0x3002, 0x3003}));
    EXPECT_EQ(absolute, (std::vector<uint16_t>{0x4000, 0x4001, 0x4002, 0x4003}));
    EXPECT_EQ(moduleAbsFlag, 1);
    EXPECT_EQ(overridden, (std::vector<uint16_t>{0x1111, 0, 0, 0}));
    EXPECT_EQ(overrideFlag, 1);
}

// An output configuration set at 1080p reads back by its format's
// strides; a set without the buffer width takes the width, and the word at
// 52 is answered only to a message of the whole 56 bytes.
TEST(ChannelSwitch, OutputConfigurationReadsBackWhatWasSet) {
    Camera c;
    std::vector<uint32_t> got, gotShort;
    uint32_t bufferWidth = 0;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> set = msg(0xB01, 0, 52);
        put32(set, 12, 1920);
        put32(set, 16, 1080);
        put32(set, 20, 1);  // colour range
        put32(set, 24, 0);  // two planes
        put32(set, 28, 1920);
        put32(set, 32, 1920);
        put32(set, 36, 0x7777);
        put32(set, 40, 8);
        put32(set, 44, 1088);
        msc.run(set);
        bufferWidth = msc.Channel(0)->outputs[0].bufferWidth;
        std::vector<uint8_t> get = msg(0xB00, 0, 56);
        put32(get, 36, 0x5555);  // not a stride of format 0: left as it was
        msc.run(get);
        for (uint32_t at = 12; at < 56; at += 4) got.push_back(get32(get, at));
        std::vector<uint8_t> shortGet = msg(0xB00, 0, 52);
        msc.run(shortGet);
        for (uint32_t at = 12; at < 52; at += 4) gotShort.push_back(get32(shortGet, at));
    });
    EXPECT_EQ(bufferWidth, 1920u);
    EXPECT_EQ(got, (std::vector<uint32_t>{1920, 1080, 0, 1, 1920, 1920, 0x5555, 8, 1088, 0, 1920}));
    EXPECT_EQ(gotShort.size(), 10u);
}

// The distortion data's three blocks land in the message at their places,
// everything from byte 16 cleared first; a block of version 0 is no data.
// The versions print only for an extended base the print knows.
TEST(ChannelSwitch, DistortionDataFillsItsBlocksInsideTheMessage) {
    Camera c;
    fwtest::gPrinted.clear();
    std::vector<int> results;
    uint32_t cal = 0, ext = 0, params = 0, cleared = 9;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x7002, 0, 4372);
        std::fill(m.begin() + 16, m.end(), 0xEE);
        results.push_back(msc.run(m));  // versions 0: no data
        msc.ic[0].distortionVersion = 0x9030;
        std::fill(m.begin() + 16, m.end(), 0xEE);
        msc.PrintEnable(true);
        results.push_back(msc.run(m));
        cal = get32(m, 16), ext = get32(m, 1784), params = get32(m, 2168), cleared = m[4371];
        for (uint32_t v : {0x6550u, 0x9010u, 0x9020u, 0xC300u}) {
            msc.ic[0].distortionVersion = v;
            msc.run(m);
        }
        msc.ic[0].distortionVersion = 0x1234;  // a version the print does not know
        results.push_back(msc.run(m));
    });
    for (const char* line : {"Ext Base version = 0x6550", "Ext Base version = 0x9010", "Ext Base version = 0x9020",
                             "Ext Base version = 0xc300"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0}));
    for (const char* line : {"        Ext Base version = 0x9030", "        Cal Data version = 0x9030",
                             "     Dist Params version = 0x9030"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
    EXPECT_EQ(Camera::count("Ext Base version = 0x1234"), 0u);
    EXPECT_EQ(cal, 0x9030u);
    EXPECT_EQ(ext, 0x9030u);
    EXPECT_EQ(params, 0x9030u);
    EXPECT_EQ(cleared, 0u);
}

// The distortion information lands at 16 and prints each of its 51
// words in millionths: the scalars, the four sets of even orders, the
// extrinsic matrix by rows.
TEST(ChannelSwitch, DistortionInformationPrintsEveryField) {
    Camera c;
    uint32_t last = 0;
    fwtest::gPrinted.clear();
    c.run([&] {
        CmdMsc msc;
        msc.PrintEnable(true);
        for (int32_t k = 0; k < 51; ++k) msc.ic[0].distortionInfo[k] = k * 500000;
        std::vector<uint8_t> m = msg(0x7001, 0, 220);
        msc.run(m);
        last = get32(m, 216);
    });
    EXPECT_EQ(last, 25000000u);
    for (const char* line :
         {"        temperature = 3.000000", "        baseInverseOrder0 = 3.500000",
          "        dynInverseOrder14 = 11.000000", "        baseOrder4 = 12.500000", "        dynOrder14 = 19.000000",
          "        extrinsicMatrix =", "        19.500000, 20.000000, 20.500000, 21.000000",
          "        23.500000, 24.000000, 24.500000, 25.000000"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
}

// The group rows act only on the group form: its mask's channels take the
// words, the controller the slave limit; the plain form changes nothing.
TEST(ChannelSwitch, MultiCameraGroupRowsTakeTheGroupFormsChannels) {
    Camera c;
    std::vector<uint32_t> slaves, vaults;
    uint32_t limit = 9, plainLimit = 9;
    bool facadeAsked = false;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> plain = msg(0x3404, 1, 14);
        put16(plain, 12, 5);
        msc.run(plain);
        plainLimit = msc.SlaveCameraLimit();
        std::vector<uint8_t> group = msg(0x3404, 0x80000000u | 0x6u << 16 | 1, 14);
        put16(group, 12, 2);
        msc.run(group);
        limit = msc.SlaveCameraLimit();
        std::vector<uint8_t> fv = msg(0x3405, 0x80000000u | 0x9u << 16, 14);
        msc.run(fv);  // vaults 0: single-height buffers for the slaves
        for (uint64_t ch = 0; ch < 6; ++ch) {
            slaves.push_back(msc.Channel(ch)->maxActiveSlaves);
            vaults.push_back(msc.Channel(ch)->frameVaultCount);
        }
        facadeAsked = msc.ic[3].asked(224);
    });
    EXPECT_EQ(plainLimit, 0u);
    EXPECT_EQ(limit, 3u);
    EXPECT_EQ(slaves, (std::vector<uint32_t>{0, 2, 2, 0, 0, 0}));
    EXPECT_EQ(vaults, (std::vector<uint32_t>{1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(facadeAsked);
}

// The master/slave parameters, written from their layout: preview master
// (u8 at 12), statistics master (u8 at 13) and mode (u32 at 16), slave
// count (u8 at 20), 16-byte slaves from 24 {channel, skip source at +4,
// ratio at +8}. Only the group form acts; a synchronised slave of ratio 0
// skips at the master's rate over 10 frames a second; more than four
// slaves, a slave past the channels or an entry past the message are
// refused before anything changes.
TEST(ChannelSwitch, MasterSlaveParametersSetTheSlavesSkippingAndRegistration) {
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> ratios, skipping, bypass;
    bool facadeAsked = false;
    uint32_t plainRatio = 7, registration[2] = {}, slaveRegistration[2] = {};
    uint8_t sent[76] = {};
    fwtest::gPrinted.clear();
    c.run([&] {
        CmdMsc msc;
        auto params = [](uint32_t word, uint8_t n, uint32_t bytes) {
            std::vector<uint8_t> m = msg(0x3406, word, bytes);
            m[12] = 0;  // preview master
            m[13] = 2;
            put32(m, 16, 1);
            m[20] = n;
            for (uint32_t k = 0; k < n && 24 + 16 * k + 12 <= bytes; ++k) {
                m[24 + 16 * k] = static_cast<uint8_t>(1 + k);
                put32(m, 24 + 16 * k + 4, k);          // slave 1 takes part in noise filtering
                put32(m, 24 + 16 * k + 8, k ? 3 : 0);  // slave 1 ratio 0, slave 2 ratio 3
            }
            return m;
        };
        msc.Channel(0)->maxFrameRateAllowed = 30 * 256;
        msc.Channel(1)->frameSkipRatio = 7;
        msc.MsSyncSet(true);
        std::vector<uint8_t> plain = params(0, 2, 56);
        results.push_back(msc.run(plain));
        plainRatio = msc.Channel(1)->frameSkipRatio;
        std::vector<uint8_t> five = params(0x80000000u, 5, 104), cut = params(0x80000000u, 2, 55);
        std::vector<uint8_t> far = params(0x80000000u, 1, 40);
        far[24] = 9;
        for (auto* m : {&five, &cut, &far}) results.push_back(msc.run(*m));
        facadeAsked = msc.ic[0].asked(220);
        msc.PrintEnable(true);
        std::vector<uint8_t> two = params(0x80000000u, 2, 56);
        results.push_back(msc.run(two));
        msc.PrintEnable(false);
        std::memcpy(sent, msc.ic[0].masterSlave, sizeof sent);
        // Four slaves of a streaming master: each channel's registration
        // taken anew from the shared budget (40 frames a second).
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        msc.Channel(0)->streaming = 1;
        msc.Channel(0)->registrationScheme = 6;
        msc.Channel(0)->registrationMode = 3;
        msc.Channel(0)->frameRate = 30 * 256;
        msc.Channel(4)->registrationMode = 5;
        msc.Channel(4)->frameRate = 30 * 256;
        std::memset(msc.ic[4].registration, 0x77, sizeof msc.ic[4].registration);
        std::vector<uint8_t> four = params(0x80000000u, 4, 88);
        results.push_back(msc.run(four));
        std::memcpy(registration, msc.ic[0].registration, sizeof registration);
        std::memcpy(slaveRegistration, msc.ic[4].registration, sizeof slaveRegistration);
        delete sc;
        delete env;
        for (uint64_t ch = 1; ch <= 2; ++ch) {
            ratios.push_back(msc.Channel(ch)->frameSkipRatio);
            skipping.push_back(msc.Channel(ch)->skippingEnabled);
            bypass.push_back(msc.Channel(ch)->registrationBypass);
        }
    });
    EXPECT_EQ(results, (std::vector<int>{0, -1, -1, -1, 0, 0}));
    // The capture's parameters: {preview master, mode at 4}, the count, the slaves as sent.
    uint32_t sentMode, sentRatio;
    std::memcpy(&sentMode, sent + 4, 4);
    std::memcpy(&sentRatio, sent + 12 + 16 + 8, 4);
    EXPECT_EQ(sent[0], 0);
    EXPECT_EQ(sentMode, 1u);
    EXPECT_EQ(sent[8], 2);
    EXPECT_EQ(sent[12], 1);
    EXPECT_EQ(sent[12 + 16], 2);
    EXPECT_EQ(sentRatio, 3u);
    EXPECT_EQ(registration[0], 3u);  // the master's mode, within the budget in scheme 0
    EXPECT_EQ(registration[1], 0u);
    // A slave of the request is bypassed: it holds no registration.
    EXPECT_EQ(slaveRegistration[0], 0u);
    EXPECT_EQ(slaveRegistration[1], 0u);
    EXPECT_EQ(plainRatio, 7u);
    EXPECT_FALSE(facadeAsked);                         // nothing reached the capture before the whole request
    EXPECT_EQ(ratios, (std::vector<uint32_t>{3, 3}));  // 30 fps over 10, and the slave's own 3
    EXPECT_EQ(skipping, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(bypass, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(Camera::count("previewMaster 0 statsMasterMode 1 statsMasterCh 2 totalSlave 2 tnrChCnt 2"), 1u);
}

// The noise model by mode reads back in the command's order; a mode past
// the table, a storage device past 5 and a context-switch setting past 4
// are refused; the storage read stays inside its message.
TEST(ChannelSwitch, NoiseModelStorageAndContextSwitchHoldTheirBounds) {
    Camera c;
    std::vector<uint32_t> model;
    std::vector<int> results;
    uint32_t stored[4] = {};
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> set = msg(0x8104, 0, 32);
        put32(set, 12, 3);
        for (int k = 0; k < 4; ++k) put32(set, 16 + 4 * k, static_cast<uint32_t>(k + 1));
        results.push_back(msc.run(set));
        std::memcpy(stored, msc.Channel(0)->noiseModel[3], sizeof stored);
        std::vector<uint8_t> get = msg(0x8105, 0, 32);
        put32(get, 12, 3);
        results.push_back(msc.run(get));
        for (int k = 0; k < 4; ++k) model.push_back(get32(get, 16 + 4 * k));
        put32(set, 12, sDSCChannelInfo::kNoiseModes);
        results.push_back(msc.run(set));
        std::vector<uint8_t> nv = msg(0xF01, 0, 24);
        put32(nv, 12, 6);
        results.push_back(msc.run(nv));
        put32(nv, 12, 0);
        put32(nv, 16, 4096);  // far past the message: bounded by it
        results.push_back(msc.run(nv));
        std::vector<uint8_t> cs = msg(0x8106, 0, 14);
        put16(cs, 12, 5);
        results.push_back(msc.run(cs));
        msc.Channel(0)->contextSwitchConfig = 0xFFFF;
        std::vector<uint8_t> en = msg(0x8102, 0, 14);
        put16(en, 12, 1);
        results.push_back(msc.run(en));
    });
    EXPECT_EQ(stored[2], 4u);  // kept with its last two words swapped
    EXPECT_EQ(stored[3], 3u);
    EXPECT_EQ(model, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, 0, -1, -1}));
}

// A controller whose layer has a lens controller.
class LensMsc : public CmdMsc {
public:
    LensMsc() { lens.SetupLensDeviceByChannel(0, nullptr, nullptr, nullptr, nullptr); }
    // The commands of `op` the lens controller ran.
    uint32_t ran(int32_t op) const {
        uint32_t n = 0;
        for (uint64_t k = 0; k < lens.CommandsProcessed() && k < kCIOCommandLog; ++k)
            n += static_cast<int32_t>(lens.CommandLog(static_cast<uint32_t>(k))) == op;
        return n;
    }
    uint32_t apsBytes() const { return lens.LensDriver(0)->SettingGet(36); }
    CLensControllerRidez lens{"Lens", nullptr, 30, 96, 5};
    CPDEProc depth{"PDE", nullptr};

protected:
    CLensController* LensController() override { return &lens; }
    CPDEProc* DepthProc() override { return &depth; }
};

TEST(ChannelSwitch, LensControllerRowsFieldsRecalibrationAndRecovery) {
    Camera c;
    uint64_t fieldsOn = 0, fieldsAfterReset = 1;
    uint32_t aps = 0, keyAps = 0, recovers = 0;
    int tooLong = 0;
    bool outOfBound = false;
    c.run([&] {
        LensMsc msc;
        std::vector<uint8_t> m = msg(0x126, 0, 20);
        put16(m, 12, 13);
        put16(m, 14, 1);
        msc.run(m);
        fieldsOn = msc.lens.LensDriver(0)->MetaDataFields();
        std::vector<uint8_t> reset = msg(0x157, 0, 12);
        msc.run(reset);
        fieldsAfterReset = msc.lens.LensDriver(0)->MetaDataFields();
        std::vector<uint8_t> cal = msg(0x13D, 0, 32);
        put32(cal, 12, 16);
        msc.run(cal);
        aps = msc.apsBytes();
        put32(cal, 12, 17);
        tooLong = msc.run(cal);
        std::vector<uint8_t> key = msg(0x14A, 0, 40);
        put16(key, 14, 2);
        put32(key, 16, 12);
        msc.run(key);
        keyAps = msc.apsBytes();
        std::vector<uint8_t> ret = msg(0x15B, 0, 16);
        put32(ret, 12, 1);
        msc.run(ret);  // no output configured and the sensor can recover the lens
        recovers = msc.ran(76);
        std::vector<uint8_t> oob = msg(0x162, 0, 13);
        oob[12] = 1;
        msc.run(oob);
        outOfBound = msc.depth.OutOfBoundDepth(0) && !msc.depth.OutOfBoundDepth(1) && msc.Channel(0)->outOfBoundDepth;
    });
    EXPECT_TRUE(outOfBound);
    EXPECT_EQ(fieldsOn, 1ull << 13);
    EXPECT_EQ(fieldsAfterReset, 0u);
    EXPECT_EQ(aps, 16u);
    EXPECT_EQ(tooLong, -1);
    EXPECT_EQ(keyAps, 12u);
    EXPECT_EQ(recovers, 1u);
}

// The lens controller's property rows reach it; others around them do not.
TEST(ChannelSwitch, LensPropertyRowsReachTheLensController) {
    Camera c;
    struct Case {
        uint32_t id;
        bool write, lens;
    } cases[] = {{0x517, true, true},  {0x519, true, false},  {0x5C4, true, true}, {0x56A, true, true},
                 {0x566, false, true}, {0x56A, false, false}, {0x5C1, false, true}};
    std::vector<uint32_t> seen;
    c.run([&] {
        LensMsc msc;
        for (const Case& k : cases) {
            const uint64_t before = msc.lens.CommandsProcessed();
            uint32_t v = 5;
            if (k.write) msc.PropertyWrite(0, k.id, 7);
            else msc.PropertyRead(0, k.id, &v);
            seen.push_back(static_cast<uint32_t>(msc.lens.CommandsProcessed() - before));
        }
        // A readable one comes back as written.
        uint32_t v = 0;
        msc.PropertyWrite(0, 0x554, 9);
        msc.PropertyRead(0, 0x554, &v);
        seen.push_back(v);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i], cases[i].lens ? 1u : 0u) << i;
    EXPECT_EQ(seen.back(), 9u);
}

// A controller whose lens controller drives a stabiliser on channel 0.
class OisLensMsc : public CmdMsc {
public:
    OisLensMsc() { lens.SetupLensDeviceByChannel(0, nullptr, &ois, nullptr, nullptr); }
    CLensCtrlDrv* driver() const { return lens.LensDriver(0); }
    OisQuiet ois{"Ois"};
    CLensControllerRidez lens{"Lens", nullptr, 30, 96, 5};

protected:
    CLensController* LensController() override { return &lens; }
};

// 0x522 and 0x523 are the channel's lens control driver's own: written, the
// stabiliser enters its still-capture mode switch (1 or 8, the logs thinned)
// or recentres; read, the value is left as it was and no switch is made.
TEST(ChannelSwitch, TheStabiliserRowsReachTheLensControlDriver) {
    Camera c;
    bool readSwitched = true, switched = false, thinned = false, switchedByTwo = true;
    uint32_t readValue = 0, modeDuring = 0;
    c.run([&] {
        OisLensMsc msc;
        uint32_t v = 8;
        msc.PropertyRead(0, 0x522, &v);
        readValue = v;
        readSwitched = msc.driver()->OisSwitching();
        msc.PropertyWrite(0, 0x522, 2);  // neither 1 nor 8: no switch
        switchedByTwo = msc.driver()->OisSwitching();
        msc.PropertyWrite(0, 0x522, 8);
        switched = msc.driver()->OisSwitching();
        thinned = msc.driver()->HmdThinning();
        modeDuring = msc.driver()->OisModeGet();
        msc.PropertyWrite(0, 0x523, 1);
    });
    EXPECT_EQ(readValue, 8u);
    EXPECT_FALSE(readSwitched);
    EXPECT_FALSE(switchedByTwo);
    EXPECT_TRUE(switched);
    EXPECT_TRUE(thinned);
    EXPECT_EQ(modeDuring, 8u);
    EXPECT_EQ(Camera::count("Unsupported property [0x522]"), 0u);
    EXPECT_EQ(Camera::count("Unsupported property [0x523]"), 0u);
}

// Host indices past their tables and lengths past their words are refused
// before any facade or bus is reached.
TEST(ChannelSwitch, IndicesCountsAndLengthsPastTheirLimitsAreRefused) {
    Camera c;
    struct Case {
        uint16_t id;
        uint32_t bytes, at, value;
    };
    const Case cases[] = {
        {0x11C, 24, 12, 14},   // ISO index 0-13
        {0x11D, 24, 12, 100},  //
        {0x121, 20, 12, 9},    // error source 0-8
        {0x10B, 36, 32, 4},    // device index 0-3
        {0x10C, 36, 32, 4},    //
        {0x127, 64, 12, 49},   // alignment data past the message
        {0x149, 64, 16, 41},   // NVM data past the message
        {0x149, 64, 12, 5},    // NVM device 0, 4, 10-12
        {0x14A, 64, 16, 45},   // key data past the message
    };
    std::vector<int> results;
    std::vector<uint8_t> read = msg(0x10B, 0, 36);
    size_t commands = 0;
    c.run([&] {
        CmdMsc msc;
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(k.id, 0, k.bytes);
            put32(m, k.at, k.value);
            results.push_back(msc.run(m));
        }
        commands = msc.ic[0].commands.size();
        put32(read, 20, 5);  // sub-address of 5 bytes
        results.push_back(msc.run(read));
    });
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], -1) << i;
    EXPECT_EQ(commands, 0u);
    EXPECT_EQ(get32(read, 24), 0xFFFFFFFFu);
    EXPECT_EQ(Camera::count("invalid device: [0, 3] or ch: [0, 5]"), 2u);
}

TEST(ChannelSwitch, IsoTableKeepsEachEntryAndAnswersItBack) {
    Camera c;
    std::vector<uint8_t> get = msg(0x11D, 2, 24);
    int set = 1;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x11C, 2, 24);
        put32(m, 12, 13);
        put32(m, 16, 0x1111);
        put32(m, 20, 0x2222);
        set = msc.run(m);
        put32(get, 12, 13);
        msc.run(get);
    });
    EXPECT_EQ(set, 0);
    EXPECT_EQ(get32(get, 16), 0x1111u);
    EXPECT_EQ(get32(get, 20), 0x2222u);
}

// A locked recycle mode stays; pool indices 32 and 33 (the controller's
// dummies) name no pool of the channel and are ignored.
TEST(ChannelSwitch, LockedRecycleModeIsKeptAndDummyPoolReturnsAreIgnored) {
    Camera c;
    uint8_t locked = 0, unlocked = 1;
    int r32 = 1, r33 = 1;
    c.run([&] {
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        r->recycleModeLocked = 1;
        std::vector<uint8_t> m = msg(0x10E, 0, 16);
        msc.run(m);  // mode 0 asked: stays empty-only
        locked = r->recycleEmptyOnly;
        r->recycleModeLocked = 0;
        msc.run(m);
        unlocked = r->recycleEmptyOnly;
        std::vector<uint8_t> p = msg(0x15B, 0, 16);
        put32(p, 12, 32);
        r32 = msc.run(p);
        put32(p, 12, 34 + 33);
        r33 = msc.run(p);
    });
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(unlocked, 0);
    EXPECT_EQ(r32, 0);
    EXPECT_EQ(r33, 0);
}

// Type 0 keys sum to 0 with version 0x200; a size of 0 is corrupted.
TEST(ChannelSwitch, ProjectorCurrentKeyIsCheckedBeforeItReachesTheFilter) {
    Camera c;
    int empty = 0, wrongSum = 0, good = 1;
    uint32_t word = 0;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x14A, 0, 64);
        put16(m, 20, 0x200);
        put16(m, 22, 1234);
        empty = msc.run(m);  // size 0
        put32(m, 16, 4);     // data bytes 20..22 and byte 35 summed
        wrongSum = msc.run(m);
        m[35] = static_cast<uint8_t>(0x100 - ((0x00 + 0x02 + (1234 & 0xFF)) & 0xFF));
        good = msc.run(m);
        word = msc.ic[0].projectorRecord[2];
    });
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(wrongSum, -1);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(word, 1234u);
    EXPECT_EQ(Camera::count("SysCfgKey corrupted."), 2u);
}

// K71x's link tuning key (type 3): each data byte one PHY receiver's
// current trim, which the receiver takes at its next power-up (bits 6:2 of
// its common word); a trim at the limit (32) is refused and the receivers
// keep theirs.
TEST(ChannelSwitch, TheLinkTuningKeyTrimsEachPhyReceiverAtItsPowerUp) {
    Camera c;
    int tuned = -9, refused = -9;
    uint32_t trim[2] = {}, kept[2] = {};
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        auto* link = static_cast<CLPDPRidez*>(sc->LPDPInstanceGet());
        ASSERT_NE(link, nullptr);
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x14A, 0, 64);
        put16(m, 14, 3);
        put32(m, 16, 2);
        m[20] = 5, m[21] = 31;
        tuned = msc.run(m);
        m[20] = 32, m[21] = 32;
        refused = msc.run(m);
        kept[0] = link->ITrimGet(0), kept[1] = link->ITrimGet(1);
        // One channel on a lane of each receiver powers both up.
        auto& e = *const_cast<sConnectivity*>(sc->ConnectivitiesGet(0));
        for (int& n : e.lanes) n = -1;
        e.lanes[0] = 0, e.lanes[1] = 6;
        link->PowerOnOff(true, 0);
        trim[0] = ZIV_reg_read32(0x22C351204ull), trim[1] = ZIV_reg_read32(0x22C391204ull);
        link->PowerOnOff(false, 0);
        delete sc;
        delete env;
    });
    EXPECT_EQ(tuned, 0);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(kept[0], 5u);
    EXPECT_EQ(kept[1], 31u);
    EXPECT_EQ(Camera::count("Illegal LPDP iTrim value: 0x20"), 2u);
    EXPECT_EQ(trim[0] & 0x7Du, 5u << 2 | 1u);
    EXPECT_EQ(trim[1] & 0x7Du, 31u << 2 | 1u);
}

TEST(ChannelSwitch, ReplayNamesMustEndInsideTheirFields) {
    Camera c;
    int unterminated = 0, noBuffers = 0;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> m = msg(0x14E, 0, 832);
        std::memset(&m[280], 'x', 256);  // the second name fills its field
        unterminated = msc.run(m);
        m[535] = 0;
        noBuffers = msc.run(m);  // no first name and no host frames
    });
    EXPECT_EQ(unterminated, -1);
    EXPECT_EQ(noBuffers, -1);
}

// A motion capture that keeps its post switches with the number of
// commands the channel's capture had taken by then.
class CMotionPauses : public CMotionCaptureBase {
public:
    explicit CMotionPauses(const CFakeIC& ic) : CMotionCaptureBase("MotionPauses", nullptr, 40, 1), mIC(ic) {}
    int Cmd(sCIOObjectCmd* cmd, int) override {
        if (cmd->msg.CmdType() == kOpPostPause) {
            sArgs a;
            std::memcpy(&a, cmd->msg.CmdPayload(), sizeof a);
            switches.push_back({a.arg[0], mIC.commands.size()});
        }
        return 0;
    }
    std::vector<std::array<uint64_t, 2>> switches;  // {paused, capture commands so far}

private:
    const CFakeIC& mIC;
};

// A replay pauses the motion capture's posting around the capture's replay
// and resumes it after; the live sensors' motion went on meanwhile.
TEST(ChannelSwitch, AReplayPausesTheMotionPostingAroundIt) {
    Camera c;
    std::vector<std::array<uint64_t, 2>> switches;
    size_t replayAt = 0;
    int res = -1;
    c.run([&] {
        CmdMsc msc;
        CMotionPauses motion(msc.ic[0]);
        std::vector<uint8_t> m = msg(0x14E, 0, 832);
        std::memcpy(&m[12], "scene.raw", 10);
        res = msc.run(m);
        for (size_t i = 0; i < msc.ic[0].commands.size(); ++i)
            if (msc.ic[0].commands[i] == 193) replayAt = i;
        switches = motion.switches;
    });
    EXPECT_EQ(res, 0);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0][0], 1u);
    EXPECT_LE(switches[0][1], replayAt);  // paused before the replay's command
    EXPECT_EQ(switches[1][0], 0u);
    EXPECT_GT(switches[1][1], replayAt);  // resumed after it
}

// ---- 3A

// A zero calibration word is taken as 1.0 with its warning; without ideal
// data every bias is 1.0; without valid calibration nothing is written.
TEST(ColorCalibration, AbsoluteBiasesAgainstTheIdealData) {
    Camera c;
    uint32_t b[4] = {}, none[4] = {7, 7, 7, 7}, plain[4] = {};
    bool got = false, invalid = true, noIdeal = false;
    uint32_t gain = 0;
    c.run([&] {
        CmdMsc msc;
        msc.PrintEnable(true);
        sDSCChannelInfo* r = msc.Channel(0);
        uint8_t hw[256] = {};
        hw[24] = 1;
        const uint16_t words[4] = {0x4000, 0, 0x2000, 0x8000};
        std::memcpy(hw + 32, words, sizeof words);
        r->idealColorCal.valid = 1;
        r->idealColorCal.v[2] = 0x1000;
        got = msc.GetAbsColorCalBias(r, hw, &b[0], &b[1], &b[2], &b[3]);
        hw[24] = 0;
        invalid = msc.GetAbsColorCalBias(r, hw, &none[0], &none[1], &none[2], &none[3]);
        hw[24] = 1;
        r->idealColorCal.valid = 0;
        noIdeal = msc.GetAbsColorCalBias(r, hw, &plain[0], &plain[1], &plain[2], &plain[3]);
        gain = msc.GetAEMaxGain(r, 0);
    });
    EXPECT_TRUE(got);
    EXPECT_EQ(b[0], 0x4000u);
    EXPECT_EQ(b[1], 0x4000u);
    EXPECT_EQ(b[2], 0x8000u);  // 0x2000 over an ideal of 0x1000
    EXPECT_EQ(b[3], 0x8000u);
    EXPECT_EQ(Camera::count("WARNING: lowCCTbgBias defaulted to 1.0"), 1u);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(none[0], 7u);
    EXPECT_TRUE(noIdeal);
    EXPECT_EQ(plain[3], 0x4000u);
    EXPECT_EQ(gain, 4096u);  // no tuning object
}

// The preview slot runs table rate / preview rate times a period, at
// least once; duty-cycle entries go to the decimation service as given.
TEST(Decimation, PreviewRateAndDutyCyclesReachTheDecimationTables) {
    Camera c;
    uint32_t mask = 0, period = 0, previewPeriod = 0, slowPeriod = 0;
    int result = -1;
    c.run([&] {
        CPipelineDecimationService d("Decimation", nullptr, 6, 29);
        CmdMsc msc;
        msc.SetPreviewFrameRate(15 * 256);
        int unused = -1, table = -1;
        uint32_t m = 0;
        d.GetConfigSetting(17, 1, unused, table, &m, &previewPeriod);
        msc.SetPreviewFrameRate(128);  // under one frame a second
        table = -1;
        d.GetConfigSetting(17, 1, unused, table, &m, &slowPeriod);
        const CDSControllerBase::sDSCProcessingDutyCycleConfig configs[] = {{5, 0x3, 4}};
        table = -1;
        result = msc.PipelineDutyCyclControlInit(2, configs, 1, table);
        table = -1;
        d.GetConfigSetting(5, 2, unused, table, &mask, &period);
    });
    EXPECT_EQ(previewPeriod, 2u);  // 30 a second over 15
    EXPECT_EQ(slowPeriod, 1u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mask, 3u);
    EXPECT_EQ(period, 4u);
}

// ---- set files

struct SetFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(20, 0);
    void add(std::vector<uint8_t> command) {
        const uint32_t n = static_cast<uint32_t>(command.size());
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        bytes.insert(bytes.end(), command.begin(), command.end());
        put32(bytes, 16, get32(bytes, 16) + 1);
    }
};

std::vector<uint8_t> isoSet(uint32_t index, uint32_t value) {
    std::vector<uint8_t> m = msg(0x11C, 5, 24);  // the loader sets the channel
    put32(m, 12, index);
    put32(m, 16, value);
    return m;
}

TEST(SetFile, EmbeddedCommandsRunOnTheChannelUntilOneFails) {
    Camera c;
    SetFile f;
    f.add(isoSet(1, 11));
    f.add(isoSet(20, 0));  // refused: ends the load
    f.add(isoSet(2, 22));
    int result = 0, empty = 1;
    uint32_t iso1 = 0, iso2 = 0, address3 = 0, size3 = 0, infoAddress = 0;
    c.run([&] {
        CmdMsc msc;
        result = msc.SetFileLoad(msc.Channel(2), 0x1000, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
        iso1 = msc.Channel(2)->isoTable[1][0];
        iso2 = msc.Channel(2)->isoTable[2][0];
        SetFile none;
        empty = msc.SetFileLoad(msc.Channel(2), 0x2000, none.bytes.data(), 20);
        address3 = msc.Channel(3)->setfileAddress[2];
        size3 = msc.Channel(3)->setfileSize[2];
        infoAddress = msc.ic[2].setfile[0];
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(iso1, 11u);
    EXPECT_EQ(iso2, 0u);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(address3, 0x2000u);
    EXPECT_EQ(size3, 20u);
    EXPECT_EQ(infoAddress, 0x2000u);
}

// Commands crossing the file's end or shorter than a header, and a set-file
// load inside a set file, end the load before they run.
TEST(SetFile, CommandsOutsideTheFileAndNestedLoadsAreRefused) {
    Camera c;
    std::vector<int> results;
    c.run([&] {
        CmdMsc msc;
        SetFile crossing;
        crossing.add(isoSet(1, 1));
        put32(crossing.bytes, 20, 1000);
        SetFile tiny;
        tiny.add(std::vector<uint8_t>(8, 0));
        SetFile nested;
        std::vector<uint8_t> load = msg(0x111, 0, 20);
        nested.add(load);
        SetFile counted;  // a count past the commands present
        counted.add(isoSet(3, 3));
        put32(counted.bytes, 16, 0xFFFFFFFF);
        for (SetFile* f : {&crossing, &tiny, &nested, &counted})
            results.push_back(
                msc.SetFileLoad(msc.Channel(0), 0x1000, f->bytes.data(), static_cast<uint32_t>(f->bytes.size())));
        std::vector<uint8_t> outside = msg(0x111, 0, 20);
        put32(outside, 12, 0x100);
        put32(outside, 16, 64);
        results.push_back(msc.run(outside));
    });
    for (int r : results) EXPECT_EQ(r, -1);
    EXPECT_EQ(Camera::count("a set-file load inside a set file, refused"), 1u);
    EXPECT_EQ(Camera::count("is not in shared memory"), 1u);
}

// Through the command: the file in shared memory, the load's own result.
TEST(SetFile, LoadCommandRunsAFileInSharedMemoryAndReportsItsFailure) {
    Camera c;
    int good = 1, failing = 0;
    uint32_t iso = 0;
    c.run([&] {
        mapShared();
        CmdMsc msc;
        SetFile f;
        f.add(isoSet(4, 44));
        auto* host = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared));
        std::memcpy(host, f.bytes.data(), f.bytes.size());
        std::vector<uint8_t> load = msg(0x111, 1, 20);
        put32(load, 12, static_cast<uint32_t>(kShared));
        put32(load, 16, static_cast<uint32_t>(f.bytes.size()));
        good = msc.run(load);
        iso = msc.Channel(1)->isoTable[4][0];
        f.add(isoSet(99, 0));
        std::memcpy(host, f.bytes.data(), f.bytes.size());
        put32(load, 16, static_cast<uint32_t>(f.bytes.size()));
        failing = msc.run(load);
        CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
    });
    EXPECT_EQ(good, 0);
    EXPECT_EQ(iso, 44u);
    EXPECT_EQ(failing, -1);
}

// The output format code is read at the metadata's own offset only inside
// the metadata; the layout code goes after it.
TEST(RawFrameProcess, FormatCodeIsReadInsideTheMetadataAndRangesInSharedMemory) {
    Camera c;
    int outside = 0, farCode = 0, good = 1;
    uint16_t layout = 0;
    uint32_t format = 0;
    c.run([&] {
        mapShared();
        CmdMsc msc;
        auto* meta = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared + 0x1000));
        std::memset(meta, 0, 64);
        const uint32_t far = 100, near = 40;
        std::memcpy(meta + 24, &far, 4);
        std::vector<uint8_t> m = msg(0x108, 0, 112);
        put32(m, 12, static_cast<uint32_t>(kShared + 0x2000));
        put32(m, 16, 256);
        put32(m, 32, static_cast<uint32_t>(kShared + 0x1000));
        put32(m, 36, 64);
        put32(m, 48, static_cast<uint32_t>(kShared + 0x3000));
        put32(m, 52, 256);
        farCode = msc.run(m);
        std::memcpy(meta + 24, &near, 4);
        const uint16_t two = 2;
        std::memcpy(meta + 40, &two, 2);
        good = msc.run(m);
        std::memcpy(&layout, meta + 42, 2);
        format = msc.Channel(0)->outputFormat;
        put32(m, 12, static_cast<uint32_t>(kShared + kSharedBytes - 16));  // the raw frame runs past the region
        outside = msc.run(m);
        CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
    });
    EXPECT_EQ(farCode, -1);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(layout, 3);
    EXPECT_EQ(format, 2u);
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(Camera::count("format code at 100 outside its 64 bytes"), 1u);
}

// A reprocessed frame's lens shading takes the state its metadata's
// section carries (offset at 36; from version 19 the strength at +84):
// the filter was never told of the frame and kept its live state.
TEST(RawFrameProcess, TheLensShadingTakesTheMetadatasState) {
    Camera c;
    uint32_t before = 0, after = 0;
    int res = -1;
    c.run(
        [&] {
            mapShared();
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            auto* lsc = new lscf::CLSC2("LSC", nullptr, 40, 0);
            f.Ch(0)->hLSC = lsc;
            lsc->Start();
            lsc->LensShadingEnableSet(true, true);
            lsc::sLSParamsCropped crop{};
            crop.fullWidth = crop.cropWidth = crop.sensorWidth = crop.refWidth = 1920;
            crop.fullHeight = crop.cropHeight = crop.sensorHeight = crop.refHeight = 1440;
            lsc->LSParamsCroppedImageSet(&crop, true);
            before = lsc->State().strength;
            auto* meta = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared + 0x1000));
            std::memset(meta, 0, 1024);
            const uint16_t version = 806;
            const uint32_t lscAt = 600, modulation = 1, strength = 200;
            std::memcpy(meta, &version, 2);
            std::memcpy(meta + 36, &lscAt, 4);
            std::memcpy(meta + lscAt + 76, &modulation, 4);
            std::memcpy(meta + lscAt + 84, &strength, 4);
            std::vector<uint8_t> m = msg(0x108, 0, 112);
            put32(m, 12, static_cast<uint32_t>(kShared + 0x2000));
            put32(m, 16, 256);
            put32(m, 32, static_cast<uint32_t>(kShared + 0x1000));
            put32(m, 36, 1024);
            res = msc.run(m);
            after = lsc->State().strength;
            f.Ch(0)->hLSC = nullptr;
            lsc->Stop();
            delete lsc;
            CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
        },
        2000000);
    EXPECT_EQ(res, 0);
    EXPECT_NE(before, 200u);
    EXPECT_EQ(after, 200u);
}

// ---- reprocessed frames' metadata

TEST(RawReprocessMetadata, ClockSectionFillsTheStoreAlternatelyAndOffsetsStayInside) {
    Camera c;
    std::vector<uint8_t> meta(512, 0);
    put32(meta, 92, 400);
    const uint64_t a = 0x1111222233334444ull, b = 0x5555666677778888ull;
    std::memcpy(&meta[400], &a, 8);
    std::memcpy(&meta[408], &b, 8);
    sCispClockStore first = {}, second = {};
    int outside = 1;
    c.run([&] {
        CmdMsc msc;
        CispClockStore() = {{{0, 0}, {0, 0}}, 0, 0xFF, 0};
        msc.RawReprocessMetadataProcess(meta.data(), meta.size());
        first = CispClockStore();
        msc.RawReprocessMetadataProcess(meta.data(), meta.size());
        second = CispClockStore();
        // Sections whose offsets or counts reach past the metadata.
        std::vector<uint8_t> hostile(256, 0xFF);
        put32(hostile, 92, 250);
        put32(hostile, 72, 200);
        put16(hostile, 200, 7);
        put32(hostile, 104, 240);
        outside = msc.RawReprocessMetadataProcess(hostile.data(), hostile.size());
        msc.RawReprocessMetadataProcess(nullptr, 0);
    });
    EXPECT_EQ(first.slots[0][0], a);
    EXPECT_EQ(first.slots[0][1], b);
    EXPECT_EQ(first.currentIndex, 0);
    EXPECT_EQ(first.writeIndex, 1);
    EXPECT_EQ(second.slots[1][0], a);
    EXPECT_EQ(second.currentIndex, 1);
    EXPECT_EQ(second.writeIndex, 0);
    EXPECT_EQ(outside, 0);
}

// The OIS section's samples (80 bytes each from +8: time stamp, then x
// and y in 1/256 at +24 and +28) reach the lens service's history of the
// frame section's channel; a channel past 5 names none.
TEST(RawReprocessMetadata, OisSamplesReachTheLensServiceOfTheFramesChannel) {
    Camera c;
    std::vector<uint8_t> meta(2400, 0);
    put32(meta, 20, 100);       // the frame section
    put16(meta, 100 + 458, 2);  // its channel
    put32(meta, 72, 1000);      // the OIS section
    put16(meta, 1000, 7);
    put16(meta, 1002, 2);
    const uint64_t stamps[2] = {5000, 9000};
    const int32_t xy[2][2] = {{256, -512}, {128, 64}};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(&meta[1008 + 80 * i], &stamps[i], 8);
        std::memcpy(&meta[1008 + 80 * i + 24], xy[i], 8);
    }
    _sLenPositionXY got[2] = {};
    int results[3] = {-2, -2, -2};
    c.run([&] {
        CmdMsc msc;
        CLensService lens("lens", nullptr, 0, 0);
        msc.RawReprocessMetadataProcess(meta.data(), meta.size());
        results[0] = lens.GetLenXYByIndex(2, 0, &got[0]);
        results[1] = lens.GetLenXYByIndex(2, 1, &got[1]);
        put16(meta, 100 + 458, 6);
        msc.RawReprocessMetadataProcess(meta.data(), meta.size());
        _sLenPositionXY none{};
        results[2] = lens.GetLenXYByIndex(2, 2, &none);
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], -1);  // channel 6's samples went nowhere
    EXPECT_EQ(got[0].timestamp, 5000u);
    EXPECT_FLOAT_EQ(got[0].x, 1.0f);
    EXPECT_FLOAT_EQ(got[0].y, -2.0f);
    EXPECT_EQ(got[1].timestamp, 9000u);
    EXPECT_FLOAT_EQ(got[1].x, 0.5f);
    EXPECT_FLOAT_EQ(got[1].y, 0.25f);
}

// The host's lens calibration (0x50F) calibrates a channel whose module
// it fits; 0x519 answers the calibration (valid at 12, the lens id at 16)
// or not valid; without a lens service both answer 0.
TEST(ChannelSwitch, LensCalibrationRowsReachTheLensService) {
    Camera c;
    int results[4] = {-2, -2, -2, -2};
    uint32_t valid[2] = {9, 9}, lensId = 0;
    c.run([&] {
        CmdMsc msc;
        std::vector<uint8_t> set = msg(0x50F, 0, CLensService::kSetBytes);
        put32(set, 12, 0x10), put32(set, 16, 0x20), put32(set, 20, 0x405), put32(set, 24, 0x30);
        std::vector<uint8_t> get = msg(0x519, 0, CLensService::kGetBytes);
        results[0] = msc.run(set);
        {
            CLensService lens("lens", nullptr, 0, 0);
            lens.SetSensorModuleInfo(0, 0x405, 0x10, 0x20, 0x30);
            results[1] = msc.run(set);
            results[2] = msc.run(get);
            valid[0] = get32(get, 12), lensId = get32(get, 16);
            std::vector<uint8_t> other = msg(0x519, 1, CLensService::kGetBytes);
            results[3] = msc.run(other);
            valid[1] = get32(other, 12);
        }
    });
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(valid[0], 1u);
    EXPECT_EQ(lensId, 0x10u);
    EXPECT_EQ(valid[1], 0u);
}

// The exposure boundaries of a selected configuration: context 0 from its
// record (line length, frame and twice it, clock, the 8x frame-rate gain
// limit, the channel's gain cap); a configuration without context switch
// (0xFFFF) stops there and turns switching off (and off again, but on
// sensor 329); with one, contexts 1-4 from
// their records (2 and 3 with twice the gain, 3 with its single frame, 1
// and 4 with context 0's frames), switching on only for sensor 356's
// configuration 0, and off again unless the sensor is 329.
TEST(ChannelSwitch, AEConfigureSetsEachContextsBoundaries) {
    struct Case {
        const char* what;
        uint32_t contextSwitch, sensor;
        std::vector<std::string> notes;
        uint32_t mode;
    };
    const std::vector<std::string> zero = {"EITBoundariesSet 0 0", "EITBoundariesUpdate 0 0", "ExpGainTableSet 4 0"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = zero;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const std::vector<std::string> contexts = {"EITBoundariesSet 0 1", "EITBoundariesSet 0 2", "EITBoundariesSet 0 3",
                                               "EITBoundariesSet 0 4"};
    auto withContexts = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = contexts;
        v.insert(v.end(), tail.begin(), tail.end());
        return with(v);
    };
    const Case cases[] = {
        {"no context switch", 0xFFFF, 356, with({"ContextSwitchConfig 0 0", "ContextSwitchConfig 0 0"}), 0},
        {"no context switch, sensor 329", 0xFFFF, 329, with({"ContextSwitchConfig 0 0"}), 0},
        {"sensor 356 switches", 0, 356, withContexts({"ContextSwitchConfig 0 1", "ContextSwitchConfig 0 0"}), 1},
        {"sensor 329 stays", 0, 329, withContexts({"ContextSwitchConfig 0 0"}), 0},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<std::string> notes;
        aecore::sEITParams eit[5] = {};
        uint32_t mode = 9, rawW = 0, rawH = 0, limited = 0;
        c.run([&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            sDSCChannelInfo* r = msc.Channel(0);
            r->configIndex = 0;
            r->sensorId = k.sensor;
            r->contextSwitchConfig = k.contextSwitch;
            alignas(8) uint8_t cfg[512] = {};
            const uint16_t line = 480;
            const uint32_t frame = 2000, clock = 24000000, w = 640, h = 480;
            std::memcpy(cfg, &line, 2);
            std::memcpy(cfg + 4, &frame, 4);
            std::memcpy(cfg + 8, &clock, 4);
            std::memcpy(cfg + 12, &w, 4);  // the record's 32-bit size words
            std::memcpy(cfg + 16, &h, 4);
            cfg[20] = 128;  // twice the cap, below the ceiling
            const uint32_t lux = 0x180, least = 1000, fastest = 7680, slowest = 256, fine = 1384, step = 2, loss = 777,
                           split = 2208;
            const uint16_t sifr = 3081, sifrStep = 8, margin = 6;
            std::memcpy(cfg + 44, &lux, 4);
            std::memcpy(cfg + 48, &fastest, 4);
            std::memcpy(cfg + 52, &slowest, 4);
            std::memcpy(cfg + 80, &least, 4);
            cfg[144] = 4;
            cfg[151] = 3;
            std::memcpy(cfg + 172, &sifr, 2);
            std::memcpy(cfg + 174, &sifrStep, 2);
            std::memcpy(cfg + 176, &margin, 2);
            std::memcpy(cfg + 180, &fine, 4);
            std::memcpy(cfg + 184, &step, 4);
            std::memcpy(cfg + 192, &loss, 4);
            std::memcpy(cfg + 196, &split, 4);
            std::memcpy(msc.ic[0].config, cfg, sizeof msc.ic[0].config);
            msc.AEConfigure(r, 0, cfg);
            for (size_t i = 0; i < ae.NoteCount(); ++i) notes.push_back(Note(ae, i));
            for (uint32_t i = 0; i < 5; ++i) eit[i] = ae.GivenEIT(0, i);
            mode = r->contextSwitchMode;
            rawW = r->contextSwitchRawWidth, rawH = r->contextSwitchRawHeight;
            limited = r->aeMaxGainLimited;
        });
        EXPECT_EQ(notes, k.notes) << k.what;
        EXPECT_EQ(mode, k.mode) << k.what;
        EXPECT_EQ(eit[0].lineLength, 480u) << k.what;
        EXPECT_EQ(eit[0].minFrameHeight, 2000u) << k.what;
        EXPECT_EQ(eit[0].maxFrameHeight, 4000u) << k.what;
        EXPECT_EQ(eit[0].pixelClock, 24000000u) << k.what;
        EXPECT_EQ(eit[0].maxAGC, 2048u) << k.what;
        EXPECT_EQ(eit[0].maxHighAGC, 4096u) << k.what;  // no tuning object: the unity cap
        // The record's exposure words, each in its place of the boundaries.
        EXPECT_EQ(eit[0].luxGain, 0x180u) << k.what;
        EXPECT_EQ(eit[0].frameRateMax, 7680u) << k.what;
        EXPECT_EQ(eit[0].frameRateMin, 256u) << k.what;
        EXPECT_EQ(eit[0].minExposure, 1000u) << k.what;
        EXPECT_EQ(eit[0].frameLengthGranularity, 4) << k.what;
        EXPECT_EQ(eit[0].modeByte45, 3) << k.what;
        EXPECT_EQ(eit[0].minSifrOffset, 3081) << k.what;
        EXPECT_EQ(eit[0].sifrOffsetGranularity, 8u) << k.what;
        EXPECT_EQ(eit[0].exposureOverhead, 6) << k.what;
        EXPECT_EQ(eit[0].baseIntegration, 1384u) << k.what;
        EXPECT_EQ(eit[0].exposureLineGranularity, 2u) << k.what;
        EXPECT_EQ(eit[0].readoutOverhead, 777u) << k.what;
        EXPECT_EQ(eit[0].splitLineLength, 2208u) << k.what;
        if (k.contextSwitch == 0xFFFF) {
            EXPECT_EQ(eit[1].pixelClock, 0u) << k.what;
            continue;
        }
        EXPECT_EQ(limited, 8192u) << k.what;
        EXPECT_EQ(eit[1].maxHighAGC, 8192u) << k.what;
        EXPECT_EQ(eit[2].maxHighAGC, 16384u) << k.what;
        EXPECT_EQ(eit[3].maxHighAGC, 16384u) << k.what;
        EXPECT_EQ(eit[3].maxFrameHeight, eit[3].minFrameHeight) << k.what;
        EXPECT_EQ(eit[4].maxFrameHeight, 4000u) << k.what;
        EXPECT_EQ(rawW, 640u) << k.what;
        EXPECT_EQ(rawH, 480u) << k.what;
    }
}

// The host's exposure tables (0x240): a type past 8, more than 16 entries
// or entries past the message are refused before anything is kept or
// reaches the AE; the custom table (type 4) is kept and given to the AE
// again with the next configuration's boundaries, until the host turns it
// off; other types only reach the AE.
TEST(ChannelSwitch, TheHostsCustomExposureTableIsKeptForTheBoundaries) {
    auto table = [](uint32_t type, uint16_t count, uint8_t selector, uint32_t bytes) {
        std::vector<uint8_t> m = msg(0x240, 0, bytes);
        put32(m, 12, type);
        put16(m, 16, count);
        m[18] = selector;
        for (uint32_t i = 0; i < count && 20 + i * 16 + 12 <= bytes; ++i) {
            const uint64_t ns = (i + 1) * 10000000ull;
            std::memcpy(&m[20 + i * 16], &ns, 8);
            put32(m, 20 + i * 16 + 8, 256 * (i + 1));
        }
        return m;
    };
    struct Step {
        const char* what;
        std::vector<uint8_t> m;
        int result;
        bool configure;  // a configuration's boundaries follow
    };
    std::vector<Step> steps;
    steps.push_back({"type 9", table(9, 1, 1, 36), -1, false});
    steps.push_back({"17 entries", table(4, 17, 1, 20 + 17 * 16), -1, false});
    steps.push_back({"entries past the message", table(4, 3, 1, 20 + 2 * 16), -1, true});
    steps.push_back({"custom table", table(4, 3, 1, 20 + 3 * 16), 0, true});
    steps.push_back({"another type", table(1, 2, 1, 20 + 2 * 16), 0, true});
    steps.push_back({"custom table off", table(4, 0, 0, 20), 0, true});
    Camera c;
    std::vector<int> results;
    std::vector<std::vector<std::string>> notes;
    std::vector<uint64_t> kept;
    c.run([&] {
        WithAE<CAECorvane> rig{};
        auto& [f, ae, msc] = rig;
        sDSCChannelInfo* r = msc.Channel(0);
        r->contextSwitchConfig = 0xFFFF;
        alignas(8) uint8_t cfg[512] = {};
        const uint16_t line = 480;
        const uint32_t clock = 24000000;
        std::memcpy(cfg, &line, 2);
        std::memcpy(cfg + 8, &clock, 4);
        for (Step& k : steps) {
            const size_t before = ae.NoteCount();
            results.push_back(msc.run(k.m));
            if (k.configure) msc.AEConfigure(r, 0, cfg);
            std::vector<std::string> n;
            for (size_t i = before; i < ae.NoteCount(); ++i)
                if (std::string(ae.NoteAt(i).op) == "ExpGainTableSet")
                    n.push_back(std::to_string(ae.NoteAt(i).a) + " " + std::to_string(ae.NoteAt(i).b));
            notes.push_back(n);
            if (std::string(k.what) == "custom table")
                for (const aecore::sCAEExpGainEntry& e : r->aeExpTableOverride.entries)
                    kept.push_back(e.integrationNs << 16 | e.gain);
        }
    });
    using V = std::vector<std::string>;
    const std::vector<V> want = {{}, {}, {"4 0"}, {"4 3", "4 3"}, {"1 2", "4 3"}, {"4 0", "4 0"}};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(results[i], steps[i].result) << steps[i].what;
        EXPECT_EQ(notes[i], want[i]) << steps[i].what;
    }
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(kept[0], 10000000ull << 16 | 256);
    EXPECT_EQ(kept[2], 30000000ull << 16 | 768);
    EXPECT_EQ(kept[3], 0u);
}

// A custom table set by the host reads back (0x241) in the layout it was
// set in, from the AE's core; a message without room for every entry, or
// a type the AE has no table of, is refused and left as it came.
TEST(ChannelSwitch, TheHostsExposureTableReadsBackFromTheAE) {
    Camera c;
    std::vector<uint8_t> set = msg(0x240, 0, 20 + 3 * 16), back = msg(0x241, 0, 20 + 16 * 16),
                         cramped = msg(0x241, 0, 20 + 2 * 16), other = msg(0x241, 0, 36);
    put32(set, 12, 4);
    put16(set, 16, 3);
    set[18] = 1;
    const uint64_t ns[3] = {1000000, 5000000, 5000000};
    const uint32_t gains[3] = {256, 256, 4096};
    for (uint32_t i = 0; i < 3; ++i) {
        std::memcpy(&set[20 + i * 16], &ns[i], 8);
        put32(set, 20 + i * 16 + 8, gains[i]);
    }
    for (auto* m : {&back, &cramped}) put32(*m, 12, 4);
    put32(other, 12, 99);
    const std::vector<uint8_t> crampedSent = cramped;
    int results[4] = {};
    uint32_t reply = 0;
    c.run([&] {
        WithAE<CAECorvane> rig{};
        auto& [f, ae, msc] = rig;
        results[0] = msc.run(set);
        results[1] = msc.run(back, &reply);
        results[2] = msc.run(cramped);
        results[3] = msc.run(other);
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(reply, back.size());
    EXPECT_EQ(get16(back, 16), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        uint64_t e;
        std::memcpy(&e, &back[20 + i * 16], 8);
        EXPECT_EQ(e, ns[i]) << i;
        EXPECT_EQ(get32(back, 20 + i * 16 + 8), gains[i]) << i;
    }
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(cramped, crampedSent);
    EXPECT_EQ(results[3], -1);
}

// The AE's shares of three rows: the pixel clock's frame-size limits, the
// full-resolution mode's flash timing, and the capture prepare's AE
// convergence.
TEST(ChannelSwitch, AEFilterTakesItsSharesOfTheCaptureRows) {
    Camera c;
    std::vector<std::string> notes;
    int prepared = 0;
    c.run([&] {
        WithAE<CAECorvane> rig{};
        auto& [f, ae, msc] = rig;
        sDSCChannelInfo* r = msc.Channel(0);
        std::vector<uint8_t> unselected = msg(0x120, 0, 16);
        msc.run(unselected);  // no configuration to read: the AE limits stay
        r->configIndex = 0;
        r->contextSwitchConfig = 0xFFFF;
        r->aeMinFrameRate = 30 * 256;
        r->aeMaxFrameRate = 15 * 256;
        uint8_t* cfg = msc.ic[0].config;
        const uint16_t line = 100;
        const uint32_t clock = 24000000, e = 0, d = 1, period = 20;
        std::memcpy(cfg, &line, 2);
        std::memcpy(cfg + 8, &clock, 4);
        std::memcpy(cfg + 48, &e, 4);
        std::memcpy(cfg + 52, &d, 4);
        msc.ic[0].hw[92] = 1;
        std::memcpy(msc.ic[0].hw + 152, &period, 4);
        std::vector<uint8_t> pix = msg(0x120, 0, 16);
        msc.run(pix);
        std::vector<uint8_t> full = msg(0x131, 0, 14);
        put16(full, 12, 1);
        msc.run(full);
        r->streaming = 1;
        std::vector<uint8_t> prepare = msg(0x135, 0, 16);
        put32(prepare, 12, 1);
        msc.run(prepare);
        prepared = r->capturePrepared;
        for (size_t i = 0; i < ae.NoteCount(); ++i) notes.push_back(Note(ae, i));
    });
    // 24 MHz x 256 / 100: 8000 at 30 fps (the largest frame), 16000 at 15,
    // then the configuration's boundaries (context 0 only, switching off,
    // and off again at the set-up's end as for every sensor but 329).
    // Flash: 100 frames of line 100 in the high period, 24 MHz x 8 / 125.
    EXPECT_EQ(notes,
              (std::vector<std::string>{"VirtualFrameSizeSet 0 8000", "VirtualFrameSizeSet 16000 16000",
                                        "EITBoundariesSet 0 0", "EITBoundariesUpdate 0 0", "ExpGainTableSet 4 0",
                                        "ContextSwitchConfig 0 0", "ContextSwitchConfig 0 0", "ContextSwitchConfig 0 0",
                                        "MainFlashParamsSet 2401 1536000", "ConvergeAndSaveAEParams 0 0"}));
    EXPECT_EQ(prepared, 1);
}

// The host's 1080p output configuration reaches the back end: format 18
// as scaler format 5 packed, the size with its padding and buffer, the
// output stream on and its size as processing window 4 (output 1:
// window 8). A size past the back end's 16 bits is refused with nothing
// of that output sent; a streaming channel's stored zoom is applied again
// over the new output.
TEST(ChannelSwitch, OutputConfigurationReachesTheBackEndAndTheZoomAgain) {
    Camera c;
    std::vector<int> results;
    CAlgoControl::sBesOutputSettings out0 = {}, out1 = {};
    CProcWindowService::sSize window4 = {}, window8 = {};
    uint8_t pending = 1;
    bool zoomStopped = true, zoomStreaming = false, tooWideSent = true;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CProcWindowService pw("PW", nullptr, 0);
            CProcWindowService::instance = &pw;
            CmdMsc msc;
            msc.flow(&f);
            sDSCChannelInfo* r = msc.Channel(0);
            r->outputConfigPending = 1;
            auto config = [](uint16_t id, uint32_t w, uint32_t h) {
                std::vector<uint8_t> m = msg(id, 0, 56);
                put32(m, 12, w), put32(m, 16, h);
                put32(m, 20, 2);   // BT.709 video range
                put32(m, 24, 18);  // two planes, 4:2:0
                put32(m, 28, w), put32(m, 32, w);
                put32(m, 40, 8), put32(m, 44, h + 8), put32(m, 52, w + 64);
                return m;
            };
            std::vector<uint8_t> m = config(0xB01, 1920, 1080);
            results.push_back(msc.run(m));
            pending = r->outputConfigPending;
            zoomStopped = msc.ic[0].asked(96);
            m = config(0xB09, 1280, 720);
            results.push_back(msc.run(m));
            out0 = f.AlgoControlGet()->BackEndOutput(0)->out[0];
            out1 = f.AlgoControlGet()->BackEndOutput(0)->out[1];
            window4 = pw.Windows(0).sizes[4], window8 = pw.Windows(0).sizes[8];
            m = config(0xB09, 65536, 720);  // one past the back end's 16 bits
            put32(m, 52, 1344);             // the buffer inside them
            results.push_back(msc.run(m));
            tooWideSent = f.AlgoControlGet()->BackEndOutput(0)->out[1].width != 1280;
            m = config(0xB09, 1280, 720);
            results.push_back(msc.run(m));
            // Streaming with a zoom of 2.0x stored: the zoom reaches the capture again.
            r->streaming = 1, r->zoomReceived = 1;
            r->fesCrop1x = {0, 0, 4000, 3000}, r->besCrop1x = {0, 0, 1920, 1080};
            std::vector<uint8_t> zoom = msg(0x810, 0, 16);
            put16(zoom, 12, 2048);
            std::memcpy(r->zoomCommand, zoom.data(), 16);
            msc.ic[0].commands.clear();
            m = config(0xB01, 1920, 1080);
            results.push_back(msc.run(m));
            zoomStreaming = msc.ic[0].asked(96);
            r->streaming = 0;
            msc.flow(nullptr);
            CProcWindowService::instance = nullptr;
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, 0, 0}));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(out0.width, 1920);
    EXPECT_EQ(out0.height, 1080);
    EXPECT_EQ(out0.extraLines, 8);
    EXPECT_EQ(out0.p, 1984);
    EXPECT_EQ(out0.q, 1088);
    EXPECT_EQ(out0.format, 5u);
    EXPECT_EQ(out0.packType, 1u);
    EXPECT_EQ(out1.width, 1280);
    EXPECT_EQ(out1.extraLines, 0);  // output 1 carries no padding
    EXPECT_EQ(window4.width, 1920u);
    EXPECT_EQ(window4.height, 1080u);
    EXPECT_EQ(window8.width, 1280u);
    EXPECT_FALSE(tooWideSent);
    EXPECT_FALSE(zoomStopped);
    EXPECT_TRUE(zoomStreaming);
}

// A lens controller whose channels have the devices a test gives.
class PresentLens : public CLensControllerRidez {
public:
    PresentLens() : CLensControllerRidez("Lens", nullptr, 30, 96, 5) {
        SetupLensDeviceByChannel(0, nullptr, nullptr, nullptr, nullptr);
    }
    sPresence Presence(uint64_t) const override { return have; }
    sPresence have = {};
};

class PresenceMsc : public CmdMsc {
public:
    PresentLens lens;

protected:
    CLensController* LensController() override { return &lens; }
};

// The stabiliser and position-system rows: each at its least length and
// one byte short on a channel that has the device, refused without a call
// on one that lacks it (the position system's raw offset needs the first
// kind); the modes each row holds to its range.
TEST(ChannelSwitch, LensBlockRowsNeedTheirDeviceAndHoldTheirModes) {
    enum Kind { kAny, kOis, kAps, kAps1 };
    const std::tuple<uint16_t, uint32_t, Kind> rows[] = {
        {0x703, 16, kAny},  {0x70E, 13, kAny}, {0x70F, 13, kAny}, {0x740, 20, kOis}, {0x741, 24, kOis},
        {0x743, 16, kOis},  {0x744, 14, kOis}, {0x746, 16, kOis}, {0x748, 36, kOis}, {0x749, 36, kOis},
        {0x74A, 16, kOis},  {0x74B, 16, kOis}, {0x74C, 16, kOis}, {0x74D, 28, kOis}, {0x74E, 16, kOis},
        {0x74F, 16, kOis},  {0x750, 16, kOis}, {0x780, 16, kAps}, {0x781, 64, kAps}, {0x782, 16, kAps},
        {0x783, 20, kAps},  {0x785, 16, kAps}, {0x787, 17, kAps}, {0x788, 16, kAps}, {0x789, 14, kAps},
        {0x78A, 32, kAps1}, {0x78B, 14, kAny}, {0x78C, 20, kAps}, {0x791, 16, kAny}, {0x792, 16, kAny},
        {0x793, 13, kAps1}, {0x794, 13, kOis}, {0x795, 80, kAny}, {0x796, 80, kAny}, {0x797, 76, kAny},
        {0x798, 76, kAny},  {0x799, 96, kAny}, {0x79A, 96, kAny}, {0x79B, 72, kAny}, {0x79C, 72, kAny},
        {0x79D, 16, kAps},  {0x79E, 24, kAny}, {0x7A0, 13, kAny}, {0x7A1, 13, kAny}, {0x7A3, 16, kAny},
        {0x7A6, 72, kAny},  {0x7A8, 14, kAps}, {0x7AA, 50, kAny}, {0x7AB, 72, kAny}, {0x7AC, 28, kAny},
    };
    Camera c;
    std::vector<size_t> shortLines;
    std::vector<int> withDevice, without;
    std::vector<uint64_t> callsWithout;
    std::vector<int> modes;
    std::vector<uint32_t> answers;
    c.run(
        [&] {
            PresenceMsc msc;
            for (const auto& [id, bytes, kind] : rows) {
                char b[64];
                std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                msc.lens.have = {true, true, false};
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                const size_t before = Camera::count(b);
                msc.run(cut);
                shortLines.push_back(Camera::count(b) - before);
                std::vector<uint8_t> m = msg(id, 0, bytes);
                withDevice.push_back(msc.run(m));
                // The stabiliser absent, and the position sensor of the first
                // kind (gravity-compensated open loop only).
                msc.lens.have = {false, false, true};
                const uint64_t calls = msc.lens.CommandsProcessed();
                m = msg(id, 0, bytes);
                without.push_back(msc.run(m));
                callsWithout.push_back(msc.lens.CommandsProcessed() - calls);
            }
            auto run32 = [&](uint16_t id, uint32_t v) {
                std::vector<uint8_t> m = msg(id, 0, 16);
                put32(m, 12, v);
                modes.push_back(msc.run(m));
                return get32(m, 12);
            };
            msc.lens.have = {true, false, true};  // the second kind only
            run32(0x784, 3);
            run32(0x784, 4);
            msc.lens.have = {true, true, false};
            run32(0x784, 4);
            run32(0x743, 10);
            run32(0x74B, 2);
            run32(0x791, 2);
            answers.push_back(run32(0x792, 0));
            run32(0x791, 7);  // logged and applied as 0
            answers.push_back(run32(0x792, 0));
            // Automatic (8) requested: the loop's choice in use (open loop, 6,
            // without a position sensor) is answered, and a mode set in use.
            msc.lens.PropertyWrite(0, 1364, 8);
            msc.lens.PropertyWrite(0, 1365, 8);
            answers.push_back(run32(0x79D, 0));
            msc.lens.PropertyWrite(0, 1365, 3);
            answers.push_back(run32(0x79D, 0));
        },
        4000000);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& [id, bytes, kind] = rows[i];
        EXPECT_EQ(shortLines[i], 1u) << std::hex << id;
        EXPECT_EQ(withDevice[i], 0) << std::hex << id;
        const bool needed = kind == kOis || kind == kAps1;
        EXPECT_EQ(without[i], needed ? -1 : 0) << std::hex << id;
        if (needed) {
            EXPECT_EQ(callsWithout[i], 0u) << std::hex << id;
        }
    }
    EXPECT_EQ(modes, (std::vector<int>{0, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Camera::count("Invalid APS mode  0x00000004"), 1u);
    EXPECT_EQ(Camera::count("Invalid OIS mode  0x0000000a"), 1u);
    EXPECT_EQ(Camera::count("Invalid OIS boost mode  0x00000002"), 1u);
    EXPECT_EQ(Camera::count("Invalid APS clamping mode  0x00000007"), 1u);
    EXPECT_EQ(answers, (std::vector<uint32_t>{2, 0, 6, 3}));
}

}  // namespace
// The lens-shading and tone-map rows reach their filters: the adaptive
// engine's switch, a polynomial table and its read-back (five
// coefficients refused before anything is read), the host's calibration,
// the tone map's start and stop, a mode outside 0-3 left alone, the
// ambient viewing level; a channel without the filters answers 0.
TEST(ChannelSwitch, LensShadingAndToneMapRowsReachTheirFilters) {
    Camera c;
    std::vector<int> rc;
    bool alsOn = false;
    uint32_t polyCount = 0, polyValue = 0, viewing = 0;
    int64_t coeff1 = 0;
    uint8_t started = 9, stopped = 9, lscTable = 0;
    ltm::eLTMMode modeAfter = 99;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            auto* lsc = new lscf::CLSC2("LSC", nullptr, 40, 0);
            auto* tone = new ltm::CLTMRidez("LTM", nullptr);
            f.Ch(0)->hLSC = lsc;
            f.Ch(0)->hLTM = tone;
            tone->Start();
            lsc->Start();
            auto m = msg(0xA1C, 0, 16);
            put32(m, 12, 1);
            rc.push_back(msc.run(m));
            lsc->ALSEnableGet(&alsOn);
            m = msg(0xA20, 0, 56);
            m[12] = 2, m[16] = 2;
            put32(m, 20, 5000);
            const int64_t k[2] = {7, -11};
            std::memcpy(&m[24], k, sizeof k);
            rc.push_back(msc.run(m));
            m[16] = 5;
            rc.push_back(msc.run(m));  // five coefficients
            m = msg(0xA21, 0, 56);
            m[12] = 2;
            rc.push_back(msc.run(m));
            polyCount = m[16], polyValue = get32(m, 20);
            std::memcpy(&coeff1, &m[32], 8);
            auto cal =
                std::make_unique<std::vector<uint8_t>>(msg(0xC003, 0, sizeof(lsc::sCIspCmdCorvaneChLSCConfigure)));
            const uint16_t columns = 200;  // past the 72-column grid: the generator refuses it
            std::memcpy(cal->data() + offsetof(lsc::sCIspCmdCorvaneChLSCConfigure, channel) + 14, &columns, 2);
            rc.push_back(msc.run(*cal));
            lscTable = msc.Channel(0)->lscTableSet;
            rc.push_back(msc.run(*std::make_unique<std::vector<uint8_t>>(msg(0xC003, 0, 100))));  // short
            m = msg(0x2000, 0, 12);
            rc.push_back(msc.run(m));
            started = msc.Channel(0)->ltmStarted;
            m = msg(0x2004, 0, 14);
            put16(m, 12, 2);
            rc.push_back(msc.run(m));
            put16(m, 12, 7);
            rc.push_back(msc.run(m));
            modeAfter = tone->Driver(0)->Mode();
            m = msg(0x200B, 0, 16);
            rc.push_back(msc.run(m));
            viewing = get32(m, 12);
            m = msg(0x2001, 0, 12);
            rc.push_back(msc.run(m));
            stopped = msc.Channel(0)->ltmStarted;
            m = msg(0x2000, 3, 12);
            rc.push_back(msc.run(m));  // channel 3 has neither filter here
            f.Ch(0)->hLSC = nullptr;
            f.Ch(0)->hLTM = nullptr;
            delete lsc;
            delete tone;
        },
        2000000);
    EXPECT_EQ(rc, (std::vector<int>{0, 0, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(alsOn);
    EXPECT_EQ(polyCount, 2u);
    EXPECT_EQ(polyValue, 5000u);
    EXPECT_EQ(coeff1, -11);
    EXPECT_EQ(lscTable, 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(modeAfter, 2u);
    float level;
    std::memcpy(&level, &viewing, 4);
    EXPECT_FLOAT_EQ(level, 314.0f);
}

// The ALS test pattern reaches the lens-shading filter as the host sent
// it: 1 halves the shading, 2 leaves it halved (not turned into 0, which
// would end it), 0 ends it.
namespace {
struct HalfShiftOf : lsc::CAdaptiveLS {
    static uint8_t Of(const lsc::CAdaptiveLS& a) { return (a.*(&HalfShiftOf::HalfShift))(); }
};
}  // namespace

TEST(ChannelSwitch, AlsTestPatternReachesTheFilterAsSent) {
    Camera c;
    std::vector<uint8_t> shifts;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            auto* lsc = new lscf::CLSC2("LSC", nullptr, 40, 0);
            f.Ch(0)->hLSC = lsc;
            lsc->Start();
            for (uint8_t p : {1, 2, 0}) {
                auto m = msg(0xA23, 0, 13);
                m[12] = p;
                msc.run(m);
                shifts.push_back(HalfShiftOf::Of(lsc->Engine()));
            }
            f.Ch(0)->hLSC = nullptr;
            delete lsc;
        },
        2000000);
    EXPECT_EQ(shifts, (std::vector<uint8_t>{1, 1, 0}));
}

// The colour lens shading's start and stop (0xA05, 0xA06) switch the
// Bayer processor's lens shading on and off (its component 5).
TEST(ChannelSwitch, ColourLensShadingStartAndStopSwitchTheBayerProcessor) {
    Camera c;
    std::vector<int> rc;
    std::vector<std::string> bayer, want;
    c.run(
        [&] {
            CmdMsc msc;
            AlgoRecorder bayerAlgo("BayerAlgo");
            CAlgoControlBayerProc bayerProc{"Bayer", nullptr, 6, kAlgoControlMapShared};
            bayerProc.InitHandle(0, &bayerAlgo, nullptr);
            msc.bayerProc(&bayerProc);
            for (uint16_t id : {0xA05, 0xA06}) {
                std::vector<uint8_t> m = msg(id, 0, 12);
                rc.push_back(msc.run(m));
            }
            bayer = bayerAlgo.posted;
            msc.bayerProc(nullptr);
            want = FacadePosts(
                [](CAlgoControl& a) { a.ComponentEnable(0, 11, true, true), a.ComponentEnable(0, 11, false, true); });
        },
        2000000);
    EXPECT_EQ(rc, (std::vector<int>{0, 0}));
    EXPECT_EQ(bayer, want);
}

// A calibration the generator takes marks the table set and reaches the
// Bayer processor, the first one also switching its lens shading on (the
// channel's reset, which takes the switch from the flag, may be behind);
// a second leaves the host's switch alone. The crop set-up then sends the
// filter the crop of it (the whole readout) and its mode. The
// depth-histogram filter's compliance record comes back from byte 12 (a
// sensor without time-of-flight output: 4, then zeros up to 56).
TEST(ChannelSwitch, ACalibrationAndTheCropSetUpStartTheLensShadingLoop) {
    Camera c;
    std::vector<int> rc;
    uint8_t lscTable = 0;
    bool cropped = false;
    std::vector<uint8_t> compliance;
    std::vector<std::string> bayer, wantBayer;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            AlgoRecorder bayerAlgo("BayerAlgo");
            CAlgoControlBayerProc bayerProc{"Bayer", nullptr, 6, kAlgoControlMapShared};
            bayerProc.InitHandle(0, &bayerAlgo, nullptr);
            msc.bayerProc(&bayerProc);
            auto* lsc = new lscf::CLSC2("LSC", nullptr, 40, 0);
            auto* dhp = new CDepthHistProc("DHP", nullptr, 40);
            f.Ch(0)->hLSC = lsc;
            f.Ch(0)->hDepthHist = dhp;
            lsc->Start();
            dhp->Start();
            auto cal =
                std::make_unique<std::vector<uint8_t>>(msg(0xC003, 0, sizeof(lsc::sCIspCmdCorvaneChLSCConfigure)));
            auto* h = reinterpret_cast<lsc::sCIspCmdCorvaneChLSCConfigure*>(cal->data());
            h->calibWidth = 640, h->calibHeight = 480;
            for (uint32_t k = 0; k < 4; ++k) {
                h->channel[k] = {8192, 20, 20, static_cast<uint16_t>(4608 * k), 34, 0, 0, 17, 13};
                for (uint32_t e = 0; e < 17 * 13; ++e) h->table[4608 * k + e] = 8192;
            }
            rc.push_back(msc.run(*cal));
            lscTable = msc.Channel(0)->lscTableSet;
            rc.push_back(msc.run(*cal));
            bayer = bayerAlgo.posted;
            msc.bayerProc(nullptr);
            wantBayer = FacadePosts([&](CAlgoControl& a) {
                a.LsParamsFullImageSet(0, cal->data()), a.ComponentEnable(0, 11, true, true);
                a.LsParamsFullImageSet(0, cal->data());
            });
            sDSCChannelInfo* r = msc.Channel(0);
            r->sensorOutputRect = {0, 0, 640, 480};
            r->rawInWidth = r->rawWidth = 640, r->rawInHeight = r->rawHeight = 480;
            r->fesCrop = {0, 0, 640, 480};
            rc.push_back(msc.CropRegionSet(r));
            cropped = lsc->CroppedReceived();
            auto m = msg(0x3305, 0, 12 + sizeof(sCIspTofProjectorCompliance));
            std::memset(m.data() + 12, 0x77, sizeof(sCIspTofProjectorCompliance));
            rc.push_back(msc.run(m));
            compliance.assign(m.begin() + 12, m.end());
            rc.push_back(
                msc.run(*std::make_unique<std::vector<uint8_t>>(msg(0x3305, 0, 20))));  // no room for the record
            f.Ch(0)->hLSC = nullptr;
            f.Ch(0)->hDepthHist = nullptr;
            delete lsc;
            delete dhp;
        },
        2000000);
    EXPECT_EQ(rc, (std::vector<int>{0, 0, 0, 0, -1}));
    EXPECT_EQ(lscTable, 1);
    EXPECT_EQ(bayer, wantBayer);
    EXPECT_TRUE(cropped);
    ASSERT_EQ(compliance.size(), sizeof(sCIspTofProjectorCompliance));
    EXPECT_EQ(compliance[0], 4);
    EXPECT_EQ(std::count(compliance.begin() + 4, compliance.begin() + 56, 0), 52);
}

// Every configuration's crop set-up gives a channel with a lens-shading
// filter its shading mode (1 while the raw DMA has no vertical crop), the
// host's table or not, and gives the full-resolution scaler the front
// end's crop and size again; a side-by-side pipe's scaler is left alone,
// and without a filter no mode goes. A front end of no output (metadata
// of a reprocessed frame naming none) gives the scaler nothing.
TEST(ChannelSwitch, EveryCropSetUpSendsTheShadingModeAndTheFrontEndScaler) {
    struct Case {
        const char* what;
        bool filter;
        uint8_t dmaCropVerticalOff, sbs;
        std::vector<std::string> (*want)();
        uint16_t fesWidth = 1920, fesHeight = 1080;
    };
    static const sBTRect kFes = {64, 32, 3840, 2160};
    const Case cases[] = {
        {"filter, no vertical crop", true, 1, 0,
         [] {
             return FacadePosts([](CAlgoControl& a) {
                 a.LensShadingModeSet(0, 1), a.FSCLCropSet(0, &kFes), a.FSCLOutputSizeSet(0, 1920, 1080);
             });
         }},
        {"filter, side by side", true, 0, 1,
         [] { return FacadePosts([](CAlgoControl& a) { a.LensShadingModeSet(0, 0); }); }},
        {"no filter", false, 1, 0,
         [] {
             return FacadePosts([](CAlgoControl& a) { a.FSCLCropSet(0, &kFes), a.FSCLOutputSizeSet(0, 1920, 1080); });
         }},
        {"no front-end output", false, 1, 0, [] { return std::vector<std::string>{}; }, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<std::string> bayer, want;
        c.run(
            [&] {
                WithAE<CAECorvane> rig{};
                auto& [f, ae, msc] = rig;
                AlgoRecorder bayerAlgo("BayerAlgo");
                CAlgoControlBayerProc bayerProc{"Bayer", nullptr, 6, kAlgoControlMapShared};
                bayerProc.InitHandle(0, &bayerAlgo, nullptr);
                auto* lsc = new lscf::CLSC2("LSC", nullptr, 40, 0);
                if (k.filter) f.Ch(0)->hLSC = lsc, lsc->Start();
                sDSCChannelInfo* r = msc.Channel(0);
                r->sensorOutputRect = {0, 0, 3968, 2232};
                r->fesCrop = {kFes.x, kFes.y, kFes.width, kFes.height};
                r->fesOutputWidth = k.fesWidth, r->fesOutputHeight = k.fesHeight;
                r->dmaCropVerticalOff = k.dmaCropVerticalOff, r->sbsEnable = k.sbs;
                msc.bayerProc(&bayerProc);
                msc.CropRegionSet(r);
                msc.bayerProc(nullptr);
                bayer = bayerAlgo.posted;
                want = k.want();
                f.Ch(0)->hLSC = nullptr;
                delete lsc;
            },
            2000000);
        EXPECT_EQ(bayer, want) << k.what;
    }
}

// The exposure block's rows at their least length reach the filter (no
// length line), one byte shorter nothing (the length line alone).
TEST(ChannelSwitch, ExposureBlockRowsAtTheirLengthsAndOneByteShort) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0x201, 12},  {0x202, 12},  {0x203, 14},  {0x205, 16},  {0x206, 16},  {0x207, 16},  {0x208, 16},  {0x209, 16},
        {0x20A, 16},  {0x20B, 16},  {0x20C, 16},  {0x20D, 16},  {0x20E, 16},  {0x20F, 12},  {0x212, 36},  {0x217, 13},
        {0x218, 13},  {0x219, 16},  {0x21A, 16},  {0x21C, 40},  {0x21F, 14},  {0x220, 14},  {0x221, 20},  {0x223, 16},
        {0x224, 16},  {0x225, 16},  {0x228, 16},  {0x229, 16},  {0x22A, 16},  {0x22B, 13},  {0x22C, 16},  {0x22D, 16},
        {0x22E, 16},  {0x22F, 16},  {0x230, 16},  {0x231, 16},  {0x232, 16},  {0x235, 14},  {0x236, 16},  {0x237, 16},
        {0x23A, 12},  {0x23B, 12},  {0x23E, 16},  {0x23F, 16},  {0x243, 14},  {0x244, 14},  {0x245, 16},  {0x253, 15},
        {0x254, 13},  {0x255, 13},  {0x256, 13},  {0x257, 13},  {0x258, 16},  {0x25E, 17},  {0x8201, 52}, {0x8202, 12},
        {0x8203, 12}, {0x8205, 12}, {0x8206, 13}, {0x8207, 13}, {0x8209, 16}, {0x820A, 16}, {0x820B, 16}, {0x820C, 20},
        {0x820D, 18}, {0x820E, 36}, {0x820F, 13}, {0x8210, 13}, {0x8211, 36}, {0x8212, 16}, {0xC002, 24},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    std::vector<int> shortResults;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& msc = rig.msc;
            for (const auto& [id, bytes] : rows) {
                const std::string line = [&] {
                    char b[64];
                    std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                    return std::string(b);
                }();
                std::vector<uint8_t> m = msg(id, 0, bytes);
                msc.run(m);
                lines.push_back(Camera::count(line));
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                shortResults.push_back(msc.run(cut));
                shortLines.push_back(Camera::count(line));
            }
        },
        8000000);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        // Eleven bytes are no header: refused before any row.
        EXPECT_EQ(shortLines[i], rows[i].second > 12 ? 1u : 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortResults[i], -1) << std::hex << rows[i].first;
    }
}

// What the exposure rows hand the filter: the pseudo-luma weights scaled
// to 4096, the binning thresholds, a metering mode past 3 refused with
// status 2, a value set and read back, the gain cap also to the capture.
TEST(ChannelSwitch, ExposureBlockRowsReachTheFiltersCore) {
    Camera c;
    std::vector<std::vector<uint16_t>> pseudo;
    uint32_t luxThreshold = 0, gainThreshold = 0, metering = 9, meteringAfter = 9, target = 0, cap = 0;
    uint16_t meteringStatus = 0, rateStatus = 0;
    int rateResult = -9;
    bool capToCapture = false;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& [f, ae, msc] = rig;
            const CAEAFE& core = ae.Channel(0)->core;
            const uint16_t weights[][3] = {{1, 1, 2}, {0, 0, 0}, {3, 0, 0}};
            for (const auto& w : weights) {
                std::vector<uint8_t> m = msg(0x820D, 0, 18);
                for (int i = 0; i < 3; ++i) put16(m, 12 + 2 * i, w[i]);
                msc.run(m);
                pseudo.push_back({core.pseudoY[0], core.pseudoY[1], core.pseudoY[2]});
            }
            std::vector<uint8_t> b = msg(0x820C, 0, 20);
            put32(b, 12, 512);
            put32(b, 16, 80);
            msc.run(b);
            gainThreshold = core.binningGainThreshold, luxThreshold = core.binningLuxThreshold;
            std::vector<uint8_t> mm = msg(0x8206, 0, 13);
            mm[12] = 2;
            msc.run(mm);
            metering = core.meteringMode;
            mm[12] = 4;
            msc.run(mm, nullptr, &meteringStatus);
            meteringAfter = core.meteringMode;
            std::vector<uint8_t> t = msg(0x224, 0, 16);
            put32(t, 12, 321);
            msc.run(t);
            std::vector<uint8_t> tg = msg(0x223, 0, 16);
            msc.run(tg);
            target = get32(tg, 12);
            std::vector<uint8_t> gc = msg(0x20C, 0, 16);
            put32(gc, 12, 2048);
            msc.ic[0].commands.clear();
            msc.run(gc);
            cap = msc.Channel(0)->aeGainCap;
            capToCapture = std::count(msc.ic[0].commands.begin(), msc.ic[0].commands.end(), 90u) == 1;
            msc.Channel(0)->configIndex = CDSControllerBase::kNoConfig;
            std::vector<uint8_t> fr = msg(0x207, 0, 16);
            rateResult = msc.run(fr, nullptr, &rateStatus);
        },
        4000000);
    EXPECT_EQ(pseudo[0], (std::vector<uint16_t>{1024, 1024, 2048}));
    EXPECT_EQ(pseudo[1], (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(pseudo[2], (std::vector<uint16_t>{4096, 0, 0}));
    EXPECT_EQ(gainThreshold, 512u);
    EXPECT_EQ(luxThreshold, 80u);
    EXPECT_EQ(metering, 2u);
    EXPECT_EQ(meteringStatus, 2);
    EXPECT_EQ(meteringAfter, 2u);
    EXPECT_EQ(target, 321u);
    EXPECT_EQ(cap, 2048u);
    EXPECT_TRUE(capToCapture);
    EXPECT_EQ(rateResult, 0);
    EXPECT_EQ(rateStatus, 2);
}

// The tile weights' grid is held to the sensor's largest frame and its
// bytes to the message.
TEST(ChannelSwitch, TileWeightsPastTheSensorOrTheMessageAreRefused) {
    struct Case {
        uint32_t cols, rows, bytes;
        int result;
    };
    const Case cases[] = {
        {4, 4, 24 + 16, 0}, {4, 4, 24 + 15, -1}, {4225, 0, 24, -1}, {0, 3177, 24, -1}, {0x10000, 0x10000, 64, -1}};
    Camera c;
    std::vector<int> results;
    c.run([&] {
        WithAE<CAECorvane> rig{};
        for (const Case& k : cases) {
            std::vector<uint8_t> m = msg(0xC002, 0, k.bytes);
            put32(m, 16, k.cols);
            put32(m, 20, k.rows);
            results.push_back(rig.msc.run(m));
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], cases[i].result) << i;
}

// Channel 0 of a controller whose focus filter is `af`, for the body's rows.
template <typename Body>
void WithFocusFilter(Camera& c, Body body) {
    c.run(
        [&] {
            CAFCorvane af("AF", nullptr);
            CmdMsc msc;
            sDSCChannelInfo* r = msc.Channel(0);
            r->hAF = static_cast<CAFBase*>(&af);
            r->hasFocus = 1;
            body(af, msc, r);
            r->hAF = nullptr;
        },
        4000000);
}

// The soft landing's 12 host bytes (two u16, two u32) reach the capture
// side's record at their places; its reserved last word is zero, not
// whatever lay past the host's bytes.
TEST(ChannelSwitch, SoftLandingSetSendsTheHostFieldsAndAZeroReservedWord) {
    Camera c;
    uint8_t got[16] = {};
    int rc = -9;
    WithFocusFilter(c, [&](CAFCorvane&, CmdMsc& msc, sDSCChannelInfo*) {
        std::vector<uint8_t> m = msg(0x40C, 0, 28);
        for (uint32_t i = 12; i < 28; ++i) m[i] = static_cast<uint8_t>(0xA0 + i);
        rc = msc.run(m);
        std::memcpy(got, msc.ic[0].softLanding, sizeof got);
    });
    EXPECT_EQ(rc, 0);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], 0xA0 + 12 + i) << i;
    for (uint32_t i = 12; i < 16; ++i) EXPECT_EQ(got[i], 0) << i;
}

// The focus block's rows over the channel's focus filter: each at its
// least length answers without the length line, one byte short with it;
// the search positions bounded by the message and the filter's table; a
// setting read back; a channel without focus answers 0 and calls nothing.
TEST(ChannelSwitch, FocusBlockRowsOverTheFocusFilter) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0x402, 16}, {0x403, 16}, {0x404, 16}, {0x405, 16}, {0x406, 16}, {0x40C, 24},
        {0x40D, 24}, {0x40E, 13}, {0x40F, 13}, {0x410, 13}, {0x411, 13}, {0x412, 13},
        {0x413, 13}, {0x414, 13}, {0x415, 13}, {0x416, 13}, {0x417, 17}, {0x418, 17},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    std::vector<int> positions;
    uint32_t count = 0;
    uint8_t first = 0, vorlex = 0;
    int withoutFocus = -9;
    size_t callsWithoutFocus = 9;
    WithFocusFilter(c, [&](CAFCorvane& af, CmdMsc& msc, sDSCChannelInfo* r) {
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> m = msg(id, 0, bytes);
            msc.run(m);
            lines.push_back(Camera::count(b));
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
        struct {
            uint32_t count, bytes;
        } sets[] = {{3, 19}, {4, 19}, {257, 300}, {0, 16}, {3, 19}};
        for (const auto& k : sets) {
            std::vector<uint8_t> m = msg(0x406, 0, k.bytes);
            put32(m, 12, k.count);
            for (uint32_t i = 16; i < k.bytes; ++i) m[i] = static_cast<uint8_t>(40 + i);
            positions.push_back(msc.run(m));
        }
        std::vector<uint8_t> g = msg(0x405, 0, 64);
        msc.run(g);
        count = get32(g, 12), first = g[16];
        std::vector<uint8_t> v = msg(0x415, 0, 13);
        v[12] = 1;
        msc.run(v);
        std::vector<uint8_t> vg = msg(0x416, 0, 13);
        msc.run(vg);
        vorlex = vg[12];
        r->hasFocus = 0;
        const size_t before = msc.ic[0].commands.size();
        std::vector<uint8_t> soft = msg(0x40D, 0, 24);
        withoutFocus = msc.run(soft);
        callsWithoutFocus = msc.ic[0].commands.size() - before;
    });
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    }
    EXPECT_EQ(positions, (std::vector<int>{0, -1, -1, 0, 0}));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 56);
    EXPECT_EQ(vorlex, 1);
    EXPECT_EQ(withoutFocus, 0);
    EXPECT_EQ(callsWithoutFocus, 0u);
}

// The focus filter's window weights read back whole: all 16 bytes from 12.
TEST(ChannelSwitch, FocusWindowWeightsReadBackAllSixteen) {
    Camera c;
    std::vector<uint8_t> got;
    int result = -1;
    WithFocusFilter(c, [&](CAFCorvane& af, CmdMsc& msc, sDSCChannelInfo* r) {
        uint8_t w[16];
        for (uint8_t i = 0; i < 16; ++i) w[i] = static_cast<uint8_t>(i + 1);
        af.WindowWeightSet(0, w, true);
        std::vector<uint8_t> m = msg(0x8402, 0, 28);
        result = msc.run(m);
        got.assign(m.begin() + 12, m.begin() + 28);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// The white-balance rows over the channel's filter: each at its least
// length without the length line and one byte short with it; the counted
// tables held to the filter's room and the message before anything is
// posted; a scheme past 4 answered 1 and not sent; a bracketing of no
// values answered with status 2.
TEST(ChannelSwitch, WhiteBalanceBlockRowsOverTheFilter) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0x304, 16},  {0x305, 20},  {0x307, 16},    {0x30E, 18},   {0x312, 28},  {0x313, 20},   {0x314, 20},
        {0x8305, 13}, {0x8306, 13}, {0x8307, 4120}, {0x8309, 16},  {0x830A, 16}, {0x830B, 120}, {0x830C, 24},
        {0x830D, 48}, {0x8311, 16}, {0x8312, 38},   {0x8313, 38},  {0x8314, 38}, {0x8315, 38},  {0x8316, 38},
        {0x8317, 38}, {0x8318, 76}, {0x8319, 14},   {0x831A, 864}, {0x831B, 92}, {0x831D, 13},  {0x831E, 13},
        {0x8321, 16}, {0x8322, 16}, {0x8323, 13},   {0x8324, 16},  {0x8325, 24}, {0x831C, 454},
    };
    // Tables the row lets through reach the filter, which checks their
    // values itself.
    struct Counted {
        uint16_t id;
        uint32_t count, bytes;
        bool refused;
    };
    const Counted counted[] = {
        {0x8309, 2, 16 + 8, false},    {0x8309, 2, 16 + 7, true},        {0x8309, 31, 16 + 31 * 4, true},
        {0x8321, 30, 16 + 120, false}, {0x8322, 31, 200, true},          {0x830A, 8, 16 + 48, false},
        {0x830A, 9, 16 + 54, true},    {0x8311, 7, 16 + 56, true},       {0x8324, 5, 16 + 140, true},
        {0x8324, 2, 16 + 55, true},    {0x8307, 7, 16 + 7 * 1026, true},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    std::vector<int> countedResults;
    std::vector<size_t> countedPosted;
    int scheme = -9, bracket = -9, flash = -9;
    float flashWord = 0;
    uint16_t bracketStatus = 0;
    uint32_t points = 0;
    c.run(
        [&] {
            CAWBCorvane awb("AWB", nullptr);
            CmdMsc msc;
            sDSCChannelInfo* r = msc.Channel(0);
            r->hAWB = static_cast<CAWBBase*>(&awb);
            for (const auto& [id, bytes] : rows) {
                char b[64];
                std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                std::vector<uint8_t> m = msg(id, 0, bytes);
                msc.run(m);
                lines.push_back(Camera::count(b));
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                msc.run(cut);
                shortLines.push_back(Camera::count(b));
            }
            for (const Counted& k : counted) {
                std::vector<uint8_t> m = msg(k.id, 0, k.bytes);
                if (k.id == 0x8307) m[12] = static_cast<uint8_t>(k.count);
                else put32(m, 12, k.count);
                for (uint32_t i = 16; i < k.bytes; ++i) m[i] = static_cast<uint8_t>(i);
                const size_t before = Camera::count("entries of");
                countedResults.push_back(msc.run(m));
                countedPosted.push_back(Camera::count("entries of") - before);
            }
            points = awb.Channel(0)->core.projectionPointCount;
            std::vector<uint8_t> fp = msg(0x831C, 0, 454);
            put32(fp, 12, 0x18000);  // the first raw-to-XYZ word, 1.5 in Q16.16
            flash = msc.run(fp);
            flashWord = awb.Channel(0)->core.flashProjection.rawToXyz[0];
            std::vector<uint8_t> sm = msg(0x8305, 0, 13);
            sm[12] = 5;
            scheme = msc.run(sm);
            std::vector<uint8_t> br = msg(0x307, 0, 16);
            bracket = msc.run(br, nullptr, &bracketStatus);
            r->hAWB = nullptr;
        },
        4000000);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    }
    for (size_t i = 0; i < std::size(counted); ++i) {
        if (counted[i].refused) {
            EXPECT_EQ(countedResults[i], -1) << i;
        }
        EXPECT_EQ(countedPosted[i], counted[i].refused ? 1u : 0u) << i;
    }
    EXPECT_EQ(countedResults[0], 0);
    EXPECT_EQ(points, 2u);  // the first table taken; the ones after it refused
    EXPECT_EQ(flash, 0);
    EXPECT_FLOAT_EQ(flashWord, 1.5f);
    EXPECT_EQ(scheme, 1);
    EXPECT_EQ(bracket, 0);
    EXPECT_EQ(bracketStatus, 2);
}

// The image-quality rows: each at its least length without the length
// line and one byte short with it; the tone curve's rows refused on a
// channel without one, with the common handling's line; the bracketing
// tuning's count held to the 21 entries the message holds, the log naming
// only the counted ones; the full-resolution table words in the record's
// order.
TEST(ChannelSwitch, ImageQualityRowsReachTheirFiltersOrAreRefused) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0xA0F, 13}, {0xA10, 20}, {0xA2A, 13},   {0xA39, 13}, {0xA3A, 21},  {0xA3B, 31},  {0xA3C, 60},
        {0xA3D, 17}, {0xA3E, 17}, {0xA3F, 1364}, {0xA48, 13}, {0xC306, 16}, {0xC307, 16}, {0xC308, 16},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    int noTone = -9, tooMany = -9, twoEntries = -9, noLevels = -9;
    size_t notValid = 0, tuningLines = 0;
    uint16_t words[4] = {};
    uint8_t flag = 0;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            std::vector<uint8_t> h = msg(0xC306, 0, 16);
            noTone = msc.run(h);
            notValid = Camera::count("Cmd 49926 is not valid for channel 0");
            f.Ch(0)->hToneCurve = new tonecurve::CToneCurve("Tone", nullptr);
            for (const auto& [id, bytes] : rows) {
                char b[64];
                std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                std::vector<uint8_t> m = msg(id, 0, bytes);
                msc.run(m);
                lines.push_back(Camera::count(b));
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                msc.run(cut);
                shortLines.push_back(Camera::count(b));
            }
            std::vector<uint8_t> t = msg(0xA3F, 0, 1364);
            t[12] = 22;
            tooMany = msc.run(t);
            t[12] = 2;
            const size_t before = Camera::count("tuning sh ");
            twoEntries = msc.run(t);
            tuningLines = Camera::count("tuning sh ") - before;
            std::vector<uint8_t> lv = msg(0xA3B, 0, 31);
            noLevels = msc.run(lv);
            std::vector<uint8_t> w = msg(0xA10, 0, 20);
            for (uint16_t i = 0; i < 4; ++i) put16(w, 12 + 2 * i, static_cast<uint16_t>(0x100 + i));
            msc.run(w);
            std::memcpy(words, msc.Channel(0)->fullResLscTable, sizeof words);
            flag = msc.Channel(0)->fullResLsc;
            delete f.Ch(0)->hToneCurve;
            f.Ch(0)->hToneCurve = nullptr;
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        4000000);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    }
    EXPECT_EQ(noTone, -1);
    EXPECT_EQ(notValid, 1u);
    EXPECT_EQ(tooMany, -1);
    EXPECT_EQ(twoEntries, 0);
    EXPECT_EQ(tuningLines, 2u);
    EXPECT_EQ(noLevels, 0);
    EXPECT_EQ(words[0], 0x102);
    EXPECT_EQ(words[1], 0x103);
    EXPECT_EQ(words[2], 0x100);
    EXPECT_EQ(words[3], 0x101);
    EXPECT_EQ(flag, 1);
}

// A flow whose face-detection path takes each change and counts them.
class FdFlow : public CImageFlow {
public:
    FdFlow() : CImageFlow("Flow", nullptr, 40, nullptr, 6) {}
    int FDEnable(uint64_t, uint32_t flags) override { return ++enables, mask = flags, 0; }
    int FDDisable(uint64_t, uint32_t) override { return ++disables, 0; }
    int FDStart(uint64_t, uint32_t) override { return ++starts, 0; }
    int FDStop(uint64_t, uint32_t) override { return ++stops, 0; }
    int ConfigZerx(int mode, uint64_t) override { return zerx = mode, 0; }
    int enables = 0, disables = 0, starts = 0, stops = 0, zerx = -1;
    uint32_t mask = 0;
};

// The face-detection rows: each one byte short refused with the length
// line; the enable masks; the path's states (a
// started path is not disabled); a window outside the frame answered 1
// with status 2, one before a configuration status 2, a valid one kept
// and refused for want of the window object; an input of no size
// refused; the face count held to 1..capacity in place.
TEST(ChannelSwitch, FaceDetectionRowsAndThePathsStates) {
    const std::pair<uint16_t, uint32_t> rows[] = {{0xD02, 28}, {0xD03, 21}, {0xD05, 13}, {0xD06, 20},
                                                  {0xD07, 16}, {0xD0C, 20}, {0xD0D, 20}};
    Camera c;
    std::vector<size_t> shortLines;
    std::vector<uint32_t> masks;
    std::vector<uint32_t> states;
    int disableStarted = -9, outside = -9, noConfig = -9, kept = -9, noSize = -9;
    uint16_t outsideStatus = 0, noConfigStatus = 0;
    uint32_t count0 = 0, count50 = 0, zerx = 9;
    uint16_t window[4] = {};
    c.run([&] {
        FdFlow f;
        CmdMsc msc;
        msc.flow(&f);
        sDSCChannelInfo* r = msc.Channel(0);
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
        for (uint8_t asked : {0, 1, 2, 3}) {
            r->faceDetectState = 0;
            std::vector<uint8_t> e = msg(0xD05, 0, 13);
            e[12] = asked;
            msc.run(e);
            masks.push_back(r->faceDetectEnableMask);
        }
        zerx = static_cast<uint32_t>(f.zerx);
        states.push_back(r->faceDetectState);  // enabled by the last
        std::vector<uint8_t> st = msg(0xD00, 0, 12);
        msc.run(st);
        states.push_back(r->faceDetectState);
        std::vector<uint8_t> d = msg(0xD04, 0, 12);
        disableStarted = msc.run(d);
        states.push_back(r->faceDetectState);
        std::vector<uint8_t> sp = msg(0xD01, 0, 12);
        msc.run(sp);
        msc.run(d);
        states.push_back(r->faceDetectState);
        auto window4 = [&](uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t* status) {
            std::vector<uint8_t> m = msg(0xD0C, 0, 20);
            put16(m, 12, x), put16(m, 14, y), put16(m, 16, w), put16(m, 18, h);
            return msc.run(m, nullptr, status);
        };
        outside = window4(1, 0, 1000, 1000, &outsideStatus);
        r->configIndex = CDSControllerBase::kNoConfig;
        noConfig = window4(0, 0, 1000, 1000, &noConfigStatus);
        r->configIndex = 0;
        kept = window4(100, 200, 300, 400, nullptr);
        std::memcpy(window, r->fdWindow, sizeof window);
        std::vector<uint8_t> in = msg(0xD06, 0, 20);
        put32(in, 12, 640);
        noSize = msc.run(in);
        r->faceDetectCapacity = 10;
        std::vector<uint8_t> cs = msg(0xD03, 0, 21);
        msc.run(cs);
        count0 = get32(cs, 12);
        put32(cs, 12, 50);
        msc.run(cs);
        count50 = get32(cs, 12);
        msc.flow(nullptr);
    });
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    EXPECT_EQ(masks, (std::vector<uint32_t>{3, 1, 2, 3}));
    EXPECT_EQ(zerx, 1u);
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 2, 2, 0}));
    EXPECT_EQ(disableStarted, -1);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(outsideStatus, 2);
    EXPECT_EQ(noConfig, 0);
    EXPECT_EQ(noConfigStatus, 2);
    EXPECT_EQ(kept, -1);
    EXPECT_EQ(window[0], 100);
    EXPECT_EQ(window[3], 400);
    EXPECT_EQ(noSize, -1);
    EXPECT_EQ(count0, 1u);
    EXPECT_EQ(count50, 10u);
}

// The window in thousandths of the preview crop becomes pixels (a
// 4000-wide crop: 100 thousandths at x + 400, 500 of them 2000
// wide) and reads back as the thousandths it was, also mapped through a
// cropped and scaled image; a sliver is at least 2 wide; before a
// configuration the read is status 2.
TEST(ChannelSwitch, FaceDetectionWindowReadsBackThroughItsPixels) {
    Camera c;
    std::vector<uint32_t> rect, scaledRect;
    std::vector<uint16_t> back, scaledBack;
    uint32_t sliver = 0;
    uint16_t noConfigStatus = 0;
    c.run([&] {
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        const sDSCRect preview = {100, 50, 4000, 3000};
        r->previewCrop = &preview;
        r->configIndex = 0;
        auto set = [&](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
            std::vector<uint8_t> m = msg(0xD0C, 0, 20);
            put16(m, 12, x), put16(m, 14, y), put16(m, 16, w), put16(m, 18, h);
            msc.run(m);
        };
        auto get = [&](std::vector<uint16_t>& into) {
            std::vector<uint8_t> m = msg(0xD0D, 0, 20);
            msc.run(m);
            for (uint32_t at = 12; at < 20; at += 2) into.push_back(get16(m, at));
        };
        set(100, 200, 500, 400);
        rect.assign(r->fdRect, r->fdRect + 4);
        get(back);
        r->fdInputMode = 1, r->fdCrop = {500, 650, 2000, 1200}, r->fdScaled[0] = 1000, r->fdScaled[1] = 600;
        msc.UpdateFDCrop(r);
        scaledRect.assign(r->fdRect, r->fdRect + 4);
        get(scaledBack);
        const sDSCRect narrow = {0, 0, 1500, 1000};
        r->previewCrop = &narrow;
        set(0, 0, 1, 1000);  // 1.5 pixels
        sliver = r->fdRect[2];
        r->configIndex = CDSControllerBase::kNoConfig;
        std::vector<uint8_t> m = msg(0xD0D, 0, 20);
        msc.run(m, nullptr, &noConfigStatus);
        r->previewCrop = nullptr;
    });
    EXPECT_EQ(rect, (std::vector<uint32_t>{500, 650, 2000, 1200}));
    EXPECT_EQ(back, (std::vector<uint16_t>{100, 200, 500, 400}));
    EXPECT_EQ(scaledRect, (std::vector<uint32_t>{0, 0, 1000, 600}));
    EXPECT_EQ(scaledBack, (std::vector<uint16_t>{100, 200, 500, 400}));
    EXPECT_EQ(sliver, 2u);
    EXPECT_EQ(noConfigStatus, 2);
}

// A host frame for face detection: kind 0 (two planes) and the output
// linked from shared memory reach the flow's offline input with a
// metadata buffer naming the kind (262) and the two words from 12; a kind
// past 1 or a plane past the shared region posts nothing.
TEST(ChannelSwitch, OfflineFaceDetectionPostsOnlyAWholeSharedFrame) {
    Camera c;
    std::vector<int> results;
    uint64_t header = 0, count = 0;
    uint32_t one = 0, metaOne = 0;
    uint16_t words[2] = {}, code = 0;
    int pending = -1;
    c.run([&] {
        mapShared();
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        const unsigned long metaSize = 13032, align = 64, stride = 0;
        CBufferPoolStatic meta("Meta", nullptr, 2, 1, &metaSize, &align, &stride);
        CPipe pipe("PipeOfflineFD", nullptr, 5);
        CObject flow("Flow", nullptr);
        pipe.AttachFilter(&flow);
        r->controllerMetaPool = &meta, r->pipeOfflineFD = &pipe;
        std::vector<uint8_t> m = msg(0xD08, 0, 80);
        put16(m, 12, 0x11), put16(m, 14, 0x22);
        put32(m, 24, static_cast<uint32_t>(kShared)), put32(m, 28, 0x1000), put32(m, 32, 64);
        put32(m, 44, static_cast<uint32_t>(kShared + 0x1000)), put32(m, 48, 0x800), put32(m, 52, 64);
        put32(m, 64, static_cast<uint32_t>(kShared + 0x2000)), put32(m, 68, 0x100);
        put32(m, 16, 2);
        results.push_back(msc.run(m));  // no such kind
        put32(m, 16, 0);
        put32(m, 48, kSharedBytes);  // plane 1 runs past the region
        results.push_back(msc.run(m));
        ruzMsg none = {};
        pending = pipe.Pend(&none, 0) == 0 ? 1 : 0;
        put32(m, 48, 0x800);
        results.push_back(msc.run(m));
        ruzMsg got = {};
        if (pipe.Pend(&got, 0) == 0) {
            header = got.header, count = got.BufferCount();
            std::memcpy(&one, got.body + 120, 4);
            std::memcpy(words, got.body + 124, 4);
            const auto* mb = static_cast<const uint8_t*>(got.Buffers()[1]->BlockAddress(0));
            std::memcpy(&metaOne, mb + 4, 4);
            std::memcpy(&code, mb + 120, 2);
            for (int i = 0; i < 3; ++i) got.Buffers()[i]->Release(false, false);
        }
        r->controllerMetaPool = nullptr, r->pipeOfflineFD = nullptr;
        CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
    });
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0}));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(header, 0x20000A0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(words[0], 0x11);
    EXPECT_EQ(words[1], 0x22);
    EXPECT_EQ(metaOne, 1u);
    EXPECT_EQ(code, 262);
    EXPECT_EQ(Camera::count("FD offline: input kind 2 refused"), 1u);
}

// The Rilo layer's output, crop and zoom rows: each at its least length
// without the length line and one byte short with it; a scaler crop equal
// to the stored one changes nothing; a preview scaler past 2 is refused
// and the one in force kept; the zoom now is the front end's crop against
// its 1.0x crop (with the back ends' in mode 1); the tele's limit through
// the first field-of-view ratio; the switch-over factor of another
// platform is channel 1's first ratio.
TEST(ChannelSwitch, RiloOutputCropAndZoomRows) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0xB06, 29}, {0xB0E, 24}, {0xB0A, 20}, {0xB16, 28}, {0xB11, 28}, {0x80A, 28}, {0x80D, 28}, {0x902, 36},
        {0x80E, 13}, {0x80F, 16}, {0x813, 16}, {0x811, 16}, {0x814, 14}, {0x812, 14}, {0x816, 16},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    std::vector<int> results;
    std::vector<uint32_t> got;
    uint8_t scaler = 9;
    size_t windowsAfterSame = 0, windowsBefore = 0;
    c.run([&] {
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> m = msg(id, 0, bytes);
            msc.run(m);
            lines.push_back(Camera::count(b));
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
        std::vector<uint8_t> crop = msg(0x80A, 0, 28);
        put32(crop, 12, 10), put32(crop, 16, 20), put32(crop, 20, 1920), put32(crop, 24, 1080);
        results.push_back(msc.run(crop));
        windowsBefore = msc.ic[0].commands.size();
        results.push_back(msc.run(crop));  // the same crop again
        windowsAfterSame = msc.ic[0].commands.size();
        got.push_back(r->besCrop.width);
        std::vector<uint8_t> ps = msg(0x80E, 0, 13);
        ps[12] = 1;
        results.push_back(msc.run(ps));
        ps[12] = 3;
        results.push_back(msc.run(ps));
        scaler = r->previewScaler;
        r->fesCrop = {0, 0, 2000, 1500}, r->fesCrop1x = {0, 0, 4000, 3000};
        r->besCrop = {0, 0, 960, 540}, r->besCrop1x = {0, 0, 1920, 1080};
        std::vector<uint8_t> now = msg(0x811, 0, 16);
        msc.run(now);
        got.push_back(get16(now, 12));
        r->outputZoomMode = 1;
        msc.run(now);
        got.push_back(get16(now, 12));
        r->fovDeltaH = 2048, r->fovDeltaV = 1536;
        std::vector<uint8_t> sw = msg(0x814, 1, 14);
        msc.Channel(1)->fovDeltaH = 2500;
        msc.run(sw);
        got.push_back(get16(sw, 12));
        std::vector<uint8_t> fes = msg(0x902, 0, 36);
        r->fesOutputWidth = 2000, r->fesOutputHeight = 1500;
        msc.run(fes);
        got.push_back(get32(fes, 20));
        got.push_back(get32(fes, 32));
    });
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1}));
    EXPECT_EQ(windowsAfterSame, windowsBefore);
    EXPECT_EQ(scaler, 1);
    EXPECT_EQ(got, (std::vector<uint32_t>{1920, 512, 256, 2500, 2000, 1500}));
}

// A statistics block that keeps the tile intervals, component regions and
// gammas it is given.
struct StatRowsProbe : FEStatProbe {
    int TileIntervalSet(uint16_t x, uint16_t y, bool) override { return intervals.push_back({x, y}), 0; }
    int ComponentRegionSet(uint32_t k, const sBTRect* r, bool) override {
        return regions.push_back({k, r->x, r->y, r->width, r->height}), 0;
    }
    int CSCGammaSet(const uint16_t* t, uint16_t n) override { return gamma.emplace_back(t, t + n), 0; }
    int AEWindowSet(int i, const sBTRect* r, bool) override {
        return windows.push_back({static_cast<uint32_t>(i), r->x, r->y, r->width, r->height}), 0;
    }
    int AWBWindowEnable(int i, bool on, bool) override { return awbEnables.push_back(i << 1 | on), 0; }
    int AEWindowEnable(int, bool, bool) override { return 0; }
    int AF2DFilterCoefSet(uint32_t, uint16_t, short* k) override { return coefficients.assign(k, k + 9), 0; }
    int AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) override {
        return horizontal = a | b << 1 | c << 2 | d << 3, 0;
    }
    std::vector<std::vector<uint32_t>> intervals, regions, windows;
    std::vector<int> awbEnables;
    std::vector<std::vector<uint16_t>> gamma;
    std::vector<short> coefficients;
    int horizontal = -1;
};

// The Rilo layer's statistics rows: each at its least length and one byte
// short; the row's tile grid (5 x 3 over 1000 x 600: intervals of 200, a
// grid of no columns 0 across); a window outside the frame answers 1 with
// status 2; the gamma the next start applies is the one sent, not what the
// host later wrote into its message; the colour conversion's offsets at
// 50 and 52 stored times 64, the histogram's words above 1024 in 64ths.
TEST(ChannelSwitch, RiloStatisticsRowsKeepWhatTheHostSent) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0xC000, 24}, {0xC001, 24},  {0xC005, 66},         {0xC006, 66}, {0xC007, 53}, {0xC008, 53},
        {0xC009, 70}, {0xC00B, 526}, {0xC00C, 12 + 16384}, {0xC00E, 16}, {0xC010, 36}, {0xC011, 36},
        {0xC013, 44}, {0xC014, 16},  {0xC015, 18},         {0xC016, 20}, {0xC017, 13}, {0x8416, 13},
        {0x8417, 13}, {0x8418, 16},  {0x8419, 16},         {0x841A, 16}, {0x242, 20},
    };
    Camera c;
    std::vector<size_t> lines, shortLines;
    std::vector<std::vector<uint32_t>> intervals, regions;
    std::vector<uint16_t> gammaAtStart;
    int outside = 0;
    uint16_t outsideStatus = 0, csc19 = 0, csc20 = 0, pastStatus = 0;
    std::vector<int> windowResults, awbEnables;
    bool contrast = false;
    std::vector<std::vector<uint32_t>> windows;
    uint32_t hist48 = 0, hist56 = 0, hist48At1024 = 0, hist56At1024 = 0;
    std::vector<short> coefficients;
    int horizontal = -1;
    c.run([&] {
        StatRowsProbe probe;
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        sDSCChannelInfoRilo* x = msc.RiloChannel(0);
        x->algoFEStat = &facade;
        r->configIndex = 0;
        r->fesCrop = {0, 0, 1000, 600}, r->fesOutputWidth = 1000, r->fesOutputHeight = 600;
        r->besCrop = {0, 0, 1000, 600};
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> m = msg(id, 0, bytes);
            msc.run(m);
            lines.push_back(Camera::count(b));
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
        probe.intervals.clear(), probe.regions.clear();
        auto tiles = [&](uint16_t x0, uint16_t w, uint16_t cols, uint16_t rowsN, uint16_t* status) {
            std::vector<uint8_t> m = msg(0xC001, 0, 24);
            put16(m, 12, x0), put16(m, 14, 0), put16(m, 16, w), put16(m, 18, 1000);
            put16(m, 20, cols), put16(m, 22, rowsN);
            return msc.run(m, nullptr, status);
        };
        tiles(0, 1000, 5, 3, nullptr);
        tiles(0, 1000, 0, 3, nullptr);
        tiles(0, 1000, 7, 3, nullptr);  // 142 across, to a multiple of 4
        outside = tiles(1, 1000, 5, 3, &outsideStatus);
        intervals = probe.intervals, regions = probe.regions;
        std::vector<uint8_t> g = msg(0xC00B, 0, 526);
        for (uint32_t i = 0; i < 257; ++i) put16(g, 12 + 2 * i, static_cast<uint16_t>(4 * i));
        msc.run(g);
        std::fill(g.begin() + 12, g.end(), 0xEE);  // the host reuses its message
        probe.gamma.clear();
        msc.UpdateSetFileParams(0);
        if (!probe.gamma.empty()) gammaAtStart = probe.gamma.back();
        std::vector<uint8_t> csc = msg(0xC005, 0, 66);
        put16(csc, 50, 100), put16(csc, 52, 200);
        msc.run(csc);
        std::memcpy(&csc19, x->cscConfig + 38, 2);
        std::memcpy(&csc20, x->cscConfig + 40, 2);
        std::vector<uint8_t> hist = msg(0xC009, 0, 70);
        put32(hist, 12, 2048), put32(hist, 16, 2048);
        msc.run(hist);
        std::memcpy(&hist48, x->colorHistConfig + 48, 4);
        std::memcpy(&hist56, x->colorHistConfig + 56, 4);
        put32(hist, 12, 1024);  // one of them not above 1024: both kept
        msc.run(hist);
        std::memcpy(&hist48At1024, x->colorHistConfig + 48, 4);
        std::memcpy(&hist56At1024, x->colorHistConfig + 56, 4);
        // Host windows 0-3: AE 1 measured as the block's window 5, an AE
        // index of 4 past the table (status 2), an AWB window of no size
        // switched off.
        r->rawWidth = 4000, r->rawHeight = 3000;
        auto window = [&](uint16_t id, uint32_t i, uint16_t w, uint16_t* status) {
            std::vector<uint8_t> m = msg(id, 0, 24);
            put32(m, 12, i), put16(m, 16, 0), put16(m, 18, 0), put16(m, 20, w), put16(m, 22, w);
            return msc.run(m, nullptr, status);
        };
        windowResults.push_back(window(0x8200, 1, 500, nullptr));
        windowResults.push_back(window(0x8200, 4, 500, &pastStatus));
        windowResults.push_back(window(0x8303, 2, 0, nullptr));
        windows = probe.windows, awbEnables = probe.awbEnables;
        // The AF 2D filter's nine coefficients from byte 18; the
        // horizontal filter's four enables, one byte each.
        std::vector<uint8_t> af = msg(0xC010, 0, 36);
        for (uint16_t i = 0; i < 9; ++i) put16(af, 18 + 2 * i, static_cast<uint16_t>(100 + i));
        msc.run(af);
        coefficients = probe.coefficients;
        std::vector<uint8_t> he = msg(0xC014, 0, 16);
        he[12] = 1, he[13] = 0, he[14] = 1, he[15] = 0;
        msc.run(he);
        horizontal = probe.horizontal;
        std::vector<uint8_t> cf = msg(0x8417, 0, 13);
        cf[12] = 1;
        msc.run(cf);
        contrast = msc.ContrastFocus();
        x->algoFEStat = nullptr;
    });
    EXPECT_EQ(windowResults, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(pastStatus, 2);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0][0], 5u);
    EXPECT_EQ(windows[0][3], 2000u);  // half of the 4000-pixel raw frame
    EXPECT_EQ(awbEnables, (std::vector<int>{2 << 1}));
    EXPECT_TRUE(contrast);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], 0u) << std::hex << rows[i].first;
        EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    }
    EXPECT_EQ(intervals, (std::vector<std::vector<uint32_t>>{{200, 200}, {0, 200}, {140, 200}}));
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(regions[0], (std::vector<uint32_t>{7, 0, 0, 1000, 600}));
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(outsideStatus, 2);
    ASSERT_EQ(gammaAtStart.size(), 257u);
    EXPECT_EQ(gammaAtStart[1], 4);
    EXPECT_EQ(gammaAtStart[256], 1024);
    EXPECT_EQ(csc19, 6400);
    EXPECT_EQ(csc20, 12800);
    EXPECT_EQ(hist48, 32u);
    EXPECT_EQ(hist56, 32u);
    EXPECT_EQ(hist48At1024, 1024u);
    EXPECT_EQ(hist56At1024, 2048u);
    EXPECT_EQ(coefficients, (std::vector<short>{100, 101, 102, 103, 104, 105, 106, 107, 108}));
    EXPECT_EQ(horizontal, 0b0101);
}

// The block's side of the AF window rows: the windows record, the face
// windows, an AE window read back.
struct AfWindowsProbe : CFEStat {
    AfWindowsProbe() : CFEStat("AfWindowsProbe", nullptr, 40, 1, 0) {}
    int AFWindowsSet(sCFEStatAFWindowsSet* w, bool) override { return records.push_back(*w), 0; }
    int AF4FDEnableSet(bool on, bool) override { return fdEnables.push_back(on), 0; }
    int AF4FDWindowSet(uint16_t w, uint16_t scale, bool) override { return fdWindows.push_back({w, scale}), 0; }
    int AEWindowGet(int i, sBTRect* r) override {
        aeAsked.push_back(i);
        *r = {150, 60, 500, 300};
        return 0;
    }
    std::vector<sCFEStatAFWindowsSet> records;
    std::vector<bool> fdEnables;
    std::vector<std::pair<uint16_t, uint16_t>> fdWindows;
    std::vector<int> aeAsked;
};

// AF windows: an index of 16 or a window outside the frame refused with
// status 2 and nothing kept; the weights place every kept window of a
// size in one record with the pending word of their indexes, then clear
// it (and, with the controller's display on, draws the windows); a face
// window of scale 0 uses and echoes 4096, 0xFFFF turns the face windows
// off; an AE window read back in thousandths of the preview crop, an index
// of 4 refused.
TEST(ChannelSwitch, RiloAfWindowRowsKeepWindowsForTheWeights) {
    Camera c;
    std::vector<uint16_t> statuses;
    std::vector<sCFEStatAFWindowsSet> records;
    std::vector<bool> fdEnables;
    std::vector<std::pair<uint16_t, uint16_t>> fdWindows;
    std::vector<int> aeAsked;
    uint16_t echoedScale = 0, got[4] = {};
    uint32_t pendingAfter = 9, drawn = 0;
    std::vector<uint32_t> colours;
    float width2 = 0;
    c.run([&] {
        AfWindowsProbe probe;
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        sDSCChannelInfoRilo* x = msc.RiloChannel(0);
        x->algoFEStat = &facade;
        r->configIndex = 0;
        r->rawWidth = 4000, r->rawHeight = 3000;
        r->besCrop = {100, 0, 1000, 600};
        auto run = [&](std::vector<uint8_t>& m) {
            uint16_t status = 0;
            msc.run(m, nullptr, &status);
            statuses.push_back(status);
        };
        auto af = [&](uint32_t i, uint16_t x0, uint16_t w) {
            std::vector<uint8_t> m = msg(0x8401, 0, 24);
            put32(m, 12, i), put16(m, 16, x0), put16(m, 18, 0), put16(m, 20, w), put16(m, 22, 500);
            run(m);
        };
        af(2, 0, 500);
        af(3, 100, 250);
        af(16, 0, 500);   // past the table
        af(4, 600, 500);  // outside the frame
        std::vector<uint8_t> wt = msg(0x8403, 0, 28);
        for (uint32_t i = 0; i < 16; ++i) wt[12 + i] = 1;
        wt[12 + 5] = 0;
        {
            // The display over a 2000 x 1000 frame no stage crops.
            CProcWindowService windows{"ProcWin", nullptr, 6};
            CROIService roi{"ROI", nullptr, 4, 0};
            windows.SensorCfgSet(0, 0, 2000, 1000, false, false);
            CProcWindowService::sRect rects[CProcWindowService::kRects];
            CProcWindowService::sSize sizes[CProcWindowService::kSizes];
            for (auto& k : rects) k = {0, 0, 2000, 1000};
            for (auto& z : sizes) z = {2000, 1000};
            windows.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
            msc.afDisplay(true);
            run(wt);
            msc.afDisplay(false);
            sROIDisplayNode node{};
            roi.DisplayGetNode(0, 0, &node);
            std::memcpy(&drawn, node.bytes + sROIDisplayNode::kCountAt, 4);
            for (uint32_t i : {0u, 2u, 3u, 5u, 15u}) {
                uint32_t colour = 0;
                std::memcpy(&colour, node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i + 16, 4);
                colours.push_back(colour);
            }
            std::memcpy(&width2, node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * 2 + 8, 4);
            CProcWindowService::instance = nullptr;
            CROIService::instance = nullptr;
        }
        pendingAfter = x->afPending;
        std::vector<uint8_t> fd = msg(0x8404, 0, 16);
        put16(fd, 12, 1), put16(fd, 14, 0);
        run(fd);
        echoedScale = get16(fd, 14);
        put16(fd, 12, 0xFFFF), put16(fd, 14, 100);
        run(fd);
        std::vector<uint8_t> g = msg(0x8204, 0, 24);
        run(g);
        for (uint32_t k = 0; k < 4; ++k) got[k] = get16(g, 16 + 2 * k);
        put32(g, 12, 4);
        run(g);
        records = probe.records, fdEnables = probe.fdEnables, fdWindows = probe.fdWindows, aeAsked = probe.aeAsked;
        x->algoFEStat = nullptr;
    });
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 0, 2, 2, 0, 0, 0, 0, 2}));
    ASSERT_EQ(records.size(), 1u);
    const uint8_t* b = records[0].bytes;
    uint32_t pending = 0;
    std::memcpy(&pending, b + 272, 4);
    EXPECT_EQ(pending, 5u);  // windows 2 and 3
    EXPECT_EQ(pendingAfter, 0u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(b[256 + i], i == 2 || i == 3 ? 1 : 0) << i;
    // Drawn: window 0 in 4, 15 in 1, a weight of 0 in 3, the others in 5;
    // window 2 half the frame wide.
    EXPECT_EQ(drawn, 16u);
    EXPECT_EQ(colours, (std::vector<uint32_t>{4, 5, 5, 3, 1}));
    EXPECT_FLOAT_EQ(width2, 0.5f);
    sBTRect w2 = {}, w3 = {};
    std::memcpy(&w2, b + 16 * 2, sizeof w2);
    std::memcpy(&w3, b + 16 * 3, sizeof w3);
    EXPECT_EQ(w2.width, 2000u);  // half of the 4000-pixel raw frame
    EXPECT_EQ(w3.x, 400u);
    EXPECT_EQ(fdEnables, (std::vector<bool>{true, false}));
    EXPECT_EQ(fdWindows, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 4096}, {0xFFFF, 100}}));
    EXPECT_EQ(echoedScale, 4096);
    EXPECT_EQ(aeAsked, (std::vector<int>{4}));
    EXPECT_EQ(got[0], 50);   // (150 - 100) of 1000
    EXPECT_EQ(got[1], 100);  // 60 of 600
    EXPECT_EQ(got[2], 500);
    EXPECT_EQ(got[3], 500);
}

// The block's side of the statistics output rows.
struct StatOutputsProbe : CFEStat {
    StatOutputsProbe() : CFEStat("StatOutputsProbe", nullptr, 40, 1, 0) {}
    int FPNSConfigSet(const sCFEStatFPNSConfig* k, bool) override {
        uint32_t mode = 0;
        std::memcpy(&mode, k->bytes + 48, 4);
        return fpnsModes.push_back(mode), 0;
    }
    int FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool) override {
        uint16_t h = 0;
        std::memcpy(&h, size->bytes + 10, 2);
        return fpnsSizes.push_back({r->width, r->height, h}), 0;
    }
    int ComponentEnable(uint32_t component, bool on, bool) override {
        return enables.push_back(component << 1 | on), 0;
    }
    int StatPixelOutputConfig(uint32_t, uint32_t source) override { return sources.push_back(source), 0; }
    int ColorHistConfigGet(sFEStatColorHistConfig* k) override {
        for (size_t i = 0; i < sizeof k->bytes; ++i) k->bytes[i] = static_cast<uint8_t>(i + 1);
        return 0;
    }
    std::vector<uint32_t> fpnsModes, enables, sources;
    std::vector<std::vector<uint32_t>> fpnsSizes;
};

// The row and column sums: 1 then 7 reconfigures with mode 2; 7 on a
// fresh channel only turns component 11 off; the window maps to the
// statistics region (its height twice in the size). The edge map of
// sources 0 and 0 configures -1 on the channel's own pipe alone. The
// colour histogram read back at the set's places. The radial gains kept
// with their scale.
TEST(ChannelSwitch, RiloStatisticsOutputRows) {
    Camera c;
    std::vector<uint32_t> fpnsModes, enables, sources;
    std::vector<std::vector<uint32_t>> fpnsSizes;
    int edge = -9;
    uint8_t dual = 9;
    std::vector<uint8_t> hist;
    uint16_t scale = 0;
    uint8_t loaded = 0;
    uint32_t pool = 0, rowBytes = 0;
    c.run([&] {
        StatOutputsProbe probe;
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        sDSCChannelInfoRilo* x = msc.RiloChannel(0);
        x->algoFEStat = &facade;
        r->configIndex = 0;
        r->fesCrop = {0, 0, 1000, 600}, r->fesOutputWidth = 1000, r->fesOutputHeight = 600;
        r->besCrop = {0, 0, 1000, 600};
        auto enable = [&](uint8_t v) {
            std::vector<uint8_t> m = msg(0xC019, 0, 13);
            m[12] = v;
            msc.run(m);
        };
        enable(7);
        enable(1);
        enable(7);
        enable(0);
        std::vector<uint8_t> w = msg(0xC018, 0, 20);
        put16(w, 16, 500), put16(w, 18, 500);
        msc.run(w);
        std::vector<uint8_t> e = msg(0xC012, 0, 60);
        edge = msc.run(e);
        dual = x->dualStat;
        std::vector<uint8_t> h = msg(0xC00A, 0, 70);
        msc.run(h);
        hist.assign(h.begin() + 12, h.end());
        std::vector<uint8_t> info = msg(0xC00F, 0, 36);
        put32(info, 28, 0xEEEE), put32(info, 32, 0xEEEE);
        msc.run(info);
        pool = get32(info, 28), rowBytes = get32(info, 32);
        std::vector<uint8_t> g = msg(0xC404, 0, 14 + 514);
        put16(g, 12, 0x0203);
        msc.run(g);
        scale = x->spatialNoiseRadiusScale, loaded = x->radialGainsLoaded;
        fpnsModes = probe.fpnsModes, enables = probe.enables, sources = probe.sources, fpnsSizes = probe.fpnsSizes;
        x->algoFEStat = nullptr;
    });
    EXPECT_EQ(fpnsModes, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(enables, (std::vector<uint32_t>{11 << 1, 11 << 1 | 1, 11 << 1 | 1, 11 << 1}));
    EXPECT_EQ(fpnsSizes, (std::vector<std::vector<uint32_t>>{{500, 300, 300}}));
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(dual, 0);
    EXPECT_EQ(sources, (std::vector<uint32_t>{0xFFFFFFFFu}));
    ASSERT_EQ(hist.size(), 58u);
    EXPECT_EQ(hist[24 - 12], 1);   // byte 0 of the record at 24
    EXPECT_EQ(hist[54 - 12], 31);  // byte 30 at 54
    EXPECT_EQ(hist[12 - 12], 49);  // the word at 48 to 12
    EXPECT_EQ(hist[20 - 12], 47);  // the half at 46 to 20
    EXPECT_EQ(scale, 0x0203);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(pool, 4u);  // channel 0's statistics pool
    EXPECT_EQ(rowBytes, 64u);
}

// The block's side of a burst's AF windows.
struct BracketWindowsProbe : CFEStat {
    BracketWindowsProbe() : CFEStat("BracketWindowsProbe", nullptr, 40, 1, 0) {}
    int AFWindow4BracketCaptureSet(int i, const sBTRect* r, bool) override {
        return windows.push_back({static_cast<uint32_t>(i), r->x, r->width}), 0;
    }
    int AFWindow4BracketCaptureConfigured(bool) override { return ++configured, 0; }
    std::vector<std::vector<uint32_t>> windows;
    int configured = 0;
};

// A manual bracket's AF windows (count at 88, entries from 92) reach the
// block of each channel in the word's mask, an index past 15 left out,
// then the block is told they are all there.
TEST(ChannelSwitch, RiloManualBracketPlacesItsAfWindows) {
    Camera c;
    std::vector<std::vector<uint32_t>> windows;
    int configured = 0;
    c.run([&] {
        BracketWindowsProbe probe;
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
        CmdMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        msc.RiloChannel(0)->algoFEStat = &facade;
        r->streaming = 1;
        r->fesCrop = {0, 0, 1000, 600}, r->fesOutputWidth = 1000, r->fesOutputHeight = 600;
        r->besCrop = {0, 0, 1000, 600};
        std::vector<uint8_t> m = msg(0x233, 1u << 16, 336);
        put16(m, 12, 1);
        put16(m, 88, 2);
        put32(m, 92, 3), put16(m, 96, 100), put16(m, 98, 0), put16(m, 100, 500), put16(m, 102, 500);
        put32(m, 104, 16), put16(m, 112, 500), put16(m, 114, 500);
        msc.run(m);
        windows = probe.windows, configured = probe.configured;
        r->streaming = 0;
        msc.RiloChannel(0)->algoFEStat = nullptr;
    });
    EXPECT_EQ(windows, (std::vector<std::vector<uint32_t>>{{3, 100, 500}}));
    EXPECT_EQ(configured, 1);
}

// The Rilo layer's window, statistics output, vision and tuning rows
// refuse a message one byte short of what they read or answer.
TEST(ChannelSwitch, RiloNewerRowsRefuseShortMessages) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0x8204, 24}, {0x8302, 24}, {0x8400, 24}, {0x8401, 24}, {0x8403, 28}, {0x8404, 16},  {0xC00A, 70},
        {0xC00F, 36}, {0xC012, 60}, {0xC018, 20}, {0xC019, 13}, {0xC11B, 76}, {0xC404, 528}, {0x4700, 20},
        {0x4701, 28}, {0x5007, 13}, {0x5008, 28}, {0x5009, 20}, {0xB15, 84},  {0x815, 20},   {0xA1E, 13},
        {0xA20, 24},  {0xA23, 13},  {0xA43, 13},  {0xA45, 13},  {0xA2D, 13},  {0xA2E, 13},   {0xA33, 16},
        {0xA34, 40},  {0xA35, 40},  {0xA46, 84},  {0x25B, 356}, {0x25C, 468}, {0x25D, 1284},
    };
    Camera c;
    std::vector<size_t> shortLines;
    c.run([&] {
        CmdMsc msc;
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
    });
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
}

// The vision rows: a negative algorithm parameter sent as 0xFFFFFFFF, the
// control's two enables in bits 0 and 1; a raw-resize format of 9 kept and
// sent as 4; the crop to the vision resize. A camera-control region
// outside the frame answers 1 with status 2; the valid rectangle of an
// output of no size is empty at the position from 56.
// The back-end scaler processor as the rows reach it: its properties kept
// by id (the real one forwards them to algorithm control).
struct RecordingBesProc : CAlgoControlBESProc {
    RecordingBesProc() : CAlgoControlBESProc("BES", nullptr, 6, kAlgoControlMapShared) {}
    std::map<uint32_t, uint32_t> props;
    int PropertyWrite(uint64_t, uint32_t property, uint32_t value) override {
        props[property] = value;
        return 0;
    }
    int PropertyRead(uint64_t, uint32_t property, uint32_t* value) override {
        *value = props[property];
        return 0;
    }
};

TEST(ChannelSwitch, RiloVisionRowsAndTheValidRectangle) {
    Camera c;
    uint32_t p804 = 0, p805 = 0, p802 = 0, p808 = 0, format = 0, roiRect[4] = {};
    int roiTaken = -9;
    std::vector<std::string> notes;
    int roi = -9;
    uint16_t roiStatus = 0;
    uint32_t rect[4] = {};
    c.run([&] {
        CmdMsc msc;
        RecordingBesProc bes;
        CVisionResizeRidez vr("VR", nullptr, 100, 0, false);
        msc.besProc(&bes);
        msc.RiloChannel(0)->visionResize = &vr;
        bes.PropertyWrite(0, 0x808, 5);  // the field-of-view switch, past the four parameters
        std::vector<uint8_t> v = msg(0x4701, 0, 28);
        put32(v, 12, static_cast<uint32_t>(-5)), put32(v, 16, 7);
        msc.run(v);
        bes.PropertyRead(0, 0x804, &p804), bes.PropertyRead(0, 0x805, &p805), bes.PropertyRead(0, 0x808, &p808);
        std::vector<uint8_t> k = msg(0x4700, 0, 20);
        put32(k, 12, 0), put32(k, 16, 3);
        msc.run(k);
        bes.PropertyRead(0, 0x802, &p802);
        std::vector<uint8_t> o = msg(0x5009, 0, 20);
        put16(o, 12, 100), put16(o, 14, 50), put32(o, 16, 9);
        msc.run(o);
        format = msc.RiloChannel(0)->rawResizeOutFormat;
        std::vector<uint8_t> cr = msg(0x5008, 0, 28);
        put32(cr, 20, 640), put32(cr, 24, 480);
        msc.run(cr);
        notes.push_back("format " + std::to_string(vr.OutputFormat()));
        notes.push_back("size " + std::to_string(vr.OutputWidth()) + " " + std::to_string(vr.OutputHeight()));
        notes.push_back("crop " + std::to_string(vr.InputCrop().width) + " " + std::to_string(vr.InputCrop().height));
        std::vector<uint8_t> r = msg(0x815, 0, 20);
        put16(r, 12, 900), put16(r, 16, 200), put16(r, 18, 200);
        roi = msc.run(r, nullptr, &roiStatus);
        put16(r, 12, 100), put16(r, 14, 50), put16(r, 16, 300), put16(r, 18, 400);
        roiTaken = msc.run(r);
        std::memcpy(roiRect, msc.ic[0].roi, sizeof roiRect);
        std::vector<uint8_t> b = msg(0xB15, 0, 84);
        put32(b, 56, 12), put32(b, 60, 34);
        msc.run(b);
        for (uint32_t i = 0; i < 4; ++i) rect[i] = get32(b, 68 + 4 * i);
        msc.RiloChannel(0)->visionResize = nullptr;
        msc.besProc(nullptr);
    });
    EXPECT_EQ(p804, 0xFFFFFFFFu);
    EXPECT_EQ(p805, 7u);
    EXPECT_EQ(p802, 2u);
    EXPECT_EQ(format, 4u);
    EXPECT_EQ(notes, (std::vector<std::string>{"format 4", "size 100 50", "crop 640 480"}));
    EXPECT_EQ(roi, 1);
    EXPECT_EQ(roiStatus, 2);
    EXPECT_EQ(p808, 5u);
    EXPECT_EQ(roiTaken, 0);
    EXPECT_EQ(std::vector<uint32_t>(roiRect, roiRect + 4), (std::vector<uint32_t>{100, 50, 300, 400}));
    EXPECT_EQ(rect[0], 12u);
    EXPECT_EQ(rect[1], 34u);
    EXPECT_EQ(rect[2], 0u);
    EXPECT_EQ(rect[3], 0u);
}

// The valid-rectangle query's crop with borders under the front end's
// auto-adjust: the part filling the border-free output, centred, even,
// its width aligned to 4 (8 under the horizontal shift); unchanged
// without a border, without auto-adjust or with nothing border-free.
TEST(ChannelSwitch, ValidRectangleCropLeavesTheBorders) {
    struct Case {
        uint8_t adjust, shift;
        uint32_t bx, by, ow, oh;
        std::vector<uint32_t> crop, want;
    } cases[] = {
        {1, 0, 0, 0, 1920, 1080, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}},
        {0, 0, 96, 0, 1920, 1080, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}},
        {1, 0, 96, 0, 1920, 1080, {0, 0, 4000, 3000}, {200, 0, 3600, 3000}},
        {1, 1, 100, 54, 1920, 1080, {0, 0, 1000, 750}, {56, 36, 888, 676}},
        {1, 0, 960, 0, 1920, 1080, {8, 8, 400, 300}, {8, 8, 400, 300}},
    };
    for (const Case& k : cases) {
        sDSCChannelInfo r{};
        r.fesAutoAdjust = k.adjust, r.fesHShift = k.shift;
        uint32_t crop[4];
        std::copy(k.crop.begin(), k.crop.end(), crop);
        CDSControllerRilo::BorderFreeCrop(r, crop, k.bx, k.by, k.ow, k.oh);
        EXPECT_EQ(std::vector<uint32_t>(crop, crop + 4), k.want) << k.bx << " " << k.by;
    }
}

// The Rilo layer's noise, defect-pixel and focus-pixel rows: each at its
// least length and one byte short; the defect-pixel overrides reach the
// filter with their values; the temporal average takes only
// mode 1.
TEST(ChannelSwitch, RiloNoiseAndDefectPixelRows) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0xC100, 13}, {0xC111, 16}, {0xC115, 16}, {0xC402, 13}, {0xC403, 13}, {0xC500, 13},
        {0xC503, 17}, {0xC504, 17}, {0xC505, 21}, {0xC506, 21}, {0xC507, 21}, {0xC508, 21},
        {0xC509, 17}, {0xC50A, 17}, {0xC50B, 17}, {0xC50C, 13}, {0xC600, 20}, {0xC601, 13},
    };
    Camera c;
    std::vector<size_t> shortLines;
    std::vector<uint64_t> values;
    bool started = false;
    int mode2 = 0, mode1 = -9, tfEnable = -9, tfAgain = -9;
    uint16_t tfAgainStatus = 0;
    bool tfCapture = false;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            CDPCCorvaneSarn dpc("DPC", nullptr);
            msc.RiloChannel(0)->staticDpc = &dpc;
            for (const auto& [id, bytes] : rows) {
                char b[64];
                std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                msc.run(cut);
                shortLines.push_back(Camera::count(b));
            }
            std::vector<uint8_t> t = msg(0xC507, 0, 21);
            put16(t, 12, 1), put16(t, 14, 2), put16(t, 16, 3), put16(t, 18, 4), t[20] = 9;  // colours 0 and 3
            msc.run(t);
            std::vector<uint8_t> e = msg(0xC50A, 0, 17);
            for (int i = 0; i < 5; ++i) e[12 + i] = static_cast<uint8_t>(10 + i);
            msc.run(e);
            std::vector<uint8_t> start = msg(0xC50D, 0, 12);
            msc.run(start);
            for (uint32_t k = 0; k < 4; ++k) values.push_back(dpc.Threshold(2, k));  // despeckle 0 (0xC507)
            for (uint32_t i = 0; i < 5; ++i) values.push_back(dpc.Limit(1, i));      // edge (0xC50A)
            values.push_back(dpc.ThresholdMask(2));
            started = dpc.FilterStarted();
            std::vector<uint8_t> tnr = msg(0xC111, 0, 16);
            put32(tnr, 12, 2);
            mode2 = msc.run(tnr);
            put32(tnr, 12, 1);
            mode1 = msc.run(tnr);
            // The temporal filter: enabled before a start (the error, the
            // capture's side still switched), a second start (status 2).
            msc.ic[0].commands.clear();
            std::vector<uint8_t> en = msg(0xC113, 0, 12);
            tfEnable = msc.run(en);
            tfCapture = msc.ic[0].asked(214);
            msc.RiloChannel(0)->tfReferenceMemory = 1;
            std::vector<uint8_t> st = msg(0xC100, 0, 13);
            tfAgain = msc.run(st, nullptr, &tfAgainStatus);
            msc.RiloChannel(0)->tfReferenceMemory = 0;
            msc.RiloChannel(0)->staticDpc = nullptr;
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(tfEnable, 0);
    EXPECT_TRUE(tfCapture);
    EXPECT_EQ(Camera::count("ERR: Temporal filtering is not started yet!"), 1u);
    EXPECT_EQ(tfAgain, 0);
    EXPECT_EQ(tfAgainStatus, 2);
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    EXPECT_EQ(values, (std::vector<uint64_t>{1, 2, 3, 4, 10, 11, 12, 13, 14, 9}));
    EXPECT_TRUE(started);
    EXPECT_EQ(mode2, -1);
    EXPECT_EQ(mode1, 0);
}

// The temporal filter's start: the fusion type at 16 only in a 20-byte
// start and not over one a property set; side-by-side forced on in the
// channel and as the host's setting (the next start's flow type keeps it),
// even when no reference memory could be had (no flow here).
TEST(ChannelSwitch, TheTemporalFilterStartTakesItsFusionTypeAndHoldsSideBySide) {
    struct Case {
        uint32_t bytes;
        uint8_t byProperty;
        uint32_t want;
    } cases[] = {{13, 0, 5}, {16, 0, 5}, {20, 0, 7}, {20, 1, 5}};
    Camera c;
    std::vector<uint32_t> fusion;
    std::vector<int> sbs, hostSbs;
    c.run(
        [&] {
            CmdMsc msc;
            msc.PrintEnable(true);
            for (const Case& k : cases) {
                sDSCChannelInfo& r = *msc.Channel(0);
                r.fusionType = 5, r.fusionTypeSet = k.byProperty, r.sbsEnable = 0, r.sbsOverride = 0xFF;
                std::vector<uint8_t> st = msg(0xC100, 0, k.bytes);
                st[12] = 1;
                if (k.bytes >= 20) put32(st, 16, 7);
                msc.run(st);
                fusion.push_back(r.fusionType), sbs.push_back(r.sbsEnable), hostSbs.push_back(r.sbsOverride);
            }
        },
        2000000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fusion[i], cases[i].want) << i;
        EXPECT_EQ(sbs[i], 1) << i;
        EXPECT_EQ(hostSbs[i], 1) << i;
    }
    EXPECT_EQ(Camera::count("fusionType was already set to 5 by ISP_PROPERTY_FUSION_TYPE"), 1u);
}

// The temporal filter's stop while it runs switches algorithm control's
// filter off before its references are freed (it read them on); the
// references stand in held (the flow's channel is not set up: nothing to
// free).
TEST(ChannelSwitch, TheTemporalFilterStopSwitchesARunningFilterOffFirst) {
    Camera c;
    bool onAfterEnable = false, onAfterStop = true, heldAfterStop = true;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            std::vector<uint8_t> enable = msg(0xC113, 0, 12), stop = msg(0xC101, 0, 12);
            msc.RiloChannel(0)->tfReferenceMemory = 1;
            msc.run(enable);
            onAfterEnable = f.AlgoControlGet()->Descriptor(0)->tfEnabled;
            msc.run(stop);
            onAfterStop = f.AlgoControlGet()->Descriptor(0)->tfEnabled;
            heldAfterStop = msc.RiloChannel(0)->tfReferenceMemory != 0;
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_TRUE(onAfterEnable);
    EXPECT_FALSE(onAfterStop);
    EXPECT_FALSE(heldAfterStop);
}

// The Rilo layer's projector and exposure rows: each at its least length
// and one byte short; the repeat sequence on channel 3 alone (status 1
// elsewhere), two floods in a row or a flood first and last refused with
// status 1, and one that passes goes on to the infrared exposure filter
// (none here: -1 with status 0); the bracket focus deltas held to 12 entries;
// the LED parameter types 3 and 4 sent as 4 and 5; the quiet-window
// switch confirmed only for a payload other than 0.
TEST(ChannelSwitch, RiloProjectorAndExposureRows) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0x609, 16},  {0x61B, 84},  {0x623, 92},   {0x624, 268},  {0x60E, 44},  {0x621, 16},
        {0x627, 16},  {0x628, 13},  {0x235, 14},   {0x249, 13},   {0x24A, 62},  {0x259, 14},
        {0x60D, 28},  {0x61C, 24},  {0x61D, 46},   {0x622, 32},   {0x61F, 76},  {0x625, 76},
        {0x252, 104}, {0x626, 16},  {0x222, 292},  {0x24C, 292},  {0x233, 336}, {0x24B, 336},
        {0x23D, 292}, {0x24D, 292}, {0x246, 408},  {0x24E, 408},  {0x248, 316}, {0x250, 316},
        {0x247, 316}, {0x24F, 316}, {0x251, 1152}, {0x3002, 184}, {0x3003, 68}, {0x3004, 18},
    };
    Camera c;
    std::vector<size_t> shortLines;
    std::vector<int> results;
    std::vector<uint16_t> statuses;
    uint16_t deltas = 0;
    int16_t lastDelta = 0;
    bool ledAsked = false;
    std::vector<int> manualResults, proxResults;
    std::vector<bool> manualAsked;
    std::vector<std::vector<unsigned long long>> prox;
    c.run([&] {
        CmdMsc msc;
        for (const auto& [id, bytes] : rows) {
            char b[64];
            std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
            std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
            msc.run(cut);
            shortLines.push_back(Camera::count(b));
        }
        auto repeat = [&](uint32_t ch, std::vector<uint16_t> codes) {
            std::vector<uint8_t> m = msg(0x259, ch, static_cast<uint32_t>(14 + 2 * codes.size()));
            put16(m, 12, static_cast<uint16_t>(codes.size()));
            for (size_t i = 0; i < codes.size(); ++i) put16(m, static_cast<uint32_t>(14 + 2 * i), codes[i]);
            uint16_t status = 0;
            results.push_back(msc.run(m, nullptr, &status));
            statuses.push_back(status);
        };
        repeat(0, {1, 2});
        repeat(3, {0x1000, 1, 0x1000});
        repeat(3, {1, 0x1000, 0x1000});
        repeat(3, {0x1000, 0x1000, 2});
        repeat(3, {0x1000, 1, 2});
        std::vector<uint8_t> d = msg(0x24A, 0, 62);
        put16(d, 12, 20);
        put16(d, 36, static_cast<uint16_t>(-7));  // the first array's last entry
        msc.run(d);
        deltas = msc.RiloChannel(0)->focusDeltaCount;
        lastDelta = msc.RiloChannel(0)->focusDelta[0][11];
        msc.ic[0].commands.clear();
        std::vector<uint8_t> led = msg(0x609, 0, 16);
        put16(led, 12, 3);
        msc.run(led);
        ledAsked = msc.ic[0].asked(39);
        // The manual exposure with the projector: the configuration's rates
        // 15 to 30 frames a second (8.8).
        const uint32_t fastest = 30 * 256, slowest = 15 * 256;
        std::memcpy(msc.ic[0].config + 48, &fastest, 4);
        std::memcpy(msc.ic[0].config + 52, &slowest, 4);
        msc.Channel(0)->configIndex = 0;
        auto manual = [&](uint8_t ae, uint32_t exposure, uint32_t rate) {
            msc.Channel(0)->aeEnable = ae;
            msc.ic[0].commands.clear();
            std::vector<uint8_t> m = msg(0x252, 0, 104);
            put32(m, 12, exposure), put16(m, 16, 0x100), put16(m, 18, 0x100), put16(m, 20, 0x100), put32(m, 28, rate);
            manualResults.push_back(msc.run(m));
            manualAsked.push_back(msc.ic[0].asked(94));
        };
        manual(1, 10000, 0);         // AE on
        manual(0, 10000, 60 * 256);  // past the fastest
        manual(0, 50000, 30 * 256);  // longer than a frame at 30
        manual(0, 10000, 30 * 256);
        manual(0, 100000, 0);  // held to a frame at 15
        msc.Channel(0)->configIndex = CDSControllerBase::kNoConfig;
        msc.Channel(0)->aeEnable = 1;
        // The quiet-window switch: off only with the capture's confirmation.
        msc.ic[2].special.clear();
        for (uint32_t payload : {0x12345678u, 0u}) {
            std::vector<uint8_t> m = msg(0x626, 2, 16);
            put32(m, 12, payload);
            proxResults.push_back(msc.run(m));
        }
        prox = msc.ic[2].special;
    });
    using Calls = std::vector<std::vector<unsigned long long>>;
    EXPECT_EQ(prox, (Calls{{0, 0x67317540, capture_debug::kWindowConfirm, 0}, {0, 0x67317540, 0, 0}}));
    EXPECT_EQ(proxResults, (std::vector<int>{0, 0}));
    EXPECT_EQ(Camera::count("WARNING: projector safety window switched off"), 1u);
    EXPECT_EQ(manualResults, (std::vector<int>{-1, -1, -1, 0, 0}));
    EXPECT_EQ(manualAsked, (std::vector<bool>{false, false, false, true, true}));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(statuses, (std::vector<uint16_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(deltas, 12);
    EXPECT_EQ(lastDelta, -7);
    EXPECT_TRUE(ledAsked);
}

// The Rilo layer's back-end tuning rows over the algorithm control: each
// at its least length and one byte short; the manual knob's tables 0, 1,
// 2 and 4 (3 and 5 refused); a lux table past 4 refused and one kept
// (read back as sent); the tile correction's second flag from byte 15 of
// a 20-byte message only.
// A flow whose algorithm control is the test's.
struct FlowWithAlgo : CImageFlowRidez {
    explicit FlowWithAlgo(CAlgoControl* a) : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) { mAlgoControl = a; }
    ~FlowWithAlgo() override { mAlgoControl = nullptr; }
};

// The algorithm control's rows the controller takes apart: 0x1419 turns
// the auxiliary pyramid on with four levels; 0x1421 toggles it with the
// levels the record keeps, so after an off it comes back with none;
// 0x1412, 0x1422 and 0x1427 reach the noise reducer's, the tile
// correction's and the chroma correction's operations with their fields.
TEST(ChannelSwitch, AlgorithmControlRowsReachTheirOperations) {
    Camera c;
    std::vector<std::string> posted, expected;
    std::vector<uint32_t> record;
    c.run([&] {
        AlgoRecorder algo("AlgoCtrl");
        FlowWithAlgo f(&algo);
        CmdMsc msc;
        msc.flow(&f);
        const sDSCChannelInfo* r = msc.Channel(0);
        auto keep = [&] {
            for (uint32_t v :
                 {uint32_t{r->auxPyramidEnable}, uint32_t{r->auxPyramidSecond}, uint32_t{r->auxPyramidLevels}})
                record.push_back(v);
        };
        msc.PropertyWrite(0, 0x1419, 1);
        keep();
        msc.PropertyWrite(0, 0x1421, 1);  // on already: off
        keep();
        msc.PropertyWrite(0, 0x1421, 1);  // back on, with the levels it kept
        keep();
        record.push_back(r->auxPyramidFormat), record.push_back(r->auxPyramidPackType);
        msc.PropertyWrite(0, 0x1412, 0x00321A0B);
        msc.PropertyWrite(0, 0x1422, 0x111);
        msc.PropertyWrite(0, 0x1422, 0xFF);  // the thresholds' edges
        msc.PropertyWrite(0, 0x1422, 0x10);
        msc.PropertyWrite(0, 0x1427, 1);
        msc.flow(nullptr);
        posted = algo.posted;
        expected = FacadePosts([](CAlgoControl& a) {
            a.AuxSclPyrConfig(0, true, true, 4, 22, 1);
            a.AuxSclPyrConfig(0, false, false, 0, 22, 1);
            a.AuxSclPyrConfig(0, true, false, 0, 22, 1);
            a.MBNRConfig(0, 0x0B, 0x1A, 2, 3);
            a.TileGDCEnable(0, true, false, true, true);
            a.TileGDCEnable(0, true, true, true, false);
            a.TileGDCEnable(0, false, false, true, false);
            a.CAREnable(0, true);
        });
    });
    EXPECT_EQ(record, (std::vector<uint32_t>{1, 1, 4, 0, 0, 0, 1, 0, 0, 22, 1}));
    EXPECT_EQ(posted, expected);
}

// The ALS test pattern reaches algorithm control as the host sent it, so
// a pattern past 1 is the handler's to leave alone, not turned into 0.
TEST(ChannelSwitch, RiloAlsTestPatternGoesAsSent) {
    Camera c;
    std::vector<uint32_t> patterns;
    c.run([&] {
        AlgoRecorder algo("AlgoCtrl");
        FlowWithAlgo f(&algo);
        CmdMsc msc;
        msc.flow(&f);
        for (uint8_t p : {1, 2, 0}) {
            std::vector<uint8_t> m = msg(0xA23, 0, 13);
            m[12] = p;
            msc.run(m);
        }
        msc.flow(nullptr);
        for (const std::string& s : algo.posted) {
            if (s.rfind("34:", 0) != 0) continue;
            uint32_t v = 0;
            std::memcpy(&v, s.data() + 3 + 9, 4);  // after the channel head
            patterns.push_back(v);
        }
    });
    EXPECT_EQ(patterns, (std::vector<uint32_t>{1, 2, 0}));
}

// The capture YCC crop set before the stream goes to its own window (8,
// its size 7 with it), never to the sensor's window 0, which every
// mapping of the channel starts from; while the stream runs it stays.
TEST(ChannelSwitch, TheCaptureYccCropGoesToItsOwnWindowBeforeTheStream) {
    Camera c;
    CProcWindowService::sWindowSet before = {}, running = {};
    c.run([&] {
        CProcWindowService windows("ProcWin", nullptr, 6);
        CmdMsc msc;
        CProcWindowService::sWindowSet sensor = {};
        sensor.rects[0] = {0, 0, 4224, 3176}, sensor.rectMask = 1, sensor.valid = true;
        windows.ProcWindowSet(0, sensor);
        std::vector<uint8_t> crop = msg(0xB11, 0, 28);
        put32(crop, 12, 16), put32(crop, 16, 8), put32(crop, 20, 1888), put32(crop, 24, 1064);
        msc.run(crop);
        before = windows.Windows(0);
        msc.Channel(0)->streaming = 1;
        put32(crop, 20, 1280), put32(crop, 24, 720);
        msc.run(crop);
        running = windows.Windows(0);
        msc.Channel(0)->streaming = 0;
        CProcWindowService::instance = nullptr;
    });
    const auto same = [](const CProcWindowService::sRect& a, const CProcWindowService::sRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(before.rects[0], {0, 0, 4224, 3176}));
    EXPECT_TRUE(same(before.rects[8], {16, 8, 1888, 1064}));
    EXPECT_EQ(before.sizes[7].width, 1888u);
    EXPECT_EQ(before.sizes[7].height, 1064u);
    EXPECT_TRUE(same(running.rects[8], {16, 8, 1888, 1064}));
    EXPECT_TRUE(same(running.rects[0], {0, 0, 4224, 3176}));
}

// The capture output's size (window 4) and crop (window 5) reach the
// processing windows before the stream runs, with the vision and PDE
// pipes' set-up 1, and not while it runs; a crop with the front end's
// automatic size moves the host's crops again. A scaler output set anew
// on a running stream waits for the frames of its old layout.
TEST(ChannelSwitch, CaptureOutputWindowsAndAnOutputChangeOnARunningStream) {
    struct AdjustingMsc : CmdMsc {
        int ApplyFESAdjustment(uint64_t ch) override {
            ++adjusted;
            return CmdMsc::ApplyFESAdjustment(ch);
        }
        int adjusted = 0;
    };
    Camera c;
    CProcWindowService::sSize size = {};
    CProcWindowService::sRect crop = {}, cropWhileRunning = {};
    uint32_t vision = 0, pde = 0, shift = 0;
    bool sbs = false;
    int adjustedOff = -1, adjustedOneFlag = -1, adjustedOn = -1;
    std::vector<size_t> waits;
    c.run([&] {
        AlgoRecorder algo("AlgoCtrl");
        FlowWithAlgo f(&algo);
        CProcWindowService windows("ProcWin", nullptr, 6);
        AdjustingMsc msc;
        msc.flow(&f);
        msc.Channel(0)->sbsEnable = 1, msc.Channel(0)->fesHShift = 1;
        std::vector<uint8_t> config = msg(0xB07, 0, 56);
        put32(config, 12, 1920), put32(config, 16, 1080), put32(config, 24, 1);
        msc.run(config);
        std::vector<uint8_t> cut = msg(0xB0B, 0, 28);
        put32(cut, 12, 16), put32(cut, 16, 8), put32(cut, 20, 1280), put32(cut, 24, 720);
        msc.run(cut);
        const CProcWindowService::sWindowSet w = windows.Windows(0);
        size = w.sizes[4], crop = w.rects[5], vision = w.vision, pde = w.pde, sbs = w.sbs, shift = w.binning;
        adjustedOff = msc.adjusted;
        msc.Channel(0)->fesEnabled = 1;  // the front end's scaler without its automatic size
        put32(cut, 12, 32);
        msc.run(cut);
        adjustedOneFlag = msc.adjusted;
        msc.Channel(0)->fesAutoAdjust = 1;
        msc.Channel(0)->streaming = 1;
        put32(cut, 20, 640), put32(cut, 24, 480);
        msc.run(cut);
        cropWhileRunning = windows.Windows(0).rects[5];
        adjustedOn = msc.adjusted;
        auto countWaits = [&] {
            return static_cast<size_t>(std::count_if(algo.posted.begin(), algo.posted.end(),
                                                     [](const std::string& p) { return p.rfind("205:", 0) == 0; }));
        };
        std::vector<uint8_t> out = msg(0xB09, 0, 56);
        put32(out, 12, 1280), put32(out, 16, 720);
        msc.Channel(0)->streaming = 0;
        msc.run(out);  // first set, stopped
        waits.push_back(countWaits());
        msc.Channel(0)->streaming = 1;
        std::vector<uint8_t> first = msg(0xB01, 0, 56);
        put32(first, 12, 1920), put32(first, 16, 1080);
        msc.run(first);  // first set of scaler 0, running
        waits.push_back(countWaits());
        msc.run(out);  // scaler 1 again, running
        waits.push_back(countWaits());
        msc.Channel(0)->streaming = 0;
        msc.flow(nullptr);
        CProcWindowService::instance = nullptr;
    });
    EXPECT_EQ(size.width, 1920u);
    EXPECT_EQ(size.height, 1080u);
    EXPECT_EQ(crop.x, 16u);  // the first crop's; the second came with the scaler and no automatic size
    EXPECT_EQ(crop.y, 8u);
    EXPECT_EQ(crop.width, 1280u);
    EXPECT_EQ(crop.height, 720u);
    EXPECT_EQ(vision, 1u);
    EXPECT_EQ(pde, 1u);
    EXPECT_TRUE(sbs);  // the channel's side-by-side and shift flags
    EXPECT_EQ(shift, 1u);
    EXPECT_EQ(cropWhileRunning.width, 1280u);  // the running stream's window stays
    EXPECT_EQ(adjustedOff, 0);
    EXPECT_EQ(adjustedOneFlag, 0);
    EXPECT_EQ(adjustedOn, 1);
    EXPECT_EQ(waits, (std::vector<size_t>{0, 0, 1}));
}

// On chip 10 a scaler-1 output less than half its 1.0x crop either way
// warns that the pyramid takes two steps (1920 / 1280 = 1.50); half or
// less each way, or scaler 0, does not.
TEST(ChannelSwitch, OnChipTenAScalerOneOutputOverHalfItsReferenceWarnsOfTwoPyramidSteps) {
    Camera c;
    c.board.isp().poke(0, 9u << 16);  // chip code 9: chip 10
    fwtest::gPrinted.clear();
    c.run([&] {
        CmdMsc msc;
        msc.DbgLevelSet(kDbgLevelWarning);
        msc.Channel(0)->auxCrop1x = {0, 0, 1920, 1080};
        auto output = [&](uint16_t id, uint32_t w, uint32_t h) {
            std::vector<uint8_t> m = msg(id, 0, 56);
            put32(m, 12, w), put32(m, 16, h);
            msc.run(m);
        };
        output(0xB01, 1280, 720);  // scaler 0 is no pyramid's source
        output(0xB09, 1280, 720);
        output(0xB09, 960, 540);
    });
    EXPECT_EQ(Camera::count("AuxScl x=1.50 y=1.50, PYR gen will take 2 steps"), 1u);
    EXPECT_EQ(Camera::count("PYR gen will take 2 steps"), 1u);
}

TEST(ChannelSwitch, RiloBackEndTuningRows) {
    const std::pair<uint16_t, uint32_t> rows[] = {
        {0xA0B, 13}, {0xA07, 13}, {0xA08, 13}, {0xA09, 17}, {0xA0A, 17}, {0xA0C, 13}, {0xA13, 16}, {0xA14, 16},
        {0xA15, 44}, {0xA16, 44}, {0xA17, 16}, {0xA18, 16}, {0xA24, 14}, {0xA25, 14}, {0xA36, 13}, {0xA38, 13},
        {0xA40, 17}, {0xA41, 17}, {0xA42, 16}, {0xA47, 20}, {0xA44, 16}, {0xA1E, 13}, {0xA20, 24}, {0xA23, 13},
        {0xA43, 13}, {0xA45, 13}, {0xA2D, 13}, {0xA2E, 13}, {0xA33, 16}, {0xA34, 40}, {0xA35, 40}, {0xA46, 84},
    };
    Camera c;
    std::vector<size_t> shortLines;
    std::vector<int> manual, tables, gain;
    std::vector<uint16_t> gainBack;
    float strength = -1;
    std::vector<uint16_t> readBack;
    std::vector<bool> gdc;
    uint8_t hostFlag = 0, noiseKnob = 0;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            CmdMsc msc;
            msc.flow(&f);
            for (const auto& [id, bytes] : rows) {
                char b[64];
                std::snprintf(b, sizeof b, "CMD = %#04x: ", id);
                std::vector<uint8_t> cut = msg(id, 0, bytes - 1);
                msc.run(cut);
                shortLines.push_back(Camera::count(b));
            }
            for (int32_t i : {0, 1, 2, 3, 4, 5, -1}) {
                std::vector<uint8_t> m = msg(0xA13, 0, 16);
                put32(m, 12, static_cast<uint32_t>(i));
                manual.push_back(msc.run(m));
            }
            std::vector<uint8_t> t = msg(0xA15, 0, 44);
            put16(t, 12, 5);
            tables.push_back(msc.run(t));
            put16(t, 12, 2);
            t[14] = 2;
            put16(t, 16, 100), put16(t, 18, 900);
            t[32] = 10, t[33] = 90;
            put16(t, 40, 1), put16(t, 42, 7);
            tables.push_back(msc.run(t));
            hostFlag = msc.RiloChannel(0)->hostLuxTable[2];
            std::vector<uint8_t> g = msg(0xA16, 0, 44);
            put16(g, 12, 2);
            tables.push_back(msc.run(g));
            for (uint32_t at : {14u, 16u, 18u, 40u, 42u}) readBack.push_back(get16(g, at));
            readBack.push_back(g[32]), readBack.push_back(g[33]);
            f.AlgoControlGet()->DistortionCalibrationSet(0, true);
            std::vector<uint8_t> t16 = msg(0xA42, 0, 16);
            t16[12] = 1;
            msc.run(t16);
            const auto* be = f.AlgoControlGet()->BackEndOutput(0);
            gdc.push_back(be->tileGdc[0]), gdc.push_back(be->tileGdc[1]);
            std::vector<uint8_t> t20 = msg(0xA42, 0, 20);
            t20[15] = 1;
            msc.run(t20);
            gdc.push_back(be->tileGdc[0]), gdc.push_back(be->tileGdc[1]),
                gdc.push_back(msc.Channel(0)->clrBeTileEnable);
            // The gain adaptation's table of selector 0 read back as sent; a
            // selector 1 answers 0 and reads nothing.
            std::vector<uint8_t> ga = msg(0xA34, 0, 40);
            put16(ga, 14, 3);
            for (uint32_t i = 0; i < 8; ++i)
                put16(ga, 16 + 2 * i, static_cast<uint16_t>(256 * (i + 1))), ga[32 + i] = i + 1;
            gain.push_back(msc.run(ga));
            std::vector<uint8_t> gg = msg(0xA35, 0, 40);
            gain.push_back(msc.run(gg));
            gainBack = {get16(gg, 14), get16(gg, 16), get16(gg, 18), gg[32], gg[34]};
            std::vector<uint8_t> g1 = msg(0xA35, 0, 40);
            put16(g1, 12, 1), put16(g1, 14, 0xEEEE);
            gain.push_back(msc.run(g1));
            gainBack.push_back(get16(g1, 14));
            // The noise knob set and read back; the set drops the
            // control's answer.
            std::vector<uint8_t> nf = msg(0xA0B, 0, 13);
            nf[12] = 7;
            gain.push_back(msc.run(nf));
            std::vector<uint8_t> ng = msg(0xA0C, 0, 13);
            msc.run(ng);
            noiseKnob = ng[12];
            // The chroma knob's rows drop the control's answer.
            std::vector<uint8_t> cn = msg(0xA2D, 0, 13);
            cn[12] = 9;
            gain.push_back(msc.run(cn));
            std::vector<uint8_t> cg = msg(0xA2E, 0, 13);
            gain.push_back(msc.run(cg));
            std::vector<uint8_t> mg = msg(0xA46, 0, 84);
            gain.push_back(msc.run(mg));
            std::memcpy(&strength, &mg[80], 4);
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(shortLines[i], 1u) << std::hex << rows[i].first;
    EXPECT_EQ(manual, (std::vector<int>{0, 0, 0, -1, 0, -1, -1}));
    EXPECT_EQ(tables, (std::vector<int>{-1, 0, 0}));
    EXPECT_EQ(hostFlag, 1);
    EXPECT_EQ(readBack, (std::vector<uint16_t>{2, 100, 900, 1, 7, 10, 90}));
    EXPECT_EQ(gdc, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(gain, (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(noiseKnob, 7);
    EXPECT_EQ(gainBack, (std::vector<uint16_t>{3, 256, 512, 1, 3, 0xEEEE}));
    EXPECT_FLOAT_EQ(strength, 0.6f);  // no distortion configuration: the default
}

// The flash request: status 1 unless the channel streams; otherwise the
// flash record built from the message (the OIS mode past 8 taken as 0,
// the last word only from a 48-byte message) reaches the capture with the
// flash channels' property.
TEST(ChannelSwitch, FlashRequestBuildsItsRecordWhileStreaming) {
    Camera c;
    int idle = -9, res40 = -9;
    uint16_t idleStatus = 0;
    size_t idleFlashes = 9;
    uint8_t rec40[28] = {}, rec48[28] = {};
    bool channels = false;
    c.run(
        [&] {
            WithAE<CAECorvane> rig{};
            auto& msc = rig.msc;
            CFakeIC& ic = msc.ic[0];
            std::vector<uint8_t> m = msg(0x21C, 0, 40);
            put16(m, 12, 1);  // the AF pre-flash request
            put16(m, 14, 0x77);
            put32(m, 16, 0x1111);
            put16(m, 28, 0x99);
            put32(m, 32, 9);  // no OIS bracketing mode
            put32(m, 36, 0xC0);
            idle = msc.run(m, nullptr, &idleStatus);
            idleFlashes = std::count(ic.commands.begin(), ic.commands.end(), 36u);
            msc.Channel(0)->streaming = 1;
            ic.commands.clear();
            res40 = msc.run(m);
            std::memcpy(rec40, ic.flash, sizeof rec40);
            channels = std::count(ic.commands.begin(), ic.commands.end(), 90u) >= 1;
            std::vector<uint8_t> l = m;
            l.resize(48, 0);
            put32(l, 44, 0xABCD);
            msc.run(l);
            std::memcpy(rec48, ic.flash, sizeof rec48);
            msc.Channel(0)->streaming = 0;
        },
        4000000);
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(idleStatus, 1);
    EXPECT_EQ(idleFlashes, 0u);
    EXPECT_EQ(res40, 0);
    EXPECT_EQ(rec40[0], 0);  // not a group's
    EXPECT_EQ(rec40[1], 1);  // the pre-flash asked
    uint32_t ois = 9, camMask = 0, last40 = 9, last48 = 0;
    uint16_t h8 = 0, h10 = 0;
    std::memcpy(&ois, rec40 + 4, 4);
    std::memcpy(&h8, rec40 + 8, 2);
    std::memcpy(&h10, rec40 + 10, 2);
    std::memcpy(&camMask, rec40 + 12, 4);
    std::memcpy(&last40, rec40 + 24, 4);
    std::memcpy(&last48, rec48 + 24, 4);
    EXPECT_EQ(ois, 0u);
    EXPECT_EQ(h8, 0x77);
    EXPECT_EQ(h10, 0x99);
    EXPECT_EQ(camMask, 0xC0u);
    EXPECT_EQ(last40, 0u);
    EXPECT_EQ(last48, 0xABCDu);
    EXPECT_TRUE(channels);
    EXPECT_EQ(Camera::count("Invalid OIS bracketing mode  0x00000009"), 2u);
}

}  // namespace camtest
