// The stereo calibration processor: the calibration's conversions into
// the fitting's camera pair, and the object that runs the GMS loop.
#include "camera/algorithms/depth/stereo_calibration.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "framework/buffers/buffer.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

using namespace pce;

namespace {

// The calibration's two models (byte offsets).
struct sModelAt {
    uint32_t scale, focal, principal, tableA, tableB, size;
};
constexpr sModelAt kModelA = {4288, 4296, 4304, 4320, 6368, 8544};
constexpr sModelAt kModelB = {8744, 8752, 8760, 8776, 10824, 13000};
constexpr uint32_t kRotationAt = 8552, kTranslationAt = 8624, kGridAt = 8704;

double D(const uint8_t* c, uint32_t at) { return camera_bytes::Arg<double>(c, at); }
uint16_t U16(const uint8_t* c, uint32_t at) { return camera_bytes::Arg<uint16_t>(c, at); }
// Rounds up to a multiple: 361 to 16 gives 368, and 368 stays as it is. `to` must not be 0.
uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The request's dump flags: bit 12 the camera model, bit 17 the fit's line.
constexpr uint32_t kDumpModelBit = 12, kDumpTextBit = 17, kTagMask = 0xFFFFFF;
// The model dump copies kModelBytes straight out of the record, so the two sizes have to agree.
static_assert(sizeof(RUCalibration) == pce::kModelBytes);

// A value times 10000, as the result line carries it (0 for one not finite or too large).
long long Scaled(double v) {
    // A NaN fails both comparisons and ends as 0. The bounds lie just inside the 64-bit range,
    // because converting a double beyond it is undefined.
    const double s = v * 1e4;
    return s > -9.2e18 && s < 9.2e18 ? static_cast<long long>(s) : 0;
}

void Save(uint32_t tag, const char* what, const void* data, uint32_t bytes) {
    char name[CDebugUtility::kNameBytes];
    // The low 24 bits of the tag are printed in eight digits, so tag 0x12345678 gives 00345678.
    snprintf(name, sizeof name, "PDE-SDOF-%08x-%s", tag & kTagMask, what);
    CDebugUtility::saveDataFile(name, sizeof name, data, bytes);
}

// One model's scalars and tables as the calibration holds them.
bool ReadModel(const uint8_t* c, const sModelAt& at, CamParams& m) {
    m.pixelPitch = D(c, at.scale);
    m.focalLength = D(c, at.focal);
    m.principalX = D(c, at.principal);
    m.principalY = D(c, at.principal + 8);
    m.sourceWidth = U16(c, at.size);
    m.sourceHeight = U16(c, at.size + 2);
    // The tables belong to the model and must have been allocated beforehand; this function fills
    // them and does not create them.
    if (!m.undistortedRadius || !m.distortedRadius) return false;
    m.lutCount = kLutEntries;
    memcpy(m.undistortedRadius, c + at.tableA, kLutEntries * sizeof(double));
    memcpy(m.distortedRadius, c + at.tableB, kLutEntries * sizeof(double));
    m.maxRadius = m.distortedRadius[kLutEntries - 1];
    return isfinite(m.pixelPitch) && m.pixelPitch > 0 && isfinite(m.focalLength) && m.focalLength > 0 &&
           isfinite(m.principalX) && isfinite(m.principalY) && m.sourceWidth && m.sourceHeight;
}

void Identity(double r[9]) {
    for (int i = 0; i < 9; ++i) r[i] = i % 4 == 0 ? 1 : 0;
}

// A width and height grown to a multiple of `to`, the principal point's x
// moved by the scale times the first dimension's growth.
void Grow(CamParams& m, uint32_t to) {
    // A width of 360 grown to a multiple of 16 becomes 368 and moves x by 8 pixel pitches. A size
    // that already fits changes nothing.
    const uint32_t w = RoundUp(m.procWidth, to), h = RoundUp(m.procHeight, to);
    m.principalX += m.pixelPitch * (w - m.procWidth);
    m.procWidth = w, m.procHeight = h;
}

}  // namespace

