/*
 * Turns camera-control calls into numbered commands and hands them to the filter's Cmd. A method
 * fills an argument struct from cic::body, then Send delivers it when answers go straight through
 * the caller's pointers, or Ask does when the reply comes back inside the struct and is copied out
 * afterwards; commands without a channel go by SendGlobal. The Post methods stamp a header from
 * the one shared sequence counter and reduce the outcome to 0 or kStatusFailed. Two commands, the
 * posted streaming start and the full-stop wait, are built by Build in records the object itself
 * keeps. Starting brings up the base object before the channels, and stopping goes the opposite
 * way.
 */
#include "camera/foundation/device/ic_base.h"

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "framework/log/logger.h"

using namespace cic;
using namespace cic::body;

namespace {

constexpr uint32_t kKTraceStreamingStart = 361;
constexpr const char* kSource = "bases/CICBase";

// The DMA mode of the sensor interface: plain, or with the DMA flag by the
// pixel format (format 1 has its own).
constexpr uint32_t kDmaPlain = 0, kDmaFormat1 = 1, kDmaOther = 2;
constexpr uint32_t kPixelFormat1 = 1;

// The filter's shape: one input and one output port a channel, 13 inputs
// and 16 outputs a port, and the pool ports plus one a port.
constexpr unsigned long kPortsPerChannel = 1, kInputsPerPort = 13, kOutputsPerPort = 16;

// Shared by the MIPI, charge-pump, pixel and LPDP frequency queries, whose argument structs each
// have an index and an out member. The out pointer is untyped, so the compiler can't tell if a
// record of the wrong kind is passed: the caller has to pair Args with the matching record type.
template <typename Args>
Args IndexedGet(uint32_t index, void* out) {
    auto a = Blank<Args>();
    a.index = index;
    a.out = out;
    return a;
}

// A frequency selection: the record's index and reply word, from its byte 16.
template <typename Args, typename Record>
Args FrequencySetOf(const Record* set) {
    // The argument struct has to mirror the record's layout from kFromRecordAt on, because its
    // bytes are lifted over in one copy whose size is that of the struct. The record must
    // therefore be at least kFromRecordAt + sizeof a bytes long. A null record gives a cleared
    // selection, which the callers still send. The copy goes one way, so nothing is written back
    // into the caller's record here.
    auto a = Blank<Args>();
    if (set) memcpy(&a, reinterpret_cast<const uint8_t*>(set) + Args::kFromRecordAt, sizeof a);
    return a;
}

}  // namespace

// The member takes the parameter of the same name, and the whole command is zeroed before the
// three fields go in, so body bytes that nobody fills later are sent as 0. The flag is stored as
// one byte holding exactly 0 or 1.
sCICCommand::sCICCommand(uint32_t command, uint32_t length, uint64_t channel, bool flag) : length(length), cmd{} {
    Put(kCommandAt, command);
    Put(kChannelAt, channel);
    Put(kFlagAt, static_cast<uint8_t>(flag ? 1 : 0));
}

// The form for commands that belong to no channel: the global marker is written instead of a
// channel and a flag.
sCICCommand::sCICCommand(uint32_t command, uint32_t length) : length(length), cmd{} {
    Put(kCommandAt, command);
    Put(kGlobalAt, kGlobalMarker);
}

// The channel count is passed to the base twice, once for the input side and once for the output
// side. For example, 2 channels and 3 pool ports give 2 x 1 input ports of 13 inputs, 2 x 1 output
// ports of 16 outputs, and 4 as the last argument. The sequence starts at 0 and both kept command
// records start cleared.
CICBase::CICBase(const char* name, CObject* parent, int priority, uint64_t firstChannel, unsigned long channels,
                 uint32_t poolPorts)
    : CMultiFilter(name, parent, priority, channels, kPortsPerChannel, kInputsPerPort, channels, kPortsPerChannel,
                   kOutputsPerPort, poolPorts + 1),
      mPoolPorts(poolPorts),
      mFlag(0),
      mFirstChannel(firstChannel),
      mSequence(0),
      mStreamingStarted{},
      mFullStop{} {}

// The base object starts first, so the channels come up on an object that has already been through
// its own start. The value returned is the base's alone. The channel indices run from 0 to
// mChannelCount - 1 and aren't shifted by mFirstChannel.
int CICBase::Start() {
    const int r = CIOObject::Start();
    for (unsigned long i = 0; i < mChannelCount; ++i) ChannelStart(i);
    return r;
}

int CICBase::Stop() {
    // The reverse of Start: the channels are stopped before the base object is, and the base's
    // result is what the caller gets.
    for (unsigned long i = 0; i < mChannelCount; ++i) ChannelStop(i, -1);
    return CIOObject::Stop();
}

// The record carries its own body length, so a caller of this form can't pass a length that
// disagrees with the record.
uint32_t CICBase::Post(sCICCommand& c, int timeout) { return Post(c.cmd, c.length, timeout); }

uint32_t CICBase::Post(sCIOObjectCmd& cmd, uint32_t length, int timeout) {
    // The header is written at the moment of posting, not when the record is built, so a record
    // that is posted again gets a new number. The counter moves on before Cmd runs: the first
    // command is 0, the next 1, and a command that fails has still used up its number. The header
    // takes the low 32 bits of the counter.
    cmd.msg.SetHeader(eRuzMsgCommand, static_cast<uint32_t>(mSequence++), length);
    // Whatever non-zero value Cmd returns becomes kStatusFailed, so callers can tell success from
    // failure but not one cause from another.
    return Cmd(&cmd, timeout) == 0 ? 0 : kStatusFailed;
}

// Does for an existing record what the channel constructor of sCICCommand does for a new one. The
// assignment clears the record first, otherwise bytes from its previous posting would travel along
// with the new command. The fields are copied bytewise because the body is a plain byte array, and
// the flag is fixed at 1.
void CICBase::Build(sCIOObjectCmd& cmd, uint32_t command, uint64_t channel) {
    cmd = sCIOObjectCmd{};
    memcpy(cmd.msg.body + kCommandAt, &command, sizeof command);
    memcpy(cmd.msg.body + kChannelAt, &channel, sizeof channel);
    cmd.msg.body[kFlagAt] = 1;
}

// ---- the facades with more than a layout

uint32_t CICBase::StreamingStart(uint64_t channel) {
    // The trace point comes before the command, so it marks the time of the request and appears in
    // the trace even when the command then fails.
    IspTracePoint(kKTraceStreamingStart);
    return Send(sStreamingStart{}, channel);
}

uint32_t CICBase::PostStreamingStart(uint64_t channel) {
    // The record is a member, so its storage outlives this call, which a local would not. There is
    // one such record for the whole object: a call for another channel clears and rewrites it. The
    // body length has to be given separately, since Build only fills in the command, the channel
    // and the flag.
    Build(mStreamingStarted, sPostStreamingStart::kId, channel);
    return Post(mStreamingStarted, sPostStreamingStart::kBodyBytes, -1);
}

uint32_t CICBase::WaitForFullStop(uint64_t channel, int32_t timeoutMs) {
    Build(mFullStop, sWaitForFullStop::kId, channel);
    // The caller's timeout goes unchanged to Cmd, unlike PostStreamingStart, which passes a fixed
    // -1. The message below is logged for any non-zero status, and only when the debug level is at
    // least kDbgLevelError; the status is returned either way.
    const uint32_t st = Post(mFullStop, sWaitForFullStop::kBodyBytes, timeoutMs);
    if (st != 0 && mDbgLevel >= kDbgLevelError)
        RUZ_ERR(kSource, "%s [%p]: WaitForFullStop timed out!\n", Name(), static_cast<void*>(this));
    return st;
}

