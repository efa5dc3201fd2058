// CAutoFocusCS40L60: the CS40L60 focus and stabiliser actuator on a
// module's control bus: 16-bit registers at 0x74 (2-byte register
// numbers), streamed mode-01 packets at 0x75 and the 32-bit memory at 0x77
// (4-byte addresses). The core (cs40l60_driver.cpp): probe, power, start-up
// with the software reset, patch and mode changes, status, warnings and
// errors; the focus drive and its limits (cs40l60_focus.cpp); the streamed
// packets (cs40l60_packets.cpp); the three silicon revisions
// (cs40l60_revisions.cpp). Every register access needs the chip powered.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/aps_controller.h"
#include "camera/hardware/actuators/lens_metadata.h"
#include "camera/foundation/calibration/calibration_records.h"

// The decoded read packet.
struct mode_01_read_t {
    // The values here are those of the last decoded packet. Getters such as
    // ApsGetRawSensorMeasurement serve them from memory, so they stay the same until another
    // packet is decoded.
    int16_t oisHallX, oisHallY, focusHallA, focusHallB, focusSensor;
    uint16_t status, thermistor;
    uint8_t statusFlag, shortCount;
    uint8_t controller[4];  // first byte's high and low nibbles, second (bit 0 alive), third
    uint8_t section3[5];
    int16_t oisDriveX, oisDriveY, afDrive;
    uint8_t section5[10];
    int32_t oisPosX, oisPosY;
};

// The values of the write packet before packing.
struct mode_01_write_t {
    // The targets, gains and scales are signed; the neutral and offset words below are unsigned,
    // so a -1 stored in one of those becomes 65535.
    int16_t oisTargetX, oisTargetY, afTarget;
    int16_t oisGain[4], afGain, afDriveScale, oisZScale;
    uint16_t oisNeutralX, oisNeutralY, oisZOffset, afOffset;
    uint32_t wide[4];
};

// The part common to the silicon revisions. It is abstract, since isPatchAvailable and loadPatch()
// have no body here, so an object is one of the revision classes at the end of the header. Where
// the revisions differ, the code asks a virtual method, whose default suits the newest one, A2,
// apart from the patch and the packet layout.
class CAutoFocusCS40L60 : public COisDevice {
public:
    static constexpr uint8_t kRegAddress = 0x74, kPacketAddress = 0x75, kMemAddress = 0x77;
    static constexpr uint16_t kRegId = 0x0000, kRegRevision = 0x0002, kRegEnable = 0x0006, kRegMode = 0x0008,
                              kRegStatus = 0x0009, kRegBurst = 0x000A, kRegWarnings = 0x000C, kRegErrors = 0x000D,
                              kRegControl = 0x000E, kRegAfDrive = 0x0035, kRegPwm = 0x0052, kRegReady = 0x016E;
    static constexpr uint32_t kPatchAddress = 0x000100A0;
    // Drive values are symmetric about 0, from -1023 to 1023; ClampDrive enforces this range.
    static constexpr int kDriveLimit = 1023;
    // The middle of the 11-bit code range 0 to 2047. The requested, current and parked codes start
    // here rather than at 0, which is an end of the range.
    static constexpr uint16_t kZeroDac = 1023;
    enum eGroup : uint8_t { kGroupCount = 12 };

