// The statistics filter's face AF on a real block driver: the host's face
// window (commands 41 and 63) follows the frame's main face while face AF
// is on and a crop-scale window was set, goes back to the window the
// commands left when the face goes or face AF is turned off, and steers
// the dense AF tiles down to the face on channels 0 and 1 only. A 640 x
// 480 input and output; the face at 0.1, 0.25 of 0.8 x 0.5 is 64, 120,
// 512 x 240 pixels.
#include "camera/frame/stats/stat_face_af.h"

#include <string.h>

#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

constexpr uint32_t kFaceSize = 252, kFaceWindowSize = 280, kFaceWindowBox = 16436;

struct Rig {
    explicit Rig(uint64_t ch) : drv("Stats", nullptr, 0, 0) {
        memset(&header, 0, sizeof header);
        StateInit(s, &drv, &header, ch);
        s.inputW = 640, s.inputH = 480, s.cropScaleChanged = true;
    }
    int run(uint32_t cmd, size_t length, std::vector<uint8_t> p) {
        p.resize(64);
        return Execute(s, cmd, length, p.data());
    }
    void faceWindow(uint16_t index) {
        run(41, 6, {1, 0, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0, 16});
    }
    void enable(bool on) { run(63, 2, {1, static_cast<uint8_t>(on)}); }
    void window(uint32_t i, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint8_t> p(64);
        const uint32_t v[5] = {i, x, y, w, h};
        p[0] = 1;
        memcpy(p.data() + 4, v, sizeof v);
        run(6, 24, p);
    }
    void frame(const sFaceFrame& f) { UpdateAFFD(s, f), ConfigAFWindow4FD(s, false); }
    std::vector<uint32_t> words(uint32_t at, uint32_t n) const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(header.u32(at + 4 * i));
        return v;
    }
    CFEStatsDrvRidez drv;
    _FE_3A_Stats_Ridez header;
    sStatCmdState s;
};

sFaceFrame Face() {
    sFaceFrame f{};
    f.found = true, f.primary = 0, f.faces = 1;
    const float box[4] = {0.1f, 0.25f, 0.8f, 0.5f};
    memcpy(f.face, box, sizeof box);
    f.outWidth = 640, f.outHeight = 480;
    return f;
}

std::vector<uint32_t> Rect(const sBTRect& r) { return {r.x, r.y, r.width, r.height}; }