uint32_t CICBase::CapturePrepareToStop(uint64_t channel) {
    const uint32_t st = Send(sCapturePrepareToStop{}, channel);
    // Success leaves early, so everything after this line is diagnosis of a failed stop. The
    // status that comes back is the one from Send, whatever the dump does.
    if (st == 0) return st;
    if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "%s [%p]: Stop timed out!\n", Name(), static_cast<void*>(this));
    // The event dump doesn't depend on the debug level, only the log line above does. The sensor
    // is asked for without a channel and may be absent, hence the test.
    if (CImageSensor* sensor = ImageSensorGet()) sensor->EventDump(false);
    return st;
}

uint32_t CICBase::DeviceNVMGet(uint64_t channel, eCICDevice device, uint8_t* buffer, uint32_t offset,
                               uint32_t* length) {
    // The length works in both directions: it goes in as the number of bytes wanted and comes back
    // as what the command left in the struct. A null length sends 0 and drops the answer. The data
    // itself goes straight into the caller's buffer, which must have room for the length asked
    // for.
    auto a = Blank<sDeviceNVMGet>();
    a.device = device;
    a.buffer = buffer;
    a.offset = offset;
    if (length) a.length = *length;
    const uint32_t st = Ask(a, channel);
    // Written on failure too, so the caller has to look at the status before trusting the new
    // length, and has to set the length again before a retry.
    if (length) *length = static_cast<uint32_t>(a.length);  // the low 32 bits
    return st;
}

uint32_t CICBase::DoFlash(uint64_t channel, const sCICFlashParam* flash) {
    auto a = Blank<sDoFlash>();
    // The size copied is that of the request area, so the caller's parameters must be at least
    // that long. Without parameters a cleared request goes out; the command isn't skipped.
    if (flash) memcpy(&a.request, flash, sizeof a.request);
    const uint32_t st = Ask(a, channel);
    // Two results are merged: the delivery status and the status word the command filled in. The
    // outcome is 0 only if both are 0. With a delivery status of 0 and a reply of 2 the caller
    // sees 2; when both are non-zero their bits mix, so the value is good for a zero test but not
    // for comparing with one particular code.
    return st | a.status;
}

uint32_t CICBase::SensorInterfaceConfig(uint64_t channel, eFEPixelFormat format, eFEPixelPackType packType,
                                        bool compressed, bool dma) {
    auto a = Blank<sSensorInterfaceConfig>();
    a.pixelFormat = format;
    a.packType = packType;
    // The dma argument is tested first, so without it the mode is 0 for any format, format 1
    // included. With it, format 1 gives 1 and another format, say 5, gives 2.
    a.dmaMode = !dma ? kDmaPlain : format == kPixelFormat1 ? kDmaFormat1 : kDmaOther;
    a.compressed = compressed;
    return Send(a, channel);
}

uint32_t CICBase::SensorCurrentAgileFreqArraySet(uint64_t channel, sCIspCmdChCameraAgileFreqArraySet* set) {
    using A = sSensorCurrentAgileFreqArraySet;
    auto a = Blank<A>();
    const auto* record = reinterpret_cast<const uint8_t*>(set);
    if (record) {
        // The identifier and the count lie next to each other in the record, so the second copy
        // starts where the first one ended. A change to the width of frequencyId would move the
        // place the count is read from.
        memcpy(&a.frequencyId, record + A::kFromRecordAt, sizeof a.frequencyId);
        memcpy(&a.count, record + A::kFromRecordAt + sizeof a.frequencyId, sizeof a.count);
        // The frequencies aren't copied: the struct points into the caller's own record, which
        // must stay valid and unchanged until the command has been handled. A null record sends a
        // count of 0 and a null array.
        a.array = reinterpret_cast<const uint32_t*>(record + A::kArrayInRecordAt);
    }
    // Two kinds of failure come out of this method. If the command couldn't be delivered, its
    // reply word means nothing and kStatusFailed is returned; if it was delivered, the reply's own
    // failed word becomes the result, with 0 for success.
    if (Ask(a, channel) != 0) return kStatusFailed;
    return a.failed;
}

uint64_t CICBase::MetaDataSizeGet(uint64_t channel) {
    uint64_t size = 0;
    // The answer goes through a pointer to a local, so it has to be written before Send returns.
    // The empty braces stand for the leading part of the argument struct; the values after them
    // are matched by position, here and in the other calls written this way. The status isn't
    // passed on: a caller gets 0 when the command wrote no size.
    sMetaDataSizeGet a{{}, &size};
    Send(a, channel);
    return size;
}

uint32_t CICBase::MultiCamZoomUpdate(uint8_t count, sMultiCamZoomCmdParam* entries) {
    auto a = Blank<sMultiCamZoomUpdate>();
    a.count = count;
    a.entries = entries;
    // The entries are meant for several cameras at once, so there is no channel parameter and the
    // command goes out on channel 0. The array is passed by pointer together with its count and
    // must last until the call returns.
    return Send(a, 0);
}

// The property area holds 12 bytes and the reflow area 24: a larger count
// would copy past both.
uint32_t CICBase::UBCaptureFramePropertySet(uint64_t channel, uint8_t* properties, sAWBReflowParam* values,
                                            uint8_t count) {
    // The check comes before the struct is touched, so a refused call sends nothing and uses up no
    // sequence number. A count equal to the limit is accepted, and so is 0, which copies nothing.
    // This message is logged at any debug level.
    if (count > kMaxFrameProperties) {
        RUZ_ERR(kSource, "%s: %u frame properties refused (at most %u)\n", Name(), count, kMaxFrameProperties);
        return kStatusFailed;
    }
    auto a = Blank<sUBCaptureFramePropertySet>();
    // Only the first count entries are filled and the rest stay 0. The two areas hold the same
    // number of entries in 12 and 24 bytes, so a reflow value takes 2 bytes: a count of 3 copies 3
    // property bytes and 6 reflow bytes.
    if (properties) memcpy(a.properties, properties, count);
    if (values) memcpy(a.values, values, sizeof a.values[0] * count);  // zeros without: the record starts cleared
    a.count = count;
    return Send(a, channel);
}

uint32_t CICBase::StatusLEDBrightnessManSet(uint16_t brightness) {
    auto a = Blank<sStatusLEDBrightnessManSet>();
    // The status LED and storage commands belong to no channel, so their structs carry the global
    // marker themselves and are sent with SendGlobal. Blank leaves the marker 0, so a new global
    // command of this kind has to set it too.
    a.marker = kGlobalMarker;
    a.brightness = brightness;
    return SendGlobal(a);
}

uint32_t CICBase::StatusLEDBrightnessManGet(uint16_t* brightness) {
    auto a = Blank<sStatusLEDBrightnessManGet>();
    a.marker = kGlobalMarker;
    a.brightness = brightness;
    return SendGlobal(a);
}

uint32_t CICBase::StatusLEDDebugSet(uint8_t operation, uint16_t first, uint16_t second) {
    auto a = Blank<sStatusLEDDebugSet>();
    a.marker = kGlobalMarker;
    a.operation = operation;
    a.first = first;
    a.second = second;
    return SendGlobal(a);
}

uint32_t CICBase::NVStorageInfoGet(sCICNVStorageInfo* info) {
    auto a = Blank<sNVStorageInfoGet>();
    a.marker = kGlobalMarker;
    // The record is passed as a plain byte pointer and no size goes with it, so the caller has to
    // supply a complete sCICNVStorageInfo.
    a.info = reinterpret_cast<uint8_t*>(info);
    return SendGlobal(a);
}

// ---- the facades that are their layout

uint32_t CICBase::Reset(uint64_t channel, bool atNextTrigger) { return Send(sReset{}, channel, atNextTrigger); }