    static CAutoFocusCS40L60* IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                         const void* sensorInfo, unsigned long channel);
    static CAutoFocusCS40L60* CreateCAutoFocusCS40L60(const char* name, CObject* parent, CSMBusController* bus,
                                                      const uint16_t* id);
    // While this runs the object is still of the base type, so a revision's overrides can't be
    // reached from it. Work that depends on the revision, such as the patch or group 0, belongs in
    // a later call.
    CAutoFocusCS40L60(const char* name, CObject* parent, CSMBusController* bus, const uint16_t* id);
    ~CAutoFocusCS40L60() override;

    uint64_t IDGet() const override { return 0x0040A600; }
    using CAutoFocusDevice::Info;
    // Declaring a name in this class hides the base's other overloads of it. The using line before
    // it keeps them callable, here and at the other using lines in the class.
    void Info() const override;
    void InfoRecords(RuzOutputter out) const;  // cs40l60_info.cpp
    uint32_t Reset() override;
    // Nothing is done and success is returned; a caller can't take the 0 as a sign that the chip
    // is up.
    uint32_t Start() override { return 0; }
    void PowerOn() override;
    void PowerOff() override;
    uint32_t IsDeviceActive() const override;
    // The base's one-argument form, with skipChange false. The two-argument overload has no
    // default for that flag, so a call with one argument can't be ambiguous.
    uint32_t SetAPSRunMode(uint32_t mode) override { return SetAPSRunMode(mode, false); }
    uint32_t SetAPSRunMode(uint32_t mode, bool skipChange);
    uint32_t SetOISRunMode(uint32_t mode) override { return SetOISRunMode(mode, false); }
    uint32_t SetOISRunMode(uint32_t mode, bool skipChange);
    // A focus mode requested through the base's form brings a stabiliser mode with it:
    // SetRunMode(1) becomes SetRunMode(1, 2, false). Use the three-argument form where the
    // stabiliser must get another mode.
    uint32_t SetRunMode(uint32_t af) override { return SetRunMode(af, 2, false); }
    uint32_t SetRunMode(uint32_t af, uint32_t ois, bool skipChange);
    void OisEnable(bool on) override;
    // a is the stabiliser's mode and b the focus mode, in the order the one-word form passes them.
    // 0x0102 gives a = 1 and b = 2; 0x00FF gives a = 0 and b = -1, since the low byte is taken as
    // signed. Bits 16 to 31 of the word are dropped.
    uint32_t SetPWM(int8_t a, int8_t b);
    // The base's word: the OIS mode in bits 8-15, the focus mode in bits
    // 0-7, each a signed byte (a value past 3 is refused).
    void SetPWM(uint32_t v) override { SetPWM(static_cast<int8_t>(v >> 8), static_cast<int8_t>(v)); }
    // Up to three counts are tolerated: mShortCount = 3 still gives 0, and 4 gives 1. It looks at
    // the stored count and reads nothing from the chip.
    uint32_t IsShortErrorDetected() override { return mShortCount > 3; }
    uint32_t ClearShortErrorAndDisableOutputDrive() override;
    uint32_t ReEnableOutputDrive() override;
    void SetMaskShortDetection(bool mask) override;
    uint32_t changeMode();

    // ---- focus drive and limits (cs40l60_focus.cpp)
    uint32_t Standby(bool on) override { return EnterStandby(on, true); }
    // Differs from Standby just in the move flag, so both share EnterStandby, and a change to the
    // standby sequence reaches both.
    uint32_t StandbySkipMove(bool on) override { return EnterStandby(on, false); }
    uint32_t MoveToPosition(uint16_t pos) override;
    void MoveToPosition(uint16_t pos, uint32_t fraction) override;
    void MoveToPositionVelOL(uint16_t pos, uint32_t) override;
    uint32_t GetLogicalOLPosFromCurrentDAC() override;
    int32_t DoZtoOLMapping(int32_t pos) override;
    // Both pointers are written without a test, so neither may be null. Index 1 is the high end
    // and index 0 the low one, the reverse of the parameter order. Both ends are 0 until the
    // derived values have been computed.
    void APSGetGCOLLinearEnds(int32_t* high, int32_t* low) const override { *high = mDer.gcol[1], *low = mDer.gcol[0]; }
    void FocusLimitsSet(uint16_t min, uint16_t max) override {
        // Native codes are twice the caller's: 1023 becomes 2046. Masking off bit 15 first keeps
        // the doubled value within 16 bits, 0x7FFF giving 0xFFFE at most; it also means that
        // 0x8001 is taken as 1 and becomes 2.
        NativeFocusLimitsSet(static_cast<uint16_t>((min & 0x7FFF) * 2), static_cast<uint16_t>((max & 0x7FFF) * 2));
    }
    void FocusLimitsGet(uint16_t* min, uint16_t* max) const override;
    void NativeFocusLimitsSet(uint16_t min, uint16_t max) override;
    uint32_t NativeFocusLimitsGet(uint16_t* min, uint16_t* max) const override;
    // Eleven bits, which matches the native codes 0 to 2047 that the limits start with. A change
    // here has to go with those limits and kZeroDac.
    uint32_t NativeDacUnitsGet() const override { return 11; }
    uint32_t SettlingTimeGet() const override { return 30000; }
    // The AF machine's step settings: one code a step, 16667 µs apart, any
    // move in one step (largest step 255), step control on.
    void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool infinity) const override;
    uint32_t InfinityToStandby(uint32_t* delay) override;
    uint32_t InfinityToStandbyDelayGet() const override { return 33333000; }
    uint32_t StandbyToInfinity(uint32_t* delay) override;
    uint32_t StandbyToInfinityDelayGet() const override { return 33333000; }
    // Runs the update again with the gravity value already held, which is 1.0 at construction, for
    // when something other than gravity has changed.
    uint32_t UpdateZGravity() override { return UpdateZGravity(mGravityZ, true); }
    uint32_t UpdateZGravity(float g, bool apply) override;
    void FocusDACLimitingEnable(bool on) override;
    void FocusMacroLimitingMode(bool on) override;
    uint32_t FocusEnable(bool on, uint16_t dac) override;
    void EnableAFRingingControlGet(uint8_t* on) const override {
        if (on) *on = 1;
    }
    void ApsSetRawActuatorValue(int32_t drive) override;
    // Replaces the stored read-back drive and sends nothing to the chip. A request of 1500 is kept
    // as 1023, and APSGetRawActuatorValue and GetAFCurrent then report from that until the value
    // is next overwritten. The clamp comes before the cast, so the narrowing to 16 bits can't
    // wrap.
    void ApsSetRawActuatorValueManual(int32_t drive) override { mB3Read = static_cast<int16_t>(ClampDrive(drive)); }
    void APSGetRawActuatorValue(int32_t* drive) override {
        if (drive) *drive = mB3Read;
    }
    // Scales the stored drive linearly and keeps its sign, without a bus access: the full drive of
    // 1023 gives about 149.93, and -1023 the same with a minus sign. APSGainGet uses the same
    // factor, so the two must change together.
    float GetAFCurrent() override { return static_cast<float>(mB3Read) * 0.14655593f; }
    void APSCalibrationDataSet(const void* cal) override;  // an sApsCalData: the limits' inputs
    void APSCalibrationDataGet(void* cal) override;
    using CAutoFocusDevice::APSVskCalibrationDataGet;
    // The array parameters are plain pointers to the compiler, which won't check their size; the
    // caller has to provide room for six floats in each.
    void APSVskCalibrationDataGet(float a[6], float b[6]) const;  // the module group's interaction values
    void APSInternalDataGet(void* sample) override;               // a CAutoFocusApsMetaDataSample
    uint16_t CurrentDacGet() const { return mCurrentDac; }
    // Unlike the getters that test for null, this one and GravityLimitsGet write straight through
    // both pointers.
    void DacLimitsGet(uint16_t* inf, uint16_t* mac) const { *inf = mInfLimit, *mac = mMacLimit; }
    void GravityLimitsGet(uint16_t* lo, uint16_t* hi) const { *lo = mGravLow, *hi = mGravHigh; }

    // ---- streamed packets (cs40l60_packets.cpp)
    static uint32_t WritePacketLength(uint8_t mask, int layout);  // layout 1 or 2; else 0
    static uint32_t ReadPacketLength(uint8_t mask);
    // The packers are static and get no buffer size. They depend on nothing but the record, the
    // mask and the output pointer, so the caller has to provide room for what WritePacketLength
    // gives for the same mask and layout. The v1 and v2 packers take the same arguments, so a
    // mix-up of the two would compile unnoticed.
    static void crus_i2c_mode_01_write_packer_v1(const mode_01_write_t* r, uint8_t mask, uint8_t* out);
    static void crus_i2c_mode_01_write_packer_v2(const mode_01_write_t* r, uint8_t mask, uint8_t* out);
    static void crus_i2c_mode_01_read_unpacker(mode_01_read_t* r, uint8_t mask, const uint8_t* in, bool sensorWide,
                                               bool pairWide, bool hallWide);
    void MakeOnChipControllerGainUpdate() override;
    uint32_t OisTriggerPositionRead() override;
    // The lens controller's read: the read packet without waiting, its
    // completion signalling the controller's semaphore.
    uint32_t ApsTriggerPositionRead() override;
    // `readNow` reads the packet at once; else the last asynchronous read's
    // packet is taken only when it completed whole.
    void ParseReadAsyncData(bool readNow) override;
    // Served from the last decoded packet, with no read of its own. Each output may be null. The
    // temperature loses its fraction towards zero, so 25.9 is reported as 25 and -0.5 as 0; use
    // GetLensTemperture for the full value.
    void ApsGetRawSensorMeasurement(int16_t* a, int16_t* b, int32_t* t, bool) const override {
        if (a) *a = mRead.focusHallA;
        if (b) *b = mRead.focusHallB;
        if (t) *t = static_cast<int32_t>(mTemperature);
    }
    uint32_t getDeviceErrors(uint16_t* errors);
    // Hands out the record itself, not a copy, so a caller's change stays in it for later packets.
    // The assignment alone sends nothing.
    mode_01_write_t& WriteRecord() { return mWrite; }
    const mode_01_read_t& ReadRecord() const { return mRead; }
    uint32_t WritePacketLengthGet() const { return mWriteLength; }
    uint32_t ReadPacketLengthGet() const { return mReadLength; }
    uint32_t InvalidReads() const { return mInvalidReads; }
    uint32_t BadThermistorReads() const { return mBadThermistor; }
    // Gives 25 until a temperature has been stored. The form with an index ignores it and returns
    // the same value.
    float GetLensTemperture() override { return mTemperature; }
    float GetLensTemperture(uint32_t) override { return mTemperature; }
    float FocusSample() const { return mFocusSample; }

    // ---- revisions (cs40l60_revisions.cpp)
    virtual uint32_t config_group_0_regs();
    // A0 passes a null image with write set, so its override has to work without a caller's
    // buffer.
    virtual uint32_t config_group_0a_regs(uint16_t* image, bool write);
    virtual uint32_t config_group_0b_regs();
    // Differs by revision: false for A0, true for A1 and A2. Test it before calling loadPatch(),
    // which on A0 does nothing but return 1.
    virtual bool isPatchAvailable() const = 0;
    virtual uint32_t loadPatch() = 0;
    virtual uint32_t writeGroup(uint8_t group, const uint16_t* image, uint16_t words);
    virtual uint32_t readGroup(uint8_t group, uint16_t* image, bool);
    // The result is passed in and handed back, so a caller can wrap a result in this call on any
    // revision: the default returns it unchanged, and A0 has a repair of its own.
    virtual uint32_t handleHardwareMcuLockupBug_A0(uint32_t result) { return result; }
    virtual void setupSpecialSettings_A0() {}
    // True here and so for A2, false for A0, and for A1 true just while its patch is loaded. Ask
    // again at each use: on A1 a remembered answer goes stale once the patch state changes.
    virtual bool HasAfControllerExtensions() const { return true; }
    // A0 and A1 answer false, which leaves A2 with this default.
    virtual bool HasOnChipOisController() const { return true; }
    virtual int32_t AfStaticOffsetGet() const { return 0; }
    // Each revision turns on exactly one of the two layouts: v1 for A0 and A1, v2 for A2. A new
    // revision has to do the same, since with both false there is no layout number for which
    // WritePacketLength gives a length other than 0.
    virtual bool UsesPacketLayoutV1() const { return false; }
    virtual bool UsesPacketLayoutV2() const { return false; }
    // The revisions' loadPatch() hides this overload inside their classes, so a call from there
    // has to be written CAutoFocusCS40L60::loadPatch(image, words).
    uint32_t loadPatch(const uint32_t* image, uint16_t words);
    bool PatchLoaded() const { return mPatchLoaded; }
    uint16_t RevisionCode() const { return mId[2]; }
    uint16_t ModeGet() const { return mMode; }
    uint16_t ControlShadow() const { return mControl; }
    bool Active() const { return mActive; }
    unsigned long ChannelNumberGet() const { return mChannel; }

    // ---- absolute position (cs40l60_aps.cpp, cs40l60_aps_ranges.cpp): the
    // record taken over, the lens height estimated on every sample
    uint32_t ModuleGroupGet(bool neutral = false) const;  // 0 wide, 1 tele, 2 other
    using CAutoFocusDevice::SetAPSRaw;
    // Final, so a revision can't replace how a raw sample is taken in; differences between
    // revisions have to go through the virtual methods of the revisions section.
    void SetAPSRaw(int16_t a, int16_t b, float temperature) final;
    using CAutoFocusDevice::APSDeltaGetPosition;
    void APSDeltaGetPosition(int32_t* z, int32_t oisX, int32_t oisY, float, bool readNow, bool) override;
    // The short form asks for a fresh packet (readNow true) with the stabiliser taken at 0, 0, so
    // it needs the chip powered. To work from the packet already held, call the long form with
    // readNow false.
    void APSDeltaGetPosition(int32_t* z) override { APSDeltaGetPosition(z, 0, 0, 0, true, false); }
    // Fixed point with 8 fraction bits: a correction of 1.5 is given as 384.
    void APSDeltaGetTempCorrZ(int32_t* v) override {
        if (v) *v = ad5844::toInt(mTempCorr * 256);
    }
    // The calibration record chooses which of two stored heights counts as feedback. Neither is
    // computed here, so the result is as old as the last estimate.
    int32_t APSGetLastZFeedbackValue() const override { return mApsCal.useHybridZFeedback ? mLastZFeedback : mLinearZ; }
    void ApsGetGravitySag(float* sag) override;
    float ApsBzCorrection(float d) override;
    void UpdateBzLimits(float* low, float* high) const;
    using CAutoFocusDevice::ApsGetNeutralPositionValue;
    int32_t ApsGetNeutralPositionValue(bool withGravity) const;
    void APSEndStopLimitCompute(bool useCache);
    float ApsDeltaGetOisPositionInterOffset(float x, float y, float* f);
    void ApsDoNonLinCorrection(int32_t z, bool openLoop);
    void GetOLTargetPosition(int16_t dac, int32_t* z, float g) const;
    uint32_t GetZGCOLTarget() override;
    uint8_t OLClampIndication() const { return mOlClamp; }
    void ApsCalculateSearchRange();
    void ApsCalculateLinearRange();
    void ApsSetZOffsetBottomStop(int32_t z) override;
    // Divides the height by the slope APS_Lin_C1: z = 300 with a slope of 2 stores 150. With a
    // slope of 0 the division is skipped and 0 is stored, so the offset given is lost; the
    // calibration record has to be in place before this call, as setting it later doesn't bring
    // the offset back.
    void ApsSetZOffsetEst(int32_t z) override {
        mOeOffset = mApsCal.APS_Lin_C1 != 0 ? static_cast<float>(z) / mApsCal.APS_Lin_C1 : 0;
    }
    void ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const override;
    void ApsGetZOffsetEst(int32_t* a, int32_t* b, int32_t* c) const override;
    int32_t APSGetZOffset() const override;
    using CAutoFocusDevice::ApsGetValueAtStops;
    void ApsGetValueAtStops(int16_t* a, int16_t* b, int16_t* c, int16_t* d) const;
    void SetRecalibratedApsRawOffsetValue(int16_t a, int16_t b, float t, int16_t drive, int32_t x, int32_t y,
                                          bool alsoSystem) override;
    // The host's focus offset (1/256 µm): relative to the focus offset, or
    // absolute (past ±256000 the offset itself, else added to it and kept
    // as the system's PFL correction).
    void SetRecalibratedOffsetValue(int32_t v) override { SetRecalibratedOffsetValue(v, false); }
    // The one-argument form passes relative = false and so takes the absolute path. Its bound of
    // 256000 is 1000 µm in these units.
    void SetRecalibratedOffsetValue(int32_t v, bool relative) override;
    // The nominal focal length (4.0 mm) in place of the record's.
    void UseNominalEFL(bool) override;
    int32_t FocusOffsetGet() const { return mZOffset; }
    int32_t RelativeOffsetGet() const { return mRelativeOffset; }
    float PflCorrectionGet() const { return mPflCorrection; }
    bool FocusOffsetNew() const { return mFocusOffsetNew; }
    void APSGainGet(float* g) const override {
        if (g) *g = mApsCal.vcmHigherPrecision * 0.14655593f;
    }
    // Group 4 is filled by two methods, this one for the focus words and config_group_2_ois_regs
    // for the stabiliser's, so a change to the group's layout concerns both.
    uint32_t config_group_2_regs();                        // the focus words of group 4
    uint32_t config_group_3b_regs(uint16_t* image) const;  // group 6 (its stabiliser words 0 until the record)
    // The estimate's values, by their information labels.
    struct sApsDerived {
        // No member has an initialiser, so a local of this type starts with undefined values
        // unless it is written with braces, as mDer{} is; that one starts with zeros.
        int32_t neutral, sag, bottomRef, heightN, heightM;
        float d[4], sagDac, ilGain[2], faceUp, faceDown, lowLimit, highLimit;
        int32_t lowLimitZ, highLimitZ, linear[2], gcol[2], zInfDown, zMacroUp, zThird, searchZ[2];
        int16_t searchDac[2];
        float hybridApsBot, hybridApsTop, botC[2], topC[2], ratio[2], bottomEndStopLin;
        bool hybridValid;
    };
    const sApsDerived& ApsDerived() const { return mDer; }
    float FocusGainValue() const { return mFocusGain; }
    float FocusOffsetValue() const { return mFocusOffset; }
    float DriveSlope() const { return mDriveSlope; }
    uint16_t AfRampGet() const { return mAfRamp; }
    int32_t CurrentZ() const { return mCurrentZ; }
    bool RawInputMode() const { return mRawMode; }
    float EndStopOffset() const { return mEndStopOffset; }

    // ---- absolute-position targets and end stops (cs40l60_aps_targets.cpp)
    using CAutoFocusDevice::APSEndStopClampCompute;
    using CAutoFocusDevice::APSMoveToPosition;
    using CAutoFocusDevice::APSMoveToPositionOL;
    using CAutoFocusDevice::APSPositionToDAC;
    void APSMoveToPosition(int32_t z, int32_t* applied) override;
    // The third argument is ignored, so both forms move the same way.
    void APSMoveToPosition(int32_t z, int32_t* applied, int32_t) override { APSMoveToPosition(z, applied); }
    void APSMoveToPositionOL(int32_t z, int32_t* applied) override;
    void APSPositionToDAC(int32_t z, int32_t zRef, int16_t* dac) const override;
    uint32_t ApsGetBzNearEndStop(int16_t* near, int16_t* stop, bool useGravity) override;
    void APSEndStopClampCompute(int32_t z, int32_t zRaw, int32_t* out) override;
    // Changes just the flag. The clamp's history and its bounds in mClamp outlive switching it off
    // and on, so it resumes with what it held before.
    void setEndStopClampFlag(bool on) override { mClampOn = on; }
    int32_t EndStopBottomGet() const { return mClamp.bottom; }
    int32_t EndStopTopGet() const { return mClamp.top; }
    void ApsTopEndDynamicBufferAdj() override;
    void ApsSetVEModel(const void* m) override;
    void ApsUpdateVEModel(const afIdolModel_t* m);
    void ApsOnChipControllerParamSet(const void* p) override;
    // The base's inner-loop calls have no effect on this device: the parameters and gain are
    // dropped, enabling and closing return 1 whatever is asked, and settled returns 0 however long
    // one waits. A loop that waits for a nonzero settled result would not end.
    void ApsInnerLoopParamSet(const void*) override {}
    void ApsInnerLoopGainSet(float) override {}
    uint32_t ApsInnerLoopEnable(bool) override { return 1; }
    uint32_t ApsInnerLoopClose(bool) override { return 1; }
    uint32_t ApsInnerLoopSettled(uint32_t) override { return 0; }
    // The three values are stored as given, without a range check or any recomputation, and
    // replace the starting limit of 115200 with no buffer and no ramp.
    void TopEndSet(int32_t limit, int32_t buffer, float ramp) {
        mTopLimit = limit, mTopBuffer = buffer, mTopRamp = ramp;
    }
    float TopEndRampGet() const { return mTopRamp; }
    int32_t TopEndBufferGet() const { return mTopBuffer; }
    int32_t TopEndLimitGet() const { return mTopLimit; }
    float IdolScaleGet() const { return mIdolScale; }
    // Points into the object: the 19 words change under the caller when the group is rebuilt, and
    // the pointer is good just as long as the object lives.
    const uint16_t* Group4Image() const { return mGroup4; }
    // Masking the index keeps it within the two images: 2 gives image 0, and 3 or -1 gives image
    // 1. OisMatrix-style getters don't have this guard, but OisGain and OisHoldOffset mask theirs
    // in the same way.
    const uint16_t* Group7Image(int i) const { return mGroup7[i & 1]; }

    // ---- the stabiliser (cs40l60_ois.cpp)
    uint32_t OisCalibrationDataSet(const void* cal) override;  // an sOisCalData
    uint32_t OisCalibrationDataGet(void* cal) override;
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override { return OisGetPosition(x, y, true); }
    uint32_t OisGetPosition(int32_t* x, int32_t* y, bool readNow);
    // The same computation as OisGetPosition(x, y) but from the packet already held, so it costs
    // no transfer and can be one sample old.
    uint32_t OisGetPositionNoRead(int32_t* x, int32_t* y) override { return OisGetPosition(x, y, false); }
    uint32_t OisGetPosition_offChip(int32_t* x, int32_t* y, bool readNow);
    // Passes null for both applied positions, so the long form has to accept null there.
    uint32_t OisMoveToPosition(int32_t x, int32_t y) override { return OisMoveToPosition(x, y, nullptr, nullptr); }
    uint32_t OisMoveToPosition(int32_t x, int32_t y, int32_t* ax, int32_t* ay);
    uint32_t OisGetLastDriveValue(int32_t* x, int32_t* y) override;
    uint32_t OisGetLastPostionFromCurrent(int32_t* x, int32_t* y) override;
    void OisGetLastPositionWoFudge(int32_t* x, int32_t* y) override;
    uint32_t OisGetRawActuatorValue(int32_t* x, int32_t* y) override;
    uint32_t OisGetActuatorIsSaturated() override;
    float OisGetMeanVaskelCurrent() override;
    using COisDevice::OisGetCurrentValue;
    float OisGetCurrentValue(float* x, float* y) override;
    void VaskelBoostEnable(bool on) override { mVaskelBoost = on; }
    uint32_t OisStandby(bool) override;
    uint32_t OisSetRawActuatorValue(int32_t x, int32_t y) override;
    // Takes the values from the packet already held (readNow false) and passes null for the last
    // two outputs, which the long form must therefore accept. The long form returns nothing, so
    // the 0 here doesn't vouch for the sample.
    uint32_t OisGetRawSensorMeasurement(int32_t* x, int32_t* y) override {
        OisGetRawSensorMeasurement(x, y, false, nullptr, nullptr);
        return 0;
    }
    void OisGetRawSensorMeasurement(int32_t* hx, int32_t* hy, bool readNow, int32_t* a, int32_t* b);
    float OisTemperatureGet() override { return mTemperature; }
    // 10.5 µm is returned as 2688.
    void GetNeutralOisPosition(int32_t* x, int32_t* y) override;  // µm × 256
    void OisHardStopsGet(int32_t* px, int32_t* nx, int32_t* py, int32_t* ny, bool soft) const;
    void OISGetAFInterOffset(float* bx, float* by, float* nx, float* ny) const;
    void OisCorrectZInterpAfInterOffset();
    void OisUpdateOnChipControllerGain(bool);
    void OisManageRampUpGainAtCLStartUp();
    // As with the focus inner loop, these three do nothing and return fixed values.
    uint32_t OisInnerLoopEnable(bool) override { return 1; }
    uint32_t OisInnerLoopClose() override { return 1; }
    uint32_t OisInnerLoopSettled() override { return 0; }
    void OisOnChipControllerParamSet(const void* image) override;
    void OisInternalDataGet(void* sample) override;  // a COisMetaDataSample
    void CheckHxSignFlip(int32_t* out, int32_t a, int32_t b, bool withSign) const;
    void UndoCheckHxSignFlip(float* out, float a, float b, bool withSign) const;
    uint32_t config_group_3a_regs(uint16_t* image) const;  // group 5
    void config_group_2_ois_regs();                        // group 4's OIS words
    // Until this is true the matrices and gains that the getters below return are still zero, and
    // so of no use for a conversion.
    bool OisCalibrated() const { return mOisCalTaken; }
    const float* OisMatrixH() const { return mH; }
    const float* OisMatrixB() const { return mBm; }
    float OisGain(int i) const { return mOisGain[i & 3]; }  // w, m, gX, gY
    uint16_t OisRampGet() const { return mOisRamp; }
    void OisRampSet(uint16_t r) { mOisRamp = r; }
    int32_t OisHoldOffset(int i) const { return mHold[i & 1]; }
    bool OisSaturatedFlag() const { return mOisSaturated; }
    uint32_t OisReserved186() override { return 0; }
    uint32_t OisReserved189() override { return 0; }

    // Register access (0 or the bus's error; 1 refused while unpowered).
    uint32_t CS40L60_writeReg(uint16_t reg, uint16_t value);
    // The type of the words pointer decides between 16-bit registers and 32-bit memory, because
    // either address type converts to the other. A memory address passed with 16-bit words would
    // be cut silently: 0x000100A0 becomes register 0x00A0. The words aren't const, since a read
    // stores into the same buffer.
    uint32_t CS40L60_regIO(uint16_t reg, uint16_t* words, uint16_t count, bool isRead);
    uint32_t CS40L60_regIO(uint32_t address, uint32_t* words, uint16_t count, bool isRead);

