// The projector's capture properties on a channel with the structured-light
// projector: its driver is let go (0x5A1 bit 2) only while the projector
// does not fire, and the skip index (0x509) and script (0x731) go through
// the projector control; without the projector they are plain properties.
// Its frames are the depth filter's structured-light frames.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "camera/control/controller/tests/t2h_host.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer_pool.h"
#include "sim/devices/illuminator_monitor_chips.h"
#include "sim/devices/vozidi_projector.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 5, nullptr, false) {}
    void Projector(CStrobeDriver* s) { mStrobe = s; }
    void Streaming(bool on) { mStreamingStarted = on; }
    CSMBusController* Bus() const { return mSmb; }
    void Rate(uint32_t q8) { mFrameRateQ8 = q8; }
    void ProjectorFrame() { mProjector.Frame(); }
    void ProjectorStop() { mProjector.Stop(); }
    CCaptureProjector& Projection() { return mProjector; }
    // The frame's host record with the projector's section at `at`.
    void HostRecord(CBuffer* b, uint32_t at, uint32_t bytes) {
        mHostMetaBuf = b;
        mSections[hostmeta::kSectionProjector] = {1, at, bytes};
    }
    using CImageCaptureCore::NowUs;
};

template <typename Projector = sim::VozidiProjector>
struct ChipsOf {
    Projector chip;
    sim::TollUpChip dot;
    explicit ChipsOf(Camera& c) {
        std::array<uint8_t, 80> otp{};
        otp[53] = 0x80, otp[54] = 0x8C, otp[55] = 0x4C, otp[56] = 0x06, otp[63] = 0x02;
        chip.set_otp(otp);
        dot.set_word(sim::TollUpChip::kIdentity, CTollUp::kIdentity);
        dot.set_word(sim::TollUpChip::kStatus, 0x1);
        c.board.smbus(kBus).add_target(sim::VozidiProjector::kAddress, &chip);
        c.board.smbus(kBus).add_target(sim::TollUpChip::kAddress, &dot);
    }
};
using Chips = ChipsOf<>;

TEST(CaptureProperties, TheProjectorsDriverIsLetGoOnlyWhileItDoesNotFire) {
    Camera c;
    Chips chips(c);
    bool keptWhileStreaming = false, goneWhenStopped = false;
    uint32_t skipIndex = 0, interval = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
        ASSERT_NE(p, nullptr);
        {
            Filter f;
            f.Projector(p);
            f.PropertyAccess(0x509, 4, true);  // the projector's skip index, not the frame interval
            skipIndex = f.PropertyAccess(0x5A4, 0, false);
            interval = f.PropertyAccess(0x509, 0, false);
            f.Streaming(true);
            f.PropertyAccess(0x5A1, 4, true);
            keptWhileStreaming = f.Strobe() == p;
            f.Streaming(false);
            f.PropertyAccess(0x5A1, 4, true);
            goneWhenStopped = f.Strobe() == nullptr;
            EXPECT_EQ(f.PropertyAccess(0x5A1, 0, false), 4u) << "the word is kept either way";
        }
        delete p;
        ZIV_scheduler_pause(3000);
        delete smb;
    });
    EXPECT_EQ(skipIndex, 3u);
    EXPECT_EQ(interval, 1u);
    EXPECT_TRUE(keptWhileStreaming);
    EXPECT_TRUE(goneWhenStopped);
    EXPECT_EQ(Camera::count("TestIC: projector in use: its driver stays"), 1u);
}