uint32_t CICBase::ConfigurationGet(uint64_t channel, uint32_t index, sCICConfigurationGet* record,
                                   eContextSwitchConfiguration context) {
    auto a = Blank<sConfigurationGet>();
    a.index = index;
    a.context = context;
    // The struct only carries the address of the caller's record. The index and the context
    // together say which configuration the record is to be filled with.
    a.record = record;
    return Send(a, channel);
}

uint32_t CICBase::ConfigurationCurrentGet(uint64_t channel, uint32_t* index) {
    return Send(sConfigurationCurrentGet{{}, index}, channel);
}

uint32_t CICBase::ConfigurationSet(uint64_t channel, uint32_t index, bool atNextTrigger) {
    return Send(sConfigurationSet{{}, index}, channel, atNextTrigger);
}

uint32_t CICBase::CaptureConfig(uint64_t channel, uint16_t width, uint16_t height, const sBTRect* crop,
                                uint16_t rawWidth, uint16_t rawHeight, bool atNextTrigger) {
    auto a = Blank<sCaptureConfig>();
    a.width = width;
    a.height = height;
    // The rectangle is copied, so the caller's may go away after the call. Without one the command
    // carries an all-zero rectangle.
    if (crop) a.crop = *crop;
    a.rawWidth = rawWidth;
    a.rawHeight = rawHeight;
    return Send(a, channel, atNextTrigger);
}

uint32_t CICBase::CaptureStart(uint64_t channel) { return Send(sCaptureStart{}, channel); }

uint32_t CICBase::FocusPositionSet(uint64_t channel, uint32_t request, uint16_t position, bool atNextTrigger) {
    auto a = Blank<sFocusPositionSet>();
    a.request = request;
    a.position = position;
    return Send(a, channel, atNextTrigger);
}

uint32_t CICBase::FocusStepSizeSet(uint64_t channel, uint16_t stepSize, bool atNextTrigger) {
    return Send(sFocusStepSizeSet{{}, stepSize}, channel, atNextTrigger);
}

uint32_t CICBase::FocusLimitsSet(uint64_t channel, uint16_t infinity, uint16_t macro, bool atNextTrigger) {
    // Both limits have the same type and are matched by position, so swapping them compiles
    // without a warning: infinity comes first, as in the struct. NativeFocusLimitsSet below keeps
    // the same order.
    return Send(sFocusLimitsSet{{}, infinity, macro}, channel, atNextTrigger);
}

uint32_t CICBase::FocusConfigGet(uint64_t channel, sCICFocusConfig* config) {
    return Send(sFocusConfigGet{{}, config}, channel);
}

uint32_t CICBase::FocusSoftLandingConfigSet(uint64_t channel, const sCICFocusSoftLandingConfig* config) {
    auto a = Blank<sFocusSoftLandingConfigSet>();
    // The setting is copied into the command, while the getter below passes the caller's pointer
    // on to be written to. A null setting sends a cleared configuration instead of leaving the
    // current one alone.
    if (config) memcpy(&a.config, config, sizeof a.config);
    return Send(a, channel);
}

uint32_t CICBase::FocusSoftLandingConfigGet(uint64_t channel, sCICFocusSoftLandingConfig* config) {
    return Send(sFocusSoftLandingConfigGet{{}, reinterpret_cast<sFocusSoftLanding*>(config)}, channel);
}

uint32_t CICBase::StreamingModeSet(uint64_t channel, eStreamingMode mode, bool atNextTrigger) {
    return Send(sStreamingModeSet{{}, mode}, channel, atNextTrigger);
}

uint32_t CICBase::StreamingModeGet(uint64_t channel, eStreamingMode* mode, bool atNextTrigger) {
    return Send(sStreamingModeGet{{}, mode}, channel, atNextTrigger);
}

uint32_t CICBase::InitExposureTimeSet(uint64_t channel, uint32_t exposureUs, bool atNextTrigger) {
    return Send(sInitExposureTimeSet{{}, exposureUs}, channel, atNextTrigger);
}

uint32_t CICBase::ManualSensorDigitalGainSet(uint64_t channel, uint16_t gainQ8, bool atNextTrigger) {
    return Send(sManualSensorDigitalGainSet{{}, gainQ8}, channel, atNextTrigger);
}

uint32_t CICBase::ManualDigitalGainSet(uint64_t channel, uint16_t gainQ8, bool atNextTrigger) {
    return Send(sManualDigitalGainSet{{}, gainQ8}, channel, atNextTrigger);
}

uint32_t CICBase::ManualFrameRateSet(uint64_t channel, uint32_t frameRateQ8, eCICManualFrameRateMode mode,
                                     bool atNextTrigger) {
    // The rate is passed on unscaled with 8 fractional bits, so the caller has to multiply: 30
    // frames a second is 30 * 256 = 7680.
    return Send(sManualFrameRateSet{{}, frameRateQ8, mode}, channel, atNextTrigger);
}

uint32_t CICBase::TestPatternConfig(uint64_t channel, uint16_t enable, uint16_t pattern, bool atNextTrigger) {
    return Send(sTestPatternConfig{{}, enable, pattern}, channel, atNextTrigger);
}

uint32_t CICBase::HwInfoGet(uint64_t channel, sCICHwInfo* info, bool strobeSerialText) {
    auto a = Blank<sHwInfoGet>();
    // The caller's record has to be the full hwinfo::kBytes, 256 bytes; the offsets in namespace
    // hwinfo say where its fields lie.
    a.info = info;
    a.strobeSerialText = strobeSerialText;
    return Send(a, channel);
}

uint32_t CICBase::InfoGet(uint64_t channel, sCICInfo* info) { return Send(sInfoGet{{}, info}, channel); }

uint32_t CICBase::DeviceNVMReload(uint64_t channel, eCICDevice device, uint64_t offset, uint64_t length) {
    auto a = Blank<sDeviceNVMReload>();
    a.device = device;
    a.offset = offset;
    a.length = length;
    return Send(a, channel);
}

uint32_t CICBase::WarmStartupSet(uint64_t channel, bool warm, bool atNextTrigger) {
    return Send(sWarmStartupSet{{}, warm}, channel, atNextTrigger);
}

uint32_t CICBase::LEDTorchSet(uint64_t channel, uint32_t level) { return Send(sLEDTorchSet{{}, level}, channel); }

uint32_t CICBase::LEDIndicatorSet(uint64_t channel, uint8_t on, uint8_t second, uint8_t third) {
    return Send(sLEDIndicatorSet{{}, on, second, third}, channel);
}

uint32_t CICBase::LEDTurnOff(uint64_t channel) { return Send(sLEDTurnOff{}, channel); }

uint32_t CICBase::StrobeNTCStatusGet(uint64_t channel, uint8_t* status) {
    auto a = Blank<sStrobeNTCStatusGet>();
    const uint32_t st = Ask(a, channel);
    // The caller's byte changes only on success, so a value it held before survives a failed
    // query. Several other queries here, such as ISOBaseGet, copy their answer regardless of the
    // status.
    if (st == 0 && status) *status = a.status;
    return st;
}

uint32_t CICBase::StrobeNTCStatusGetEnable(uint64_t channel, bool enable) {
    return Send(sStrobeNTCStatusGetEnable{{}, enable}, channel);
}

uint32_t CICBase::LEDParmsSet(uint64_t channel, uint16_t type, uint16_t option) {
    return Send(sLEDParmsSet{{}, type, option}, channel);
}

uint32_t CICBase::SensorCustomSettingsSet(uint64_t channel, uint16_t count, const uint16_t* addresses,
                                          const uint8_t* values) {
    auto a = Blank<sSensorCustomSettingsSet>();
    a.count = count;
    // Addresses and values are two parallel arrays: entry i of one belongs to entry i of the
    // other, and both need count entries. They are passed by pointer and not copied here.
    a.addresses = addresses;
    a.values = values;
    return Send(a, channel);
}