protected:
    // Values within the range pass unchanged, both ends included; 1024 gives 1023 and -2000 gives
    // -1023. The result fits an int16_t, which the cast in ApsSetRawActuatorValueManual relies on.
    static int32_t ClampDrive(int32_t d) { return d < -kDriveLimit ? -kDriveLimit : d > kDriveLimit ? kDriveLimit : d; }
    static uint8_t GroupLength(uint8_t group);
    static uint16_t GroupStart(uint8_t group);
    void ChannelSet(unsigned long c) { mChannel = c; }
    uint32_t enableControlRegs(uint16_t word1, uint16_t word2);
    uint32_t enableControlRegs(bool on);
    uint32_t pollForModeReady(uint16_t mode, bool checkReady);
    uint32_t pollStatusRegister(uint16_t mask, uint16_t* last, uint16_t reg);
    uint32_t getDeviceStatus(uint16_t* status);
    uint32_t handleStatusRegister(uint16_t status, bool clear);
    uint32_t clearDeviceWarningsAndErrors(const uint16_t* status);
    void printDeviceWarnings(uint16_t bits) const;
    void printDeviceErrors(uint16_t bits) const;
    void dummyWake();
    uint32_t deviceReset();
    uint32_t configGroups();
    uint32_t setBurstModes();
    uint32_t ModeRequest(uint16_t* word, uint16_t value, const char* what, bool skipChange, uint32_t bad);
    void Pause(uint32_t ms) const;

    unsigned long mChannel = 0;
    // The third word is the revision code that RevisionCode returns; all three are 0 by default.
    uint16_t mId[3] = {};
    // Construction leaves the chip counted as unpowered, inactive and unpatched. mPatchLoaded also
    // decides A1's answer about its focus controller extensions, so it has to follow the chip's
    // true state.
    bool mOisEnabled = true, mActive = false, mPowered = false, mPatchLoaded = false, mShortMasked = false;
    bool mLockedUp = false;  // set by A0's repair when the controller stays down
    uint16_t mAfWord = 0x0001, mOisWord = 0x0001, mMode = 0;
    uint16_t mEnable1 = 0, mEnable1Off = 0, mEnable2 = 0, mControl = 0, mPwm = 0, mShortCount = 0;
    int16_t mB[3] = {}, mBRead[3] = {};  // OIS X, OIS Y, AF drives as written and as read back
    // Another name for the focus entry of mBRead, so a decoded packet and a manually set drive
    // land in the same place. As a reference member it rules out assignment, and in a copied
    // object it would still refer to the source's array, so pass these objects by pointer.
    int16_t& mB3Read = mBRead[2];
    uint16_t mGroup4[19] = {}, mGroup7[2][51] = {}, mGroup8[61] = {};
    sApsCalData mApsCal{};
    float mTemperature = 25;