namespace pce {

// Boards 233 and 234 have a conversion for pair 0 alone. With kNoConversion, RunGMSLoop leaves the
// model as it stands and still runs the fit with it.
eConversion ConversionOf(uint32_t board, uint32_t pairFlag) {
    switch (board) {
        case 226:
        case 227:
        case 231:
        case 232: return pairFlag == 0 ? kQuarterTurn : kStraight;
        case 233:
        case 234: return pairFlag == 0 ? kQuarterTurn : kNoConversion;
        case 224:
        case 225: return kStraight;
        default: return kNoConversion;
    }
}

// Builds the camera pair for a picture turned by 90 degrees and scaled to 640 by h: sizes,
// principal points and the pose of camera a all turn together. False means an input is missing or
// a value is not usable.
bool QuarterTurn(const uint8_t* c, uint32_t h, RUCalibration& out) {
    CamParams a = out.cam[0], b = out.cam[1];
    if (!c || !h || !ReadModel(c, kModelA, a) || !ReadModel(c, kModelB, b)) return false;
    const double x = 640.0 / a.sourceWidth, y = static_cast<double>(h) / a.sourceHeight;
    // The harmonic mean of the two axis scales. A 1280 by 720 source with h = 480 gives x = 0.5
    // and y = 0.667, so s is about 0.571. The pitch is divided by it because fewer pixels cover
    // the same area.
    const double s = 2 * x * y / (x + y);
    a.pixelPitch /= s, b.pixelPitch /= s;
    const uint32_t g = uint32_t{U16(c, kGridAt)} + U16(c, kGridAt + 2);
    // The old coordinates are saved first, since the turn swaps the axes and the assignments below
    // would overwrite a value still needed.
    const double ax = a.principalX, ay = a.principalY, bx = b.principalX, by = b.principalY;
    a.procWidth = h, a.procHeight = 640;
    // A point (x, y) goes to (width - y, x), in the pitch's unit. With a pitch of 1 and h = 480,
    // (300, 200) becomes (280, 300).
    a.principalX = a.pixelPitch * h - ay, a.principalY = ax;
    b.procWidth = h + g, b.procHeight = 640 + g;
    b.principalX = b.pixelPitch * (h + g) - by, b.principalY = bx;
    // F R F^T and F t with F the quarter turn [[0, -1, 0], [1, 0, 0], [0, 0, 1]].
    const int F[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // FR starts at zero because the loop below adds into it.
    double R[9], FR[9] = {};
    for (int i = 0; i < 9; ++i) R[i] = D(c, kRotationAt + 8 * i);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) FR[3 * i + j] += F[3 * i + k] * R[3 * k + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            // Taking F by row j, not by column, is what multiplies by its transpose without a
            // second matrix.
            for (int k = 0; k < 3; ++k) v += FR[3 * i + k] * F[3 * j + k];
            a.rotation[3 * i + j] = v;
        }
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = D(c, kTranslationAt + 8 * i);
    // With this F the translation (x, y, z) becomes (-y, x, z).
    for (int i = 0; i < 3; ++i) a.translation[i] = F[3 * i] * t[0] + F[3 * i + 1] * t[1] + F[3 * i + 2] * t[2];
    // Camera b is the origin of the pair, so the whole relative pose sits in camera a.
    Identity(b.rotation);
    for (double& v : b.translation) v = 0;
    // Growing has to follow the turn, because it shifts the new x by the growth of the new width.
    Grow(a, 16), Grow(b, 16);
    for (const double v : a.rotation)
        if (!isfinite(v)) return false;
    out.cam[0] = a, out.cam[1] = b;
    return true;
}

// Scales both cameras by d without turning them and takes the pose over as stored. Written as !(d
// > 0), the test refuses zero and negative factors, which could not divide the pitch.
bool Straight(const uint8_t* c, double d, RUCalibration& out) {
    CamParams a = out.cam[0], b = out.cam[1];
    if (!c || !isfinite(d) || !(d > 0) || !ReadModel(c, kModelA, a) || !ReadModel(c, kModelB, b)) return false;
    for (int i = 0; i < 9; ++i) a.rotation[i] = D(c, kRotationAt + 8 * i);
    for (int i = 0; i < 3; ++i) a.translation[i] = D(c, kTranslationAt + 8 * i);
    Identity(b.rotation);
    for (double& v : b.translation) v = 0;
    for (CamParams* m : {&a, &b}) {
        m->pixelPitch /= d;
        // A source width of 1284 at d = 0.5 gives 642, rounded up to 648.
        m->procWidth = RoundUp(static_cast<uint32_t>(lround(d * m->sourceWidth)), 8);
        m->procHeight = RoundUp(static_cast<uint32_t>(lround(d * m->sourceHeight)), 8);
    }
    out.cam[0] = a, out.cam[1] = b;
    return true;
}

}  // namespace pce