uint32_t CICBase::SensorTemperatureGet(uint64_t channel, sCICSensorTemp* temperature) {
    return Send(sSensorTemperatureGet{{}, temperature}, channel);
}

uint32_t CICBase::SensorFrameCntGet(uint64_t channel, sCICSensorFrameCnt* count) {
    return Send(sSensorFrameCntGet{{}, reinterpret_cast<uint32_t*>(count)}, channel);
}

uint32_t CICBase::ISPConfigured(uint64_t channel, bool waitForSwitch) {
    return Send(sISPConfigured{{}, waitForSwitch}, channel);
}

uint32_t CICBase::SetfileInfoSet(uint64_t channel, uint32_t address, uint32_t size) {
    return Send(sSetfileInfoSet{{}, address, size}, channel);
}

uint32_t CICBase::SensorDefectTableGet(uint64_t channel, uint32_t config, sCImageSensorStaticDefecTableInfo* info,
                                       uint32_t* count, sCIspStaticDPCData* dpc, bool sifBinning) {
    auto a = Blank<sSensorDefectTableGet>();
    a.config = config;
    a.info = info;
    a.dpc = dpc;
    a.sifBinning = sifBinning;
    const uint32_t st = Ask(a, channel);
    // This query answers in two ways. The table and the correction data go straight to the
    // caller's pointers, while the count comes back in the struct and is copied here, after a
    // failure as well.
    if (count) *count = a.count;
    return st;
}

uint32_t CICBase::SensorCurrentMipiFreqGet(uint64_t channel, sCICCurrentMipi* current) {
    return Send(sSensorCurrentMipiFreqGet{{}, reinterpret_cast<int32_t*>(current)}, channel);
}

uint32_t CICBase::SensorMipiFrequencyGet(uint64_t channel, sCICMipiFreq* frequency, uint32_t index) {
    return Send(IndexedGet<sSensorMipiFrequencyGet>(index, frequency), channel);
}

uint32_t CICBase::SensorMipiFreqSet(uint64_t channel, sCICCmdSensorCurrentMipiFreqSet* set) {
    return Send(FrequencySetOf<sSensorMipiFreqSet>(set), channel);
}

uint32_t CICBase::SensorCurrentMipiFrequencyTotalGet(uint64_t channel, sCICCurrCfgMIPITotal* total) {
    return Send(sSensorCurrentMipiFrequencyTotalGet{{}, reinterpret_cast<uint32_t*>(total)}, channel);
}

uint32_t CICBase::SensorCurrentChargePumpFreqGet(uint64_t channel, sCICCurrentChargePump* current) {
    return Send(sSensorCurrentChargePumpFreqGet{{}, reinterpret_cast<int32_t*>(current)}, channel);
}

uint32_t CICBase::SensorChargePumpFrequencyGet(uint64_t channel, sCICChargePumpFreq* frequency, uint32_t index) {
    return Send(IndexedGet<sSensorChargePumpFrequencyGet>(index, frequency), channel);
}

uint32_t CICBase::SensorChargePumpFreqSet(uint64_t channel, sCICCmdSensorCurrentChargePumpFreqSet* set) {
    return Send(FrequencySetOf<sSensorChargePumpFreqSet>(set), channel);
}

uint32_t CICBase::SensorCurrentChargePumpFrequencyTotalGet(uint64_t channel, sCICCurrCfgChargePumpTotal* total) {
    return Send(sSensorCurrentChargePumpFrequencyTotalGet{{}, reinterpret_cast<uint32_t*>(total)}, channel);
}

uint32_t CICBase::SensorCurrentAgileFreqArrayGet(uint64_t channel, sCICCurrentAgileFreqArray* current) {
    return Send(sSensorCurrentAgileFreqArrayGet{{}, reinterpret_cast<int32_t*>(current)}, channel);
}

uint32_t CICBase::SensorAgileFreqArrayTotalGet(uint64_t channel, sCICAgileFreqArrayTotal* total) {
    return Send(sSensorAgileFreqArrayTotalGet{{}, reinterpret_cast<uint32_t*>(total)}, channel);
}

uint32_t CICBase::SensorChareterizationSet(uint64_t channel, uint8_t mode, const sSensorNoiseModel* model) {
    auto a = Blank<sSensorChareterizationSet>();
    a.mode = mode;
    // The amount copied is the size of the command's own noise-model area, so the caller's model
    // must be at least as large. Without a model the mode is sent with an all-zero one.
    if (model) memcpy(a.noiseModel, model, sizeof a.noiseModel);
    return Send(a, channel);
}

uint32_t CICBase::ISOChareterizationSet(uint64_t channel, uint8_t mode, uint32_t isoBase, uint32_t isoLast) {
    auto a = Blank<sISOChareterizationSet>();
    a.mode = mode;
    a.isoBase = isoBase;
    a.isoLast = isoLast;
    return Send(a, channel);
}

uint32_t CICBase::ISOBaseGet(uint64_t channel, uint32_t config, uint32_t* isoBase) {
    auto a = Blank<sISOBaseGet>();
    a.config = config;
    const uint32_t st = Ask(a, channel);
    // Copied whatever the status is, so a caller that keeps a default in isoBase loses it on
    // failure. The status has to be checked before the value is used.
    if (isoBase) *isoBase = a.isoBase;
    return st;
}

uint32_t CICBase::LSCTableSourceSet(uint64_t channel, uint8_t source) {
    return Send(sLSCTableSourceSet{{}, source}, channel);
}

uint32_t CICBase::SensorPerModuleLSCInfoGet(uint64_t channel, uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
    return Send(sSensorPerModuleLSCInfoGet{{}, columns, rows, bytes}, channel);
}

uint32_t CICBase::SensorPerModuleLSCGet(uint64_t channel, uint8_t* columns, uint8_t* rows, float* gains,
                                        float* centres) {
    return Send(sSensorPerModuleLSCGet{{}, columns, rows, gains, centres}, channel);
}

uint32_t CICBase::SensorCurrentPixFreqGet(uint64_t channel, sCICCurrentPix* current) {
    return Send(sSensorCurrentPixFreqGet{{}, reinterpret_cast<int32_t*>(current)}, channel);
}

uint32_t CICBase::SensorPixFrequencyGet(uint64_t channel, sCICPixFreq* frequency, uint32_t index) {
    return Send(IndexedGet<sSensorPixFrequencyGet>(index, frequency), channel);
}

uint32_t CICBase::SensorPixFreqSet(uint64_t channel, sCICCmdSensorCurrentPixFreqSet* set) {
    return Send(FrequencySetOf<sSensorPixFreqSet>(set), channel);
}

uint32_t CICBase::ErrorCountGet(uint64_t channel, eCICErrorSource source, uint32_t* count) {
    auto a = Blank<sErrorCountGet>();
    a.source = source;
    a.count = count;
    return Send(a, channel);
}

uint32_t CICBase::DeviceReset(uint64_t channel, eCICDevice device) { return Send(sDeviceReset{{}, device}, channel); }

uint32_t CICBase::SensorBLCUpdateSuspend(uint64_t channel) { return Send(sSensorBLCUpdateSuspend{}, channel); }

uint32_t CICBase::SensorBLCUpdateResume(uint64_t channel) { return Send(sSensorBLCUpdateResume{}, channel); }

uint32_t CICBase::DynamicBLCEnable(uint64_t channel, bool enable) {
    return Send(sDynamicBLCEnable{{}, enable}, channel);
}