private:
    uint32_t EnterStandby(bool on, bool move);
    uint32_t WriteDac(uint16_t dac);
    void updateAFDACLimits();
    uint16_t ClampToGravity(uint16_t dac) const;
    bool DecodeAndCheck();

    // focus
    uint16_t mMaxLimited = 2047, mInfLimit = 0, mMacLimit = 2047, mGravLow = 0, mGravHigh = 2047;
    // All three start at mid-range, so code that uses them before the first move finds a valid
    // code.
    uint16_t mRequestedDac = kZeroDac, mCurrentDac = kZeroDac, mParkedDac = kZeroDac;
    float mGravityZ = 1.0f;
    // Tells a gravity value that was supplied from the 1.0 that mGravityZ merely starts with.
    bool mGravityKnown = false, mFocusEnabled = true;
    uint32_t mMacroLimiting = 1;
    // packets
    uint8_t mWriteMask = 0x0F, mReadMask = 0x17;
    uint32_t mWriteLength = 0, mReadLength = 0;
    // Fixed sizes: a read packet may not exceed 40 bytes nor a write packet 48. A wider mask or a
    // new layout has to be checked against them. mLastSent has the size of mPacked so that it can
    // hold a whole packet.
    uint8_t mReadBuffer[40] = {}, mPacked[48] = {}, mLastSent[48] = {};
    mode_01_read_t mRead{};
    mode_01_write_t mWrite{};
    bool mSensorWide = false, mPairWide = false, mHallWide = false, mFirstRead = true;
    uint32_t mInvalidReads = 0, mBadThermistor = 0;
    // Volatile because an asynchronous read can change it outside the normal flow, so each test
    // loads it anew. It does not by itself order the ordinary bytes of mReadBuffer.
    volatile unsigned long mReadDone = 0;
    uint32_t mReadWord = 0;
    float mFocusSample = 0, mFocusMean = 0;
    int32_t mLastFocusDrive = 0;
    // absolute position
    struct sEstimate {
        float z, linear, m, x, i, f, r, bz, oisDrive;
    };
    sEstimate Estimate(bool raw, int32_t oisX, int32_t oisY);
    void RecordApsMeta(const sEstimate& e);
    // Gives the same set of values as Estimate, but for a point described by the arguments;
    // without a stabiliser position the point is taken at 0, 0.
    sEstimate RawPoint(int16_t code, float temperature, int32_t drive, int32_t oisX = 0, int32_t oisY = 0);
    void ApsGetNeutralPosition();
    float BlendedCoupling(float d, float lo, float hi) const;
    float RampScale();
    sApsDerived mDer{};
    bool mRawMode = false, mOpenLoop = false, mBescValid = false, mUsingRawOffset = false;
    CAutoFocusApsMetaDataSample mApsMeta{};
    float mInterRatio = 0;  // the last OIS interaction's blend
    // mSlopeScale starts at 1, the factor that changes nothing, while the slope itself is 0 until
    // it has been derived.
    float mTempCorr = 0, mFocusGain = 0, mFocusOffset = 0, mDriveSlope = 0, mSlopeScale = 1;
    float mPflCorrection = 0;
    int32_t mRelativeOffset = 0;
    bool mFocusOffsetNew = false;
    float mEndStopOffset = 0, mSysOffset = 0, mBescOffset = 0, mOeOffset = 0;
    int16_t mSysRaw[2] = {};
    float mSysTemp = 0;
    int32_t mCurrentZ = 0, mLinearZ = 0, mOisZHeight = 0, mOisZShift = 0, mCommandedZ = 0, mOlPredicted = 0;
    // Mutable so that a const mapping method can still record whether it clamped.
    mutable uint8_t mOlClamp = 0;  // of the last open-loop map
    uint16_t mAfRamp = 100;
    float mTopRamp = 0;
    // The same starting value as the clamp's top below; keep the two in step if the travel
    // changes.
    int32_t mTopBuffer = 0, mTopLimit = 115200;
    float mL[5] = {};  // the stabiliser's default interaction coefficients (0 until its record)
    // targets
    float mFiltDrive = 0;
    int32_t mFiltZ = 0;
    bool mClampOn = false;
    // What the end-stop clamp carries from one call to the next: earlier heights, a count and the
    // bounds. EndStopBottomGet and EndStopTopGet return the bounds, so before the clamp has found
    // any they report -25600 and 115200.
    struct {
        float p = 0;
        int32_t prevRaw = 0, prev = 0, prev2 = 0, wmin = 0, wmax = 0, bottom = -25600, top = 115200;
        uint16_t count = 0;
        bool settled = false, bottomOpen = true, topOpen = true;
    } mClamp;
    // stabiliser
    bool OisFlag(int bit) const { return (mOisCal.flags >> bit & 1) != 0; }
    // A factor that is 0, negative or not a number becomes 1.0, which leaves a product unchanged,
    // so an empty record can't wipe out a position or cause a division by zero.
    float Fudge() const { return mOisCal.calFudgeFactor > 0 ? mOisCal.calFudgeFactor : 1.0f; }
    // Just the sign of the record's value counts: -3 gives -1 and 3 gives 1. Zero also gives 1, so
    // an unset entry leaves the Hall value as it is instead of cancelling it.
    float HallSign(int i) const { return mOisCal.hallSign[i] < 0 ? -1.0f : 1.0f; }
    void OisPositionFromHall(float a, float c, int32_t* x, int32_t* y) const;
    void OisCorrectMatrices(int32_t x, int32_t y);
    sOisCalData mOisCal{};
    bool mOisCalTaken = false, mVaskelBoost = false, mOisSaturated = false;
    // mBInv belongs to mBm, as mRotBInv and mRotHInv in the next line belong to mRotB and mRotH:
    // when one is changed its inverse has to be computed again, or conversions there and back no
    // longer agree.
    float mH[4] = {}, mBm[4] = {}, mBInv[4] = {}, mH0[4] = {}, mB0[4] = {};
    float mRotB[4] = {}, mRotBInv[4] = {}, mRotH[4] = {}, mRotHInv[4] = {};
    float mSatW[4] = {}, mOisNeutralWord[2] = {}, mOisNeutralUm[2] = {}, mOisGain[4] = {};
    // The values alternate between the positive and the negative stop, the order in which
    // OisHardStopsGet lists its outputs. 25600 is 100 µm on the µm × 256 scale, and hard and soft
    // stops are equal at first.
    int32_t mHardStop[4] = {25600, -25600, 25600, -25600}, mSoftStop[4] = {25600, -25600, 25600, -25600};
    uint16_t mOisRamp = 100;
    int16_t mVaskelAcc[2] = {};
    int32_t mOisPos[2] = {}, mOisPosWoFudge[2] = {}, mOisCoupling[2] = {}, mHold[2] = {}, mOisTarget[2] = {};
    float mOisFiltDrive[2] = {}, mOisFiltPos[2] = {};
    afIdolModel_t mIdol{};
    float mIdolScale = 1.0f;
    uint16_t mIdolWords[5] = {};
};