// The controller's sequence (command 143): each position's look-up index
// and repeat count become the pattern map's pair there, and the control
// table is built again from them; an index of 64 or more ends the map
// there, so a shorter sequence after a longer one runs none of the longer
// one's pairs, and one that ends at once stops the projector; a sequence
// without its arrays is refused.
TEST(CaptureProjectorSequence, TheHostsOrderAndCountsBecomeTheSteps) {
    Camera c;
    Chips chips(c);
    std::vector<int> results;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
        ASSERT_NE(p, nullptr);
        {
            Filter f;
            f.Projector(p);
            auto send = [&](const uint16_t* order, const uint16_t* counts) {
                uint8_t payload[64] = {};
                cic::sProjectorSequenceSet a{};
                a.first = const_cast<uint16_t*>(order), a.second = const_cast<uint16_t*>(counts);
                cic::Give(payload, a);
                bool served = false;
                results.push_back(f.Projection().Command(cic::kCmdProjectorSequenceSet, payload, &served));
                if (!served) results.push_back(99);
            };
            uint16_t order[64] = {1, 2, 64}, counts[64] = {2, 3};
            send(order, counts);  // 2 + 3 steps
            const uint16_t shorter[64] = {3, 64}, four[64] = {4};
            send(shorter, four);  // 4 steps, none of pair 1's
            uint16_t all[64], ones[64];
            for (uint16_t i = 0; i < 64; ++i) all[i] = i, ones[i] = 1;
            send(all, ones);  // every position
            send(nullptr, ones);
            const uint16_t none[64] = {64};
            send(none, ones);  // no step: the projector stopped
        }
        delete p;
        ZIV_scheduler_pause(3000);
        delete smb;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, 0}));
    EXPECT_EQ(Camera::count("TestIC: projector sequence set, 5 steps"), 1u);
    EXPECT_EQ(Camera::count("TestIC: projector sequence set, 4 steps"), 1u);
    EXPECT_EQ(Camera::count("TestIC: projector sequence set, 64 steps"), 1u);
    EXPECT_EQ(Camera::count("TestIC: projector sequence without its arrays refused"), 1u);
    EXPECT_EQ(Camera::count("TestIC: projector sequence of 0 steps, projector stopped"), 1u);
}

TEST(CaptureProperties, WithoutAProjectorTheyArePlainWords) {
    Camera c;
    c.run([&] {
        Filter f;
        f.PropertyAccess(0x509, 4, true);
        EXPECT_EQ(f.PropertyAccess(0x509, 0, false), 4u);
        EXPECT_EQ(f.PropertyAccess(0x5A4, 0, false), 0u);
        f.PropertyAccess(0x5A1, 4, true);
        EXPECT_EQ(f.PropertyAccess(0x5A1, 0, false), 4u);
        f.PropertyAccess(0x731, 1, true);  // nothing to enable
    });
    EXPECT_EQ(Camera::count("projector in use"), 0u);
}

// The debug tool's window switch at the filter: off only with the
// confirmation value (bits 16 and 17 of the safety's word, the gap word's
// high bits; the timed code also bit 28), on with anything else; other
// codes of kind 0 leave it.
TEST(CaptureProjectorWindow, TheSwitchActsOnlyOnItsConfirmation) {
    Camera c;
    c.run([&] {
        Filter f;
        f.SpecialFn(0, 0x67317540, 0x12345678, 0);
        f.SpecialFn(0, 0x67317540, capture_debug::kWindowConfirm, 0);
        f.SpecialFn(0, 0x99095761, capture_debug::kWindowConfirm, 5000);
        f.SpecialFn(0, 0x57239174, 0, 0);
        f.SpecialFn(0, 0x99095761, 0, 5000);
    });
    EXPECT_EQ(Camera::count("TestIC: enable zovaro window 400 7e4\n"), 2u);
    EXPECT_EQ(Camera::count("TestIC: disable zovaro window 30400 700007e4\n"), 1u);
    EXPECT_EQ(Camera::count("TestIC: disable zovaro window 10030400 700007e4\n"), 1u);
    EXPECT_EQ(Camera::count("WARNING: safety window switched off by debug request"), 2u);
}