uint32_t CICBase::DynamicBLCConfig(uint64_t channel, bool enable, uint8_t intervalFrames) {
    return Send(sDynamicBLCConfig{{}, enable, intervalFrames}, channel);
}

uint32_t CICBase::SensorBLCReadEnable(uint64_t channel, bool enable) {
    return Send(sSensorBLCReadEnable{{}, enable}, channel);
}

uint32_t CICBase::SensorInstall(uint64_t channel, uint32_t sensorId) {
    return Send(sSensorInstall{{}, sensorId}, channel);
}

uint32_t CICBase::SensorPublicKey(uint64_t channel, bool get, uint8_t* key, uint32_t* length, uint64_t address,
                                  uint8_t* extra, uint32_t extraLength) {
    auto a = Blank<sSensorPublicKey>();
    a.address = address;
    // One command serves both directions, and get says which one. The key's length goes as a
    // pointer, so the command can change it, while the length of the extra data goes by value and
    // is an input only.
    a.get = get;
    a.key = key;
    a.length = length;
    a.extra = extra;
    a.extraLength = extraLength;
    return Send(a, channel);
}

uint32_t CICBase::SensorFPDCGet(uint64_t channel, sCIspCmdChSensorFPDCGet* record) {
    return Send(sSensorFPDCGet{{}, record}, channel);
}

uint32_t CICBase::LEDTorchManualSet(uint64_t channel, uint16_t level) {
    return Send(sLEDTorchManualSet{{}, level}, channel);
}

uint32_t CICBase::LEDTorchColorModeSet(uint64_t channel, uint8_t mode, uint16_t value) {
    auto a = Blank<sLEDTorchColorModeSet>();
    a.mode = mode;
    a.value = value;
    return Send(a, channel);
}

uint32_t CICBase::LEDTorchCurrentsGet(uint64_t channel, uint16_t* cool, uint16_t* warm) {
    auto a = Blank<sLEDTorchCurrentsGet>();
    const uint32_t st = Ask(a, channel);
    // The two currents are independent outputs: either pointer may be null without losing the
    // other value, and on failure neither is touched.
    if (st == 0 && cool) *cool = a.cool;
    if (st == 0 && warm) *warm = a.warm;
    return st;
}

uint32_t CICBase::HighFPSAFConfig(uint64_t channel, bool on) { return Send(sHighFPSAFConfig{{}, on}, channel); }

uint32_t CICBase::HighFPSAFRestoreAEEnable(uint64_t channel, bool enable) {
    return Send(sHighFPSAFRestoreAEEnable{{}, enable}, channel);
}

uint32_t CICBase::SensorHdrRatioSet(uint64_t channel, uint16_t ratio) {
    return Send(sSensorHdrRatioSet{{}, ratio}, channel);
}

uint32_t CICBase::SensorBinningModeSet(uint64_t channel, eImageSensorBinningType mode) {
    return Send(sSensorBinningModeSet{{}, mode}, channel);
}

uint32_t CICBase::SensorBinningModeSupportGet(uint64_t channel, uint32_t mode, uint32_t* supported) {
    auto a = Blank<sSensorBinningModeSupportGet>();
    a.mode = mode;
    a.supported = supported;
    return Send(a, channel);
}

uint32_t CICBase::MetaDataNVMEnable(uint64_t channel, bool enable) {
    return Send(sMetaDataNVMEnable{{}, enable}, channel);
}

uint32_t CICBase::InitFrameRateSet(uint64_t channel, uint32_t frameRateQ8) {
    return Send(sInitFrameRateSet{{}, frameRateQ8}, channel);
}

uint32_t CICBase::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
    auto a = Blank<sPropertyWrite>();
    a.property = property;
    a.value = value;
    return Send(a, channel);
}

uint32_t CICBase::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
    auto a = Blank<sPropertyRead>();
    a.property = property;
    // The caller's value is an input before it is an output, so it has to be initialised even
    // though this is a read. On success it is overwritten with the answer, so a loop over several
    // selections must set it again each time. A null pointer sends a selector of 0 and returns the
    // status only.
    if (value) a.value = *value;  // a read's value selects
    const uint32_t st = Ask(a, channel);
    if (st == 0 && value) *value = a.value;
    return st;
}

uint32_t CICBase::RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode) {
    return Send(sRegisterBankOpModeSet{{}, mode}, channel);
}

namespace {

// Builds the exposure block that both manual exposure commands share, so the two can't drift
// apart. The three gains are neighbouring 16-bit parameters in the order analog, ISP, sensor
// digital; the compiler won't notice a swap, which is why the fields are set by name here.
sManualExposureGain ExposureOf(uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain, uint16_t sensorDigitalGain,
                               uint32_t frameRateQ8, uint32_t tag) {
    auto e = Blank<sManualExposureGain>();
    e.exposureUs = exposureUs;
    e.analogGain = analogGain;
    e.sensorDigitalGain = sensorDigitalGain;
    e.ispGain = ispGain;
    e.frameRateQ8 = frameRateQ8;
    e.tag = tag;
    return e;
}

}  // namespace

uint32_t CICBase::ManualExposureGainSet(uint64_t channel, uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain,
                                        uint16_t sensorDigitalGain, uint32_t frameRateQ8, uint32_t tag,
                                        bool atNextTrigger) {
    auto a = Blank<sManualExposureGainSet>();
    // Exposure time, gains, frame rate and tag travel in a single command, so no other command can
    // slip in between them.
    a.exposure = ExposureOf(exposureUs, analogGain, ispGain, sensorDigitalGain, frameRateQ8, tag);
    return Send(a, channel, atNextTrigger);
}

uint32_t CICBase::ManualExposureGainProjectorSet(uint64_t channel, uint32_t exposureUs, uint16_t analogGain,
                                                 uint16_t ispGain, uint16_t sensorDigitalGain, uint32_t frameRateQ8,
                                                 ProjectorMode* mode, uint32_t tag, bool atNextTrigger) {
    auto a = Blank<sManualExposureGainProjectorSet>();
    a.exposure = ExposureOf(exposureUs, analogGain, ispGain, sensorDigitalGain, frameRateQ8, tag);
    // The exposure block is copied into the command, but the projector mode is passed as the
    // caller's pointer and has to stay valid until the call returns. ProjectorLUTSet, by contrast,
    // copies its mode.
    a.mode = mode;
    return Send(a, channel, atNextTrigger);
}

uint32_t CICBase::Zoom1xFESCropSet(uint64_t channel, sBTRect* crop) {
    auto a = Blank<sZoom1xFESCropSet>();
    // A null crop is sent as an all-zero rectangle; the call isn't dropped.
    if (crop) a.crop = *crop;
    return Send(a, channel);
}

uint32_t CICBase::ZoomUpdate(uint64_t channel, sZoomParam* zoom) { return Send(sZoomUpdate{{}, zoom}, channel); }

uint32_t CICBase::FSCLSizeSet(uint64_t channel, sBTRect* rect, uint16_t width, uint16_t height) {
    auto a = Blank<sFSCLSizeSet>();
    if (rect) a.rect = *rect;
    a.width = width;
    a.height = height;
    return Send(a, channel);
}

uint32_t CICBase::ProcWindowSizeSet(uint64_t channel, eProcWindow window, const sBTRect* rect, const sRectSize* size) {
    auto a = Blank<sProcWindowSizeSet>();
    a.window = window;
    // The rectangle and the size go as pointers, where FSCLSizeSet copies its rectangle into the
    // command. A null one is therefore passed on as null and not turned into zeros, so whoever
    // handles the command can tell a missing rectangle from an empty one.
    a.rect = rect;
    a.size = size;
    return Send(a, channel);
}