// The revision without a patch or the controller extensions. It has its own group access, uses
// packet layout v1 and is the one with the lock-up repair and special settings.
class CAutoFocusCS40L60_A0 : public CAutoFocusCS40L60 {
public:
    using CAutoFocusCS40L60::CAutoFocusCS40L60;
    // Group 0 consists of the first part alone here, written directly with no image handed back;
    // config_group_0b_regs accordingly returns 0 without doing anything.
    uint32_t config_group_0_regs() override { return config_group_0a_regs(nullptr, true); }
    uint32_t config_group_0a_regs(uint16_t* image, bool write) override;
    uint32_t config_group_0b_regs() override { return 0; }
    bool isPatchAvailable() const override { return false; }
    // A nonzero result without an attempt, so a caller that skips isPatchAvailable sees a failed
    // load.
    uint32_t loadPatch() override { return 1; }
    uint32_t writeGroup(uint8_t group, const uint16_t* image, uint16_t words) override;
    uint32_t readGroup(uint8_t group, uint16_t* image, bool) override;
    uint32_t handleHardwareMcuLockupBug_A0(uint32_t result) override;
    void setupSpecialSettings_A0() override;
    bool HasAfControllerExtensions() const override { return false; }
    bool HasOnChipOisController() const override { return false; }
    int32_t AfStaticOffsetGet() const override;
    bool UsesPacketLayoutV1() const override { return true; }
};