// A frame whose projector came on less than 40 ms less one frame ago waits
// out the rest, with the line; the frame's own time covers the rest.
TEST(CaptureProjectorStart, AProjectorSwitchedOnTooRecentlyIsWaitedFor) {
    Camera c;
    uint64_t at30 = 1, at60 = 1, early = 0, waitedUs = 0;
    c.run([&] {
        Filter f;
        f.Rate(30 * 256);  // required: 40 - 33 ms
        f.ProjectorInitTimeSet(100000);
        const uint64_t before = f.NowUs();
        at30 = f.CheckProjectorInitTime(102000);
        waitedUs = f.NowUs() - before;
        early = f.CheckProjectorInitTime(50000);  // a clock before the power-on: nothing elapsed
        f.Rate(60 * 256);                         // required: 40 - 16 ms
        at60 = f.CheckProjectorInitTime(130000);
    });
    EXPECT_EQ(at30, 5000u);
    EXPECT_GE(waitedUs, 5000u);
    EXPECT_EQ(early, 7000u);
    EXPECT_EQ(at60, 0u);
    EXPECT_EQ(Camera::count(
                  "TestIC:CheckProjectorInitTime delta 2, reqTm 7, sleepTm 5, Vozidi init time is abnormally short"),
              1u);
}

// The control-bus override takes only a bus the board has a controller for;
// 0xFFFF is the dummy.
TEST(CaptureProperties, TheBusOverrideTakesTheBoardsBusesAndTheDummy) {
    Camera c;
    c.run([&] {
        FW_platformID = 0xE0;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, true);
        Filter f;
        f.PropertyAccess(0x599, 1, true);
        EXPECT_EQ(f.Bus(), sc->SMBInstanceGet(1));
        EXPECT_EQ(f.PropertyAccess(0x599, 0, false), 1u);
        f.PropertyAccess(0x599, 0xFFFF, true);
        EXPECT_EQ(f.Bus(), sc->DummyInstanceGet());
        ASSERT_NE(f.Bus(), nullptr);
        f.PropertyAccess(0x599, 0x1234, true);
        EXPECT_EQ(f.Bus(), sc->DummyInstanceGet()) << "a bus of no controller keeps the channel's";
        EXPECT_EQ(f.PropertyAccess(0x599, 0, false), 0xFFFFu);
        delete sc;
    });
}

// Only a channel whose strobe is the structured-light projector marks its
// frames for the depth filter (vision use 1, a depth-engine frame), with
// the raw's format and pack type as the interface lays it; another
// channel's records keep those fields as they were.
TEST(CaptureDepthFields, AProjectorChannelsFramesGoToTheDepthFilterWithTheirRawLayout) {
    struct DepthFilter : Filter {
        void Fields(sMetaData* m) const { DepthFieldsWrite(m); }
        void Raw(uint32_t format, uint32_t pack) { mRawFormatCode = format, mPackType = pack; }
    };
    Camera c;
    Chips chips(c);
    auto m = std::make_unique<sMetaData>();
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
        ASSERT_NE(p, nullptr);
        {
            DepthFilter f;
            f.Raw(1, 1);
            f.Fields(m.get());
            EXPECT_EQ(m->visionUse, 0u) << "no projector on the channel";
            EXPECT_EQ(m->depthFrame, 0u);
            EXPECT_EQ(m->pixelFormat, 0u);
            f.Projector(p);
            m->colourValue = 7, m->depthFrameKind = 13, m->probeMode = 2;  // a record's earlier frame
            f.Fields(m.get());
            EXPECT_EQ(m->visionUse, 1u);
            EXPECT_EQ(m->depthFrame, 1u);
            EXPECT_EQ(m->pixelFormat, 1u);
            EXPECT_EQ(m->pixelPacking, 1u);
            EXPECT_EQ(m->colourValue, 0u);
            EXPECT_EQ(m->depthFrameKind, 0u);
            EXPECT_EQ(m->probeMode, 0u);
            f.Raw(3, 0);  // 14 bits packed
            f.Fields(m.get());
            EXPECT_EQ(m->pixelFormat, 3u);
            EXPECT_EQ(m->pixelPacking, 0u);
        }
        delete p;
        ZIV_scheduler_pause(3000);
        delete smb;
    });
}