// The model is allocated before the thread is spawned, since the thread's requests write into it.
// If either step fails, the constructor logs it and leaves without calling Setup.
CPCEAlgoProcessor::CPCEAlgoProcessor(const char* name, CObject* parent, int priority, int)
    : CMultiFilter(name, parent, priority, kChannels, 1, 1, kChannels, 1, 2, 1) {
    mModelMade = AllocCamParams(mModel.cam[0]) && AllocCamParams(mModel.cam[1]);
    // The host reads only host-shared memory: the dumps go through it.
    mShared = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kModelBytes + kTextBytes, 64));
    // The fitting's working buffers are the processor's while it lives.
    mOwnsLoop = !GMSLoopReady() && GMSLoopInit();
    // The board number decides in every request which conversion and which step directions are
    // used. Without an environment mBoard keeps its initial value.
    if (CEnvironment::instance) {
        sRuzEnvironmentReport r{};
        CEnvironment::instance->ReportFill(&r);
        mBoard = r.platformId;
    }
    // Missing shared memory is no failure here: RunGMSLoop tests mShared and merely leaves out the
    // dumps.
    if (!mModelMade || Spawn(kStackWords, 0, nullptr, true) != 0) {
        RUZ_ERR(__FILE__, "%s: %s: Initalize failed!\n", Name(), "CPCEAlgoProcessor");
        return;
    }
    Setup();
}

CPCEAlgoProcessor::~CPCEAlgoProcessor() {
    // Stopping comes first, because a request still running would use the model, the shared memory
    // and the fitting's buffers released below.
    Stop();
    TearDown();
    FreeCamParams(mModel.cam[0]);
    FreeCamParams(mModel.cam[1]);
    CPDEDrv::aligned_free(mShared);
    // Released by the object that initialised them; if they were ready before this one was made,
    // they are left to their owner.
    if (mOwnsLoop) GMSLoopDeInit();
}

bool CPCEAlgoProcessor::Error() const { return DbgLevel() >= kDbgLevelError; }

void CPCEAlgoProcessor::Info() const {
    CMultiFilter::Info();
    CLogger::Print("  PCE: board %u, requests %u, CID %u, PPX %.4f PPY %.4f EFL %.4f\n", mBoard, mRequests, mTotals.cid,
                   mTotals.ppx, mTotals.ppy, mTotals.efl);
}

void CPCEAlgoProcessor::ChannelStopped(unsigned long channel) {
    // The range test stands before the cast so that a wide channel number such as 0x100000001 is
    // not cut down to 1 and taken for a match. The reset also puts the id back to 0, so the next
    // valid fit is number 1.
    if (channel <= 0xFFFFFFFFul && sdof::ResetsTotals(static_cast<uint32_t>(channel))) mTotals = {};
    CMultiFilter::ChannelStopped(channel);
}