// Stands between the other two: it has a patch like A2, but packet layout v1 and no on-chip
// stabiliser controller like A0. It keeps the base's two-part group 0 and replaces the first part.
class CAutoFocusCS40L60_A1 : public CAutoFocusCS40L60 {
public:
    using CAutoFocusCS40L60::CAutoFocusCS40L60;
    uint32_t config_group_0a_regs(uint16_t* image, bool write) override;
    bool isPatchAvailable() const override { return true; }
    uint32_t loadPatch() override;
    uint32_t writeGroup(uint8_t group, const uint16_t* image, uint16_t words) override;
    uint32_t readGroup(uint8_t group, uint16_t* image, bool) override;
    // Starts false and follows the patch, so code that depends on the extensions has to run after
    // the load; before it, A1 answers as A0 does.
    bool HasAfControllerExtensions() const override { return mPatchLoaded; }
    bool HasOnChipOisController() const override { return false; }
    int32_t AfStaticOffsetGet() const override;
    bool UsesPacketLayoutV1() const override { return true; }
};

// Overrides just the patch and the packet layout and takes everything else from the base, so
// changing a default there changes this revision's behaviour, even where A0 and A1 are shielded by
// their own overrides.
class CAutoFocusCS40L60_A2 : public CAutoFocusCS40L60 {
public:
    using CAutoFocusCS40L60::CAutoFocusCS40L60;
    bool isPatchAvailable() const override { return true; }
    uint32_t loadPatch() override;
    bool UsesPacketLayoutV2() const override { return true; }
};

// The revisions' patch images (synthetic: the header the loader checks,
// a body of the image's length).
const uint32_t* Cs40l60PatchImage(uint16_t revision, uint16_t* words);