uint32_t CICBase::OisStatusGet(uint64_t channel, sCICOisStatus* status) {
    auto a = Blank<sOisStatusGet>();
    const uint32_t st = Ask(a, channel);
    // Copies the complete status area, whose size comes from the argument struct, so the caller's
    // record must be at least that big. It is copied after a failure too.
    if (status) memcpy(status, a.status, sizeof a.status);
    return st;
}

uint32_t CICBase::ProjectorScriptSet(uint64_t channel, uint32_t length, uint32_t address) {
    return Send(sProjectorScriptSet{{}, length, address}, channel);
}

uint32_t CICBase::SensorSecureBootSequenceSet(uint64_t channel, uint32_t size, uint32_t address) {
    return Send(sSensorSecureBootSequenceSet{{}, size, address}, channel);
}

uint32_t CICBase::SetImageOrientation(uint64_t channel, int32_t orientation) {
    return Send(sSetImageOrientation{{}, orientation}, channel);
}

uint32_t CICBase::CameraAlignmentCalSet(uint64_t channel, const void* record, uint64_t bytes) {
    return Send(sCameraAlignmentCalSet{{}, record, bytes}, channel);
}

uint32_t CICBase::PDAFInfoGet(uint64_t channel, int32_t index, PDAF::Sensor* sensor) {
    auto a = Blank<sPDAFInfoGet>();
    a.index = index;
    const uint32_t st = Ask(a, channel);
    // The same pattern as OisStatusGet: a block of fixed size is copied out regardless of the
    // status, so the caller has to check the status before reading the sensor record.
    if (sensor) memcpy(sensor, a.sensor, sizeof a.sensor);
    return st;
}

uint32_t CICBase::FocusDACLimitingEnable(uint64_t channel, bool enable, bool atNextTrigger) {
    return Send(sFocusDACLimitingEnable{{}, enable}, channel, atNextTrigger);
}

uint32_t CICBase::SensorEnableSideband(uint64_t channel, uint8_t enable, uint8_t atNextTrigger) {
    // Both arguments arrive as bytes but are treated differently: any non-zero atNextTrigger
    // counts as true, while enable is passed on without being reduced to 0 or 1 here.
    return Send(sSensorEnableSideband{{}, enable}, channel, atNextTrigger != 0);
}

uint32_t CICBase::ProjectorWDTSet(uint64_t channel, uint32_t intervalMs) {
    return Send(sProjectorWDTSet{{}, intervalMs}, channel);
}

uint32_t CICBase::ProjectorForceOff(uint64_t channel) { return Send(sProjectorForceOff{}, channel); }

uint32_t CICBase::ProjectorAllowOn(uint64_t channel) { return Send(sProjectorAllowOn{}, channel); }

uint32_t CICBase::ProjectorLUTSet(uint64_t channel, const ProjectorMode* mode, uint32_t index) {
    auto a = Blank<sProjectorLUTSet>();
    if (mode) memcpy(a.mode, mode, sizeof a.mode);
    a.index = index;
    return Send(a, channel);
}

uint32_t CICBase::ProjectorSequenceSet(uint64_t channel, uint16_t* first, uint16_t* second) {
    return Send(sProjectorSequenceSet{{}, first, second}, channel);
}

uint32_t CICBase::ProjectorCalCurrentSet(uint64_t channel, uint32_t* currents) {
    return Send(sProjectorCalCurrentSet{{}, currents}, channel);
}

uint32_t CICBase::ProjectorSerialNumSet(uint64_t channel, uint32_t kind, const void* data, uint32_t length) {
    auto a = Blank<sProjectorSerialNumSet>();
    a.kind = kind;
    a.length = length;
    a.data = data;
    return Send(a, channel);
}

uint32_t CICBase::ProjectorTemperatureGet(uint64_t channel, sCICProjectorTemp* temperature) {
    return Send(sProjectorTemperatureGet{{}, reinterpret_cast<uint8_t*>(temperature)}, channel);
}

uint32_t CICBase::ProjectorSpecGet(uint64_t channel, uint16_t* type, uint16_t* hwVersion, uint32_t* driveCurrentUa,
                                   uint32_t* maxCurrentUa, uint32_t* floodPulse, uint16_t* build) {
    // Six outputs are matched by position only. Types catch a mix-up between 16-bit and 32-bit
    // pointers, but not between type and hwVersion or among the three 32-bit ones, so the order
    // has to follow the struct's.
    return Send(sProjectorSpecGet{{}, type, hwVersion, driveCurrentUa, maxCurrentUa, floodPulse, build}, channel);
}

uint32_t CICBase::ProjectorRequest(uint64_t channel, uint32_t type, uint32_t device, uint32_t* word1, uint32_t* word2,
                                   uint32_t* word3, uint64_t count) {
    auto a = Blank<sProjectorRequest>();
    a.type = type;
    a.device = device;
    a.word1 = word1;
    a.word2 = word2;
    a.word3 = word3;
    a.count = count;
    return Send(a, channel);
}

uint32_t CICBase::RivaraParamsSet(uint64_t channel, uint8_t* data, uint32_t length) {
    auto a = Blank<sRivaraParamsSet>();
    a.length = length;
    a.data = data;
    return Send(a, channel);
}

uint32_t CICBase::ProjectorUsageGet(uint64_t channel, sProjectorUsage* usage) {
    return Send(sProjectorUsageGet{{}, reinterpret_cast<uint8_t*>(usage)}, channel);
}

uint32_t CICBase::ProjectorChangeOTPPage(uint64_t channel, uint32_t page) {
    // The last word of the struct has no parameter and is sent as 0.
    return Send(sProjectorChangeOTPPage{{}, page, 0}, channel);
}

uint32_t CICBase::ProjectorEnableTestMode(uint64_t channel, bool enable) {
    auto a = Blank<sProjectorEnableTestMode>();
    a.value = enable;
    return Send(a, channel);
}

uint32_t CICBase::PreviewStreamSet(uint64_t channel, ePreviewStreamSel stream) {
    return Send(sPreviewStreamSet{{}, stream}, channel);
}

uint32_t CICBase::QudraFullResCaptureEnable(uint64_t channel, eCICQudraFullCaptureMode mode) {
    return Send(sQudraFullResCaptureEnable{{}, mode}, channel);
}

uint32_t CICBase::CaptureNow(uint64_t channel, const sCICCaptureNowOptions* options) {
    auto a = Blank<sCaptureNow>();
    // The options overlay the whole argument struct, so their layout must match it from the first
    // byte and they must be at least as long. A field added to one side has to be added to the
    // other. Without options the command goes out cleared.
    if (options) memcpy(&a, options, sizeof a);
    return Send(a, channel);
}

uint32_t CICBase::CreateNewConfig(uint64_t channel, uint8_t index, uint16_t size0, uint16_t size1, uint16_t size2,
                                  uint16_t size3) {
    auto a = Blank<sCreateNewConfig>();
    a.index = index;
    a.sizes[0] = size0;
    a.sizes[1] = size1;
    a.sizes[2] = size2;
    a.sizes[3] = size3;
    return Send(a, channel);
}

uint32_t CICBase::SensorPowerOffCmd(uint64_t channel) { return Send(sSensorPowerOffCmd{}, channel); }

uint32_t CICBase::SensorPowerOnCmd(uint64_t channel) { return Send(sSensorPowerOnCmd{}, channel); }

uint32_t CICBase::FocusEnable(uint64_t channel, bool enable, uint16_t value, uint32_t* failed, bool atNextTrigger) {
    auto a = Blank<sFocusEnable>();
    a.enable = enable;
    a.value = value;
    const uint32_t st = Ask(a, channel, atNextTrigger);
    // Two results to check: the returned status says whether the command was delivered, and the
    // failed word is the command's own verdict. They are kept apart here, whereas
    // SensorCurrentAgileFreqArraySet folds both into its return value.
    if (failed) *failed = a.failed;
    return st;
}

