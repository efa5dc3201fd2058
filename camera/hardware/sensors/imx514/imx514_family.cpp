/*
 * Probes, builds, powers and resets the driver the family shares, taking what differs between
 * parts from the sIMX514FamilyPart record. Attach raises the rails and calls Identify; only a
 * match reaches the constructor, which already talks to the part over the bus. The constructor
 * fills the configuration table, then reads the fuses, and last the id that decides whether boot
 * is required. The rail lines arrive after construction through PowerRailUpdate, and the power
 * sequences and HWReset work from that copy.
 */
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx514reg::family;

namespace {

// Marks a rail line the board does not have; line() skips it.
constexpr uint16_t kNoLine = 0xFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// The host's module record: its sensor-id word first, the image's size at
// byte 32 and the image from byte 36.
constexpr uint32_t kModuleSizeAt = 32, kModuleImageAt = 36;

// Copies the word out because the record is a plain byte image with no promised alignment. The
// caller checks for null.
uint32_t moduleWord(const void* module, uint32_t at) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + at, sizeof v);
    return v;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, then the shutdown and clock lines

void CImageSensorIMX514Family::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3}) line(l, true);
    pauseMs(2);
    line(r.line2, true);
    line(r.line1, true);
    pauseMs(6);
}

// Takes line2 down first and the supplies last, the reverse of power-on. Without a line2 its 2 ms
// wait is dropped too.
void CImageSensorIMX514Family::PowerOffSequence(const sPowerRailInfo& r) {
    if (r.line2 != kNoLine) {
        line(r.line2, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line1, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(1);
}

// ---- probe

bool CImageSensorIMX514Family::Identify(const sIMX514FamilyPart& part, CSMBusController* bus, const void* module) {
    if (module) {
        const uint32_t id = moduleWord(module, 0);
        // An id of 0 in the record matches either part; any other mismatch is refused before the
        // bus is touched.
        if (id != 0 && id != part.sensorId) {
            CLogger::Print("%s: Invalid Sensor ID: 0x%x\n", part.name, id);
            return false;
        }
    }
    CLogger::Print(part.queryLine, part.name, bus->Name(), static_cast<void*>(bus));
    uint8_t id[8] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(part.address, sub, 2, id, 8, kSMBDefaultTimeout) != 0) {
        // Takes this failed read back out of the bus's error count, since an absent part is a
        // normal probe result. The test for a count above 0 keeps the subtraction from wrapping.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return false;
    }
    CLogger::Print("%s IDs: %02x %02x %02x %02x\n", part.name, id[0], id[1], id[2], id[7]);
    // For the IMX514 the bytes must be 05 14; the others are only logged.
    return id[0] == part.idByte && id[1] == 0x14;
}

// ---- construction

CImageSensorIMX514Family::CImageSensorIMX514Family(const sIMX514FamilyPart& part, const char* name, CObject* parent,
                                                   CSMBusController* bus, const void* module, unsigned long channel)
    : CImageSensor(name, parent, nullptr, bus, part.address, module, false),
      mPart(part),
      mTable{},
      mSifrConfigOn{},
      mStreaming(false),
      mModuleTypeTN(false),
      mBootRequired(false),
      mFuseType(0),
      mFrev0(0),
      mFrev1(0),
      mAlpmEnable(0xFF),
      mModuleBuild(0),
      mGainCode(kNoCode),
      mGainCode2(kNoCode),
      mPendingTestPattern(kNoPattern),
      mHsLevel(-1),
      mLinkFreqOverride(0),
      mInputClockHz(0),
      mLineTimeUs(0),
      mExternalNvm(false),
      mSifrOn(false),
      mSifrSkipRatioPending(false),
      mContextActive(false),
      mSifrSkipRatio(static_cast<uint32_t>(-1)),
      mSifrLineOffset(0),
      mCoarseMask(0x3FFFE),
      mReadoutLines(0),
      mBinningFactor(1),
      mMipiSaved(0xFFFF),
      mReadoutStart(0xFFFF),
      mReadoutEnd(0xFFFF),
      mThumbDivX(8),
      mThumbDivY(8),
      mBoot(part.name, part.source, part.defaultKey(), 2),
      mNvmLoaded(false),
      mCameraBuild(0),
      mLscInfo(0),
      mDefects{},
      mWindowWords{},
      mDpcRaw{},
      mNvm{} {
    // Sets every line to 0xFFFF, which is kNoLine, so a power sequence run before PowerRailUpdate
    // moves no pin.
    memset(&mRails, 0xFF, sizeof mRails);
    SetVirtualChannel(channel);
    InitConfigList(mTable, mPart.configs);
    ParseSensorConfig(mTable, mPart.configs);
    ConfigTableSet(mTable, mPart.configs, mPart.tableVersion);
    LineLengthSet(mPart.arrayColumns);
    FrameLengthSet(3024);
    mCurrentConfig = 0;
    mTestPatterns = 9;
    mChargePump = 0;
    mHdrRatio = 0x400;
    MipiFreqConfigCountSet(6);
    // A record without an image leaves the part's memory and id to be read
    // from the part.
    const uint32_t size = module ? moduleWord(module, kModuleSizeAt) : 0;
    // Clamped to mNvm's 5136 bytes. A 5120-byte image ends right at kUidAt and leaves the 16 id
    // bytes zero.
    if (size) memcpy(mNvm, static_cast<const uint8_t*>(module) + kModuleImageAt, size < kNvmBytes ? size : kNvmBytes);
    mExternalNvm = size != 0;
    ModuleDataSet(mNvm, kNvmBytes);
    mInputClockHz = DividedClock(Row(0));
    // Must come before CertificateSet, which picks its list by the mModuleTypeTN found here.
    ReadFuses();
    mBoot.ClockListSet(mPart.clockList(), mPart.clockWrites);
    mBoot.CertificateSet(mPart.certificate(mModuleTypeTN), mPart.certificateWrites);
    if (!mExternalNvm) ReadUniqueId();
    // One non-zero id byte is enough to require boot. An id that failed to read is all zero and
    // counts as not provisioned.
    for (uint32_t i = kUidAt; i < kNvmBytes; ++i) mBootRequired = mBootRequired || mNvm[i] != 0;
    CLogger::Print("%s: fref %02x%02x %s fuse %02x %s\n", mPart.name, mFrev0, mFrev1, mModuleTypeTN ? "TN" : "TY",
                   mFuseType, mBootRequired ? "Provisioned" : "non-Provisioned");
}

void CImageSensorIMX514Family::ReadFuses() {
    struct {
        uint16_t reg;
        uint8_t* out;
        const char* error;
    } const reads[] = {{kFuseType, &mFuseType, "%s: ERROR read fuse type\n"},
                       {kFrev0, &mFrev0, "%sES1: ERROR read frev0\n"},
                       {kFrev1, &mFrev1, "%sES1: ERROR read frev1\n"}};
    for (const auto& r : reads) {
        // A byte that fails to read becomes 0 and construction goes on; that 0 still takes part in
        // the revision match below.
        if (ReadBytes(r.reg, r.out, 1) != 0) {
            *r.out = 0;
            if (mDbgLevel >= kDbgLevelError) CLogger::Error("ERR: ", mPart.source, 0, r.error, mPart.name);
        }
    }
    bool tn = false;
    // Stops at tnRevisionCount because the unused slots of the four are zero and would match
    // revision 0x00.
    for (uint8_t i = 0; i < mPart.tnRevisionCount; ++i) tn = tn || mFrev0 == mPart.tnRevisions[i];
    if (mFrev1 == 0 && tn) {
        mModuleTypeTN = true;
    } else if (mFrev1 == 0 && mFrev0 == 0xC9) {
        mModuleTypeTN = false;
    } else if (!mPart.unknownRevisionIsError) {
        CLogger::Print(mPart.unknownRevision, mPart.name, mFrev0, mFrev1);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", mPart.source, 0, mPart.unknownRevision, mPart.name, mFrev0, mFrev1);
    }
}

// The part gives its id only once its clock runs.
void CImageSensorIMX514Family::ReadUniqueId() {
    sendSensorConfig(mPart.clockWrites, mPart.clockList());
    CSensorSecureBoot::Settle(mPart.clockWrites);
    pauseMs(75);
    if (ReadBytes(kUniqueId, mNvm + kUidAt, 16) != 0) {
        // Clears whatever a broken read left behind, as a single stray byte would mark the part
        // provisioned.
        memset(mNvm + kUidAt, 0, 16);
        CLogger::Print("%s: ERROR read uID\n", mPart.name);
    }
}

void CImageSensorIMX514Family::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    // A null rail keeps the lines already stored.
    if (rail) mRails = *rail;
}

const sConnectivity* CImageSensorIMX514Family::Connectivity() const { return SensorConnectivity(mVirtualChannel); }

// ---- reset and standby

void CImageSensorIMX514Family::HWReset() {
    PowerOff();
    pauseMs(8);
    PowerOn();
    pauseMs(60);
}

uint32_t CImageSensorIMX514Family::Reset() {
    HWReset();
    // The power cycle ended any streaming, so Standby refuses until the flag is set again.
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX514Family::Standby(bool on) {
    if (!mStreaming) return 1;
    // mStreaming stays true in standby, which is what lets a later Standby(false) pass the check
    // above and write 1 again.
    WriteByte(kModeSelect, on ? 0 : 1);
    return 0;
}