TEST(StatFaceAF, HostWindowFollowsTheFaceAndReturnsWhenItGoes) {
    Camera c;
    c.run([] {
        auto* t = new Rig(4);
        t->window(0, 100, 100, 200, 100);
        t->faceWindow(0);
        t->enable(true);
        const sBTRect host = t->s.faceSaved;
        EXPECT_EQ(Rect(host), (std::vector<uint32_t>{100, 100, 200, 100}));  // read back from the block
        t->frame(Face());
        EXPECT_EQ(Rect(t->s.faceWindow), (std::vector<uint32_t>{64, 120, 512, 240}));
        EXPECT_EQ(t->header.u32(stathdr::kAFWindowX), 64u);
        EXPECT_EQ(t->header.u32(stathdr::kAFWindowY), 120u);
        EXPECT_EQ(t->header.u16(stathdr::kFaceAFIndex), 0u);
        EXPECT_EQ(t->header.u32(kFaceSize), 800u << 16 | 500u);  // thousandths at unit scale
        EXPECT_EQ(t->header.u32(kFaceWindowSize), t->header.u32(stathdr::kAFWindowSize));
        // A host window while the face overrides it: kept for later, the face stays.
        t->window(0, 200, 200, 100, 100);
        EXPECT_EQ(Rect(t->s.faceWindow), (std::vector<uint32_t>{64, 120, 512, 240}));
        sFaceFrame gone = Face();
        gone.primary = -1;
        t->frame(gone);
        EXPECT_EQ(Rect(t->s.faceWindow), (std::vector<uint32_t>{200, 200, 100, 100}));
        EXPECT_EQ(t->header.u32(stathdr::kAFWindowX), 200u);
        EXPECT_EQ(t->header.u32(kFaceSize), 0u);
        EXPECT_EQ(t->header.u32(kFaceWindowSize), 0u);
        // The host's sixteen windows (command 9): the face window follows
        // window 0's new place while no face overrides it.
        memset(t->s.afWindowsScratch, 0, sizeof t->s.afWindowsScratch);
        const uint32_t w0[4] = {300, 200, 100, 100};
        memcpy(t->s.afWindowsScratch, w0, sizeof w0);
        t->s.afWindowsScratch[256] = 1;
        t->run(9, 16, {1});
        EXPECT_EQ(Rect(t->s.faceWindow), (std::vector<uint32_t>{300, 200, 100, 100}));
        // Face AF off: the face is not followed even while seen.
        t->enable(false);
        EXPECT_TRUE(t->s.af4fdEnableChanged);
        t->frame(Face());
        EXPECT_EQ(Rect(t->s.faceWindow), (std::vector<uint32_t>{300, 200, 100, 100}));
        EXPECT_FALSE(t->s.af4fdEnableChanged);
        // No face window: the header names none.
        t->faceWindow(0xFFFF);
        t->frame(Face());
        EXPECT_EQ(t->header.u16(stathdr::kFaceAFIndex), 0xFFFFu);
        EXPECT_EQ(t->header.u32(kFaceSize), 0u);
        delete t;
    });
}

// The face's box in the output (64, 120, 512 x 240 at the face scale 1.0)
// puts AWB windows 2 and 3 on 40 and 60 percent of it about its centre
// (320, 240): 204 x 96 from 218, 192 and 307 x 144 from 167, 168, their
// starts rounded down to 4 and sizes up to 4 by the AWB rule. Without a
// face, or with none on the frame, both are parked off at (0, 0, 100,
// 100); a face outside 0..1 keeps the windows where they were.
TEST(StatFaceAWB, FaceWindowsTwoAndThreeTakeTheMainFace) {
    Camera c;
    c.run([] {
        auto* t = new Rig(4);
        t->s.crop = {0, 0, 640, 480};
        auto awb = [&](uint32_t i) {
            sBTRect r{};
            t->drv.AWBAEWindowGet(i, &r);
            return std::vector<uint32_t>{r.x,
                                         r.y,
                                         r.width,
                                         r.height,
                                         t->drv.IsAWBAEWindowEnable(i) ? 1u : 0u,
                                         t->header.u32(stathdr::kAWBWindowSize + 4 * i)};
        };
        const std::vector<uint32_t> parked = {0, 0, 100, 100, 0, 0};
        ProcessAWBFDInput(t->s, Face(), false);
        EXPECT_EQ(std::vector<uint32_t>(t->s.awbFace, t->s.awbFace + 4), (std::vector<uint32_t>{64, 120, 512, 240}));
        ConfigAWBWindow4FD(t->s);
        EXPECT_EQ(awb(2), (std::vector<uint32_t>{216, 192, 204, 96, 1, 204u << 16 | 96u}));
        EXPECT_EQ(awb(3), (std::vector<uint32_t>{164, 168, 308, 144, 1, 308u << 16 | 144u}));
        sFaceFrame wild = Face();
        wild.face[3] = 1.25f;
        ProcessAWBFDInput(t->s, wild, false);
        ConfigAWBWindow4FD(t->s);
        EXPECT_EQ(awb(3), (std::vector<uint32_t>{164, 168, 308, 144, 1, 308u << 16 | 144u})) << "kept";
        sFaceFrame none = Face();
        none.faces = 0;
        ProcessAWBFDInput(t->s, none, false);
        ConfigAWBWindow4FD(t->s);
        EXPECT_EQ(awb(2), parked);
        EXPECT_EQ(awb(3), parked);
        delete t;
    });
}