uint32_t CICBase::StatsUseSlinForBLC(uint64_t channel, bool use) { return Send(sStatsUseSlinForBLC{{}, use}, channel); }

uint32_t CICBase::QuadraFullResCaptureConfig(uint64_t channel, bool on) {
    return Send(sQuadraFullResCaptureConfig{{}, on}, channel);
}

uint32_t CICBase::FocusGravityZOverride(uint64_t channel, bool enable, int16_t gravityZ, bool atNextTrigger) {
    auto a = Blank<sFocusGravityZOverride>();
    a.enable = enable;
    a.gravityZ = gravityZ;
    return Send(a, channel, atNextTrigger);
}

uint32_t CICBase::CapturePrepare(uint64_t channel, eCICStillCapturePrepareType type) {
    return Send(sCapturePrepare{{}, type}, channel);
}

uint32_t CICBase::AFStatConfig(uint64_t channel, bool config) { return Send(sAFStatConfig{{}, config}, channel); }

uint32_t CICBase::CameraOisVideoExtendedStroke(uint64_t channel, bool extended) {
    return Send(sCameraOisVideoExtendedStroke{{}, extended}, channel);
}

uint32_t CICBase::NativeFocusLimitsSet(uint64_t channel, uint16_t infinity, uint16_t macro, bool atNextTrigger) {
    return Send(sNativeFocusLimitsSet{{}, infinity, macro}, channel, atNextTrigger);
}

uint32_t CICBase::NativeFocusLimitsGet(uint64_t channel, uint16_t* infinity, uint16_t* macro, uint16_t* current,
                                       bool atNextTrigger) {
    return Send(sNativeFocusLimitsGet{{}, infinity, macro, current}, channel, atNextTrigger);
}

uint32_t CICBase::LEDFlashlightSelectSet(uint64_t channel, uint32_t selection) {
    return Send(sLEDFlashlightSelectSet{{}, selection}, channel);
}

uint32_t CICBase::LEDPreFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
    return Send(sLEDPreFlashCurrentSet{{}, first, second}, channel);
}

uint32_t CICBase::LEDMainFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
    return Send(sLEDMainFlashCurrentSet{{}, first, second}, channel);
}

uint32_t CICBase::LEDTorchCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
    return Send(sLEDTorchCurrentSet{{}, first, second}, channel);
}

uint32_t CICBase::LEDTotalStrobeOverrideSet(uint64_t channel, uint32_t first, uint32_t second) {
    return Send(sLEDTotalStrobeOverrideSet{{}, first, second}, channel);
}

uint32_t CICBase::LEDFlashlightCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
    return Send(sLEDFlashlightCurrentSet{{}, first, second}, channel);
}

uint32_t CICBase::DistortionInfoGet(uint64_t channel, sCICCmdDistortionInfo* info, eICDistCalType calType) {
    auto a = Blank<sDistortionInfoGet>();
    a.out = info;
    a.calType = calType;
    return Send(a, channel);
}

uint32_t CICBase::LEDColorConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, uint16_t third,
                                          void* params) {
    auto a = Blank<sLEDColorConfigParamsSet>();
    a.first = first;
    a.second = second;
    a.third = third;
    // The parameter block goes as an untyped pointer without a length, so its size is a matter of
    // agreement between the caller and the command's handler and isn't checked here.
    a.params = params;
    return Send(a, channel);
}

uint32_t CICBase::LEDLumaConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, void* params) {
    auto a = Blank<sLEDLumaConfigParamsSet>();
    a.first = first;
    a.second = second;
    a.params = params;
    return Send(a, channel);
}

uint32_t CICBase::LEDPerModuleCalibDataSet(uint64_t channel, const void* data, uint64_t bytes) {
    return Send(sLEDPerModuleCalibDataSet{{}, data, bytes}, channel);
}

uint32_t CICBase::SensorBlackLevelUpdate(uint64_t channel, uint16_t level) {
    return Send(sSensorBlackLevelUpdate{{}, level}, channel);
}

uint32_t CICBase::DistortionDataGet(uint64_t channel, sCICCmdDistortionData* data, eICDistCalType calType) {
    auto a = Blank<sDistortionDataGet>();
    a.out = data;
    a.calType = calType;
    return Send(a, channel);
}

uint32_t CICBase::SensorHsOutputLevelSet(uint64_t channel, uint16_t level) {
    return Send(sSensorHsOutputLevelSet{{}, level}, channel);
}

uint32_t CICBase::PowerSupplyInfoGet(uint64_t channel, sCICPowerSupplyInfo* info) {
    auto a = Blank<sPowerSupplyInfoGet>();
    // The channel is used twice: cut to its low 32 bits as the request word inside the struct, and
    // in full as the channel the command is sent on.
    a.request = static_cast<uint32_t>(channel);
    a.info = info;
    return Send(a, channel);
}

uint32_t CICBase::SBSEnable(uint64_t channel, bool enable) { return Send(sSBSEnable{{}, enable}, channel); }

uint32_t CICBase::ProjectorValidateConfig(uint64_t channel, int32_t config, uint32_t* result) {
    auto a = Blank<sProjectorValidateConfig>();
    a.config = config;
    // Goes through Ask directly because this check also has an input, the configuration. The three
    // checks that follow have none and leave the reply word to AskWord.
    const uint32_t st = Ask(a, channel);
    if (result) *result = a.result;
    return st;
}

uint32_t CICBase::SensorValidateConfig(uint64_t channel, uint32_t* result) {
    return AskWord(sSensorValidateConfig{}, channel, result);
}

uint32_t CICBase::PowerSupplyValidateConfig(uint64_t channel, uint32_t* result) {
    return AskWord(sPowerSupplyValidateConfig{}, channel, result);
}

uint32_t CICBase::ProjectorValidateGenuine(uint64_t channel, uint32_t* result) {
    return AskWord(sProjectorValidateGenuine{}, channel, result);
}

uint32_t CICBase::VisionRawResizeEnable(uint64_t channel, bool enable) {
    return Send(sVisionRawResizeEnable{{}, enable}, channel);
}

uint32_t CICBase::DevAccessAllowed(uint64_t channel, uint32_t device, uint32_t address, bool* allowed) {
    auto a = Blank<sDevAccessAllowed>();
    a.address = address;
    a.device = device;
    const uint32_t st = Ask(a, channel);
    // Exactly one bool's worth of bytes is taken from the reply field, whatever that field's own
    // type is. The struct starts cleared, so a reply that was never filled in reads as false,
    // meaning access denied. The copy is made on failure too.
    if (allowed) memcpy(allowed, &a.allowed, sizeof *allowed);
    return st;
}

uint32_t CICBase::Replay(uint64_t channel, const char* name1, uint64_t frameCount, bool loop, uint64_t repeatCount,
                         eReplayInputOption inputKind, const char* name2, CBuffer* hostRaw, CBuffer* hostMeta,
                         const char* name3) {
    auto a = Blank<sReplay>();
    a.name1 = name1;
    a.name3 = name3;
    a.frameCount = frameCount;
    a.loop = loop;
    a.repeatCount = repeatCount;
    a.inputKind = inputKind;
    a.name2 = name2;
    // The host buffers are handed on as plain pointers and this method takes no reference to them,
    // so the caller has to keep them alive for as long as the replay uses them. The same goes for
    // the three name strings, which aren't copied here.
    a.hostRaw = hostRaw;
    a.hostMeta = hostMeta;
    return Send(a, channel);
}

