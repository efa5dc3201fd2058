// The capture-command facade: every facade posted to a recording filter,
// checked against the command layout: command number, header word (body
// length, sequence, kind), channel, flag, each argument at its offset, and
// the out-values, copied on success only where the layout says so. The
// facades with more than a layout follow with cases of their own.
#include <cstring>
#include <functional>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tests/test_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/tests/camera_rig.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

// Argument number i, counted with the channel as 1, points at pool byte 32 * i. A slot is a
// starting point and no limit: command 142 copies 72 bytes from slot 2, pool bytes 64 to 135,
// which run on into slots 3 and 4. A row with two out-values needs each to fit inside its own
// slot, as command 81's two 2-byte values do.
constexpr size_t kSlot = 32;

// The arguments the table passes: values by position, pointers into a
// pool whose bytes are known.
struct Args {
    // The high half is not zero, so a facade that cut the channel to 32 bits would fail the 8-byte
    // compare in check(). Command 186 does carry a 4-byte copy as an argument, and that one must
    // read 0x89AB0000.
    uint64_t ch = 0x0123456789AB0000ull;
    // The table's highest pointer position is 10, at byte 320, which leaves 192 of the 512 bytes
    // behind it. That covers the longest copy in the table, 72 bytes, so facades and checks stay
    // inside the pool. Coming after a 64-bit member, the pool starts on an 8-byte boundary, and so
    // does every slot.
    uint8_t pool[12 * kSlot + 128];
    Args() { Reset(); }
    // Restores the pool only; the channel is not changed by a call. It has to run before each call
    // whose out-values are judged, since an answer left by an earlier call would look like a fresh
    // copy.
    void Reset() {
        // Each byte tells its own index, so a copy taken from the wrong offset shows. Byte 64, the
        // start of slot 2, is 0x40 ^ 0x5A = 0x1A. The pattern repeats after 256 bytes, so slots 2
        // and 10 hold the same bytes; pointers are therefore compared by address and not by what
        // they point at.
        for (size_t k = 0; k < sizeof pool; ++k) pool[k] = static_cast<uint8_t>(k ^ 0x5A);
    }
    // Even positions are true and odd ones false, so two neighbouring flags always differ. Command
    // 211 passes b(3) and b(4) and expects 0 at 20 and 1 at 28; with the two swapped, both fields
    // would be wrong.
    bool b(int i) const { return i % 2 == 0; }
    // The position is part of the value here and in the wider makers below, so a mismatch tells
    // which argument landed in a field. The table writes the results out: u8(2) is 0x42, u16(3) is
    // 0x1203.
    uint8_t u8(int i) const { return static_cast<uint8_t>(0x40 + i); }
    uint16_t u16(int i) const { return static_cast<uint16_t>(0x1200 + i); }
    // Negative, to see the sign bits arrive. Position 3 gives -0x103, whose 16-bit pattern is
    // 0xFEFD; the table lists that unsigned form because bodyValue() fills the upper bytes with
    // zeros and does not extend a sign.
    int16_t i16(int i) const { return static_cast<int16_t>(-(0x100 + i)); }
    uint32_t u32(int i) const { return 0x31000000u + static_cast<uint32_t>(i); }
    // Position 2 gives -0x1002, listed in the table as 0xFFFFEFFE, the unsigned 32-bit pattern.
    int32_t i32(int i) const { return -(0x1000 + i); }
    // The top byte is set, so a value cut to 32 bits on its way into the body no longer matches.
    uint64_t u64(int i) const { return 0x6400000000000000ull + static_cast<uint64_t>(i); }
    // A record passed by value, checked as one 64-bit number. Position 2 gives the bytes 0x82 to
    // 0x89, which read in little-endian order are 0x8988878685848382, the value in the row of
    // command 220.
    sCICMasterParams mp(int i) const {
        sCICMasterParams m;
        for (int k = 0; k < 8; ++k) m.bytes[k] = static_cast<uint8_t>(0x80 + i + k);
        return m;
    }
    uint8_t* slot(int i) { return pool + kSlot * static_cast<size_t>(i); }
    // T is the whole pointer type, star included. Nothing is constructed in the slot: the facade
    // gets the address of plain pattern bytes, and what it copies from there is compared byte by
    // byte, without regard to the members of the record.
    template <typename T>
    T p(int i) {
        return reinterpret_cast<T>(slot(i));
    }
};

// The byte the recorder writes at body offset k. It depends on the offset, so an out-value read
// from the wrong place shows up as wrong: offset 20 answers 0xB4, offset 24 answers 0xB8.
uint8_t answer(size_t k) { return static_cast<uint8_t>(0xA0 ^ k); }
// Four answer bytes as a facade reads them in one little-endian word. For offset 48 the bytes are
// 0x90, 0x91, 0x92 and 0x93, so the word is 0x93929190.
uint32_t answerWord(size_t at) {
    // The top byte is widened to unsigned before its shift. As a plain int, a byte of 0x80 or more
    // moved up by 24 bits would run into the sign bit.
    return answer(at) | answer(at + 1) << 8 | answer(at + 2) << 16 | static_cast<uint32_t>(answer(at + 3)) << 24;
}

// Stands where a real capture object would: the facades under test belong to the base class, and
// they hand their finished command to the virtual Cmd(), which here keeps a copy and makes up an
// answer. A test sets result before a call and reads the last... members after it.
class CRecorder : public CICBase {
public:
    CRecorder() : CICBase("recorder", nullptr, 40, 3, 1, 14) {}
    int Run() override { return 0; }
    // Null unless a test sets it. Only the failed-stop case does, because there the sensor's event
    // log is part of the expected output.
    CImageSensor* ImageSensorGet() override { return sensor; }
    int Cmd(sCIOObjectCmd* cmd, int timeout) override {
        // Copied before the answer is written, so the tests see the body exactly as the facade
        // posted it. With the two steps the other way round, the arguments from byte 20 on would
        // already be overwritten, and the check for cleared bytes would fail as well.
        last = cmd->msg;
        // Kept for its address alone. The tests compare it with the address of a later post and
        // never read through it, because a command block need not outlive the call that posted it.
        lastCmd = cmd;
        lastTimeout = timeout;
        ++posts;
        // The first 20 bytes, with command, channel and flag, are left as posted. The answer is
        // written whatever result says: after a failed post the facade still finds answer bytes in
        // the block, and so the tests can tell a facade that copies regardless from one that
        // copies on success only.
        for (size_t k = 20; k < kRuzMsgBodyBytes; ++k) cmd->msg.body[k] = answer(k);  // the filter's answer
        return result;
    }
    ruzMsg last{};
    sCIOObjectCmd* lastCmd = nullptr;
    int lastTimeout = 0;
    int posts = 0;
    // What the next Cmd() returns: 0 for an answered post, -1 for one that failed. It stays set
    // across calls, so a case that sets -1 must put 0 back before the next case that expects
    // success.
    int result = 0;
    CImageSensor* sensor = nullptr;
};