// One frame of the script "1 100 0 0 0 1000" streamed on the projector:
// its first frame enables it. `attached` runs once the driver has found
// the projector; the answer is whether the frame fired.
bool StreamOneFrame(Camera& c, const std::function<void()>& attached = nullptr, bool ownRun = true) {
    bool on = false;
    const auto body = [&] {
        mapShared();
        CSMBusController* smb = Camera::bus(kBus);
        CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
        ASSERT_NE(p, nullptr);
        if (attached) attached();
        {
            Filter f;
            f.Projector(p);
            f.Rate(30 * 256);
            const char text[] = "1 100 0 0 0 1000\n";
            memcpy(reinterpret_cast<void*>(kShared), text, sizeof text);
            uint8_t args[capture_payload::kArgsAt + 8] = {};
            const uint32_t length = sizeof text - 1, address = static_cast<uint32_t>(kShared);
            memcpy(args + capture_payload::kArgsAt, &length, 4);
            memcpy(args + capture_payload::kArgsAt + 4, &address, 4);
            bool served = false;
            EXPECT_EQ(f.Projection().Command(123, args, &served), 0);
            f.PropertyAccess(0x731, 1, true);
            f.Streaming(true);
            f.ProjectorFrame();
            on = f.Projection().Running();
            f.ProjectorStop();
            f.Streaming(false);
        }
        delete p;
        ZIV_scheduler_pause(3000);
        delete smb;
    };
    if (ownRun) c.run(body);
    else body();
    return on;
}

// A frame whose reading reports the projector's NTC overheated tells the
// host (notification 8) its standby reading in 1/32 C with bit 31 flipped;
// a cool frame tells nothing.
TEST(CaptureProjectorTemperature, AnOverheatedFrameTellsTheHostItsReading) {
    for (const double active : {80.0, 40.0}) {
        Camera c;
        Chips chips(c);
        chips.dot.set_word(sim::TollUpChip::kStatus, 0x15);
        chips.chip.set_ntc(30, 35, active);
        std::vector<std::string> lines;
        c.run(
            [&] {
                T2hHost host(c.rig.f.h.board().soc().dram());
                CRPCClient* rpc = host.Client();
                lines.clear();
                StreamOneFrame(c, nullptr, false);
                ZIV_scheduler_pause(1000);
                lines = host.lines;
                EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong();
                delete rpc;
            },
            4000000);
        size_t overheats = 0;
        for (const std::string& l : lines) {
            // 30 C (the sample's 30.03 C) x 32, bit 31 flipped.
            if (l.find("error notification: channel 5 code 0x8 value 0x800003c1") != std::string::npos) ++overheats;
        }
        EXPECT_EQ(overheats, active > 70 ? 1u : 0u) << active;
        EXPECT_EQ(Camera::count("NTC overheated"), active > 70 ? 1u : 0u) << active;
    }
}

// The projector's section of a frame's host record, with option bits 4
// and 5: its control words and temperatures are logged; with neither, not.
TEST(CaptureProjectorSection, TheOptionWordsBitsLogTheSection) {
    for (const uint32_t option : {0x430u, 0x400u}) {
        Camera c;
        Chips chips(c);
        chips.dot.set_word(sim::TollUpChip::kStatus, 0x15);
        uint16_t tag = 0;
        c.run([&] {
            mapShared();
            CSMBusController* smb = Camera::bus(kBus);
            CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
            ASSERT_NE(p, nullptr);
            {
                const unsigned long bytes = 4096, align = 64, stride = 0;
                CBufferPoolStatic pool("Host", nullptr, 1, 1, &bytes, &align, &stride);
                CBuffer* host = pool.Get(0);
                ASSERT_NE(host, nullptr);
                memset(host->BlockAddress(0), 0, bytes);
                Filter f;
                f.Projector(p);
                f.Rate(30 * 256);
                f.PropertyAccess(0x5A1, option, true);
                f.HostRecord(host, 1024, 0x60);
                f.Streaming(true);
                f.ProjectorFrame();
                f.Projection().FrameEnd();
                memcpy(&tag, static_cast<uint8_t*>(host->BlockAddress(0)) + 1024, 2);
                f.ProjectorStop();
                f.Streaming(false);
                f.HostRecord(nullptr, 0, 0);
                host->Release(false, false);
            }
            delete p;
            ZIV_scheduler_pause(3000);
            delete smb;
        });
        const size_t lines = option & 0x30 ? 1 : 0;
        EXPECT_EQ(tag, 0x100A) << option;
        EXPECT_EQ(Camera::count("ProjectorCntl Meta("), lines) << option;
        EXPECT_EQ(Camera::count("ProjectorTemp: "), lines) << option;
    }
}

