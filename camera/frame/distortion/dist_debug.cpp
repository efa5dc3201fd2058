// The lens model's debug entry and state dump, through the object's printer.
#include "camera/frame/distortion/dist_drv.h"

namespace {

constexpr unsigned long long kDeNoise = 0, kDump = 1, kTestSetup = 12;

}  // namespace

// `type` picks the action and `kind` its variant; `a` and `b` are image distances, used by the
// test setup only. The result is 0 on every path, including unknown types.
unsigned long long CDistDrv::SpecialFn(unsigned long long type, unsigned long long kind, unsigned long long a,
                                       unsigned long long b) {
    RuzOutputter out = Out();
    if (type == kDeNoise) {
        mCropDeNoise = kind != 0;
        out("bCropWinDeNoise : %d\n", mCropDeNoise);
    } else if (type == kDump && kind == 0) {
        // The rotation is stored by rows, so row r starts at element r * 3.
        for (uint32_t l = 0; l < 2; ++l) {
            for (int r = 0; r < 3; ++r)
                out("rMat:    %f, %f, %f\n", mRot[l][r * 3], mRot[l][r * 3 + 1], mRot[l][r * 3 + 2]);
            out("tVec:    %f, %f, %f\n", mTrans[l][0], mTrans[l][1], mTrans[l][2]);
        }
    } else if (type == kDump && kind == 1) {
        static const char* const kFmt[2][2] = {{"src:    %d, %d, %f\n", "src:    %f, %f, %f\n\n"},
                                               {"dst:    %d, %d, %f\n", "dst:    %f, %f, %f\n\n"}};
        for (uint32_t l = 0; l < 2; ++l) {
            const sDistortion& d = mParams[l];
            out(kFmt[l][0], mSensorW[l][0], mSensorH[l][0], static_cast<double>(d.focusDistancePx));
            out(kFmt[l][1], static_cast<double>(d.pixelSize), static_cast<double>(d.principal[0]),
                static_cast<double>(d.distCentre[0]));
        }
    } else if (type == kDump && kind == 2) {
        out("ext:    %f, %f, %f\n", mExt.transX, mExt.transY, mExt.transZ);
        out("ext:    %f, %f, %f\n", mExt.rotX, mExt.rotY, mExt.rotZ);
    } else if (type == kTestSetup) {
        // This changes the live object: the sizes set here stay in force after the call.
        const uint16_t w = kind == 0 ? 4032 : 1440, h = kind == 0 ? 3024 : 1080;
        // Sensor sizes go first because SetImageSize derives the common scale from lens 1's sensor
        // width: 4032 / 1440 = 2.8 for the small image, 1 for the full one.
        SetSensorSize(0, 4032, 3024);
        SetSensorSize(1, 4032, 3024);
        SetImageSize(0, w, h);
        SetImageSize(1, w, h);
        if (kind == 10) {
            static const char* const kTitle[2] = {"SRC GDM Mem Table:\n", "DST GDM Mem Table:\n"};
            int16_t t[kTableEntries];
            for (uint32_t l = 0; l < 2; ++l) {
                // Lens 0 takes its image distance from `a`, lens 1 from `b`. The tables are
                // computed about the current centres, and a lens whose table cannot be built is
                // left out of the print.
                if (GetGDCMemTable(t, l, static_cast<int32_t>(l ? b : a), nullptr, true) != 0) continue;
                out(kTitle[l]);
                for (uint32_t r = 0; r < kTableEntries / 8; ++r)
                    out("#%03d:    %04d, %04d, %04d, %04d, %04d, %04d, %04d, %04d\n", r, t[r * 8], t[r * 8 + 1],
                        t[r * 8 + 2], t[r * 8 + 3], t[r * 8 + 4], t[r * 8 + 5], t[r * 8 + 6], t[r * 8 + 7]);
            }
        } else {
            // Recomputes both centres without lens shift or binning before the crop is requested;
            // the null gravity makes it ask the motion service.
            CenterXYAdjust(nullptr, nullptr, nullptr, 0, 0);
            sBTRect crop{};
            // The distances go in as `b` first, then `a`.
            GetCropWindow(&crop, nullptr, static_cast<int32_t>(b), static_cast<int32_t>(a), nullptr, 0.0f);
            out("GetCropWindow: {%d, %d, %d, %d}\n", static_cast<int32_t>(crop.x), static_cast<int32_t>(crop.y),
                crop.width, crop.height);
        }
    }
    return 0;
}

void CDistDrv::Info() const {
    RuzOutputter out = Out();
    out("%s: pair %u ready %#x out %ux%u ref %ux%u\n", Name(), mPair, mReady, mOutW, mOutH, mRefW, mRefH);
}