// A sensor with fixed arguments for the failed-stop case. Its name matters: the expected log text
// begins with "sensor".
class CLoggedSensor : public CTestSensor {
public:
    CLoggedSensor() : CTestSensor("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false) {}
};

// How check() finds the expected content of a field: kValue compares with the number in the row,
// kPointer with the address of an argument's slot, kPointee with the pool bytes the slot held when
// the command was posted, and kChannel with the channel cut to the field's width.
enum eKind { kValue, kPointer, kPointee, kChannel };
// One stretch of the posted body that must hold an argument. Offsets count from the start of the
// body, so the arguments of a table row begin at 20.
struct Field {
    // For all kinds but kPointee the width may be at most 8, since the field is read into one
    // 64-bit number. A kPointee field is compared byte by byte and can be longer, such as the 72
    // bytes of command 142.
    uint32_t at, width;
    eKind kind;
    uint64_t value;  // the value, or the argument's position
    // Used by kPointee only: how far into the pointed-to record the copy begins. Command 50 has
    // position 2 and skip 16, so its 8 bytes must equal pool bytes 80 to 87, the first of which is
    // 0x50 ^ 0x5A = 0x0A.
    uint32_t skip;
};
// One value that comes back: width bytes at body offset at, copied to the slot of argument arg.
struct Out {
    uint32_t at, arg, width;
    // True when a failed post must leave the caller's memory alone. False does not mean "don't
    // care": the test then requires that the value is copied after a failure too.
    bool onSuccess;
};
// One row of the table. The length counts the whole body, including the 20 bytes before the
// arguments, so a command without arguments has length 20.
struct Facade {
    uint32_t command, length, flag;
    // Takes the base class, so a row can only use the public facade, and the post reaches the
    // recorder through the virtual Cmd().
    std::function<uint32_t(CICBase&, Args&)> call;
    std::vector<Field> fields;
    std::vector<Out> outs;
};

// Take the row of command 10: 28 bytes, flag 1 because b(4) is true, the 32-bit argument 2 at 20
// and the 16-bit argument 3 at 24; bytes 26 and 27 are named by no field and must be 0. Command 11
// passes b(3), which is false, and so expects flag 0. A bool is not always the flag: command 26
// puts its b(3) into byte 28 and keeps flag 1. Fields need not follow argument order either:
// command 93 has argument 5 at 26 and argument 4 at 28.
const Facade kFacades[] = {
    {1, 20, 1, [](CICBase& f, Args& t) { return f.Reset(t.ch, t.b(2)); },
     {},
     {}},
    {2, 36, 1, [](CICBase& f, Args& t) { return f.ConfigurationGet(t.ch, t.u32(2), t.p<sCICConfigurationGet*>(3), t.u32(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000004ull, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {3, 28, 1, [](CICBase& f, Args& t) { return f.ConfigurationCurrentGet(t.ch, t.p<uint32_t*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {4, 28, 0, [](CICBase& f, Args& t) { return f.ConfigurationSet(t.ch, t.u32(2), t.b(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {6, 44, 0, [](CICBase& f, Args& t) { return f.CaptureConfig(t.ch, t.u16(2), t.u16(3), t.p<const sBTRect*>(4), t.u16(5), t.u16(6), t.b(7)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}, {24, 16, kPointee, 4, 0}, {40, 2, kValue, 0x1205ull, 0}, {42, 2, kValue, 0x1206ull, 0}},
     {}},
    {7, 20, 1, [](CICBase& f, Args& t) { return f.CaptureStart(t.ch); },
     {},
     {}},
    {10, 28, 1, [](CICBase& f, Args& t) { return f.FocusPositionSet(t.ch, t.u32(2), t.u16(3), t.b(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 2, kValue, 0x1203ull, 0}},
     {}},
    {11, 28, 0, [](CICBase& f, Args& t) { return f.FocusStepSizeSet(t.ch, t.u16(2), t.b(3)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {12, 28, 1, [](CICBase& f, Args& t) { return f.FocusLimitsSet(t.ch, t.u16(2), t.u16(3), t.b(4)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {13, 28, 1, [](CICBase& f, Args& t) { return f.FocusConfigGet(t.ch, t.p<sCICFocusConfig*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {14, 36, 1, [](CICBase& f, Args& t) { return f.FocusSoftLandingConfigSet(t.ch, t.p<const sCICFocusSoftLandingConfig*>(2)); },
     {{20, 8, kPointee, 2, 0}, {28, 8, kPointee, 2, 8}},
     {}},
    {15, 28, 1, [](CICBase& f, Args& t) { return f.FocusSoftLandingConfigGet(t.ch, t.p<sCICFocusSoftLandingConfig*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {16, 28, 0, [](CICBase& f, Args& t) { return f.StreamingModeSet(t.ch, t.u32(2), t.b(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {17, 28, 0, [](CICBase& f, Args& t) { return f.StreamingModeGet(t.ch, t.p<eStreamingMode*>(2), t.b(3)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {20, 28, 0, [](CICBase& f, Args& t) { return f.InitExposureTimeSet(t.ch, t.u32(2), t.b(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {22, 28, 0, [](CICBase& f, Args& t) { return f.ManualSensorDigitalGainSet(t.ch, t.u16(2), t.b(3)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {23, 28, 0, [](CICBase& f, Args& t) { return f.ManualDigitalGainSet(t.ch, t.u16(2), t.b(3)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {24, 28, 1, [](CICBase& f, Args& t) { return f.ManualFrameRateSet(t.ch, t.u32(2), t.u32(3), t.b(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {25, 28, 1, [](CICBase& f, Args& t) { return f.TestPatternConfig(t.ch, t.u16(2), t.u16(3), t.b(4)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {26, 36, 1, [](CICBase& f, Args& t) { return f.HwInfoGet(t.ch, t.p<sCICHwInfo*>(2), t.b(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 1, kValue, 0x0ull, 0}},
     {}},
    {27, 28, 1, [](CICBase& f, Args& t) { return f.InfoGet(t.ch, t.p<sCICInfo*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {29, 44, 1, [](CICBase& f, Args& t) { return f.DeviceNVMReload(t.ch, t.u32(2), t.u64(3), t.u64(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {28, 8, kValue, 0x6400000000000003ull, 0}, {36, 8, kValue, 0x6400000000000004ull, 0}},
     {}},
    {30, 28, 0, [](CICBase& f, Args& t) { return f.WarmStartupSet(t.ch, t.b(2), t.b(3)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {33, 28, 1, [](CICBase& f, Args& t) { return f.LEDTorchSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {34, 28, 1, [](CICBase& f, Args& t) { return f.LEDIndicatorSet(t.ch, t.u8(2), t.u8(3), t.u8(4)); },
     {{20, 1, kValue, 0x42ull, 0}, {21, 1, kValue, 0x43ull, 0}, {22, 1, kValue, 0x44ull, 0}},
     {}},
    {35, 20, 1, [](CICBase& f, Args& t) { return f.LEDTurnOff(t.ch); },
     {},
     {}},
    {37, 28, 1, [](CICBase& f, Args& t) { return f.StrobeNTCStatusGet(t.ch, t.p<uint8_t*>(2)); },
     {},
     {{20, 2, 1, true}}},
    {38, 28, 1, [](CICBase& f, Args& t) { return f.StrobeNTCStatusGetEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {39, 28, 1, [](CICBase& f, Args& t) { return f.LEDParmsSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {40, 44, 1, [](CICBase& f, Args& t) { return f.SensorCustomSettingsSet(t.ch, t.u16(2), t.p<const uint16_t*>(3), t.p<const uint8_t*>(4)); },
     {{20, 2, kValue, 0x1202ull, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}},
     {}},
    {41, 28, 1, [](CICBase& f, Args& t) { return f.SensorTemperatureGet(t.ch, t.p<sCICSensorTemp*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {42, 28, 1, [](CICBase& f, Args& t) { return f.SensorFrameCntGet(t.ch, t.p<sCICSensorFrameCnt*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {45, 28, 1, [](CICBase& f, Args& t) { return f.ISPConfigured(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {46, 28, 1, [](CICBase& f, Args& t) { return f.SetfileInfoSet(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {47, 60, 1, [](CICBase& f, Args& t) { return f.SensorDefectTableGet(t.ch, t.u32(2), t.p<sCImageSensorStaticDefecTableInfo*>(3), t.p<uint32_t*>(4), t.p<sCIspStaticDPCData*>(5), t.b(6)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {28, 8, kPointer, 3, 0}, {44, 8, kPointer, 5, 0}, {52, 1, kValue, 0x1ull, 0}},
     {{36, 4, 4, false}}},
    {48, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentMipiFreqGet(t.ch, t.p<sCICCurrentMipi*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {49, 36, 1, [](CICBase& f, Args& t) { return f.SensorMipiFrequencyGet(t.ch, t.p<sCICMipiFreq*>(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {50, 28, 1, [](CICBase& f, Args& t) { return f.SensorMipiFreqSet(t.ch, t.p<sCICCmdSensorCurrentMipiFreqSet*>(2)); },
     {{20, 8, kPointee, 2, 16}},
     {}},
    {51, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentMipiFrequencyTotalGet(t.ch, t.p<sCICCurrCfgMIPITotal*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {52, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentChargePumpFreqGet(t.ch, t.p<sCICCurrentChargePump*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {53, 36, 1, [](CICBase& f, Args& t) { return f.SensorChargePumpFrequencyGet(t.ch, t.p<sCICChargePumpFreq*>(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {54, 28, 1, [](CICBase& f, Args& t) { return f.SensorChargePumpFreqSet(t.ch, t.p<sCICCmdSensorCurrentChargePumpFreqSet*>(2)); },
     {{20, 8, kPointee, 2, 16}},
     {}},
    {55, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentChargePumpFrequencyTotalGet(t.ch, t.p<sCICCurrCfgChargePumpTotal*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {56, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentAgileFreqArrayGet(t.ch, t.p<sCICCurrentAgileFreqArray*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {58, 28, 1, [](CICBase& f, Args& t) { return f.SensorAgileFreqArrayTotalGet(t.ch, t.p<sCICAgileFreqArrayTotal*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {60, 44, 1, [](CICBase& f, Args& t) { return f.SensorChareterizationSet(t.ch, t.u8(2), t.p<const sSensorNoiseModel*>(3)); },
     {{20, 1, kValue, 0x42ull, 0}, {24, 16, kPointee, 3, 0}},
     {}},
    {61, 36, 1, [](CICBase& f, Args& t) { return f.ISOChareterizationSet(t.ch, t.u8(2), t.u32(3), t.u32(4)); },
     {{20, 1, kValue, 0x42ull, 0}, {24, 4, kValue, 0x31000003ull, 0}, {28, 4, kValue, 0x31000004ull, 0}},
     {}},
    {62, 28, 1, [](CICBase& f, Args& t) { return f.ISOBaseGet(t.ch, t.u32(2), t.p<uint32_t*>(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {{24, 3, 4, false}}},
    {63, 28, 1, [](CICBase& f, Args& t) { return f.LSCTableSourceSet(t.ch, t.u8(2)); },
     {{20, 1, kValue, 0x42ull, 0}},
     {}},
    {64, 44, 1, [](CICBase& f, Args& t) { return f.SensorPerModuleLSCInfoGet(t.ch, t.p<uint8_t*>(2), t.p<uint8_t*>(3), t.p<uint16_t*>(4)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}},
     {}},
    {65, 52, 1, [](CICBase& f, Args& t) { return f.SensorPerModuleLSCGet(t.ch, t.p<uint8_t*>(2), t.p<uint8_t*>(3), t.p<float*>(4), t.p<float*>(5)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}, {44, 8, kPointer, 5, 0}},
     {}},
    {66, 28, 1, [](CICBase& f, Args& t) { return f.SensorCurrentPixFreqGet(t.ch, t.p<sCICCurrentPix*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {67, 36, 1, [](CICBase& f, Args& t) { return f.SensorPixFrequencyGet(t.ch, t.p<sCICPixFreq*>(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {68, 28, 1, [](CICBase& f, Args& t) { return f.SensorPixFreqSet(t.ch, t.p<sCICCmdSensorCurrentPixFreqSet*>(2)); },
     {{20, 8, kPointee, 2, 16}},
     {}},
    {69, 36, 1, [](CICBase& f, Args& t) { return f.ErrorCountGet(t.ch, t.u32(2), t.p<uint32_t*>(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {70, 28, 1, [](CICBase& f, Args& t) { return f.DeviceReset(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {71, 20, 1, [](CICBase& f, Args& t) { return f.SensorBLCUpdateSuspend(t.ch); },
     {},
     {}},
    {72, 20, 1, [](CICBase& f, Args& t) { return f.SensorBLCUpdateResume(t.ch); },
     {},
     {}},
    {73, 28, 1, [](CICBase& f, Args& t) { return f.DynamicBLCEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {74, 28, 1, [](CICBase& f, Args& t) { return f.DynamicBLCConfig(t.ch, t.b(2), t.u8(3)); },
     {{20, 1, kValue, 0x1ull, 0}, {21, 1, kValue, 0x43ull, 0}},
     {}},
    {75, 28, 1, [](CICBase& f, Args& t) { return f.SensorBLCReadEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {76, 28, 1, [](CICBase& f, Args& t) { return f.SensorInstall(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {77, 68, 1, [](CICBase& f, Args& t) { return f.SensorPublicKey(t.ch, t.b(2), t.p<uint8_t*>(3), t.p<uint32_t*>(4), t.u64(5), t.p<uint8_t*>(6), t.u32(7)); },
     {{20, 8, kValue, 0x6400000000000005ull, 0}, {28, 1, kValue, 0x1ull, 0}, {36, 8, kPointer, 3, 0}, {44, 8, kPointer, 4, 0}, {52, 8, kPointer, 6, 0}, {60, 4, kValue, 0x31000007ull, 0}},
     {}},
    {78, 28, 1, [](CICBase& f, Args& t) { return f.SensorFPDCGet(t.ch, t.p<sCIspCmdChSensorFPDCGet*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {79, 28, 1, [](CICBase& f, Args& t) { return f.LEDTorchManualSet(t.ch, t.u16(2)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {80, 28, 1, [](CICBase& f, Args& t) { return f.LEDTorchColorModeSet(t.ch, t.u8(2), t.u16(3)); },
     {{20, 1, kValue, 0x42ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {81, 28, 1, [](CICBase& f, Args& t) { return f.LEDTorchCurrentsGet(t.ch, t.p<uint16_t*>(2), t.p<uint16_t*>(3)); },
     {},
     {{20, 2, 2, true}, {22, 3, 2, true}}},
    {82, 28, 1, [](CICBase& f, Args& t) { return f.HighFPSAFConfig(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {83, 28, 1, [](CICBase& f, Args& t) { return f.HighFPSAFRestoreAEEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {84, 28, 1, [](CICBase& f, Args& t) { return f.SensorHdrRatioSet(t.ch, t.u16(2)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {85, 28, 1, [](CICBase& f, Args& t) { return f.SensorBinningModeSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {86, 36, 1, [](CICBase& f, Args& t) { return f.SensorBinningModeSupportGet(t.ch, t.u32(2), t.p<uint32_t*>(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {87, 28, 1, [](CICBase& f, Args& t) { return f.MetaDataNVMEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {89, 28, 1, [](CICBase& f, Args& t) { return f.InitFrameRateSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {90, 28, 1, [](CICBase& f, Args& t) { return f.PropertyWrite(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {91, 28, 1, [](CICBase& f, Args& t) { return f.PropertyRead(t.ch, t.u32(2), t.p<uint32_t*>(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kPointee, 3, 0}},
     {{24, 3, 4, true}}},
    {92, 28, 1, [](CICBase& f, Args& t) { return f.RegisterBankOpModeSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {93, 44, 1, [](CICBase& f, Args& t) { return f.ManualExposureGainSet(t.ch, t.u32(2), t.u16(3), t.u16(4), t.u16(5), t.u32(6), t.u32(7), t.b(8)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 2, kValue, 0x1203ull, 0}, {26, 2, kValue, 0x1205ull, 0}, {28, 2, kValue, 0x1204ull, 0}, {32, 4, kValue, 0x31000006ull, 0}, {36, 4, kValue, 0x31000007ull, 0}},
     {}},
    {94, 52, 0, [](CICBase& f, Args& t) { return f.ManualExposureGainProjectorSet(t.ch, t.u32(2), t.u16(3), t.u16(4), t.u16(5), t.u32(6), t.p<ProjectorMode*>(7), t.u32(8), t.b(9)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 2, kValue, 0x1203ull, 0}, {26, 2, kValue, 0x1205ull, 0}, {28, 2, kValue, 0x1204ull, 0}, {32, 4, kValue, 0x31000006ull, 0}, {36, 4, kValue, 0x31000008ull, 0}, {44, 8, kPointer, 7, 0}},
     {}},
    {95, 36, 1, [](CICBase& f, Args& t) { return f.Zoom1xFESCropSet(t.ch, t.p<sBTRect*>(2)); },
     {{20, 16, kPointee, 2, 0}},
     {}},
    {96, 28, 1, [](CICBase& f, Args& t) { return f.ZoomUpdate(t.ch, t.p<sZoomParam*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {98, 44, 1, [](CICBase& f, Args& t) { return f.FSCLSizeSet(t.ch, t.p<sBTRect*>(2), t.u16(3), t.u16(4)); },
     {{20, 16, kPointee, 2, 0}, {36, 2, kValue, 0x1203ull, 0}, {38, 2, kValue, 0x1204ull, 0}},
     {}},
    {99, 44, 1, [](CICBase& f, Args& t) { return f.ProcWindowSizeSet(t.ch, t.u32(2), t.p<const sBTRect*>(3), t.p<const sRectSize*>(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}},
     {}},
    {106, 36, 1, [](CICBase& f, Args& t) { return f.OisStatusGet(t.ch, t.p<sCICOisStatus*>(2)); },
     {},
     {{20, 2, 4, false}}},
    {123, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorScriptSet(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {124, 28, 1, [](CICBase& f, Args& t) { return f.SensorSecureBootSequenceSet(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {134, 28, 1, [](CICBase& f, Args& t) { return f.SetImageOrientation(t.ch, t.i32(2)); },
     {{20, 4, kValue, 0xffffeffeull, 0}},
     {}},
    {135, 36, 1, [](CICBase& f, Args& t) { return f.CameraAlignmentCalSet(t.ch, t.p<const void*>(2), t.u64(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kValue, 0x6400000000000003ull, 0}},
     {}},
    {136, 68, 1, [](CICBase& f, Args& t) { return f.PDAFInfoGet(t.ch, t.i32(2), t.p<PDAF::Sensor*>(3)); },
     {{20, 4, kValue, 0xffffeffeull, 0}},
     {{28, 3, 40, false}}},
    {137, 28, 0, [](CICBase& f, Args& t) { return f.FocusDACLimitingEnable(t.ch, t.b(2), t.b(3)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {138, 28, 1, [](CICBase& f, Args& t) { return f.SensorEnableSideband(t.ch, t.u8(2), t.u8(3)); },
     {{20, 1, kValue, 0x42ull, 0}},
     {}},
    {139, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorWDTSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {140, 20, 1, [](CICBase& f, Args& t) { return f.ProjectorForceOff(t.ch); },
     {},
     {}},
    {141, 20, 1, [](CICBase& f, Args& t) { return f.ProjectorAllowOn(t.ch); },
     {},
     {}},
    {142, 100, 1, [](CICBase& f, Args& t) { return f.ProjectorLUTSet(t.ch, t.p<const ProjectorMode*>(2), t.u32(3)); },
     {{20, 72, kPointee, 2, 0}, {92, 4, kValue, 0x31000003ull, 0}},
     {}},
    {143, 36, 1, [](CICBase& f, Args& t) { return f.ProjectorSequenceSet(t.ch, t.p<uint16_t*>(2), t.p<uint16_t*>(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {144, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorCalCurrentSet(t.ch, t.p<uint32_t*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {145, 36, 1, [](CICBase& f, Args& t) { return f.ProjectorSerialNumSet(t.ch, t.u32(2), t.p<const void*>(3), t.u32(4)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000004ull, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {146, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorTemperatureGet(t.ch, t.p<sCICProjectorTemp*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {147, 68, 1, [](CICBase& f, Args& t) { return f.ProjectorSpecGet(t.ch, t.p<uint16_t*>(2), t.p<uint16_t*>(3), t.p<uint32_t*>(4), t.p<uint32_t*>(5), t.p<uint32_t*>(6), t.p<uint16_t*>(7)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}, {44, 8, kPointer, 5, 0}, {52, 8, kPointer, 6, 0}, {60, 8, kPointer, 7, 0}},
     {}},
    {148, 60, 1, [](CICBase& f, Args& t) { return f.ProjectorRequest(t.ch, t.u32(2), t.u32(3), t.p<uint32_t*>(4), t.p<uint32_t*>(5), t.p<uint32_t*>(6), t.u64(7)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 4, 0}, {36, 8, kPointer, 5, 0}, {44, 8, kPointer, 6, 0}, {52, 8, kValue, 0x6400000000000007ull, 0}},
     {}},
    {149, 36, 1, [](CICBase& f, Args& t) { return f.RivaraParamsSet(t.ch, t.p<uint8_t*>(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {150, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorUsageGet(t.ch, t.p<sProjectorUsage*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {151, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorChangeOTPPage(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0, 0}},
     {}},
    {152, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorEnableTestMode(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}, {24, 4, kValue, 0, 0}},
     {}},
    {153, 28, 1, [](CICBase& f, Args& t) { return f.PreviewStreamSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {154, 28, 1, [](CICBase& f, Args& t) { return f.QudraFullResCaptureEnable(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {155, 28, 1, [](CICBase& f, Args& t) { return f.CaptureNow(t.ch, t.p<const sCICCaptureNowOptions*>(2)); },
     {{20, 8, kPointee, 2, 0}},
     {}},
    {156, 36, 1, [](CICBase& f, Args& t) { return f.CreateNewConfig(t.ch, t.u8(2), t.u16(3), t.u16(4), t.u16(5), t.u16(6)); },
     {{20, 1, kValue, 0x42ull, 0}, {22, 2, kValue, 0x1203ull, 0}, {24, 2, kValue, 0x1204ull, 0}, {26, 2, kValue, 0x1205ull, 0}, {28, 2, kValue, 0x1206ull, 0}},
     {}},
    {161, 20, 1, [](CICBase& f, Args& t) { return f.SensorPowerOffCmd(t.ch); },
     {},
     {}},
    {162, 20, 1, [](CICBase& f, Args& t) { return f.SensorPowerOnCmd(t.ch); },
     {},
     {}},
    {163, 28, 0, [](CICBase& f, Args& t) { return f.FocusEnable(t.ch, t.b(2), t.u16(3), t.p<uint32_t*>(4), t.b(5)); },
     {{20, 1, kValue, 0x1ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {{24, 4, 4, false}}},
    {164, 28, 1, [](CICBase& f, Args& t) { return f.StatsUseSlinForBLC(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {165, 28, 1, [](CICBase& f, Args& t) { return f.QuadraFullResCaptureConfig(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {166, 28, 1, [](CICBase& f, Args& t) { return f.FocusGravityZOverride(t.ch, t.b(2), t.i16(3), t.b(4)); },
     {{20, 1, kValue, 0x1ull, 0}, {22, 2, kValue, 0xfefdull, 0}},
     {}},
    {167, 28, 1, [](CICBase& f, Args& t) { return f.CapturePrepare(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {168, 28, 1, [](CICBase& f, Args& t) { return f.AFStatConfig(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {169, 28, 1, [](CICBase& f, Args& t) { return f.CameraOisVideoExtendedStroke(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {170, 28, 1, [](CICBase& f, Args& t) { return f.NativeFocusLimitsSet(t.ch, t.u16(2), t.u16(3), t.b(4)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {171, 44, 0, [](CICBase& f, Args& t) { return f.NativeFocusLimitsGet(t.ch, t.p<uint16_t*>(2), t.p<uint16_t*>(3), t.p<uint16_t*>(4), t.b(5)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}},
     {}},
    {173, 28, 1, [](CICBase& f, Args& t) { return f.LEDFlashlightSelectSet(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {174, 28, 1, [](CICBase& f, Args& t) { return f.LEDPreFlashCurrentSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {175, 28, 1, [](CICBase& f, Args& t) { return f.LEDMainFlashCurrentSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {176, 28, 1, [](CICBase& f, Args& t) { return f.LEDTorchCurrentSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {177, 28, 1, [](CICBase& f, Args& t) { return f.LEDTotalStrobeOverrideSet(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {178, 28, 1, [](CICBase& f, Args& t) { return f.LEDFlashlightCurrentSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {179, 36, 1, [](CICBase& f, Args& t) { return f.DistortionInfoGet(t.ch, t.p<sCICCmdDistortionInfo*>(2), t.u32(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 4, kValue, 0x31000003ull, 0}},
     {}},
    {180, 36, 1, [](CICBase& f, Args& t) { return f.LEDColorConfigParamsSet(t.ch, t.u16(2), t.u16(3), t.u16(4), t.p<void*>(5)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}, {24, 2, kValue, 0x1204ull, 0}, {28, 8, kPointer, 5, 0}},
     {}},
    {181, 36, 1, [](CICBase& f, Args& t) { return f.LEDLumaConfigParamsSet(t.ch, t.u16(2), t.u16(3), t.p<void*>(4)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}, {28, 8, kPointer, 4, 0}},
     {}},
    {182, 36, 1, [](CICBase& f, Args& t) { return f.LEDPerModuleCalibDataSet(t.ch, t.p<const void*>(2), t.u64(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kValue, 0x6400000000000003ull, 0}},
     {}},
    {183, 28, 1, [](CICBase& f, Args& t) { return f.SensorBlackLevelUpdate(t.ch, t.u16(2)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {184, 36, 1, [](CICBase& f, Args& t) { return f.DistortionDataGet(t.ch, t.p<sCICCmdDistortionData*>(2), t.u32(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 4, kValue, 0x31000003ull, 0}},
     {}},
    {185, 28, 1, [](CICBase& f, Args& t) { return f.SensorHsOutputLevelSet(t.ch, t.u16(2)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {186, 36, 1, [](CICBase& f, Args& t) { return f.PowerSupplyInfoGet(t.ch, t.p<sCICPowerSupplyInfo*>(2)); },
     {{20, 4, kChannel, 0, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {187, 28, 1, [](CICBase& f, Args& t) { return f.SBSEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {188, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorValidateConfig(t.ch, t.i32(2), t.p<uint32_t*>(3)); },
     {{20, 4, kValue, 0xffffeffeull, 0}},
     {{24, 3, 4, false}}},
    {189, 28, 1, [](CICBase& f, Args& t) { return f.SensorValidateConfig(t.ch, t.p<uint32_t*>(2)); },
     {},
     {{20, 2, 4, false}}},
    {190, 28, 1, [](CICBase& f, Args& t) { return f.PowerSupplyValidateConfig(t.ch, t.p<uint32_t*>(2)); },
     {},
     {{20, 2, 4, false}}},
    {191, 28, 1, [](CICBase& f, Args& t) { return f.VisionRawResizeEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {192, 36, 1, [](CICBase& f, Args& t) { return f.DevAccessAllowed(t.ch, t.u32(2), t.u32(3), t.p<bool*>(4)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {24, 4, kValue, 0x31000002ull, 0}},
     {{28, 4, 1, false}}},
    {193, 92, 1, [](CICBase& f, Args& t) { return f.Replay(t.ch, t.p<const char*>(2), t.u64(3), t.b(4), t.u64(5), t.u32(6), t.p<const char*>(7), t.p<CBuffer*>(8), t.p<CBuffer*>(9), t.p<const char*>(10)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 10, 0}, {36, 8, kValue, 0x6400000000000003ull, 0}, {44, 1, kValue, 0x1ull, 0}, {52, 8, kValue, 0x6400000000000005ull, 0}, {60, 4, kValue, 0x31000006ull, 0}, {68, 8, kPointer, 7, 0}, {76, 8, kPointer, 8, 0}, {84, 8, kPointer, 9, 0}},
     {}},
    {194, 52, 1, [](CICBase& f, Args& t) { return f.ReplayPixelFormatGet(t.ch, t.p<eFEPixelFormat*>(2), t.p<eFEPixelPackType*>(3), t.p<bool*>(4), t.p<eDMACompandExpandType*>(5)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}, {44, 8, kPointer, 5, 0}},
     {}},
    {195, 28, 1, [](CICBase& f, Args& t) { return f.ReplaySifDMAEn(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {197, 28, 1, [](CICBase& f, Args& t) { return f.MultiCamFOVDeltaSet(t.ch, t.u16(2), t.u16(3)); },
     {{20, 2, kValue, 0x1202ull, 0}, {22, 2, kValue, 0x1203ull, 0}},
     {}},
    {198, 28, 1, [](CICBase& f, Args& t) { return f.PreviewScalerSet(t.ch, t.u8(2)); },
     {{20, 1, kValue, 0x42ull, 0}},
     {}},
    {199, 60, 1, [](CICBase& f, Args& t) { return f.CameraCalibrationDataSet(t.ch, t.p<sCameraCalibrationData*>(2)); },
     {{20, 40, kPointee, 2, 0}},
     {}},
    {200, 28, 1, [](CICBase& f, Args& t) { return f.SensorInfoGet(t.ch, t.p<sCICSensorInfo*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {201, 36, 1, [](CICBase& f, Args& t) { return f.CameraControlROISet(t.ch, t.p<sBTRect*>(2)); },
     {{20, 16, kPointee, 2, 0}},
     {}},
    {202, 20, 1, [](CICBase& f, Args& t) { return f.InitSifrBufferConfig(t.ch); },
     {},
     {}},
    {204, 36, 1, [](CICBase& f, Args& t) { return f.TofPreloadFrameSet(t.ch, t.p<const sCIspTofBankCommandParams*>(2), t.p<const sCIspTofFrameConfig*>(3)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}},
     {}},
    {205, 44, 1, [](CICBase& f, Args& t) { return f.TofFrameSet(t.ch, t.p<const sCIspTofBankCommandParams*>(2), t.p<const sCIspTofFrameConfig*>(3), t.u32(4)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 4, kValue, 0x31000004ull, 0}},
     {}},
    {206, 60, 1, [](CICBase& f, Args& t) { return f.TofOffsetFrameSet(t.ch, t.p<const sCIspTofBankCommandParams*>(2), t.p<const sCIspTofBankXyShiftParams*>(3), t.p<const uint8_t*>(4), t.p<const sCIspTofGlobalConfig*>(5), t.u32(6), t.u32(7)); },
     {{20, 8, kPointer, 2, 0}, {28, 8, kPointer, 3, 0}, {36, 8, kPointer, 4, 0}, {44, 8, kPointer, 5, 0}, {52, 4, kValue, 0x31000006ull, 0}, {56, 4, kValue, 0x31000007ull, 0}},
     {}},
    {207, 28, 1, [](CICBase& f, Args& t) { return f.TofFrameSequenceSet(t.ch, t.p<const sCIspTofFrameSequences*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {208, 28, 1, [](CICBase& f, Args& t) { return f.TofComplianceModeSet(t.ch, t.u32(2), t.b(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 1, kValue, 0x0ull, 0}},
     {}},
    {210, 44, 1, [](CICBase& f, Args& t) { return f.TofBuiltinSequenceSet(t.ch, t.u32(2), t.u32(3), t.u32(4), t.u32(5), t.u32(6)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}, {28, 4, kValue, 0x31000004ull, 0}, {32, 4, kValue, 0x31000005ull, 0}, {36, 4, kValue, 0x31000006ull, 0}},
     {}},
    {211, 36, 1, [](CICBase& f, Args& t) { return f.TofControlModeSet(t.ch, t.u32(2), t.b(3), t.b(4)); },
     {{20, 1, kValue, 0x0ull, 0}, {24, 4, kValue, 0x31000002ull, 0}, {28, 1, kValue, 0x1ull, 0}},
     {}},
    {212, 28, 1, [](CICBase& f, Args& t) { return f.TofPriRandomSwapSet(t.ch, t.b(2), t.u16(3), t.u16(4)); },
     {{20, 1, kValue, 0x1ull, 0}, {22, 2, kValue, 0x1203ull, 0}, {24, 2, kValue, 0x1204ull, 0}},
     {}},
    {213, 28, 1, [](CICBase& f, Args& t) { return f.VHDREnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {214, 28, 1, [](CICBase& f, Args& t) { return f.TFEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {215, 28, 1, [](CICBase& f, Args& t) { return f.RegistrationEnable(t.ch, t.u32(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000002ull, 0}, {24, 4, kValue, 0x31000003ull, 0}},
     {}},
    {216, 28, 1, [](CICBase& f, Args& t) { return f.FEPRawOutputEnable(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {217, 36, 1, [](CICBase& f, Args& t) { return f.SensorLpdpFrequencyGet(t.ch, t.p<sCICLpdpFreq*>(2), t.u32(3)); },
     {{20, 4, kValue, 0x31000003ull, 0}, {28, 8, kPointer, 2, 0}},
     {}},
    {218, 28, 1, [](CICBase& f, Args& t) { return f.SensorStreamingStandby(t.ch, t.b(2)); },
     {{20, 1, kValue, 0x1ull, 0}},
     {}},
    {219, 28, 1, [](CICBase& f, Args& t) { return f.WaitDeviceReady(t.ch, t.u32(2)); },
     {{20, 4, kValue, 0x31000002ull, 0}},
     {}},
    {220, 100, 1, [](CICBase& f, Args& t) { return f.MasterSlaveParamsSet(t.ch, t.mp(2), t.u8(3), t.p<sCIspMultiCamSlaveConfig*>(4)); },
     {{20, 8, kValue, 0x8988878685848382ull, 0}, {28, 1, kValue, 0x43ull, 0}, {32, 64, kPointee, 4, 0}},
     {}},
    {224, 28, 1, [](CICBase& f, Args& t) { return f.UseSingleHeightBuffers4SlavesSet(t.ch, t.u16(2)); },
     {{20, 2, kValue, 0x1202ull, 0}},
     {}},
    {228, 28, 1, [](CICBase& f, Args& t) { return f.ExternalStrobeParamGet(t.ch, t.p<sExternalFlashParams*>(2)); },
     {{20, 8, kPointer, 2, 0}},
     {}},
    {229, 36, 1, [](CICBase& f, Args& t) { return f.ExternalStrobeParamSet(t.ch, t.p<sExternalFlashParams*>(2)); },
     {{20, 8, kPointee, 2, 0}, {28, 8, kPointee, 2, 8}},
     {}},
    {230, 28, 1, [](CICBase& f, Args& t) { return f.ProjectorValidateGenuine(t.ch, t.p<uint32_t*>(2)); },
     {},
     {{20, 2, 4, false}}},
};

// Reads a field of up to 8 bytes as a number. The copy avoids an unaligned read, as an 8-byte
// channel starts at offset 4. The zeroed upper bytes make a short field comparable with a 64-bit
// constant: the bytes 02 12 at width 2 give 0x1202 on a little-endian machine.
uint64_t bodyValue(const ruzMsg& m, uint32_t at, uint32_t width) {
    uint64_t v = 0;
    std::memcpy(&v, m.body + at, width);
    return v;
}

// What one facade must have posted; "" when it did.
std::string check(const Facade& f, const ruzMsg& m, uint64_t sequence, Args& t) {
    // The header carries only the low 16 bits of the sequence, while the caller passes the full
    // counter as it stood before the post.
    if (m.Kind() != eRuzMsgCommand || m.Length() != f.length || m.Sequence() != (sequence & 0xFFFF)) return "header";
    if (bodyValue(m, 0, 4) != f.command) return "command";
    if (bodyValue(m, 4, 8) != t.ch) return "channel";
    if (m.body[12] != f.flag) return "flag";
    for (const Field& x : f.fields) {
        uint64_t want = x.value;
        // A width of 8 gets its own mask because shifting a 64-bit one by 64 bits is undefined.
        // With width 4, as in the row of command 186, the mask is 0xFFFFFFFF and the channel
        // becomes 0x89AB0000.
        if (x.kind == kChannel) want = t.ch & (x.width == 8 ? ~0ull : (1ull << (8 * x.width)) - 1);
        // The address is worked out again from the position, so t must be the same Args object
        // that the call was made with.
        if (x.kind == kPointer) want = reinterpret_cast<uint64_t>(t.slot(static_cast<int>(x.value)));
        if (x.kind == kPointee) {
            // The pool's bytes as they were when posted (an out-value may have replaced them since).
            const size_t from = kSlot * x.value + x.skip;
            // Computed from the fill pattern and not read from the pool. Command 91 shows the
            // need: it posts the 4 bytes of slot 3, starting with 0x60 ^ 0x5A = 0x3A, and by the
            // time of this check the answer has been copied over those same bytes.
            for (uint32_t k = 0; k < x.width; ++k)
                if (m.body[x.at + k] != static_cast<uint8_t>((from + k) ^ 0x5A))
                    return "pointee at " + std::to_string(x.at);
            // Skips the number compare below, where value would be a position and the width may be
            // more than the 8 bytes that bodyValue() can hold.
            continue;
        }
        if (bodyValue(m, x.at, x.width) != want) return "field at " + std::to_string(x.at);
    }
    // The body starts cleared: a byte of the arguments that no field names
    // (padding between fields, a record's tail) stays 0.
    std::vector<bool> named(f.length, false);
    // An out-value is not marked here. Its bytes must therefore be posted as 0 unless a field
    // covers them too, as in command 91, where the same 4 bytes carry a value in and another one
    // out.
    for (const Field& x : f.fields)
        for (uint32_t k = x.at; k < x.at + x.width && k < f.length; ++k) named[k] = true;
    // Starts at 20, where a row's arguments begin. For command 4 the field covers 20 to 23, so
    // this loop requires bytes 24 to 27 to be 0.
    for (uint32_t k = 20; k < f.length; ++k)
        if (!named[k] && m.body[k] != 0) return "unnamed byte " + std::to_string(k) + " not 0";
    return "";
}

// Calls each facade twice, once with an answered post and once with a failed one. Findings are
// collected under the command's number and reported together at the end, so one bad row doesn't
// hide the rows after it.
TEST(ICBase, EveryFacadePostsItsLayoutAndCopiesItsOutValues) {
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        auto* f = new CRecorder;
        Args t;
        for (const Facade& x : kFacades) {
            const std::string name = "command " + std::to_string(x.command);
            // Answered: the out-values are the filter's.
            t.Reset();
            f->result = 0;
            // Has to be read before the call: the post carries the counter's present value, and
            // the counter has moved on by the time the facade returns.
            const uint64_t seq = f->SequenceCounter();
            const uint32_t st = x.call(*f, t);
            const std::string bad = check(x, f->last, seq, t);
            if (!bad.empty()) wrong.push_back(name + ": " + bad);
            // Each facade in the table must pass -1 as its time-out. Those that take a wait from
            // the caller are not in the table and are tested in the last case.
            if (st != 0 || f->lastTimeout != -1) wrong.push_back(name + ": status or wait");
            for (const Out& o : x.outs) {
                const uint8_t* p = t.slot(static_cast<int>(o.arg));
                for (uint32_t k = 0; k < o.width; ++k)
                    if (p[k] != answer(o.at + k)) wrong.push_back(name + ": out value");
                // Nothing past the out-value's width.
                const size_t next = kSlot * o.arg + o.width;
                if (p[o.width] != static_cast<uint8_t>(next ^ 0x5A)) wrong.push_back(name + ": past the out value");
            }
            // Not posted: -1, and "on success" out-values untouched.
            t.Reset();
            f->result = -1;
            if (x.call(*f, t) != CICBase::kStatusFailed) wrong.push_back(name + ": failure status");
            for (const Out& o : x.outs) {
                const uint8_t* p = t.slot(static_cast<int>(o.arg));
                // One byte is enough to decide, since in no row does a slot begin with the byte
                // the recorder would answer. Command 37's slot 2 begins with 0x1A and the answer
                // at 20 is 0xB4.
                const bool copied = p[0] == answer(o.at);
                // Wrong when both are equal: either a value meant for success only was copied
                // after a failure, or a value meant to be copied regardless was not.
                if (copied == o.onSuccess) wrong.push_back(name + ": out value on failure");
            }
        }
        delete f;
    });
    // Prints the whole list, so the failure message names each command and the place where it
    // differed.
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// Checks the two ends of the wrap: the header's sequence returns to 0 after 65,536 posts, while
// the object's own counter goes on past 16 bits.
TEST(ICBase, TheSequenceWrapsIn16BitsWhileTheCounterCounts) {
    Camera c;
    // Both start at 9, a value the test does not expect, so the checks fail if the body below
    // never stores a sequence.
    uint32_t last = 9, first = 9;
    uint64_t counter = 0;
    c.run([&] {
        auto* f = new CRecorder;
        f->CaptureStart(1);
        first = f->last.Sequence();
        // Together with the first post this makes 65,536 posts, with sequences 0 to 65535. The
        // next one carries 65536 & 0xFFFF = 0.
        for (int i = 0; i < 65535; ++i) f->CaptureStart(1);
        f->CaptureStart(1);  // the 65,537th
        last = f->last.Sequence();
        // Counts the posts already made, 1 + 65535 + 1 = 65537, which is also the number the next
        // post would take its sequence from.
        counter = f->SequenceCounter();
        delete f;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(counter, 65537u);
}

// Covers the facades that a table row cannot describe, such as those with a wait of their own, a
// status taken from the answer, a body without a channel or printed output. All cases share one
// recorder, so last always means the latest post, and their order matters where result is changed.
TEST(ICBase, FacadesWithMoreThanALayout) {
    Camera c;
    std::vector<std::string> wrong;
    // Notes what failed and goes on, so that the later cases still run.
    auto expect = [&](bool ok, const char* what) {
        if (!ok) wrong.emplace_back(what);
    };
    c.run([&] {
        auto* f = new CRecorder;
        Args t;
        uint8_t props[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // More than 12 properties would copy past both areas: refused, nothing posted.
        const int before = f->posts;
        expect(f->UBCaptureFramePropertySet(2, props, nullptr, 13) == CICBase::kStatusFailed, "13 properties refused");
        expect(f->posts == before, "nothing posted for 13");
        expect(f->UBCaptureFramePropertySet(2, props, nullptr, 12) == 0, "12 properties");
        expect(std::memcmp(f->last.body + 20, props, 12) == 0 && f->last.body[56] == 12,
               "properties at 20, count at 56");
        bool zeros = true;
        // Bytes 32 to 55 lie between the 12 properties, which end at 31, and the count at 56. They
        // must be 0 when the third argument is null.
        for (int k = 32; k < 56; ++k) zeros = zeros && f->last.body[k] == 0;
        expect(zeros, "a null reflow area is zeros");
        // A kept command block, the same each time; the wait as given.
        f->WaitForFullStop(2, 0);
        // The same address on the next post shows that the command block belongs to the object and
        // is used again, and is not made anew for each call.
        sCIOObjectCmd* block = f->lastCmd;
        expect(f->lastTimeout == 0, "time-out 0 does not wait");
        f->WaitForFullStop(2, 50);
        expect(f->lastCmd == block && f->lastTimeout == 50, "the full stop's block is kept in the object");
        expect(bodyValue(f->last, 0, 4) == 223, "command 223");
        f->PostStreamingStart(2);
        sCIOObjectCmd* start = f->lastCmd;
        f->PostStreamingStart(2);
        // The two blocks must also differ from each other, or one command could overwrite the
        // other's message while it is still in use.
        expect(f->lastCmd == start && start != block, "the streaming-started block is its own");
        f->result = -1;
        expect(f->WaitForFullStop(2, 10) == CICBase::kStatusFailed, "a timed-out full stop fails");
        // Back to success, because the flash and agile cases below expect the filter's word
        // unmixed with a failure status.
        f->result = 0;
        // The flash answers the post OR-ed with the filter's status word.
        expect(f->DoFlash(2, t.p<const sCICFlashParam*>(2)) == answerWord(48), "flash status");
        // The 28 bytes of the parameter record fill 20 to 47, and the status word follows at 48.
        // It is 0 here because last was copied before the recorder wrote its answer.
        expect(std::memcmp(f->last.body + 20, t.slot(2), 28) == 0 && bodyValue(f->last, 48, 4) == 0, "flash body");
        // The interface word from the two flags.
        f->SensorInterfaceConfig(2, 1, 7, true, false);
        expect(bodyValue(f->last, 28, 4) == 0 && f->last.body[32] == 1, "interface word 0");
        f->SensorInterfaceConfig(2, 1, 7, false, true);
        expect(bodyValue(f->last, 28, 4) == 1, "interface word 1");
        // Differs from the call before only in its second argument, 3 instead of 1, and the word
        // goes from 1 to 2. So with these flags the word depends on that argument too. The 7
        // arrives at offset 24.
        f->SensorInterfaceConfig(2, 3, 7, false, true);
        expect(bodyValue(f->last, 28, 4) == 2 && bodyValue(f->last, 24, 4) == 7, "interface word 2");
        // The agile array answers the filter's word; its pointer is past 20.
        expect(f->SensorCurrentAgileFreqArraySet(2, t.p<sCIspCmdChCameraAgileFreqArraySet*>(3)) == answerWord(36),
               "agile status");
        // Of the record in slot 3, the 8 bytes from 12 to 19 are copied into the body at 20, and
        // the posted pointer is the address right after them, at byte 20 of the record.
        expect(bodyValue(f->last, 28, 8) == reinterpret_cast<uint64_t>(t.slot(3) + 20), "agile pointer");
        expect(std::memcmp(f->last.body + 20, t.slot(3) + 12, 8) == 0, "agile bytes");
        // The metadata size comes through a pointer the facade owns.
        expect(f->MetaDataSizeGet(2) == 0, "metadata size as written");
        expect(bodyValue(f->last, 0, 4) == 88 && bodyValue(f->last, 20, 8) != 0, "metadata pointer");
        // No channel: zoom on channel field 0; the global commands' layout.
        f->MultiCamZoomUpdate(5, nullptr);
        // The channel field is 0 though the facade is called with 5; that number is the first
        // argument, at byte 20.
        expect(bodyValue(f->last, 4, 8) == 0 && f->last.body[20] == 5, "zoom");
        f->StatusLEDDebugSet(0x11, 0x2233, 0x4455);
        // With no channel field, the flag comes right behind the command number at byte 4 and the
        // arguments follow at 5, 6 and 8, so the length is 4 + 1 + 1 + 2 + 2 = 10.
        expect(f->last.Length() == 10 && f->last.body[4] == 1 && f->last.body[5] == 0x11 &&
                   bodyValue(f->last, 6, 2) == 0x2233 && bodyValue(f->last, 8, 2) == 0x4455,
               "LED debug");
        f->StatusLEDBrightnessManSet(0x1234);
        expect(f->last.Length() == 8 && bodyValue(f->last, 6, 2) == 0x1234, "LED brightness");
        f->NVStorageInfoGet(t.p<sCICNVStorageInfo*>(4));
        // The pointer sits at 12 and takes the body up to its length of 20.
        expect(f->last.Length() == 20 && bodyValue(f->last, 12, 8) == reinterpret_cast<uint64_t>(t.slot(4)), "NV info");
        // The module data: in as 64 bits, back as the low 32.
        uint32_t size = 0x77;
        f->DeviceNVMGet(2, 1, t.slot(5), 0x99, &size);
        expect(bodyValue(f->last, 44, 8) == 0x77 && bodyValue(f->last, 36, 8) == 0x99, "NVM in");
        expect(size == answerWord(44), "NVM out");
        // Streaming start records its trace point first.
        CTimeProfiler* p = ISPCTimeProfiler("prof", nullptr, 4);
        // The profiler is a global that the facade looks up, so the one in use is set aside and
        // the test's own takes its place for this single call.
        CTimeProfiler* saved = CTimeProfiler::instance;
        CTimeProfiler::instance = p;
        p->ProfilingBegin();
        f->StreamingStart(2);
        // Write() is where the next event will go in a ring of 4, so the latest event is one place
        // back. Adding 3 and taking the remainder gives that place without going below zero: 0
        // becomes 3, and 2 becomes 1.
        expect(std::string(p->Event((p->Write() + 3) % 4).name) == "CICBase_StreamingStart", "trace point");
        // Put back before the test's profiler is deleted, so the global never points at freed
        // memory.
        CTimeProfiler::instance = saved;
        delete p;
        delete CConfigDrv::instance;
        // Can be checked this late because last is a copy of the message and no other command has
        // been posted since.
        expect(bodyValue(f->last, 0, 4) == 8, "command 8");
        // A stop that fails shows the channel's sensor events.
        CLoggedSensor sensor;
        // Must be logged before the stop, which prints the events that the sensor holds at that
        // moment.
        sensor.EventLog(0, 0, 7, 0, 0);
        f->sensor = &sensor;
        f->result = -1;
        // Text printed by the earlier cases is dropped, so a match below can only come from this
        // stop.
        fwtest::gPrinted.clear();
        expect(f->CapturePrepareToStop(2) == CICBase::kStatusFailed, "a failed stop");
        // The error line is matched in two parts, which leaves out the text between the brackets.
        // The third part shows that the events were read from the sensor that ImageSensorGet()
        // returned.
        expect(fwtest::gPrinted.find("recorder [") != std::string::npos &&
                   fwtest::gPrinted.find("]: Stop timed out!") != std::string::npos &&
                   fwtest::gPrinted.find("sensor -0:     [RVSync]") != std::string::npos,
               "the stop's error and the sensor's events");
        // The sensor is a local of this block and the recorder does not own it, so the pointer is
        // dropped before the recorder is deleted.
        f->sensor = nullptr;
        delete f;
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace camtest