// A strobe unit the exposure path released while the projector is not
// running is warned of when its mode lights groups 1-3.
TEST(CaptureProjectorEnable, AStrobeUnitsApplyWarnsWhileTheProjectorDoesNotRun) {
    Camera c;
    Chips chips(c);
    chips.dot.set_word(sim::TollUpChip::kStatus, 0x15);
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 5);
        ASSERT_NE(p, nullptr);
        {
            Filter f;
            f.Projector(p);
            ProjectorMode dark{};
            p->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&dark));
            f.Projection().DeviceApply(700);  // nothing lit: no warning
            ProjectorMode lit{};
            lit.w[projector_layout::Current(1)] = 120;
            p->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&lit));
            f.Projection().DeviceApply(700);
        }
        delete p;
        ZIV_scheduler_pause(3000);
        delete smb;
    });
    EXPECT_EQ(Camera::count("trying to config projector in OFF state!"), 1u);
    EXPECT_EQ(Camera::count("ProjectorDeviceControl: expo 700 {0, 120, 0, 0, 0} - @ "), 1u);
}

// The projector's enable at the first frame of a script: with the
// companion's active status (21) nothing is said; with the unarmed 0x1 the
// enable reports it, and the switch-off at the stop reads it again.
TEST(CaptureProjectorEnable, TheCompanionsStatusIsCheckedAtTheEnableAndAgainAtTheSwitchOff) {
    for (uint16_t status : {uint16_t{0x15}, uint16_t{0x1}}) {
        Camera c;
        Chips chips(c);
        chips.dot.set_word(sim::TollUpChip::kStatus, status);
        EXPECT_TRUE(StreamOneFrame(c));
        const size_t said = status == 0x15 ? 0 : 1;
        EXPECT_EQ(Camera::count("enable INVALID MB status 1\n"), said) << status;
        EXPECT_EQ(Camera::count("6 INVALID MB status 1\n"), said) << status;
        EXPECT_EQ(Camera::count("Projector on not allowed!"), 0u);
    }
}

// A projector whose state reads ramping (2) for its next `ramping` reads,
// and as the chip has it (active, 3, once armed) after.
struct RampingProjector : sim::VozidiProjector {
    unsigned ramping = 0;

protected:
    std::vector<uint8_t> read_source() override {
        std::vector<uint8_t> out = VozidiProjector::read_source();
        if (command() == 0x07 && !out.empty() && ramping) --ramping, out[0] = 0x30;
        return out;
    }
};

// The enable polls the projector's state 100 times a millisecond apart:
// active at the 100th poll, it is on; still ramping then, it is refused
// for the stream.
TEST(CaptureProjectorEnable, TheEnableTakesTheActiveStateUpToItsLastPoll) {
    for (const unsigned polls : {1u, 99u, 100u, 101u}) {
        Camera c;
        ChipsOf<RampingProjector> chips(c);
        chips.dot.set_word(sim::TollUpChip::kStatus, 0x15);
        StreamOneFrame(c, [&] { chips.chip.ramping = polls - 1; });  // from the enable's first poll
        const size_t off = polls <= 100 ? 0 : 1;
        EXPECT_EQ(Camera::count("Projector state invalid!"), off) << polls;
        EXPECT_EQ(Camera::count("Projector on not allowed!"), off) << polls;
    }
}

}  // namespace
}  // namespace camtest