uint32_t CICBase::ReplayPixelFormatGet(uint64_t channel, eFEPixelFormat* pixelFormat, eFEPixelPackType* packType,
                                       bool* compressed, eDMACompandExpandType* compandType) {
    // The bool is filled through a byte pointer, so the byte written there has to be 0 or 1 for
    // the caller's bool to be valid.
    return Send(sReplayPixelFormatGet{{}, pixelFormat, packType, reinterpret_cast<uint8_t*>(compressed), compandType},
                channel);
}

uint32_t CICBase::ReplaySifDMAEn(uint64_t channel, bool enable) { return Send(sReplaySifDMAEn{{}, enable}, channel); }

uint32_t CICBase::MultiCamFOVDeltaSet(uint64_t channel, uint16_t first, uint16_t second) {
    return Send(sMultiCamFOVDeltaSet{{}, first, second}, channel);
}

uint32_t CICBase::PreviewScalerSet(uint64_t channel, uint8_t scaler) {
    return Send(sPreviewScalerSet{{}, scaler}, channel);
}

uint32_t CICBase::CameraCalibrationDataSet(uint64_t channel, sCameraCalibrationData* calibration) {
    auto a = Blank<sCameraCalibrationDataSet>();
    // The calibration is copied at the size the command reserves for it, so the caller's record
    // must be at least that long; without one, zeros are sent.
    if (calibration) memcpy(a.calibration, calibration, sizeof a.calibration);
    return Send(a, channel);
}

uint32_t CICBase::SensorInfoGet(uint64_t channel, sCICSensorInfo* info) {
    return Send(sSensorInfoGet{{}, reinterpret_cast<uint8_t*>(info)}, channel);
}

uint32_t CICBase::CameraControlROISet(uint64_t channel, sBTRect* roi) {
    auto a = Blank<sCameraControlROISet>();
    if (roi) a.roi = *roi;
    return Send(a, channel);
}

uint32_t CICBase::InitSifrBufferConfig(uint64_t channel) { return Send(sInitSifrBufferConfig{}, channel); }

uint32_t CICBase::TofPreloadFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                                     const sCIspTofFrameConfig* config) {
    // The bank and the frame configuration are passed as byte pointers and not copied. Both must
    // remain valid until the call returns, and their real types are lost at this point, so
    // swapping the two would still compile.
    return Send(
        sTofPreloadFrameSet{{}, reinterpret_cast<const uint8_t*>(bank), reinterpret_cast<const uint8_t*>(config)},
        channel);
}

uint32_t CICBase::TofFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                              const sCIspTofFrameConfig* config, uint32_t frameNumber) {
    auto a = Blank<sTofFrameSet>();
    a.bank = reinterpret_cast<const uint8_t*>(bank);
    a.config = reinterpret_cast<const uint8_t*>(config);
    a.frameNumber = frameNumber;
    return Send(a, channel);
}

uint32_t CICBase::TofOffsetFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                                    const sCIspTofBankXyShiftParams* xyShift, const uint8_t* spots,
                                    const sCIspTofGlobalConfig* global, uint32_t offsetNumber, uint32_t offsetFlags) {
    auto a = Blank<sTofOffsetFrameSet>();
    a.bank = reinterpret_cast<const uint8_t*>(bank);
    a.xyShift = reinterpret_cast<const uint8_t*>(xyShift);
    a.spots = spots;
    a.global = reinterpret_cast<const uint8_t*>(global);
    a.offsetNumber = offsetNumber;
    a.offsetFlags = offsetFlags;
    return Send(a, channel);
}

uint32_t CICBase::TofFrameSequenceSet(uint64_t channel, const sCIspTofFrameSequences* sequences) {
    return Send(sTofFrameSequenceSet{{}, reinterpret_cast<const uint8_t*>(sequences)}, channel);
}

uint32_t CICBase::TofComplianceModeSet(uint64_t channel, uint32_t type, bool oneShot) {
    auto a = Blank<sTofComplianceModeSet>();
    a.type = type;
    a.oneShot = oneShot;
    return Send(a, channel);
}

uint32_t CICBase::TofBuiltinSequenceSet(uint64_t channel, uint32_t type, uint32_t index, uint32_t second,
                                        uint32_t third, uint32_t bank) {
    // Five values of the same type matched by position: a new field has to be placed in the struct
    // and in this list at the same spot, because the compiler can't detect a shift.
    return Send(sTofBuiltinSequenceSet{{}, type, index, second, third, bank}, channel);
}

uint32_t CICBase::TofControlModeSet(uint64_t channel, eCIspTofProjectorMode mode, bool exclusive, bool byClient) {
    // The order differs from the parameter list on purpose of the struct's layout: exclusive comes
    // first, then the mode, then byClient.
    return Send(sTofControlModeSet{{}, exclusive, mode, byClient}, channel);
}

uint32_t CICBase::TofPriRandomSwapSet(uint64_t channel, bool enable, uint16_t priFirst, uint16_t priSecond) {
    auto a = Blank<sTofPriRandomSwapSet>();
    a.enable = enable;
    a.priFirst = priFirst;
    a.priSecond = priSecond;
    return Send(a, channel);
}

uint32_t CICBase::VHDREnable(uint64_t channel, bool enable) { return Send(sVHDREnable{{}, enable}, channel); }

uint32_t CICBase::TFEnable(uint64_t channel, bool enable) { return Send(sTFEnable{{}, enable}, channel); }

uint32_t CICBase::RegistrationEnable(uint64_t channel, eRegistrationMode mode, eRegistrationScheme scheme) {
    return Send(sRegistrationEnable{{}, mode, scheme}, channel);
}

uint32_t CICBase::FEPRawOutputEnable(uint64_t channel, bool enable) {
    return Send(sFEPRawOutputEnable{{}, enable}, channel);
}

uint32_t CICBase::SensorLpdpFrequencyGet(uint64_t channel, sCICLpdpFreq* frequency, uint32_t index) {
    return Send(IndexedGet<sSensorLpdpFrequencyGet>(index, frequency), channel);
}

uint32_t CICBase::SensorStreamingStandby(uint64_t channel, bool standby) {
    return Send(sSensorStreamingStandby{{}, standby}, channel);
}

uint32_t CICBase::WaitDeviceReady(uint64_t channel, eCICDevice device) {
    return Send(sWaitDeviceReady{{}, device}, channel);
}

uint32_t CICBase::MasterSlaveParamsSet(uint64_t channel, sCICMasterParams master, uint8_t slaveCount,
                                       sCIspMultiCamSlaveConfig* slaves) {
    auto a = Blank<sMasterSlaveParamsSet>();
    // The master parameters arrive by value and are copied as raw bytes, at the size the command
    // reserves for them.
    memcpy(a.master, master.bytes, sizeof a.master);
    a.slaveCount = slaveCount;
    // Copies the complete slave area and not just slaveCount entries, so the caller's array must
    // have the full number of entries even when fewer are in use. A null array leaves zeros, while
    // slaveCount is still sent as given.
    if (slaves) memcpy(a.slaves, slaves, sizeof a.slaves);
    return Send(a, channel);
}

uint32_t CICBase::UseSingleHeightBuffers4SlavesSet(uint64_t channel, uint16_t single) {
    return Send(sUseSingleHeightBuffers4SlavesSet{{}, single}, channel);
}

uint32_t CICBase::ExternalStrobeParamGet(uint64_t channel, sExternalFlashParams* params) {
    return Send(sExternalStrobeParamGet{{}, params}, channel);
}

uint32_t CICBase::ExternalStrobeParamSet(uint64_t channel, sExternalFlashParams* params) {
    auto a = Blank<sExternalStrobeParamSet>();
    // The parameters overlay the whole argument struct, as in CaptureNow, so both layouts have to
    // stay the same. The getter above only passes the caller's pointer on.
    if (params) memcpy(&a, params, sizeof a);
    return Send(a, channel);
}
