// The face-detection output commands through algorithm control's task and
// the channel's face-detection block driver. Payloads are laid out by hand:
// the channel head (u64 channel, u8 flag), then the fields in their order,
// except the output size, whose width and height lie at payload bytes 16
// and 20. Expected crops are worked by hand: with halving, x and width are
// halved (arithmetic shift) and kept even, y and height unchanged.
#include <string.h>

#include <string>

#include "camera/control/algo/algo_ridez.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/blocksetup/block_state.h"
#include "camera/foundation/device/system_configurator_ridez.h"

namespace camtest {
namespace {

using sFd = CAlgoControl::sFaceDetection;

// Algorithm control whose channel 1 has a face-detection driver of type Drv.
template <typename Drv>
struct FdAlgo : GeoAlgo {
    explicit FdAlgo(CIspHWRegConfigRidez* img) : GeoAlgo(img), fd("FDDrv", nullptr, nullptr) {}
    CISPAHFDDrv* FDDriver(uint64_t ch) const override { return ch == kCh ? const_cast<Drv*>(&fd) : nullptr; }
    const sFd& Fd() const { return *FaceDetection(kCh); }
    Drv fd;
};
using BaseAlgo = FdAlgo<CISPAHFDDrv>;
using Rev14Algo = FdAlgo<CISPAHFD1p4Drv>;

bool Printed(const std::string& text) { return fwtest::gPrinted.find(text) != std::string::npos; }

// A command as a caller lays it out: the head, then bytes put at offsets
// counted from the payload's start.
struct sCmd {
    uint8_t b[80] = {};
    explicit sCmd(uint64_t channel = kCh) {
        memcpy(b, &channel, 8);
        b[8] = 1;
    }
    template <typename T>
    sCmd& put(size_t at, T v) {
        memcpy(b + at, &v, sizeof v);
        return *this;
    }
    sCmd& rect(size_t at, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return put(at, x).put(at + 4, y).put(at + 8, w).put(at + 12, h);
    }
};

// 180: input width, height, crop, crop value, halving.
sCmd CropCmd(uint16_t w, uint16_t h, uint32_t x, uint32_t y, uint32_t cw, uint32_t ch, uint16_t value,
             uint8_t halving) {
    sCmd c;
    c.put(9, w).put(11, h).rect(13, x, y, cw, ch).put(29, value).put(31, halving);
    return c;
}

TEST(AlgoFaceDetection, EnableFollowsTheBlocksPresence) {
    WithAlgo<BaseAlgo>([](BaseAlgo& a, CIspHWRegConfigRidez*) {
        // No configurator: the block is taken as present.
        EXPECT_EQ(a.FDEnable(kCh, true), 0);
        EXPECT_EQ(a.Fd().enable, 1);
        EXPECT_EQ(a.FDEnable(kCh, false), 0);
        EXPECT_EQ(a.Fd().enable, 0);
        EXPECT_EQ(a.FDEnable(kCh, true), 0);
        // This SoC's configurator reports no face-detection block.
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        ASSERT_EQ(sc->IsHWBlockSupported(0), 0u);
        EXPECT_EQ(a.FDEnable(kCh, true), 0);
        EXPECT_EQ(a.Fd().enable, 0);
        delete sc;
        FW_platformID = platform;
    });
}

TEST(AlgoFaceDetection, OutputSizeTakesTheDriversMapSizes) {
    WithAlgo<BaseAlgo>([](BaseAlgo& a, CIspHWRegConfigRidez*) {
        EXPECT_EQ(a.Raw(179, sCmd().put<uint16_t>(16, 640).put<uint16_t>(20, 480).b, 22), 0);
        for (uint16_t m : a.Fd().mapSize) EXPECT_EQ(m, 64);
        EXPECT_EQ(a.Fd().mapSizeWord, 64u);
    });
    // The 1.4 block reports nothing: the sizes keep their values.
    WithAlgo<Rev14Algo>([](Rev14Algo& a, CIspHWRegConfigRidez*) {
        EXPECT_EQ(a.Raw(179, sCmd().put<uint16_t>(16, 640).put<uint16_t>(20, 480).b, 22), 0);
        for (uint16_t m : a.Fd().mapSize) EXPECT_EQ(m, 0);
        EXPECT_EQ(a.Fd().mapSizeWord, 0u);
    });
}

TEST(AlgoFaceDetection, CropRegionHalvesTheDriversCrop) {
    struct Case {
        const char* name;
        uint8_t halving;
        uint32_t x, cropWidth;
        uint16_t wantWidth;
        uint32_t wantX, wantCropWidth;
    };
    const Case cases[] = {
        {"full width", 0, 101, 801, 1920, 101, 801},
        {"half width", 1, 101, 801, 960, 50, 400},
        // 103 and 403 halved are odd: one less.
        {"half width, odd halves", 1, 206, 806, 960, 102, 402},
        // The width shifts twice; the crop is halved once.
        {"halving 2", 2, 101, 801, 480, 50, 400},
        // Past the width's bits: nothing left, and no undefined shift.
        {"halving 200", 200, 101, 801, 0, 50, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithAlgo<BaseAlgo>([&](BaseAlgo& a, CIspHWRegConfigRidez*) {
            EXPECT_EQ(a.Raw(180, CropCmd(1920, 1080, c.x, 0, c.cropWidth, 600, 77, c.halving).b, 32), 0);
            const CISPAHFDDrv::sInputPicture& in = a.fd.input;
            EXPECT_EQ(in.calls, 1u);
            EXPECT_EQ(in.width, c.wantWidth);
            EXPECT_EQ(in.height, 1080);
            EXPECT_EQ(in.x, c.wantX);
            EXPECT_EQ(in.y, 0u);
            EXPECT_EQ(in.cropWidth, c.wantCropWidth);
            EXPECT_EQ(in.cropHeight, 600u);
            const sFd& s = a.Fd();
            EXPECT_EQ(s.inputWidth, 1920);
            EXPECT_EQ(s.inputHeight, 1080);
            EXPECT_EQ(s.crop.x, c.x);
            EXPECT_EQ(s.crop.width, c.cropWidth);
            EXPECT_EQ(s.crop.height, 600u);
            EXPECT_EQ(s.cropValue, 77);
            EXPECT_EQ(s.halving, c.halving);
        });
    }
}

TEST(AlgoFaceDetection, MapSizesReadBackAndQueriedWithoutStoring) {
    WithAlgo<BaseAlgo>([](BaseAlgo& a, CIspHWRegConfigRidez*) {
        uint16_t m[4] = {1, 2, 3, 4};
        // Before any output size: the reset's zeros; a null slot is skipped.
        sCmd get;
        get.put(9, &m[0]).put(17, &m[1]).put(25, static_cast<uint16_t*>(nullptr)).put(33, &m[3]);
        EXPECT_EQ(a.Raw(181, get.b, 41), 0);
        EXPECT_EQ(m[0], 0);
        EXPECT_EQ(m[1], 0);
        EXPECT_EQ(m[2], 3);
        EXPECT_EQ(m[3], 0);
        // The query answers the driver's sizes and leaves the kept ones.
        uint16_t q[4] = {};
        sCmd query;
        query.put<uint16_t>(9, 1280).put<uint16_t>(11, 720).rect(13, 0, 0, 1280, 720).put<uint16_t>(29, 320);
        query.put<uint16_t>(31, 240).put(33, &q[0]).put(41, &q[1]).put(49, &q[2]).put(57, &q[3]);
        EXPECT_EQ(a.Raw(182, query.b, 65), 0);
        for (uint16_t v : q) EXPECT_EQ(v, 64);
        for (uint16_t v : a.Fd().mapSize) EXPECT_EQ(v, 0);
        EXPECT_EQ(a.Fd().mapSizeWord, 0u);
        // After an output size, the kept sizes read back.
        EXPECT_EQ(a.Raw(179, sCmd().put<uint16_t>(16, 640).put<uint16_t>(20, 480).b, 22), 0);
        m[2] = 9;
        EXPECT_EQ(a.Raw(181, get.b, 41), 0);
        EXPECT_EQ(m[0], 64);
        EXPECT_EQ(m[1], 64);
        EXPECT_EQ(m[2], 9);
        EXPECT_EQ(m[3], 64);
    });
}

TEST(AlgoFaceDetection, PixelFormatAndResetDefaults) {
    WithAlgo<BaseAlgo>([](BaseAlgo& a, CIspHWRegConfigRidez*) {
        EXPECT_EQ(a.Fd().beifFormat, 0x100000000ull);
        EXPECT_EQ(a.Raw(183, sCmd().put<uint64_t>(9, 0x0000000500000007ull).b, 17), 0);
        EXPECT_EQ(a.Fd().beifFormat, 0x0000000500000007ull);
        EXPECT_EQ(a.FDEnable(kCh, true), 0);
        EXPECT_EQ(a.Raw(180, CropCmd(1920, 1080, 101, 0, 801, 600, 77, 1).b, 32), 0);
        EXPECT_EQ(a.Reset(kCh), 0);
        const sFd& s = a.Fd();
        EXPECT_EQ(s.beifFormat, 0x100000000ull);
        EXPECT_EQ(s.enable, 0);
        EXPECT_EQ(s.inputWidth, 0);
        EXPECT_EQ(s.crop.width, 0u);
        EXPECT_EQ(s.cropValue, 0);
        EXPECT_EQ(s.halving, 0);
    });
}

TEST(AlgoFaceDetection, RefusedCommandsChangeNothing) {
    // Bytes after the channel head, from the fields' layout.
    struct Op {
        uint32_t op, argBytes;
    };
    const Op ops[] = {{178, 1}, {179, 13}, {180, 23}, {181, 32}, {182, 56}, {183, 8}};
    WithAlgo<BaseAlgo>([&](BaseAlgo& a, CIspHWRegConfigRidez*) {
        sFd before;
        memcpy(&before, &a.Fd(), sizeof before);
        uint16_t slot = 0x5A5A;
        for (const Op& o : ops) {
            // Every field set, pointers to the one slot, so a read or write shows.
            sCmd c;
            memset(c.b + 9, 0x7F, sizeof c.b - 9);
            for (size_t at = 9; at + 8 <= sizeof c.b; at += 8) c.put(at, &slot);
            for (size_t length = 0; length < 9 + o.argBytes; ++length) {
                SCOPED_TRACE(std::to_string(o.op) + " at " + std::to_string(length));
                fwtest::gPrinted.clear();
                a.Raw(o.op, c.b, length);
                EXPECT_TRUE(
                    Printed("ALGO ERR: face-detection command " + std::to_string(o.op) + " refused (short payload"));
            }
            SCOPED_TRACE(std::to_string(o.op) + " for channel 6");
            fwtest::gPrinted.clear();
            sCmd far(6);
            memcpy(far.b + 9, c.b + 9, sizeof c.b - 9);
            a.Raw(o.op, far.b, 9 + o.argBytes);
            EXPECT_TRUE(Printed("ALGO ERR: face-detection command " + std::to_string(o.op) + " refused (no channel"));
        }
        EXPECT_EQ(memcmp(&before, &a.Fd(), sizeof before), 0);
        EXPECT_EQ(slot, 0x5A5A);
        EXPECT_EQ(a.fd.input.calls, 0u);
    });
}

// The generation's own filter: the commands reach the driver its channel
// set-up made (the base block here).
struct RidezProbe : CAlgoControlRidez {
    RidezProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 2) { Start(); }
    ~RidezProbe() override { Stop(); }
    int Raw(uint32_t op, void* bytes, size_t length) { return CmdProcessor(op, length, 0, bytes); }
};

TEST(AlgoFaceDetection, GenerationsChannelDriverIsProgrammed) {
    Engine e;
    e.run([] {
        auto* img = Engine::image("W");
        {
            RidezProbe p;
            ridez::CreateDrivers(p.Blocks(kCh)->drv, &p, kCh, img, false);
            EXPECT_EQ(p.Raw(179, sCmd().put<uint16_t>(16, 640).put<uint16_t>(20, 480).b, 22), 0);
            for (uint16_t m : p.FaceDetection(kCh)->mapSize) EXPECT_EQ(m, 64);
            EXPECT_EQ(p.Raw(180, CropCmd(1920, 1080, 101, 0, 801, 600, 5, 1).b, 32), 0);
            const CISPAHFDDrv::sInputPicture& in = p.Blocks(kCh)->drv.fd->input;
            EXPECT_EQ(in.calls, 1u);
            EXPECT_EQ(in.width, 960);
            EXPECT_EQ(in.x, 50u);
            EXPECT_EQ(in.cropWidth, 400u);
        }
        delete img;
    });
}

}  // namespace
}  // namespace camtest