// Each switch alone keeps the commands' window; a failed lookup changes
// nothing; a main face past the record's list is no face.
TEST(StatFaceAF, EverySwitchMustAllowTheFace) {
    struct Case {
        const char* what;
        void (*change)(sStatCmdState&, sFaceFrame&);
        bool untouched;
    };
    const Case cases[] = {
        {"face AF off", [](sStatCmdState& s, sFaceFrame&) { s.af4fdEnable = false; }, false},
        {"no face window", [](sStatCmdState& s, sFaceFrame&) { s.faceWindowIndex = 0xFFFF; }, false},
        {"no crop-scale window", [](sStatCmdState& s, sFaceFrame&) { s.cropScaleChanged = false; }, false},
        {"face too small", [](sStatCmdState&, sFaceFrame& f) { f.face[2] = f.face[3] = 0.05f; }, false},
        {"no faces counted", [](sStatCmdState&, sFaceFrame& f) { f.faces = 0; }, false},
        {"main face past the list", [](sStatCmdState&, sFaceFrame& f) { f.primary = 16; }, false},
        {"lookup failed", [](sStatCmdState&, sFaceFrame& f) { f.found = false; }, true},
    };
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            auto* t = new Rig(4);
            t->s.faceWindowIndex = 0, t->s.af4fdEnable = true;
            t->s.faceSaved = {100, 100, 200, 100};
            t->s.faceWindow = {8, 8, 8, 8};
            t->s.faceRegion[2] = 7;
            sFaceFrame f = Face();
            k.change(t->s, f);
            UpdateAFFD(t->s, f);
            const std::vector<uint32_t> want =
                k.untouched ? std::vector<uint32_t>{8, 8, 8, 8} : std::vector<uint32_t>{100, 100, 200, 100};
            EXPECT_EQ(Rect(t->s.faceWindow), want) << k.what;
            EXPECT_EQ(t->s.faceRegion[2], k.untouched ? 7u : 0u) << k.what;
            delete t;
        }
    });
}

// Channel 0: the tiles reach down to the face window's bottom (below their
// centre half's) and the header names the face box, until the face goes.
// Channel 4: dense AF off.
TEST(StatFaceAF, DenseTilesReachTheFaceOnChannelsZeroAndOne) {
    Camera c;
    std::vector<uint32_t> on, box, off, far;
    uint16_t rowsFace = 0, rowsPlain = 0;
    c.run([&] {
        for (uint64_t ch : {0u, 4u}) {
            auto* t = new Rig(ch);
            t->s.region[15] = {0, 0, 640, 480};
            t->faceWindow(1);
            t->enable(true);
            sFaceFrame low = Face();
            low.face[1] = 0.4f;  // 192 to 432: below the tiles' centre half (360)
            t->frame(low);
            if (ch == 0) {
                on = t->words(stathdr::kDenseAFWords, 4);
                box = t->words(kFaceWindowBox, 4);
                rowsFace = t->header.u16(stathdr::kDenseAFTiles + 2);
                sFaceFrame gone = Face();
                gone.primary = -1;
                t->frame(gone);
                off = t->words(stathdr::kDenseAFWords, 4);
                rowsPlain = t->header.u16(stathdr::kDenseAFTiles + 2);
            } else {
                far = t->words(stathdr::kDenseAFWords, 4);
            }
            delete t;
        }
    });
    EXPECT_EQ(on, (std::vector<uint32_t>{1, 1, 0, 0}));
    EXPECT_GT(rowsFace, rowsPlain);  // the grid reaches down to the face's bottom
    EXPECT_EQ(box, (std::vector<uint32_t>{64, 180, 64 + 512, 180 + 240}));  // 58 lines kept below
    EXPECT_EQ(off, (std::vector<uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(far, (std::vector<uint32_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace camtest