// Expects the request in buffer 0 and the point list in buffer 1. All buffers passed in are
// released at the end, after a refusal too, so RunGMSLoop must not keep pointers into them.
void CPCEAlgoProcessor::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    CBuffer* request = count > 0 ? buffers[0] : nullptr;
    CBuffer* list = count > 1 ? buffers[1] : nullptr;
    const uint8_t* r =
        request && request->BlockCount() ? static_cast<const uint8_t*>(request->BlockAddress(0)) : nullptr;
    const uint8_t* p = list && list->BlockCount() ? static_cast<const uint8_t*>(list->BlockAddress(0)) : nullptr;
    // The point count is the depth engine's; only the points the list
    // holds are read.
    uint32_t n = 0;
    if (p && list->BlockSize(0) >= kPointsAt) {
        uint16_t c;
        memcpy(&c, p, sizeof c);
        // The size test above keeps this subtraction from wrapping. A list that claims 300 points
        // but has room for 100 is read as 100.
        const uint32_t room = (list->BlockSize(0) - kPointsAt) / sizeof(sCIspGMSPoint);
        n = c < room ? c : room;
    }
    // A list with no points still goes through, and its request gets an answer marked by zero
    // values.
    if (r && request->BlockSize(0) >= kRequestBytes && p) RunGMSLoop(r, p + kPointsAt, n);
    else if (Error())
        RUZ_ERR(__FILE__, "%s: GMS request refused (%p, %p)\n", Name(), static_cast<const void*>(r),
                static_cast<const void*>(p));
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Converts the calibration into the model, runs the fit, folds it into the totals and answers on
// up to two pipes. The model and the totals live on between requests, so the requests have to be
// handled one after another.
void CPCEAlgoProcessor::RunGMSLoop(const uint8_t* request, const uint8_t* points, uint32_t n) {
    ++mRequests;
    uint32_t tag;
    uint16_t height, shift;
    memcpy(&tag, request + kTagAt, 4);
    memcpy(&height, request + kHeightAt, 2);
    memcpy(&shift, request + kShiftAt, 2);
    // Any non-zero byte becomes 1, because the value also selects the output index and is flipped
    // for lensPair below.
    const uint32_t pair = request[kPairAt] ? 1 : 0;
    const uint8_t* calibration = request + kCalibrationAt;
    bool made = true;
    switch (ConversionOf(mBoard, pair)) {
        case kQuarterTurn: made = QuarterTurn(calibration, height, mModel); break;
        case kStraight: made = Straight(calibration, D(request, kDepthScaleAt), mModel); break;
        case kNoConversion: break;
    }
    if (!made && Error()) RUZ_ERR(__FILE__, "%s: calibration not usable, the previous model stays\n", Name());
    uint32_t dumps;
    memcpy(&dumps, request + kDumpFlagsAt, 4);
    if ((dumps >> kDumpModelBit & 1) && mShared) {
        memcpy(mShared, &mModel, kModelBytes);
        Save(tag, "GMSCalib.raw", mShared, kModelBytes);
    }
    // With no points the fit is skipped and these values stand. ApplyEpipolarFit then sees no flag
    // set, returns false and leaves totals and id alone.
    double scale = 1, a = 0, b = 0;
    bool xValid = false, scaleValid = false, yValid = false;
    if (n)
        GMSEpipolarConstraintFittingCalcScaleOffset(n, reinterpret_cast<const sCIspGMSPoint*>(points), &mModel, &scale,
                                                    &a, &b, &xValid, &scaleValid, &yValid, static_cast<short>(shift),
                                                    pair != 0);
    const bool valid = sdof::ApplyEpipolarFit(mTotals, mBoard, pair, {xValid, scaleValid, yValid}, scale, a, b);
    sGmsOutputConfig answer = {};
    // Set for an invalid fit as well, where it repeats the id of the last valid one.
    answer.cid = mTotals.cid;
    answer.syncTag = tag;
    answer.pairFlag = pair;
    answer.lensPair = pair ^ 1;
    // efl starts at 1 and is clamped to about 0.9 to 1.1, so the division is never by zero. An
    // invalid answer keeps inverseEfl at 0, which sdof::ApplyAnswer takes as a sign to leave the
    // focal scale alone.
    if (valid) answer.ppx = mTotals.ppx, answer.ppy = mTotals.ppy, answer.inverseEfl = 1 / mTotals.efl;
    if ((dumps >> kDumpTextBit & 1) && mShared) {
        double xStep, yStep;
        // Computed again for the text, because the fit keeps its steps to itself. These are the
        // raw steps, before damping and clamping.
        sdof::EpipolarSteps(mBoard, pair, a, b, xStep, yStep);
        char* text = reinterpret_cast<char*>(mShared + kModelBytes);
        const int n = snprintf(text, kTextBytes,
                               "IsValid %d, CurrPPX=%lld CurrPPY=%lld CurrEFL=%lld CID=%d TotalPPX=%lld TotalPPY=%lld "
                               "TotalEFL=%lld\n",
                               valid ? 1 : 0, Scaled(xStep), Scaled(yStep), Scaled(scale), mTotals.cid,
                               Scaled(mTotals.ppx), Scaled(mTotals.ppy), Scaled(mTotals.efl));
        // snprintf returns the length it wanted, which can exceed the buffer, so the saved size is
        // capped at the text that fits without its terminator.
        if (n > 0) Save(tag, "GMS-RESULTS.txt", text, static_cast<uint32_t>(n < int(kTextBytes) ? n : kTextBytes - 1));
    }
    ruzMsg m;
    // The kOutIC pipe hears of valid fits alone, while kOutPde below is sent the answer either
    // way.
    if (valid && m.SetData(0, sizeof answer, &answer)) Deliver(OutputIndexGet(pair, 0, kOutIC), &m, 0);
    ruzMsg back;
    if (back.SetData(0, sizeof answer, &answer)) Deliver(OutputIndexGet(pair, 0, kOutPde), &back, 0);
}
