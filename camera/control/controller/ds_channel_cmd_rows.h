// The rows of the base channel-command switch (ds_controller_channel_cmd.cpp
// dispatches; ds_controller_cmd_*.cpp and ds_controller_setfile.cpp hold
// them). Each row gets the controller, the channel's record and the
// command, whose length already covers the row's fixed fields.
#pragma once
#include <stdint.h>

#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_base.h"

// The header only handles pointers to these two classes, so their names are enough. A file that
// calls a member through what Algo or Lens returns has to include the class definition itself.
class CAlgoControl;
class CLensController;

// Holds no state of its own: the functions are static and the one data member is a constant, so no
// object is needed. Whatever has to last from one command to the next must live outside, reached
// through the controller or the channel record that a row gets by reference.
struct sDSCChannelCmdRows {
    using Run = int (*)(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Ties an identifier to its size and its function. Run has no argument for the identifier, so
    // a function entered under several of them has to tell them apart through sDSCCmd::Id().
    struct sRow {
        uint16_t id;
        // Counted from the start of the message, so the header and the channel word are included.
        // A row with a single 32-bit field at kPayloadAt (12) needs 16 here, not 4. Sixteen bits
        // cap the value at 65535.
        uint16_t bytes;  // the message must reach this far
        Run run;
    };
    // The row of `id`, or null.
    static const sRow* Find(uint16_t id);
    // The family lookups have the same shape as Find: an identifier in, a pointer to a constant
    // row out. Test the pointer for null before reading bytes or calling run; the row cannot be
    // changed through it.
    static const sRow* FindSensorRow(uint16_t id);
    static const sRow* FindDeviceRow(uint16_t id);
    static const sRow* FindAERow(uint16_t id);
    static const sRow* FindAFRow(uint16_t id);
    static const sRow* FindAWBRow(uint16_t id);
    static const sRow* FindQualityRow(uint16_t id);
    static const sRow* FindFDRow(uint16_t id);
    // Asks the controller on each call and keeps no copy, so the size follows what the controller
    // reports at that moment.
    static uint32_t FDBufferBytes(CDSControllerBase& s) { return s.FlowFDBufferOutputSize(); }
    // The lens block's focus-actuator rows (ds_controller_cmd_focus.cpp).
    static const sRow* FindFocusRow(uint16_t id);
    // The lens controller's rows of the lens block (ds_controller_cmd_lens.cpp)
    // and their presence test, the record's presence words read anew.
    static const sRow* FindLensRow(uint16_t id);
    // The identifier is a parameter, so the answer may differ between two commands on the same
    // channel; do not carry it over from one command to another.
    static bool LensPresent(CDSControllerBase& s, sDSCChannelInfo& r, uint16_t id);
    static CLensController* Lens(CDSControllerBase& s);

    // A constexpr static member is implicitly inline in C++17, so files that include this header
    // share one definition and none has to supply it.
    static constexpr const char* kSource = "common/controller/target/CDSControllerBaseChannelCmd";
    // A nonzero result, negative or positive, gives the mark. Zero gives an empty string and not
    // null, so the return can go straight to a %s. Both are literals with static lifetime, and
    // nothing has to be freed.
    static const char* Failed(int r) { return r ? "--- FAILED!!!" : ""; }
    // A projector's seven readings in hundredths of a degree, in the host's
    // order, from byte `at`; a reading past a word's range saturates (none: 0).
    static void PutProjectorTemperatures(sDSCCmd& c, uint32_t at, const float (&t)[7]);

    // Buffers and recycling (ds_controller_channel_cmd.cpp).
    static int BufferReturn(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RecycleModeSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Start and stop are separate calls with no common object but their arguments, so what the
    // stop needs to know about the start has to be found through the controller or the channel
    // record.
    static int RecycleStart(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RecycleStop(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // An answer is bounded by the extent, not by the request's length. With a request of 12 bytes
    // and room for 64, ExtentOf gives 64, so fields may be written from byte 12 up to byte 64.
    static int PoolConfigGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Input is bounded by the request's length, whatever the room. With 12 bytes sent and room for
    // 64, a 32-bit field at 12 reads as 0 and sets the missing mark, which is why a setting row is
    // admitted before its values are used.
    static int PoolConfigSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int PoolReturn(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // An enable flag that the request does not carry reads as 0, the same as a flag sent as off.
    // Only Admit or the missing mark tells the two apart, so check before acting on the value.
    static int LocalRawBufferEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int PreviewStreamSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RegFileLoad(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RawBufferCountGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // Lens shading, its adaptive engine and the local tone map (ds_controller_cmd_lsc.cpp).
    static int AlsRow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AlsPolynomialSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The reply is written over the request in the same buffer. A row that takes a selector from
    // the payload has to read it before it puts an answer field at the same offset, or it reads
    // back its own output.
    static int AlsPolynomialGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LtmRow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int TofProjectorCompliance(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ToneCurveRow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // The AF start and one-shot rows (ds_controller_cmd_af.cpp).
    static int AFStart(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AFOneShot(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // The lens block's focus rows and the loop's mode (ds_controller_channel_cmd.cpp).
    static int FocusPositionSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FocusPositionGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsRunModeGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsModeSwitchEnableSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsOffsetEstCalGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsOffsetEstCalSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsOffsetSchemeSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // Configuration and sensor queries (ds_controller_cmd_config.cpp).
    static int ConfigCurrentGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Fields go out one by one through Put, which skips a field that does not fit and reports
    // nothing. Without a size check first, a short message would end up with the leading fields
    // filled and the later ones untouched.
    static int ConfigGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ConfigSelect(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int InfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FacadeGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FrequencyGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FrequencySelect(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int PixFreqSelect(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int IsoParamsSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int IsoParamsGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The type given to Put sets the width on the wire: at byte 12 a uint32_t ends at 16 and a
    // uint64_t at 20. Changing a counter's type in the code therefore moves the layout the host
    // sees, and the row's size with it.
    static int ErrCountGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int HwInfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AgileFreqSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LpdpFrequencyGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // Buses, interface format, calibration data (ds_controller_cmd_bus.cpp).
    static int I2CRead(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // CispRouteGet sends the two channel I2C identifiers to the bus-direct route when the low 16
    // bits of the channel word are 6 or more, so through the channel path such a command arrives
    // with 0 to 5 there.
    static int I2CWrite(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SifPixelFormatSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AlignmentCalSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Clear, like PutBytes, acts on the whole span or not at all: 64 bytes from byte 12 need an
    // extent of 76, and with 75 nothing is zeroed. Clear what is known to fit, or old request
    // bytes stay in the reply.
    static int DeviceNvmGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SysCfgKeySet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int Replay(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Face detection on a frame the host gives (ds_controller_cmd_fd.cpp).
    static int FDOffline(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ApsReCalSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LinkEqualization(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LinkEqualizationGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // Streaming controls (ds_controller_cmd_stream.cpp).
    static int PropertyWrite(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int PropertyRead(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MetaDataDebugInfoEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MetaDataEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MultiCamEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int StreamingModeSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FullResCaptureEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CaptureNow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CapturePrepare(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FacadeFlag(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MsSyncSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Run passes the record of one channel. A row that concerns a second channel has to reach that
    // one's record through the controller.
    static int MsSelectMaster(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int FrameSkippingRatio(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CameraControl(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LscPolynomialCoeffGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MsMinGainPriority(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int Diag(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MetaDataSectionReset(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MaxFrameRateAllow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int EvMinusEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int OutOfBoundDepthEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // The sensor's and the torch's rows (ds_controller_cmd_sensor.cpp).
    static int SensorFrameRateSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorTestPatternConfig(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorHsOutputLevelSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LpdpReceiverTuningSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorTemperatureGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorDefectCountGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LensCalibrationSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LensCalibrationGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorNvmGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorNvmReload(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorPerModuleLscInfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorPublicKey(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SensorFrameCountGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LedTorchOff(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LedTorchOn(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LedTorchCurrentsGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int LedNtcStatusGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The lens controller's dynamic voltage (ds_controller_cmd_devices.cpp).
    static int DynamicVoltageEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int DynamicVoltageMarginSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // Manual exposure and the host's exposure tables (ds_controller_cmd_exposure.cpp).
    static int ManualExposureGainSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Get checks one value of a fixed type, and sDSCCmd has no checked read for a block of varying
    // size. A table copied straight from m has to be measured against length, not extent, since
    // the bytes between the two were not sent by the host.
    static int ExpGainTableSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // PutBytes copies the whole block or nothing and returns no result. A table of 100 bytes at
    // byte 12 needs an extent of 112, so ask Has(112) or Admit first if the host is to learn that
    // it did not fit.
    static int ExpGainTableGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The 3A starts (0x200, 0x300), the AE stop (0x201), the AE bias
    // (0x204) and the AE's update suspend and resume (0x226, 0x227).
    static int AEStart(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The AE identifiers from 0x200 lie outside the controller ranges in CispRouteGet, so they
    // take the channel path and are logged with their channel word.
    static int AEStop(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // 0x300 is not part of the controller range that starts at 0x300A, so this start takes the
    // channel path as well.
    static int AWBStart(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AEBiasSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AEUpdateSuspend(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AEFlickerFreqSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AEUpdateResume(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The flash capture request (0x21C; ds_controller_cmd_ae.cpp).
    static int FlashRequest(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Outputs and crops (ds_controller_cmd_outputs.cpp).
    static int CropGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Run carries no argument that names an output, so the Scl1 variants are functions of their
    // own beside the plain ones. A change to a field layout in one does not reach the other by
    // itself.
    static int CropScl1Get(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int OutputConfigGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int OutputConfigScl1Get(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int OutputConfigSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int OutputConfigScl1Set(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CaptureOutputConfigSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CaptureOutputCropSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int CaptureOutputCropGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AuxSclPyrConfigSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Multi-camera group words (ds_controller_cmd_multicam.cpp).
    static int MultiCamSlaveProperty(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // For a group, read Word() and not Channel(): the latter keeps the low 16 bits and drops the
    // multi-channel flag in bit 31. A word of 0x80000003 gives Channel() 3, which looks just like
    // channel 3 alone.
    static int MultiCamFrameVault(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MultiCamMasterSlaveParams(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Not a row: the void return and the extra count do not match Run, so it cannot be entered in
    // a table. The command is const, which allows Get but not Put. A field missing from the
    // request still sets the mark, as that member is mutable, but no failure comes back as a
    // result.
    static void MasterSlaveRegistration(CDSControllerBase&, sDSCChannelInfo& master, const sDSCCmd&, uint32_t n);
    // Time-lapse (ds_controller_cmd_timelapse.cpp).
    static int TimelapseConfigSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int TimelapseSmoothingSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int TimelapseSmoothingGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int TimelapseSamplingRateSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Calibration and miscellany (ds_controller_cmd_calibration.cpp).
    static int ColorCalDataSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalDataGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalIdealSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalIdealGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalAbsGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalAbsOverride(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ColorCalMultiAbsGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int NvStorageInfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Bounds are summed in 64 bits inside sDSCCmd, so an offset near the top of 32 bits fails the
    // check and does not wrap to a small one. An offset computed by a row in 32 bits before the
    // call does not get that protection.
    static int NvStorageDataGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int NvStorageDataSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ContextSwitchEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ContextSwitchDisable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int ContextSwitchSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The VIO suspend and resume (ds_controller_cmd_calibration.cpp).
    static int VioSuspendResume(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int NoiseModelSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int NoiseModelGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int PlatformInfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int DistortionInfoGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int DistortionDataGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int SceneClassifierSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The bracketing mode a coming snapshot counts its still by (0x234).
    static int AEBracketingModeSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int AEBracketingParamsSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // The frame vault (ds_controller_cmd_vault.cpp).
    static int VaultDepthSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int VaultCaptureNow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int VaultAttachOldFrame(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int VaultSuspendQueue(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // The payload starts at byte 12, so a 64-bit field there is not 8-byte aligned within the
    // message. Get and Put copy with memcpy and do not mind; a cast of m to a wider pointer would.
    static int VaultPtsRangeGet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MinFrameSkippingRatio(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);

    // The algorithm control (ds_controller_cmd_vault.cpp).
    static int ReprocessingGo(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int MetaDataRequired(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RawProcessStillFlow(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int YuvReplayEnable(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // Returns a pointer and takes no channel record, so a row that needs per-channel data still
    // has to use the record it was given.
    static CAlgoControl* Algo(CDSControllerBase& s);

    // Set files, data files and raw reprocessing (ds_controller_setfile.cpp).
    static int SetFileLoadCmd(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    // A command may come from a set file as well as from the host. The internal flag in sDSCCmd
    // tells the two apart; the identifier does not.
    static int DataFileLoad(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RawFrameProcess(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RawFrameProcessStart(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
    static int RawFrameProcessStop(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd&);
};
