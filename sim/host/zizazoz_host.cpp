#include "sim/host/zizazoz_host.h"
#include "sim/host/zizazoz_lens_factory.h"
#include "sim/host/zizazoz_projector_usage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "sim/board/kernel_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/media_bus_peer.h"
#include "sim/host/option_table.h"
#include "sim/host/zizazoz_algo_meta.h"
#include "sim/host/zizazoz_command_rows.h"
#include "sim/host/zizazoz_distortion_info.h"
#include "sim/host/zizazoz_keypoint_meta.h"
#include "sim/host/zizazoz_lens_meta.h"
#include "sim/host/zizazoz_key_job.h"
#include "sim/host/zizazoz_persist_record.h"

namespace sim {

using namespace fwire;

namespace {

constexpr uint32_t kBuild = 1;
// The camera commands the scenario sends, and what the answers hold.
constexpr uint16_t kStart = 0x0000, kStop = 0x0001, kReset = 0x0002, kConfigGet = 0x0003, kPrintEnable = 0x0004,
                   kBuildInfo = 0x0006, kSetIspPmuBase = 0x0011, kRpcEnable = 0x0013, kTraceEnable = 0x001D,
                   kI2CRead = 0x3608, kI2CWrite = 0x3609, kSuspend = 0x0021;
// The fixed answers: a word at 8 (print and trace switches), the build
// information's five 32-byte texts from 8.
constexpr uint32_t kWordAnswerBytes = 12, kBuildInfoBytes = 168, kBuildTexts = 5, kBuildTextBytes = 32;
constexpr uint32_t kTraceMask = 0x300;            // kinds 8 and 9: trace points and commands
constexpr uint32_t kPdafProcedureBits = 0x3C000;  // RPC_ENABLE bits 14-17: procedures 14 and 15 served
// START and STOP: mode in bits 0-3, channels from bit 4.
constexpr uint32_t kModeChannels = 1, kChannel0 = 1u << 4;
constexpr uint32_t kConfigGetBytes = 28, kTimestampHz = 24000000, kChannels = 6;
constexpr uint16_t kDone = 0, kFailed = 1, kBadLength = 2;
// The persistent-file commands' record: the fields from 16, the size at
// 36, at most 4096 bytes of data from 42.
constexpr uint16_t kPersistSave = 0x165, kPersistLoad = 0x166;
// A save's message spans the fields and the largest record (the large
// message area): the firmware writes no further than the message.
constexpr size_t kPersistFieldsAt = 16, kPersistSizeAt = 36, kPersistDataAt = 42;
constexpr uint32_t kPersistMaxBytes = 4096, kPersistSaveBytes = (kPersistDataAt + kPersistMaxBytes + 3) & ~3u;
constexpr uint32_t kSensor = 0x10, kAbsent = 0x11;
// Channel commands: CAMERA_CONFIG_SELECT, AE_START, an id without a
// name, the multi-channel bit of the channel word.
constexpr uint16_t kChConfigSelect = 0x0107, kChAeStart = 0x0200, kUnnamed = 0x0022;
// A channel's life: start, stop, its configuration by index, the return
// of its lent buffers.
constexpr uint32_t kConfigReplyBytes = 180;  // a camera configuration's reply
constexpr uint16_t kChStart = 0x0100, kChStop = 0x0101, kChBufferReturn = 0x0104, kChConfigGet = 0x0106;
constexpr uint32_t kLentBuffers = 4;
// The focus loop's rows: the target (1/256 µm) and the mode set, the
// positions read back (64 bytes: measured at 12, target at 52).
constexpr uint16_t kChApsPositionSet = 0x0780, kChApsPositionGet = 0x0781, kChApsModeSet = 0x0784;
constexpr int32_t kLensTarget = 25600;  // 100 µm
constexpr uint32_t kApsPositionReplyBytes = 64;
constexpr uint32_t kFront = 2;          // K71x's front camera's channel
constexpr uint64_t kStreamUs = 100000;  // 100 ms: a few of the simulated sensor's 40 ms frames
constexpr uint64_t kSensorFrameUs = 40000;
constexpr uint32_t kGroupBit = 0x80000000u;
// The ISP's power manager block (the board's), as the 64-bit base at 8.
constexpr uint64_t kIspPmuBase = 0x23B708000ull;
// A channel property write: channel word, property id, value; the answer
// is the header alone. 0x5001 starts the engine's retention check of a
// section, 0x5000 switches the power service.
constexpr uint16_t kChPropertyWrite = 0x0122, kChPropertyRead = 0x0123;
constexpr uint16_t kChLscTable = 0xC003, kChMetaSectionSet = 0x0126, kChToneCurveStart = 0xC300;
constexpr uint32_t kSectionOn = 0x10000, kToneCurveSection = 5;
constexpr uint32_t kPropFlowType = 0x1, kPropOverlayFlags = 0x6903, kPropPdafLogging = 0x783;
// The bracketing mode (u16 at 12) and OIS bracketing mode (u32 at 16; 3
// is none of its modes), the local-histogram switch (u8 at 12), the link
// receivers' trims (count at 12, the words from 16).
// The ideal colour calibration (four u16 from 12; read back with its flag
// at 20) and the sensor noise model of a mode (index at 12, four words
// from 16, read back in the same order; 16 modes).
constexpr uint16_t kChColorCalIdealSet = 0x0806, kChColorCalIdealGet = 0x0807, kChNoiseModelSet = 0x8104,
                   kChNoiseModelGet = 0x8105;
// The multi-camera zoom: u16 count at 8, 8-byte entries from 10 {u16
// channel, BES, AUX and YCC factors, 1024 = 1.0}; a factor below 1.0
// comes back raised to it.
constexpr uint16_t kMultiCamZoom = 0x3402;
// The binning value (u16 at 12), the focus calibration's two shifts (u8
// at 12 and 13), the time-of-flight control mode (u8 at 12, u32 at 16, u8
// at 20), the metering mode (u8 at 12), the tile weights (columns at 16,
// rows at 20, a byte each from 24).
constexpr uint16_t kChSensorBinningModeSet = 0x050D, kChFocusCalBitShiftSet = 0x0706, kChTofControlModeSet = 0x3307,
                   kChAeMeteringModeSet = 0x8206, kChTileWeightSet = 0xC002;
constexpr uint16_t kChAeBracketingModeSet = 0x0234, kChLocalHistogramEnable = 0xC01A, kChLpdpReceiverTuning = 0x051B;
constexpr uint16_t kChValidateConfig = 0x0148, kChPreviewStreamSet = 0x0B0D, kChGeneralProcessStart = 0x012F,
                   kChGeneralProcessStop = 0x0130;
// The generic request (0x139): u16 flags answered at 14, u16 output count
// at 16, the operation list, action list and output metadata as {u32
// address, u32 size, u64 identifier} at 20, 36 and 52 (metadata address 0:
// none), 72-byte outputs from 88 (u16 type at +0, plane 0 {address, size,
// third word} at +12, u64 identifier at +24, plane 1 at +32); at most 16.
constexpr uint16_t kChGenericRequest = 0x0139;
// The VIO rows: blob size, output size, run-time parameters, enable,
// input configuration, down-scale factor, suspend; property 0x6090.
constexpr uint16_t kChVioBlobSize = 0x3101, kChVioOutputSize = 0x3103, kChVioRunTime = 0x3104, kChVioEnable = 0x3105,
                   kChVioInputConfig = 0x3106, kChVioDownScale = 0x3107, kChVioSuspend = 0x3108;
constexpr uint32_t kPropVioSuspend = 0x6090;
constexpr uint16_t kGenericMissing = 1, kGenericInvalid = 2;
// The always-on rings: their set-up command, the camera's line for them,
// the sequence left out on endpoint 0.
constexpr uint16_t kMcEndpointSet2 = 0x4606;
constexpr unsigned kAonLine = 103;
constexpr uint32_t kAonWithheld = 500;
constexpr uint32_t kPropRetention = 0x5001, kPropPowerService = 0x5000, kRetentionSection = 30;
constexpr uint32_t kPropVisionDualBank = 0x5201, kPropKeySelfTest = 0x5203;
// The pool report: room at 12, then entries of 16 bytes from 16 (type,
// pool id, alignment, stride alignment as u16; size; a constant).
constexpr uint16_t kChPoolConfigGet = 0x0116;
// The channel information: the sensor's id, a u32 at 32.
constexpr uint16_t kChInfoGet = 0x010D;
constexpr uint32_t kInfoSensorIdAt = 32;
constexpr uint32_t kPoolEntries = 33, kPoolReportBytes = 16 + kPoolEntries * 16, kPoolEntryWords = 4,
                   kPoolConstant = 0x100000, kPoolAlignment = 64;
constexpr uint32_t kPoolIdsPerChannel = 34;
constexpr uint32_t kHostMetaBytes = 17308, kHostMetaPoolBytes = (kHostMetaBytes + 63) / 64 * 64;
// With boot argument 1 the statistics section (11) holds the largest
// statistics of any channel.
constexpr uint32_t kStatsSectionBytes = 11560168;
constexpr uint32_t kHostMetaStatsPoolBytes = (kHostMetaBytes + kStatsSectionBytes + 63) / 64 * 64;
// A channel whose module reports an emitter (its information record's last
// word 1 or 2) beside a strobe adds the projector section (28, 116 bytes):
// K9x's time-of-flight IMX590.
constexpr uint32_t kProjectorSectionBytes = 116;
constexpr uint32_t kHostMetaEmitterPoolBytes = (kHostMetaBytes + kProjectorSectionBytes + 63) / 64 * 64;
constexpr uint32_t kKaltro = 0x100E3;
// Kaltro's channel 4: its host metadata pool (34 x 4 + 0) and the raw pool
// tried first each frame (34 x 4 + 3), lent raw buffers of one packed
// 14-bit 640 x 480 frame; the sensor's rate, 25 frames a second. Nine of
// each, never handed back: every frame up to the ninth (frame 8) finds one.
constexpr uint32_t kKaltroMetaPool = 136, kKaltroRawPool = 139, kKaltroMetaBuffers = 9, kKaltroRawBuffers = 9;
// Its picture pool (34 x 4 + 1): 4:2:0 pictures of the frame's size in two
// planes, luma then the interleaved chroma on every other line.
constexpr uint8_t kUnwrittenFill = 0xEE;  // what the buffer host fills lent buffers with
// Y6x's BackWide camera in its first mode: its picture's size.
constexpr uint32_t kFlashPictureWidth = 4224, kFlashPictureHeight = 3024;
constexpr uint32_t kKaltroPicturePool = 137, kPicturePoolNumber = 1, kKaltroPictures = 9;
constexpr uint32_t kPictureWidth = 640, kPictureHeight = 480, kLumaBytes = kPictureWidth * kPictureHeight,
                   kChromaBytes = kLumaBytes / 2;
constexpr uint32_t kSensorRateQ8 = 25 * 256;
// The exposure's maximum frame rate (channel at 8, rate at 12): taken, the
// channel's capture starts its frames at that rate and says so.
constexpr uint16_t kAeFrameRateMaxSet = 0x0208;
constexpr uint32_t kKaltroChannel = 4;
// The FPGA board's IMX303 on channel 1: its metadata, picture and raw
// pools (34 + 0, 1 and 3); configuration 3's raw frames are 2048 x 1152,
// packed 14-bit as Kaltro's.
constexpr uint32_t kFpga = 0x100E2, kFpgaMetaPool = 34, kFpgaPicturePool = 35, kFpgaRawPool = 37;
// The fake-sensor bring-up board streams channel 1 into the same pools.
constexpr uint32_t kFakeBringup = 0x100E1;
constexpr uint32_t kFpgaWidth = 2048, kFpgaHeight = 1152;
// The same board's channel 0 (its OV7739, without the IMX303): VGA frames
// from the board's CSI-2 sensor.
constexpr uint32_t kFpgaCsiMetaPool = 0, kFpgaCsiPicturePool = 1, kFpgaCsiRawPool = 3;
constexpr uint32_t kFpgaCsiWidth = 640, kFpgaCsiHeight = 480;
// A pool's layout: channel, pool number (u16 at 12), one plane's size and
// stride at 16 and 20, in a 156-byte message.
constexpr uint16_t kChPoolConfigSet = 0x0117;
// The distortion queries (84-byte messages: the geometry from byte 12,
// the valid rectangle at 68, the strength at 80).
constexpr uint16_t kChValidRectGet = 0x0B15, kChMaxGdcStrengthGet = 0x0A46;
// The manual exposure: channel word at 8, exposure (us) at 12, analog,
// ISP and digital gain (u16) at 16, 18, 20, a tag at 24, the rate at 28.
constexpr uint16_t kChAeIntegrationGainSet = 0x023C, kChAeUpdateSuspend = 0x0226;
constexpr uint32_t kManualExposureUs = 10000, kManualGain = 0x200, kUnityGain = 0x100, kTooFastQ8 = 30 * 256;
constexpr uint32_t kPoolConfigSetBytes = 156, kRawPoolNumber = 3;
// Pools of several planes: four 32-byte plane descriptors from 16 (size,
// stride), the alignment at 144, the plane count (u16) at 148, the
// compression kind at 152 (0 plain); as words from byte 8.
constexpr uint32_t kPlaneWord0 = 2, kPlaneWords = 8, kAlignmentWord = 34, kPlaneCountWord = 35, kCompressionWord = 36;
struct PoolRow {
    uint16_t k, type, stride_alignment;  // 0: the entry carries no stride alignment to check
};
// Pool numbers 4, 10, 11, 27 and 30 are never reported.
constexpr PoolRow kReportedPools[] = {
    {0, 0, 1},    {1, 1, 64},   {2, 2, 1},    {3, 3, 64},   {5, 5, 64},   {6, 6, 64},   {7, 7, 64},
    {8, 8, 1},    {9, 9, 64},   {12, 14, 64}, {13, 15, 64}, {14, 16, 64}, {15, 17, 64}, {16, 21, 64},
    {17, 18, 64}, {18, 12, 64}, {19, 13, 64}, {20, 19, 64}, {21, 20, 64}, {22, 22, 64}, {23, 23, 1},
    {24, 24, 64}, {25, 25, 1},  {26, 26, 0},  {28, 28, 1},  {29, 29, 1},  {31, 31, 64},
};

// The extended configuration: the configuration's five words, then the
// always-on interrupt line at 28, in a 1056-byte answer.
constexpr uint16_t kConfigGetExt = 0x0019;
constexpr uint32_t kConfigGetExtBytes = 1056;
// SPMI register access, words from 8: bus (u16) and slave (u8 at 10);
// register (u16 at 12) and its length (u8 at 14); data at 16; data length
// (u8 at 20); the result at 24. The board's test slave 5 on bus 0 reads
// 0x5A until written.
constexpr uint16_t kSpmiRead = 0x3200, kSpmiWrite = 0x3201;
constexpr uint32_t kSpmiTestSlave = 5, kSpmiUnset = 0x77, kSpmiRefused = 0xFFFFFFFFu, kSpmiNoBus = 1;
std::vector<uint32_t> spmi(uint32_t bus, uint32_t slave, uint32_t reg, uint32_t reg_length, uint32_t data,
                           uint32_t data_length) {
    return {bus | slave << 16, reg | reg_length << 16, data, data_length, kSpmiUnset};
}
// Multi-camera sessions, words from 8: channels and their mask (u16s),
// the group count (u16 at 36), groups of 8 bytes from 40 (channels and
// mask as u16s, the synchronisation type).
constexpr uint16_t kSessionCreate = 0x3400, kSessionDestroy = 0x3401, kSessionStatus = 0x3403;
constexpr uint32_t kSessionStatusBytes = 180, kSessionEntryBytes = 28;
std::vector<uint32_t> session(uint32_t channels, uint32_t mask, const std::vector<std::vector<uint32_t>>& groups) {
    std::vector<uint32_t> w(8 + 2 * groups.size(), 0);
    w[0] = channels | mask << 16;
    w[7] = static_cast<uint32_t>(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        w[8 + 2 * g] = groups[g][0] | groups[g][1] << 16;
        w[9 + 2 * g] = groups[g][2];
    }
    return w;
}
// A group command: bit 31 of the channel word, the channels from bit 16.
constexpr uint32_t kGroupForm = 0x80000000u, kGroupMaskShift = 16;
// Master/slave synchronisation of a channel: mode 1 on, 0 off.
constexpr uint16_t kChMsSyncSet = 0x0138;
constexpr uint16_t kFlickerFreqSet = 0x0014, kFlickerChannelId = 0x8208;
// The neural engine's IPC endpoint: 32-bit (0x300A) and 64-bit (0x300C,
// 0x300D) forms.
constexpr uint32_t kIpcRingBytes = 192 + 16384;
constexpr uint16_t kIpcEndpointSet = 0x300A, kIpcEndpointUnset = 0x300B, kIpcEndpointSet2 = 0x300C,
                   kIpcEndpointUnset2 = 0x300D;
constexpr uint32_t kFlicker50Hz = 50;
// The camera's receive line of the neural engine's rings (the pair run).
constexpr unsigned kIpcLine = 102;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// I2C request words from byte 8: bus, device (u16 at 12), sub-address,
// its length, data, data length.
std::vector<uint32_t> i2c(uint32_t bus, uint32_t device, uint32_t sub, uint32_t sub_length, uint32_t data,
                          uint32_t data_length) {
    return {bus, device, sub, sub_length, data, data_length};
}

// An I2C answer fills the whole room: the request's words as sent (with
// `want` where the answer differs) and nothing else.
bool as_sent(const std::vector<uint32_t>& w, const std::vector<uint32_t>& want) {
    if (w.size() != ZizazozHost::kAnswerWords) return false;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] != (i < want.size() ? want[i] : 0)) return false;
    return true;
}

// The IMX590's bank checksum as its documentation gives it: CRC-16, least
// significant bit first, polynomial 0xB400, initial value 0.
uint32_t tof_bank_crc(const uint8_t* bytes, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xB400u : crc >> 1;
    }
    return crc;
}

ZizazozHost::Request expect_status(uint16_t id, std::vector<uint32_t> words, std::string name, uint16_t status) {
    const std::vector<uint32_t> sent = words;
    return {id, std::move(words), std::move(name),
            [status, sent](uint32_t length, uint16_t got, const std::vector<uint32_t>& w) {
                return got == status && length == ZizazozHost::kRoom && as_sent(w, sent);
            }};
}

// A row that answers no field of its own: `status`, whatever the host
// wrote at 6, in the host's room.
ZizazozHost::Request status_only(uint16_t id, std::vector<uint32_t> words, std::string name, uint16_t status) {
    return {id, std::move(words), std::move(name),
            [status](uint32_t length, uint16_t got, const std::vector<uint32_t>&) {
                return length == ZizazozHost::kRoom && got == status;
            }};
}

// The key self-test's files: the operation buffer (its second word the
// offset of the key configuration, 16 bytes on: a 64 x 64 frame, mode 1,
// the first control word 1), the action buffer (its second word the offset
// of seven 84-byte entries 152 bytes on: entry 0 io buffer 0 at offset 0,
// stride and width 64, `rows` high, format 8; the others unused, all
// ones), a 64 x 64 input and two outputs.
std::vector<std::pair<std::string, std::shared_ptr<const std::vector<uint8_t>>>> key_self_test_files(
    uint16_t rows = 64) {
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v, size_t n = 4) { memcpy(&b[at], &v, n); };
    std::vector<uint8_t> op(512, 0), action(1024, 0), io0(4096), io1(256, 0), io2(256, 0);
    put(op, 4, 64);
    put(op, 80 + 4, 64), put(op, 80 + 8, 64), put(op, 80 + 16, 1), put(op, 80 + 60, 1);
    put(action, 4, 0);
    for (size_t k = 0; k < 7; ++k) put(action, 152 + 84 * k, k ? 0xFFFFFFFFu : 0);
    put(action, 152 + 8, 64, 2), put(action, 152 + 10, rows, 2), put(action, 152 + 12, 64, 2),
        put(action, 152 + 14, 8, 2);
    for (size_t i = 0; i < io0.size(); ++i) io0[i] = static_cast<uint8_t>(i * 7);
    auto file = [](std::vector<uint8_t> b) { return std::make_shared<const std::vector<uint8_t>>(std::move(b)); };
    return {{"operationbuf.bin", file(op)},
            {"actionbuf.bin", file(action)},
            {"iobuf0.bin", file(io0)},
            {"iobuf1.bin", file(io1)},
            {"iobuf2.bin", file(io2)}};
}

// A generic request of channel 0 whose outputs are `types`, each plane
// 0x1000 bytes in the shared region; `count` as sent, `entries` entries.
std::vector<uint32_t> generic_request(uint16_t count, const std::vector<uint16_t>& types) {
    constexpr uint32_t kAt = static_cast<uint32_t>(ZizazozHost::kSharedBase + 0x17000000ull), kPlane = 0x1000;
    std::vector<uint32_t> w(20 + 18 * types.size(), 0);
    w[1] = 0xFFFFu << 16;  // flags the firmware must clear
    w[2] = count;
    const uint32_t lists[3] = {kAt, kAt + kPlane, kAt + 2 * kPlane};
    for (uint32_t k = 0; k < 3; ++k) {
        w[3 + 4 * k] = lists[k];
        w[4 + 4 * k] = kPlane;
        w[5 + 4 * k] = 0xA1 + k;
    }
    for (size_t k = 0; k < types.size(); ++k) {
        const size_t e = 20 + 18 * k;
        const uint32_t plane = kAt + static_cast<uint32_t>(4 + 2 * k) * kPlane;
        w[e] = types[k];
        w[e + 3] = plane;
        w[e + 4] = kPlane;
        w[e + 6] = static_cast<uint32_t>(0xB0 + k);
        w[e + 8] = plane + kPlane;
        w[e + 9] = kPlane;
    }
    return w;
}

// Answered in place in the host's room: its words as sent but the flags
// at 14.
// The lists (pool 32) and the first `outputs` outputs (pool 33) come
// back: returned by the controller when the request fails, delivered
// by the user agent when it takes the job.
ZizazozHost::Request generic_answered(std::vector<uint32_t> words, std::string name, uint16_t flags, bool lists,
                                      uint32_t outputs) {
    constexpr uint32_t kDummyPool = 32, kVideoDummyPool = 33;
    std::vector<uint32_t> want = words;
    want[1] = uint32_t{flags} << 16;
    std::vector<ZizazozBufferHost::Lent> hands;
    for (uint32_t k = 0; lists && k < 3; ++k) {
        ZizazozBufferHost::Lent l{words[3 + 4 * k], words[4 + 4 * k], kDummyPool, words[5 + 4 * k], false};
        l.block[0] = l.at;
        l.block_bytes[0] = l.bytes;
        hands.push_back(l);
    }
    for (uint32_t k = 0; k < outputs; ++k) {
        const size_t e = 20 + 18 * k;
        ZizazozBufferHost::Lent l{words[e + 3], words[e + 4], kVideoDummyPool, words[e + 6], false};
        l.blocks = (words[e] & 0xFFFF) == 1 ? 1 : 2;
        l.block[0] = l.at;
        l.block[1] = l.blocks == 2 ? words[e + 8] : 0;
        l.block_bytes[0] = l.bytes;
        l.block_bytes[1] = l.blocks == 2 ? words[e + 9] : 0;
        hands.push_back(l);
    }
    ZizazozHost::Request r{kChGenericRequest, std::move(words), std::move(name),
                           [want](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                               return length == ZizazozHost::kRoom && status == kDone && as_sent(w, want);
                           }};
    r.hands = std::move(hands);
    for (size_t i = 3; i <= 11; i += 4) r.region_words.push_back(i);
    for (size_t e = 20; e + 18 <= r.words.size(); e += 18) {
        r.region_words.push_back(e + 3);
        r.region_words.push_back(e + 8);
    }
    return r;
}

// generic_request(2, {0, 1}) laid with the key job (sim/host/zizazoz_key_job.h):
// output 0 (its identifier kKeyJobTag) the list and the record, filled
// first, output 1 the picture.
constexpr uint32_t kKeyJobTag = 0xC0;
ZizazozHost::Request key_job_request() {
    constexpr uint64_t kAt = 0x17000000ull, kPlane = 0x1000;
    std::vector<uint32_t> w = generic_request(2, {0, 1});
    w[20 + 6] = kKeyJobTag;
    ZizazozHost::Request r = generic_answered(w, "GENERIC_REQUEST with a key job in the session", 0, true, 2);
    KeyJob job = make_key_job();
    r.lays.push_back({kAt, std::move(job.operations)});
    r.lays.push_back({kAt + kPlane, std::move(job.actions)});
    r.lays.push_back({kAt + 4 * kPlane, std::vector<uint8_t>(kPlane, kUnwrittenFill)});
    r.lays.push_back({kAt + 6 * kPlane, std::move(job.picture)});
    return r;
}

// The general-process request (0x12D), words from 8: session (u16 at
// 12), 16 parameter bytes from 16, a value at 32, the input's format (u16
// at 36), two u16 at 40, the input's planes {address, size, offset} at 48
// and 68 with its u64 identifier at 60; the parameter buffer {address,
// size, identifier} at 160, the output metadata at 176; the output count
// (u16 at 192), the flags answered at 194 (bit 0 a buffer missing, bit 1
// invalid), 72-byte outputs from 196 (u16 type at +20, planes at +32 and
// +52, identifier at +44); at most 6.
// The parameter buffer holds offsets of the input description (16), its
// options (28) and the output list (32); the description a u16 count at
// 0 (bytes 2 and 3 the firmware's), 20-byte inputs from 20 {u16 size at
// most 48, u16 format 0x10, 0x20, 0x40 or 0x80}, just one when the
// options' byte 2 or 3 is set; the list a u32 count at 0 and 8-byte
// outputs from 8 (u16 type at most 6).
constexpr uint16_t kChGeneralProcess = 0x012D;
constexpr uint64_t kGpArea = 0x17100000ull;  // offsets into the region
constexpr uint32_t kGpPlane = 0x1000, kGpParamBytes = 0x100, kDummyPoolId = 32, kVideoDummyPoolId = 33;
constexpr uint16_t kGpMissing = 1, kGpInvalid = 2;

std::vector<uint8_t> gp_params(uint16_t inputs, uint8_t single) {
    std::vector<uint8_t> b(kGpParamBytes, 0);
    const uint32_t descr = 0x40, options = 0x20, list = 0x80;
    put32(&b[16], descr);
    put32(&b[28], options);
    put32(&b[32], list);
    b[options + 2] = single;
    b[descr] = static_cast<uint8_t>(inputs);
    for (uint32_t i = 0; i < inputs; ++i) {
        b[descr + 20 + 20 * i] = 48;
        b[descr + 22 + 20 * i] = 0x80;
    }
    put32(&b[list], 2);
    b[list + 8 + 8] = 6;
    return b;
}

// The same with the input description's raw-format section (its offset
// at byte 8): sensor 0x590, first pixel 1, black 64, 10 bits, white 1023,
// range stretching on.
std::vector<uint8_t> gp_raw_params() {
    std::vector<uint8_t> b = gp_params(1, 0);
    const uint32_t raw = 0xC0;
    put32(&b[8], raw);
    put32(&b[raw], 0x590);
    b[raw + 20] = 1;
    b[raw + 22] = 64;
    b[raw + 24] = 10;
    b[raw + 26] = 0xFF, b[raw + 27] = 0x03;
    b[raw + 32] = 1;
    return b;
}

// `linked`: the buffers the firmware links and hands back (parameters,
// metadata, input, then the outputs), none when it refuses the request
// before linking; `params_only`: the check fails after the parameters.
ZizazozHost::Request general_process(std::string name, uint16_t session, const std::vector<uint16_t>& types,
                                     std::vector<uint8_t> params, uint16_t flags, bool linked, bool params_only) {
    const uint32_t at = static_cast<uint32_t>(ZizazozHost::kSharedBase + kGpArea);
    const uint32_t meta = at + kGpPlane, in = at + 2 * kGpPlane, out = at + 4 * kGpPlane;
    std::vector<uint32_t> w(47 + 18 * types.size(), 0);
    w[1] = session;
    for (uint32_t i = 0; i < 4; ++i) w[2 + i] = 0x13121110u + 0x04040404u * i;
    w[8] = 640u | 480u << 16;
    w[10] = in, w[11] = kGpPlane, w[13] = 0xC0;
    w[15] = in + kGpPlane, w[16] = kGpPlane;
    w[38] = at, w[39] = kGpParamBytes, w[40] = 0xC1;
    w[42] = meta, w[43] = kGpPlane, w[44] = 0xC2;
    w[46] = static_cast<uint32_t>(types.size()) | 0xFFFFu << 16;  // flags the firmware must answer
    std::vector<ZizazozBufferHost::Lent> hands;
    auto hand = [&hands](uint32_t a, uint32_t bytes, uint32_t tag, uint32_t second) {
        ZizazozBufferHost::Lent l{a, bytes, kDummyPoolId, tag, false};
        l.blocks = second ? 2 : 1;
        l.block[0] = a, l.block_bytes[0] = bytes;
        if (second) l.block[1] = second, l.block_bytes[1] = bytes;
        hands.push_back(l);
    };
    if (linked) hand(at, kGpParamBytes, 0xC1, 0);
    if (linked && !params_only) {
        hand(meta, kGpPlane, 0xC2, 0);
        hand(in, kGpPlane, 0xC0, in + kGpPlane);
    }
    for (size_t k = 0; k < types.size(); ++k) {
        const size_t e = 47 + 18 * k;
        const uint32_t plane = out + static_cast<uint32_t>(2 * k) * kGpPlane;
        w[e] = 0xE0 + static_cast<uint32_t>(k);
        w[e + 5] = types[k];
        w[e + 8] = plane, w[e + 9] = kGpPlane;
        w[e + 11] = 0xD0 + static_cast<uint32_t>(k);
        w[e + 13] = plane + kGpPlane, w[e + 14] = kGpPlane;
        if (linked && !params_only && types[k] <= 1)
            hand(plane, kGpPlane, w[e + 11], types[k] == 0 ? plane + kGpPlane : 0);
    }
    std::vector<uint32_t> want = w;
    want[46] = (w[46] & 0xFFFF) | uint32_t{flags} << 16;
    const uint16_t status = flags ? kFailed : kDone;
    ZizazozHost::Request r{kChGeneralProcess, std::move(w), std::move(name),
                           [want, status](uint32_t length, uint16_t got, const std::vector<uint32_t>& v) {
                               return length == ZizazozHost::kRoom && got == status && as_sent(v, want);
                           }};
    r.hands = std::move(hands);
    r.lays.push_back({kGpArea, std::move(params)});
    for (size_t i : {10, 15, 38, 42}) r.region_words.push_back(i);
    for (size_t e = 47; e + 18 <= r.words.size(); e += 18) {
        r.region_words.push_back(e + 8);
        r.region_words.push_back(e + 13);
    }
    return r;
}

ZizazozHost::Request word_answer(uint16_t id, uint32_t sent, std::string name, uint32_t answer) {
    return {id, {sent}, std::move(name), [answer](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                return length == kWordAnswerBytes && status == kDone && w.size() == 1 && w[0] == answer;
            }};
}

// Five zero-padded texts, the first (the environment's name) not empty.
bool build_info_answer(uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
    if (length != kBuildInfoBytes || status != kDone || w.size() != kBuildTexts * kBuildTextBytes / 4) return false;
    std::vector<uint8_t> b(w.size() * 4);
    std::memcpy(b.data(), w.data(), b.size());
    for (uint32_t t = 0; t < kBuildTexts; ++t) {
        const uint8_t* text = &b[t * kBuildTextBytes];
        const size_t n = strnlen(reinterpret_cast<const char*>(text), kBuildTextBytes);
        if (n == kBuildTextBytes || (t == 0 && n == 0)) return false;
        for (size_t i = n; i < kBuildTextBytes; ++i)
            if (text[i]) return false;
    }
    return true;
}

// The whole report message of a channel, room for every entry.
std::vector<uint32_t> pool_report_request(uint32_t ch) {
    std::vector<uint32_t> w((kPoolReportBytes - 8) / 4, 0);
    w[0] = ch;
    w[1] = kPoolEntries;
    return w;
}

// A channel's pool report with room for every entry: the 27 pools in
// order with the channel's ids (34 a channel), the metadata pools of the
// host-metadata size with its default sections (17308 bytes) in 64-byte
// steps, nothing written past the last entry.
bool pool_report_answer(uint32_t ch, uint32_t meta_bytes, uint32_t length, uint16_t status,
                        const std::vector<uint32_t>& w) {
    constexpr size_t n = sizeof kReportedPools / sizeof kReportedPools[0];
    if (length != ZizazozHost::kRoom || status != kDone || w.size() != ZizazozHost::kAnswerWords) return false;
    if (w[0] != ch || w[1] != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const PoolRow& row = kReportedPools[i];
        const uint32_t* e = &w[2 + i * kPoolEntryWords];
        if ((e[0] & 0xFFFF) != row.type || e[0] >> 16 != kPoolIdsPerChannel * ch + row.k) return false;
        if ((e[1] & 0xFFFF) != kPoolAlignment) return false;
        if (row.stride_alignment && e[1] >> 16 != row.stride_alignment) return false;
        if (e[3] != kPoolConstant) return false;
        if ((row.k == 0 || row.k == 8) && e[2] != meta_bytes) return false;
    }
    for (size_t i = 2 + n * kPoolEntryWords; i < w.size(); ++i)
        if (w[i]) return false;
    return true;
}

// TOF_FRAME_SET of frame n of channel 5 on bank n % 4, the configuration
// the time-of-flight check reads back: from the message's byte 8 the
// channel, the bank command at 12 (its target, then source 4: none), the 2048-byte configuration at 18, the
// frame number at 2068. Answered done, or failed when the sequencer has no
// frame record left (`refused`).
ZizazozHost::Request tof_frame_request(uint32_t n, bool refused, uint32_t pulses = ZizazozTofFrameCheck::kPulses) {
    constexpr uint16_t kTofFrameSet = 0x3301;
    std::vector<uint8_t> m(2072 - 8, 0);
    m[0] = ZizazozTofFrameCheck::kChannel;
    m[12 - 8] = ZizazozTofFrameCheck::bank(n);
    m[13 - 8] = 4;  // no source bank: the frame is its own bank's whole image
    const std::vector<uint8_t> config = ZizazozTofFrameCheck::config(pulses);
    std::memcpy(&m[18 - 8], config.data(), config.size());
    std::memcpy(&m[2068 - 8], &n, 4);
    std::vector<uint32_t> w((m.size() + 3) / 4, 0);
    std::memcpy(w.data(), m.data(), m.size());
    const uint16_t want = refused ? kFailed : kDone;
    ZizazozHost::Request frame{
        kTofFrameSet, std::move(w),
        host_format("TOF_FRAME_SET frame %u of channel 5%s", n, refused ? " (no free frame)" : ""),
        [want](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
            return status == want && length >= 8;
        }};
    frame.room = ZizazozHost::kMaxRoom;
    return frame;
}

ZizazozHost::Request pool_report(uint32_t ch, uint32_t meta_bytes = kHostMetaPoolBytes) {
    return {kChPoolConfigGet, pool_report_request(ch), host_format("BUFFER_POOL_CONFIG_GET of channel %u", ch),
            [ch, meta_bytes](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                return pool_report_answer(ch, meta_bytes, length, status, w);
            }};
}

// A configuration by index: the channel's pool ids and the constant 64s
// at their offsets of the reply (the configuration's own fields are the
// sensor's); channel 0's ids are the pool numbers.
bool camera_config_answer(uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
    constexpr uint32_t kReplyEnd = kConfigReplyBytes;
    const struct {
        uint32_t at, value;
    } fields[] = {{36, 1},  {64, 3},  {76, 5},  {100, 6}, {104, 7}, {112, 9}, {132, 20}, {136, 21}, {176, 31},
                  {40, 64}, {44, 64}, {48, 64}, {52, 64}, {56, 64}, {60, 64}, {68, 64},  {72, 64}};
    if (status != kDone || length < kReplyEnd || w.size() < (kReplyEnd - 8) / 4) return false;
    for (const auto& f : fields)
        if (w[(f.at - 8) / 4] != f.value) return false;
    return true;
}

bool config_ext_answer(uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
    if (length != kConfigGetExtBytes || status != kDone || w.size() != (kConfigGetExtBytes - 8) / 4) return false;
    if (w[0] != kTimestampHz || w[1] != kChannels || w[2] != 10 || w[3] != 0 || w[4] != 1 || w[5] != kAonLine)
        return false;
    // The request carried nothing past its header: the rest is as sent.
    return std::all_of(w.begin() + 6, w.end(), [](uint32_t v) { return v == 0; });
}

// An SPMI answer: the request as sent, the data word and the result as given.
ZizazozHost::Request spmi_answer(uint16_t id, std::vector<uint32_t> words, std::string name, uint32_t data,
                                 uint32_t result) {
    std::vector<uint32_t> want = words;
    want[2] = data;
    want[4] = result;
    return {id, std::move(words), std::move(name),
            [want](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                return length == ZizazozHost::kRoom && status == kDone && as_sent(w, want);
            }};
}

// The session status record: the entry count at 8, entries of 28 bytes from
// 12; no entry past the count holds anything.
bool session_status_answer(uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
    if (length != ZizazozHost::kRoom || status != kDone || w.size() < (kSessionStatusBytes - 8) / 4) return false;
    const uint32_t entries = w[0] & 0xFFFF, words = kSessionEntryBytes / 4;
    if (12 + entries * kSessionEntryBytes > kSessionStatusBytes) return false;
    std::string line = host_format("host: session status: %u entries", entries);
    for (uint32_t e = 0; e < entries; ++e)
        line += host_format(" [%u: %08x %08x]", e, w[1 + e * words], w[2 + e * words]);
    std::printf("%s\n", line.c_str());
    // Past the entries: the record's clear, then the room as sent (zeros).
    return std::all_of(w.begin() + 1 + entries * words, w.end(), [](uint32_t v) { return v == 0; });
}

bool config_answer(uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
    return length == kConfigGetBytes && status == kDone && w.size() == 5 && w[0] == kTimestampHz && w[1] == kChannels &&
           w[2] == 10 && w[3] == 0 && w[4] == 1;
}

}  // namespace

// The rows that name a sensor's registers (bus 1: the rear IMX405, which
// its probe leaves powered; K71x's bus 0 carries its front IMX414, powered
// only while a channel uses it), an unused bus and a bus without a bridge
// need the board's wiring: they run on K71x (0xE4, 0xE5), whose channels
// use buses 0 and 1 only; every board gets the rest.
std::vector<ZizazozHost::Request> ZizazozHost::scenario(uint32_t platform, bool stats_section, double corner_degrees,
                                                        bool meta_sections, bool rear_pair) {
    constexpr uint32_t kStandInBus = 1;
    const bool k71x = platform == 0xE4 || platform == 0xE5;
    // Kaltro's camera behind the bridge is channel 4: the session runs there.
    const bool kaltro = platform == kKaltro;
    // The Y6x boards' BackWide IMX603 streams channel 0 too, the K9x boards'
    // BackSWide IMX505 channel 4.
    const bool y6x = platform >= 0xE0 && platform <= 0xE3;
    const bool k9x = platform >= 0x54 && platform <= 0x57;
    const uint32_t ch = kaltro || k9x ? 4 : 0;
    std::vector<Request> s;
    // Printing is off until the host asks for it: the first answer gives
    // the flag as it was (0), the second as the first left it.
    s.push_back(word_answer(kPrintEnable, 1, "PRINT_ENABLE 1", 0));
    s.push_back(word_answer(kPrintEnable, 1, "PRINT_ENABLE 1 again", 1));
    s.push_back(expect_status(kRpcEnable, {1}, "RPC_ENABLE 1", kDone));
    s.push_back(word_answer(kTraceEnable, kTraceMask, "TRACE_ENABLE 0x300", kTraceMask));
    s.push_back({kConfigGet, {}, "CONFIG_GET", config_answer});
    s.push_back({kBuildInfo, {}, "BUILDINFO", build_info_answer});
    Request ext{kConfigGetExt, {}, "CONFIG_GET_EXT", config_ext_answer};
    ext.room = kConfigGetExtBytes;
    s.push_back(ext);
    s.push_back(status_only(kConfigGetExt, {}, "CONFIG_GET_EXT with 1024 bytes of room", kBadLength));
    // SPMI: a read of the test slave, a write and its read-back where the
    // board's SPMI buses are the firmware's, the result 1 elsewhere; lengths
    // past the 2-byte address and the 4-byte data are refused (-1), the data
    // word left as sent.
    if (spmi_board(platform)) {
        s.push_back(
            spmi_answer(kSpmiRead, spmi(0, kSpmiTestSlave, 0x10, 1, 0, 1), "SPMI read of slave 5", 0x5A000000u, 0));
        s.push_back(spmi_answer(kSpmiWrite, spmi(0, kSpmiTestSlave, 0x1234, 2, 0xA5C3, 2),
                                "SPMI write 0xA5C3 to slave 5", 0xA5C3, 0));
        s.push_back(
            spmi_answer(kSpmiRead, spmi(0, kSpmiTestSlave, 0x1234, 2, 0, 4), "SPMI read back 4 bytes", 0xA5C35A5Au, 0));
    } else {
        s.push_back(spmi_answer(kSpmiRead, spmi(0, kSpmiTestSlave, 0x10, 1, 0, 1), "SPMI read without SPMI buses", 0,
                                kSpmiNoBus));
    }
    s.push_back(spmi_answer(kSpmiRead, spmi(0, kSpmiTestSlave, 0x10, 3, 0x33, 1), "SPMI read, 3-byte address", 0x33,
                            kSpmiRefused));
    s.push_back(spmi_answer(kSpmiWrite, spmi(0, kSpmiTestSlave, 0x10, 1, 0x33, 5), "SPMI write of 5 bytes", 0x33,
                            kSpmiRefused));
    // A session of three groups, its status, its end; four groups, and a
    // group naming a channel outside the session, are refused.
    s.push_back(expect_status(kSessionCreate, session(3, 0x7, {{2, 0x3, 1}, {1, 0x4, 0}, {0, 0, 0}}),
                              "MULTICAM_SESSION_CREATE of 3 groups", kDone));
    s.push_back({kSessionStatus, {}, "MULTICAM_SESSION_STATUS", session_status_answer});
    s.push_back(expect_status(kSessionDestroy, {}, "MULTICAM_SESSION_DESTROY", kDone));
    s.push_back(status_only(kSessionCreate, session(4, 0xF, {{1, 1, 1}, {1, 2, 1}, {1, 4, 1}, {1, 8, 1}}),
                            "MULTICAM_SESSION_CREATE of 4 groups", kFailed));
    s.push_back(status_only(kSessionCreate, session(2, 0x3, {{2, 0x5, 1}}),
                            "MULTICAM_SESSION_CREATE, a group outside the session", kFailed));
    // The base goes back as sent; a base that is not the power manager's is
    // refused by the firmware, the command still done.
    s.push_back(status_only(kSetIspPmuBase, {static_cast<uint32_t>(kIspPmuBase)},
                            "SET_ISP_PMU_BASE without its high word", kBadLength));
    s.push_back(expect_status(kSetIspPmuBase, {0x1000, 0}, "SET_ISP_PMU_BASE 0x1000 (not the PMU)", kDone));
    s.push_back(expect_status(kSetIspPmuBase,
                              {static_cast<uint32_t>(kIspPmuBase), static_cast<uint32_t>(kIspPmuBase >> 32)},
                              "SET_ISP_PMU_BASE of the ISP's power manager", kDone));
    if (k71x) {
        s.push_back(
            expect_status(kI2CWrite, i2c(kStandInBus, kSensor, 0x3000, 2, 0xBEEF, 2), "I2C write 0xBEEF", kDone));
        s.push_back({kI2CRead, i2c(kStandInBus, kSensor, 0x3000, 2, 0, 2), "I2C read back",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone &&
                                as_sent(w, i2c(kStandInBus, kSensor, 0x3000, 2, 0xBEEF0000u, 2));
                     }});
        s.push_back(expect_status(kI2CRead, i2c(0, kAbsent, 0x3000, 2, 0, 2), "I2C read of an absent device", kFailed));
        s.push_back({kI2CRead, i2c(2, kSensor, 0x3000, 2, 0xFFFFFFFF, 2), "I2C read on unused bus 2 (reads 0)",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && as_sent(w, i2c(2, kSensor, 0x3000, 2, 0, 2));
                     }});
        s.push_back(
            expect_status(kI2CRead, i2c(4, kSensor, 0x3000, 2, 0, 2), "I2C read on bus 4 (no bridge)", kFailed));
    }
    s.push_back(expect_status(kI2CRead, i2c(16, kSensor, 0x3000, 2, 0, 2), "I2C read on bus 16", kFailed));
    s.push_back(expect_status(kI2CRead, i2c(0, kSensor, 0x3000, 5, 0, 2), "I2C read, 5-byte sub-address", kBadLength));
    s.push_back(expect_status(kI2CRead, i2c(0, kSensor, 0x3000, 2, 0, 8), "I2C read of 8 bytes", kBadLength));
    s.push_back(expect_status(kI2CWrite, i2c(0, kSensor, 0x3000, 2, 0xBEEF, 5), "I2C write of 5 bytes", kBadLength));
    s.push_back(expect_status(kStop, {0}, "STOP before any start", kDone));
    s.push_back(expect_status(kReset, {}, "RESET before any start", kDone));
    // Refused channel commands are still answered, so the configuration
    // query after them gets its own answer, not another's.
    s.push_back(status_only(kChConfigSelect, {7}, "channel command on channel 7", kBadLength));
    s.push_back(status_only(kChConfigSelect, {}, "channel command without its channel word", kBadLength));
    s.push_back(
        status_only(kChConfigSelect, {kGroupBit | 1}, "group command of channel 1 before START (not ready)", kFailed));
    s.push_back(status_only(kChAeStart, {0}, "AE_START before START (invalid now)", kBadLength));
    s.push_back(status_only(kChConfigSelect, {0}, "CAMERA_CONFIG_SELECT before START (channel not ready)", kFailed));
    if (k71x)  // the rear IMX405 and the front IMX414
        s.push_back(expect_status(kStart, {kChannel0 | kChannel0 << kFront | kModeChannels},
                                  "START of channels 0 and 2", kDone));
    else if (k9x)  // the super-wide IMX505, with the infrared VD56G0 and time-of-flight IMX590 beside it
        s.push_back(expect_status(kStart, {kChannel0 << 3 | kChannel0 << 4 | kChannel0 << 5 | kModeChannels},
                                  "START of channels 3, 4 and 5", kDone));
    else if (rear_pair && platform == 0xE3)  // the BackWide IMX603 and BackTele IMX613
        s.push_back(
            expect_status(kStart, {kChannel0 | kChannel0 << 1 | kModeChannels}, "START of channels 0 and 1", kDone));
    else
        s.push_back(
            expect_status(kStart, {(kChannel0 << ch) | kModeChannels}, host_format("START of channel %u", ch), kDone));
    if (k71x) {
        // The flicker frequency goes to each streaming channel in turn as the
        // channel's own command: the answer is the message as last rewritten,
        // channel 2 at 8, the frequency kept.
        Request flicker{kFlickerFreqSet,
                        {0, kFlicker50Hz},
                        "FLICKER_FREQ_SET 50 Hz on channels 0 and 2",
                        [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                            return length == kRoom && status == kDone && as_sent(w, {kFront, kFlicker50Hz});
                        }};
        flicker.answer_id = kFlickerChannelId;
        s.push_back(flicker);
    }
    if (k71x) {
        // Channel 0's life: its pools and configuration 0, buffers lent to its
        // metadata pool, configuration 0 selected, started (twice: the second
        // start starts nothing), stopped, its buffers back; then the engine's
        // retention check and the power service's switch, then STOP.
        s.push_back(pool_report(ch));
        // The reply comes back in place: the request carries its room.
        std::vector<uint32_t> config_request((kConfigReplyBytes - 8) / 4, 0);
        s.push_back({kChConfigGet, config_request, "CAMERA_CONFIG_GET 0 of channel 0", camera_config_answer});
        Request lend{0, {}, "lend 4 buffers to pool id 0", nullptr};
        lend.lend_pool = 0;
        lend.lend_count = kLentBuffers;
        s.push_back(lend);
        s.push_back(status_only(kChConfigSelect, {0, 0}, "CAMERA_CONFIG_SELECT 0 of channel 0", kDone));
        // Phase detection's output line per frame (its logging, bit 4).
        s.push_back(status_only(kChPropertyWrite, {0, kPropPdafLogging, 0x10},
                                "PROPERTY_WRITE 0x783 (PDAF logging) = 0x10", kDone));
        s.push_back(status_only(kChStart, {0}, "CH_START of channel 0", kDone));
        // The lens sent to 100 µm under the closed loop while the channel
        // streams; at the stream's end it is measured there within 1 µm.
        s.push_back(status_only(kChApsPositionSet, {0, static_cast<uint32_t>(kLensTarget)},
                                "APS position 100 um of channel 0", kDone));
        s.push_back(status_only(kChApsModeSet, {0, 1}, "APS mode 1 (closed loop) of channel 0", kDone));
        Request stream{0, {}, "stream for 100 ms", nullptr};
        stream.wait_us = kStreamUs;
        s.push_back(stream);
        s.push_back({kChApsPositionGet, std::vector<uint32_t>(kApsPositionReplyBytes / 4 - 2, 0),
                     "APS position of channel 0: the lens settled at 100 um",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         if (length != kRoom || status != kDone || w.size() != kAnswerWords || w[0] != 0) return false;
                         const int32_t measured = static_cast<int32_t>(w[1]), target = static_cast<int32_t>(w[11]);
                         // Byte 20 the sensors' E and W readings (a lens away
                         // from its rest reads on both), 36 the lens
                         // temperature x 256 (-40 to 125 degrees).
                         const int16_t e = static_cast<int16_t>(w[3] & 0xFFFF), wr = static_cast<int16_t>(w[3] >> 16);
                         const int32_t temperature = static_cast<int32_t>(w[7]);
                         return target == kLensTarget && measured > kLensTarget - 256 && measured < kLensTarget + 256 &&
                                e != 0 && wr != 0 && temperature >= -40 * 256 && temperature <= 125 * 256;
                     }});
        s.push_back(status_only(kChStart, {0}, "CH_START of channel 0 again (started already)", kDone));
        s.push_back(status_only(kChStop, {0}, "CH_STOP of channel 0", kDone));
        Request back = status_only(kChBufferReturn, {0}, "CH_BUFFER_RETURN of channel 0: the lent buffers back", kDone);
        back.buffers_back = 0;
        s.push_back(back);
        // The capture's machine took every frame: its event counts (rising
        // sync 32, frame end 19, DMA done 21 a frame) in the filter's info.
        for (const char* command : {"find BackWide", "info $BackWide"}) {
            Request info{0, {}, std::string("debug ") + command, nullptr};
            info.debug = command;
            s.push_back(info);
        }
        // The front camera's life the same way, from its own pool ids.
        s.push_back(pool_report(kFront));
        Request front_lend{0, {}, "lend 4 buffers to pool id 68", nullptr};
        front_lend.lend_pool = kPoolIdsPerChannel * kFront;
        front_lend.lend_count = kLentBuffers;
        s.push_back(front_lend);
        s.push_back(status_only(kChConfigSelect, {kFront, 0}, "CAMERA_CONFIG_SELECT 0 of channel 2", kDone));
        s.push_back(status_only(kChStart, {kFront}, "CH_START of channel 2", kDone));
        s.push_back(stream);
        s.push_back(status_only(kChStop, {kFront}, "CH_STOP of channel 2", kDone));
        Request front_back =
            status_only(kChBufferReturn, {kFront}, "CH_BUFFER_RETURN of channel 2: the lent buffers back", kDone);
        front_back.buffers_back = kPoolIdsPerChannel * kFront;
        s.push_back(front_back);
        // Both channels synchronised from channel 0; a stop of the group of
        // channels 0 and 2 gets one answer (the master, 0, stops last); the
        // synchronisation off again.
        Request sync = status_only(kChMsSyncSet, {0, 1}, "MS_SYNC_SET 1 of channel 0", kDone);
        s.push_back(sync);
        s.push_back(status_only(kChStop, {kGroupForm | (1u | 1u << kFront) << kGroupMaskShift},
                                "CH_STOP of the group of channels 0 and 2", kDone));
        sync.words = {0, 0};
        sync.name = "MS_SYNC_SET 0 of channel 0";
        s.push_back(sync);
        // Property 1 reads the flow type in effect (u32 at 16 of the request's
        // 20 bytes): an override written now leaves it as it was until the
        // channel starts again.
        auto flow_type = std::make_shared<uint32_t>(0xFFFFFFFFu);
        s.push_back({kChPropertyRead,
                     {0, kPropFlowType, 0x77},
                     "PROPERTY_READ 1 of channel 0",
                     [flow_type](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         if (length != kRoom || status != kDone || w.size() != kAnswerWords || w[0] != 0 ||
                             w[1] != kPropFlowType)
                             return false;
                         *flow_type = w[2];
                         return w[2] != 0x77;
                     }});
        s.push_back(status_only(kChPropertyWrite, {0, kPropFlowType, 2}, "PROPERTY_WRITE 1 = 2 of channel 0", kDone));
        s.push_back({kChPropertyRead,
                     {0, kPropFlowType, 0x77},
                     "PROPERTY_READ 1 of channel 0 after the override",
                     [flow_type](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && w.size() == kAnswerWords &&
                                w[1] == kPropFlowType && w[2] == *flow_type;
                     }});
        s.push_back(status_only(kChPropertyWrite, {0, kPropFlowType, 0xFFFFFFFFu},
                                "PROPERTY_WRITE 1 = -1 (no override)", kDone));
        // The overlay's flags are the service's, read back as written.
        s.push_back(status_only(kChPropertyWrite, {0, kPropOverlayFlags, 0x15}, "PROPERTY_WRITE 0x6903 = 0x15", kDone));
        s.push_back({kChPropertyRead,
                     {0, kPropOverlayFlags, 0x77},
                     "PROPERTY_READ 0x6903 of channel 0",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                                w[1] == kPropOverlayFlags && w[2] == 0x15;
                     }});
        s.push_back(status_only(kChAeBracketingModeSet, {0, 2, 1}, "AE_BRACKETING_MODE_SET 2, OIS mode 1", kDone));
        s.push_back(status_only(kChAeBracketingModeSet, {0, 2, 3}, "AE_BRACKETING_MODE_SET 2, OIS mode 3", kFailed));
        s.push_back(
            status_only(kChAeBracketingModeSet, {0, 2}, "AE_BRACKETING_MODE_SET without its OIS mode", kFailed));
        s.push_back(status_only(kChLocalHistogramEnable, {0, 1}, "LOCAL_HISTOGRAM_ENABLE 1 of channel 0", kDone));
        s.push_back(status_only(kChLpdpReceiverTuning, {0, 2, 5, 31}, "LPDP_HS_RECEIVER_TUNING_SET 5, 31", kDone));
        s.push_back(status_only(kChLpdpReceiverTuning, {0, 3, 5, 31}, "LPDP_HS_RECEIVER_TUNING_SET of 3 words, 2 sent",
                                kFailed));
        // One row of each of the base switch's device, focus and exposure
        // blocks: a binning value 7 (type 4), a calibration shift of 32
        // refused, the time-of-flight control mode on every channel, a
        // metering mode past 3 (done, nothing changed: the reply's status is
        // the row's result), tile weights wider than any sensor.
        s.push_back(status_only(kChSensorBinningModeSet, {0, 7}, "SENSOR_BINNING_MODE_SET 7", kDone));
        s.push_back(status_only(kChFocusCalBitShiftSet, {0, 32}, "FOCUS_CAL_BITSHIFT_SET 32", kFailed));
        s.push_back(status_only(kChTofControlModeSet, {0, 0, 0, 0}, "TOF_CONTROL_MODE_SET of every channel", kDone));
        // A mode past 3 is refused as not ready, nothing changed.
        s.push_back(status_only(kChAeMeteringModeSet, {0, 4}, "AE_METERING_MODE_SET 4", kBadLength));
        s.push_back(status_only(kChTileWeightSet, {0, 0, 4225, 1}, "TILE_WEIGHT_SET of 4225 columns", kFailed));
        // One row of each of the Rilo layer's parts: a preview scaler past 2,
        // the front end's crop read back (36 bytes), the bracket focus deltas,
        // a repeat sequence off channel 3, a temporal average of mode 2, a
        // persistent file of type 1 (unsupported).
        constexpr uint16_t kChPreviewScalerSet = 0x080E, kChFesCropSizeGet = 0x0902, kChFocusDeltaSet = 0x024A,
                           kChRepeatSequenceSet = 0x0259, kChTnrAverageStart = 0xC111, kChPersistFileSave = 0x0165;
        s.push_back(status_only(kChPreviewScalerSet, {0, 3}, "PREVIEW_SCALER_SET 3", kFailed));
        s.push_back({kChFesCropSizeGet, std::vector<uint32_t>(7, 0), "FES_CROP_SIZE_GET of channel 0",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         // A crop of the front end's output, the output not empty.
                         return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 && w[3] &&
                                w[4] && w[5] && w[6];
                     }});
        s.push_back(status_only(kChFocusDeltaSet, std::vector<uint32_t>(14, 0), "AE_BRACKETING_FOCUS_DELTA_SET of none",
                                kDone));
        s.push_back(status_only(kChRepeatSequenceSet, {0, 2u | 1u << 16, 2},
                                "AE_PROJECTOR_REPEAT_SEQUENCE_SET of channel 0", kFailed));
        s.push_back(status_only(kChTnrAverageStart, {0, 2}, "TNR_AVERAGE_START of mode 2", kFailed));
        std::vector<uint32_t> persist(9, 0);
        persist[1] = 1;
        s.push_back(status_only(kChPersistFileSave, persist, "PERSIST_FILE_SAVE of type 1", kFailed));
        s.push_back(status_only(kChColorCalIdealSet, {0, 0x02000100u, 0x04000300u}, "COLOR_CAL_IDEAL_SET", kDone));
        s.push_back({kChColorCalIdealGet,
                     {0, 0x77, 0x77, 0x77},
                     "COLOR_CAL_IDEAL_GET",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                                w[1] == 0x02000100u && w[2] == 0x04000300u && (w[3] & 0xFF) == 1;
                     }});
        s.push_back(status_only(kChNoiseModelSet, {0, 3, 1, 2, 3, 4}, "SENSOR_NOISE_MODEL_SET of mode 3", kDone));
        s.push_back({kChNoiseModelGet,
                     {0, 3, 0, 0, 0, 0},
                     "SENSOR_NOISE_MODEL_GET of mode 3",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && as_sent(w, {0, 3, 1, 2, 3, 4});
                     }});
        s.push_back(status_only(kChNoiseModelSet, {0, 16, 1, 2, 3, 4}, "SENSOR_NOISE_MODEL_SET of mode 16", kFailed));
        // Words from 8: count 1 and channel 0, BES 0.5x and AUX 2x, YCC 1x.
        s.push_back({kMultiCamZoom,
                     {1u | 0u << 16, 512u | 2048u << 16, 1024u},
                     "MULTICAM_ZOOM of channel 0 at 0.5x",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && as_sent(w, {1, 1024u | 2048u << 16, 1024u});
                     }});
        vio_requests(&s);
        face_depth_requests(&s);
        // The configuration check (20 bytes: 1 at 12 when the checks' OR at 16
        // is 0), a preview stream past 3, general-process sessions: the first
        // is session 0 (u16 at 14 of 16 bytes), a type past 3 and a session
        // past 9 refused.
        s.push_back({kChValidateConfig,
                     {0, 0x77, 0x77},
                     "VALIDATE_CONFIG of channel 0",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                                w[1] == (w[2] == 0 ? 1u : 0u);
                     }});
        s.push_back(status_only(kChPreviewStreamSet, {0, 7}, "PREVIEW_STREAM_SET 7 of channel 0 (stream 1)", kDone));
        s.push_back({kChGeneralProcessStart,
                     {0, 0xEEEE0000u},
                     "GENERAL_PROCESS_START type 0 of channel 0",
                     [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                         return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                                w[1] == 0;
                     }});
        // Requests of session 0: two outputs taken (the metadata and input
        // come back as the frame history drops them, the outputs at the
        // session's stop); seven outputs, a session past 9, an output of type
        // 2 and two inputs where the options allow one refused by the flags.
        // Session 0's first request describes a 10-bit raw frame (black 64,
        // white 1023, range stretched) the frame history makes the frame's
        // record from.
        s.push_back(general_process("GENERAL_PROCESS of two outputs", 0, {0, 1}, gp_raw_params(), 0, true, false));
        s.push_back(general_process("GENERAL_PROCESS of seven outputs", 0, std::vector<uint16_t>(7, 1), gp_params(1, 0),
                                    kGpInvalid, false, false));
        s.push_back(
            general_process("GENERAL_PROCESS of session 10", 10, {1}, gp_params(1, 0), kGpInvalid, false, false));
        s.push_back(general_process("GENERAL_PROCESS with an output of type 2", 0, {1, 2}, gp_params(1, 0),
                                    kGpMissing | kGpInvalid, true, false));
        s.push_back(general_process("GENERAL_PROCESS of two inputs where one must be", 0, {1}, gp_params(2, 1),
                                    kGpInvalid, true, true));
        {
            Request r = general_process("GENERAL_PROCESS one word short of its outputs' count", 0, {}, gp_params(1, 0),
                                        0, false, false);
            r.words.pop_back();
            r.expect = [](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
                return length == kRoom && status == kFailed;
            };
            s.push_back(r);
        }
        // A generic request while the session runs the channel: the vision
        // agent forwards its lists and outputs, which come back delivered.
        s.push_back(
            generic_answered(generic_request(2, {0, 1}), "GENERIC_REQUEST of two outputs in the session", 0, true, 2));
        // Again with a key-detection job in its lists: the vision agent runs
        // the key operation over output 1's picture, its keys and record into
        // output 0, which the host reads once delivered.
        s.push_back(key_job_request());
        // The user agent's debug property: the vision agent's dual bank on.
        s.push_back(status_only(kChPropertyWrite, {0, kPropVisionDualBank, 1}, "PROPERTY_WRITE 0x5201 = 1", kDone));
        {
            // Its resource-key self-test from five files in the back channel's store.
            Request r =
                status_only(kChPropertyWrite, {0, kPropKeySelfTest, 1}, "PROPERTY_WRITE 0x5203 (key self-test)", kDone);
            r.stores = key_self_test_files();
            s.push_back(r);
            // Again with the entry one row past its io buffer: stopped, nothing saved.
            Request past = status_only(kChPropertyWrite, {0, kPropKeySelfTest, 1},
                                       "PROPERTY_WRITE 0x5203 (an entry past its buffer)", kDone);
            past.stores = key_self_test_files(65);
            s.push_back(past);
        }
        s.push_back(status_only(kChGeneralProcessStart, {0, 4}, "GENERAL_PROCESS_START type 4", kFailed));
        s.push_back(status_only(kChGeneralProcessStop, {0, 10}, "GENERAL_PROCESS_STOP of session 10", kFailed));
        {
            // The last session's stop gives back every buffer the requests held.
            Request r = status_only(kChGeneralProcessStop, {0, 0}, "GENERAL_PROCESS_STOP of session 0", kDone);
            r.buffers_back = kDummyPoolId;
            s.push_back(r);
        }
        // Generic requests after the session: two outputs with no user agent
        // running the channel, 17 outputs, a count past the message, a plane
        // past the shared region and a type without a layout told by the
        // flags; one word short of the lists refused.
        s.push_back(
            generic_answered(generic_request(2, {0, 1}), "GENERIC_REQUEST of two outputs", kGenericMissing, true, 2));
        s.push_back(
            generic_answered(generic_request(17, {}), "GENERIC_REQUEST of 17 outputs", kGenericInvalid, false, 0));
        s.push_back(generic_answered(generic_request(2, {1}), "GENERIC_REQUEST of 2 outputs with one entry",
                                     kGenericInvalid, false, 0));
        {
            std::vector<uint32_t> w = generic_request(1, {0});
            w[20 + 8] = static_cast<uint32_t>(ZizazozHost::kSharedBase + ZizazozHost::kRegionBytes - 0x800);
            s.push_back(
                generic_answered(w, "GENERIC_REQUEST with a plane past the shared region", kGenericMissing, true, 0));
        }
        s.push_back(generic_answered(generic_request(2, {1, 2}), "GENERIC_REQUEST with an output of type 2",
                                     kGenericMissing | kGenericInvalid, true, 1));
        {
            std::vector<uint32_t> w = generic_request(0, {});
            w.pop_back();
            s.push_back(status_only(kChGenericRequest, w, "GENERIC_REQUEST one word short of its lists", kFailed));
        }
        s.push_back(
            status_only(kChPropertyWrite, {0, kPropRetention, kRetentionSection}, "PROPERTY_WRITE 0x5001 = 30", kDone));
        s.push_back(status_only(kChPropertyWrite, {0, kPropPowerService, 1}, "PROPERTY_WRITE 0x5000 = 1", kDone));
    } else {
        if (kaltro) {
            // Channel 4's capture behind the bridge chip: configuration 0, its
            // start, the CSI-2 sensor's frames for 100 ms, its stop.
            // Its host metadata and raw buffers are lent first; each frame's
            // come back, delivered or unused, and the rest at the return.
            // With --meta the sections algorithm control fills beyond the
            // defaults are asked for first (local-tone-map statistics 19,
            // the DMA configurations 23, keypoints 27, lens calibration 30, vision geometry 32, HDR 54, of
            // the layout's sizes; the tone curve's 5 with them, which the later
            // request then finds on): each answer names the grown size, the
            // metadata pool is laid out at it and the pool report gives it.
            uint32_t meta_bytes = stats_section ? kHostMetaStatsPoolBytes : kHostMetaPoolBytes;
            if (meta_sections) {
                struct Extra {
                    uint32_t section, bytes;
                };
                constexpr Extra kExtras[] = {{kToneCurveSection, 24}, {19, 37788}, {23, 644}, {27, 33012}, {30, 116},
                                             {32, 1453212},           {54, 48}};
                uint32_t total = (stats_section ? kHostMetaBytes + kStatsSectionBytes : kHostMetaBytes);
                for (const Extra& e : kExtras) {
                    total += (e.bytes + 3) / 4 * 4;
                    const uint32_t want = (total + 63) / 64 * 64;
                    const std::vector<uint32_t> on = {ch, kSectionOn | e.section, 0};
                    s.push_back({kChMetaSectionSet, on,
                                 host_format("METADATA_SECTION_SET %u on of channel 4", e.section),
                                 [on, want](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                                     return length == kRoom && status == kDone && w.size() >= 3 && w[0] == on[0] &&
                                            w[2] == want;
                                 }});
                    meta_bytes = want;
                }
                std::vector<uint32_t> layout((kPoolConfigSetBytes - 8) / 4, 0);
                layout[0] = ch;
                layout[1] = 0;  // the host-metadata pool
                layout[2] = meta_bytes;
                s.push_back(status_only(kChPoolConfigSet, layout,
                                        "BUFFER_POOL_CONFIG_SET of metadata pool 0 of channel 4", kDone));
                // The distortion queries for a 1920 x 1080 output of a 4032 x 3024
                // sensor binned once (crop 2016 x 1512, borders 16 and 8): the
                // simulated modules carry no distortion calibration, so the whole
                // output and the default strength.
                std::vector<uint32_t> q(19, 0);
                q[0] = ch, q[1] = 2016, q[2] = 3024, q[3] = 1;
                q[4] = 0, q[5] = 0, q[6] = 2016, q[7] = 1512;
                q[8] = 16, q[9] = 8, q[10] = 1888, q[11] = 1064, q[12] = 1920, q[13] = 1080;
                auto rect = [](const std::vector<uint32_t>& w, std::string* line) {
                    return w.size() >= 19 && sim::check_valid_rect(&w[15], 1920, 1080, false, line);
                };
                auto strength = [](const std::vector<uint32_t>& w, std::string* line) {
                    float f = 0;
                    if (w.size() >= 19) std::memcpy(&f, &w[18], sizeof f);
                    return w.size() >= 19 && sim::check_max_gdc_strength(f, false, line);
                };
                Request valid{kChValidRectGet, q, "CH_BES_OUTPUT_VALID_RECT_GET of channel 4",
                              [rect](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                                  return length == kRoom && status == kDone && rect(w, nullptr);
                              }};
                valid.describe = [rect](uint32_t, const std::vector<uint32_t>& w) {
                    std::string line = "gdc: no valid rectangle: WRONG";
                    rect(w, &line);
                    return line;
                };
                s.push_back(valid);
                Request most{kChMaxGdcStrengthGet, q, "CH_MAX_GDC_STRENGTH_GET of channel 4",
                             [strength](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                                 return length == kRoom && status == kDone && strength(w, nullptr);
                             }};
                most.describe = [strength](uint32_t, const std::vector<uint32_t>& w) {
                    std::string line = "gdc: no strength: WRONG";
                    strength(w, &line);
                    return line;
                };
                s.push_back(most);
            }
            s.push_back(pool_report(ch, meta_bytes));
            Request meta{0, {}, "lend host metadata buffers to pool id 136", nullptr};
            meta.lend_pool = kKaltroMetaPool;
            meta.lend_count = kKaltroMetaBuffers;
            s.push_back(meta);
            // The raw pool's layout (pool 3: one plane, its size and stride) goes
            // first: the firmware arms no buffer whose size it cannot know.
            std::vector<uint32_t> layout((kPoolConfigSetBytes - 8) / 4, 0);
            layout[0] = ch;
            layout[1] = kRawPoolNumber;
            layout[2] = ZizazozFrameCheck::kRawBytes;
            layout[3] = ZizazozFrameCheck::kStride;
            s.push_back(
                status_only(kChPoolConfigSet, layout, "BUFFER_POOL_CONFIG_SET of raw pool 3 of channel 4", kDone));
            // The picture pool's two planes, then its buffers in packets.
            std::vector<uint32_t> pictures((kPoolConfigSetBytes - 8) / 4, 0);
            pictures[0] = ch;
            pictures[1] = kPicturePoolNumber;
            pictures[kPlaneWord0] = kLumaBytes;
            pictures[kPlaneWord0 + 1] = kPictureWidth;
            pictures[kPlaneWord0 + kPlaneWords] = kChromaBytes;
            pictures[kPlaneWord0 + kPlaneWords + 1] = kPictureWidth;
            pictures[kAlignmentWord] = kPoolAlignment;
            pictures[kPlaneCountWord] = 2;
            pictures[kCompressionWord] = 0;
            s.push_back(status_only(kChPoolConfigSet, pictures, "BUFFER_POOL_CONFIG_SET of picture pool 1 of channel 4",
                                    kDone));
            Request pics{0, {}, "lend two-plane pictures to pool id 137", nullptr};
            pics.lend_pool = kKaltroPicturePool;
            pics.lend_count = kKaltroPictures;
            pics.lend_planes = {kLumaBytes, kChromaBytes};
            s.push_back(pics);
            Request raw{0, {}, "lend raw buffers to pool id 139", nullptr};
            raw.lend_pool = kKaltroRawPool;
            raw.lend_count = kKaltroRawBuffers;
            raw.lend_bytes = ZizazozFrameCheck::kRawBytes;
            s.push_back(raw);
            s.push_back(status_only(kChConfigSelect, {ch, 0}, "CAMERA_CONFIG_SELECT 0 of channel 4", kDone));
            // The lens-shading calibration of the scene's fall-off (flat without
            // one) and the tone curve's host section (5) asked for: each frame's
            // metadata names the shading result and the curve its picture took.
            s.push_back(lsc_calibration(ch, kPictureWidth, kPictureHeight, corner_degrees));
            const std::vector<uint32_t> section = {ch, kSectionOn | kToneCurveSection, 0};
            s.push_back({kChMetaSectionSet, section, "METADATA_SECTION_SET 5 on of channel 4",
                         [section](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                             return length == kRoom && status == kDone && !w.empty() && w[0] == section[0];
                         }});
            s.push_back(status_only(kChStart, {ch}, "CH_START of channel 4", kDone));
            s.push_back(status_only(kChToneCurveStart, {ch}, "TONE_CURVE_START of channel 4", kDone));
            Request stream{0, {}, "stream for 100 ms", nullptr};
            stream.wait_us = kStreamUs;
            s.push_back(stream);
            // A manual exposure while streaming: 10 ms at analog gain 2x (ISP and
            // digital 1x), the rate kept; each frame's metadata then names it.
            // The exposure loop owns the exposure: it is suspended first (a
            // manual exposure of a running loop is refused), and stays so.
            s.push_back(status_only(kChAeUpdateSuspend, {ch}, "AE_UPDATE_SUSPEND of channel 4", kDone));
            s.push_back(status_only(kChAeIntegrationGainSet,
                                    {ch, kManualExposureUs, kManualGain | kUnityGain << 16, kUnityGain, 0, 0},
                                    "AE_INTEGRATION_GAIN_SET 10000 us gain 0x200 of channel 4", kDone));
            // The rate is checked against the configuration's: its own 25 frames
            // a second are taken, a rate above the fastest is refused; the frames
            // keep the exposure just set.
            s.push_back(
                status_only(kChAeIntegrationGainSet,
                            {ch, kManualExposureUs, kManualGain | kUnityGain << 16, kUnityGain, 0, kSensorRateQ8},
                            "AE_INTEGRATION_GAIN_SET at the sensor's 25 frames a second of channel 4", kDone));
            s.push_back(status_only(kChAeIntegrationGainSet,
                                    {ch, kManualExposureUs, kManualGain | kUnityGain << 16, kUnityGain, 0, kTooFastQ8},
                                    "AE_INTEGRATION_GAIN_SET at 30 frames a second (above the fastest) of channel 4",
                                    kFailed));
            // The capture runs a command sent mid-stream at the end of the frame
            // in readout, behind the exposure filter's result of that frame: two
            // frames more let the exposure reach a frame before the stop.
            Request after{0, {}, "stream for 180 ms", nullptr};
            after.wait_us = kStreamUs + 2 * kSensorFrameUs;
            s.push_back(after);
            s.push_back(status_only(kChStop, {ch}, "CH_STOP of channel 4", kDone));
            Request back =
                status_only(kChBufferReturn, {ch}, "CH_BUFFER_RETURN of channel 4: the lent buffers back", kDone);
            back.buffers_back = kKaltroMetaPool;
            s.push_back(back);
        }
        if ((y6x && !(rear_pair && platform == 0xE3)) || k9x) {
            // The serial-link sensor's life on its channel (the BackWide IMX603
            // on 0, the BackSWide IMX505 on 4): its pools, metadata buffers lent,
            // configuration 0, its start (the serial link trained), 100 ms of its
            // frames, its stop, the buffers back. Y63B's rear pair session
            // (below) streams its IMX603 beside the IMX613 instead.
            const uint32_t link = y6x ? 0 : 4;
            const std::string of = host_format(" of channel %u", link);
            s.push_back(pool_report(link));
            Request lend{0, {}, host_format("lend 4 buffers to pool id %u", kPoolIdsPerChannel * link), nullptr};
            lend.lend_pool = kPoolIdsPerChannel * link;
            lend.lend_count = kLentBuffers;
            s.push_back(lend);
            s.push_back(status_only(kChConfigSelect, {link, 0}, "CAMERA_CONFIG_SELECT 0" + of, kDone));
            // No picture is lent, so each frame is dropped at the video flow and
            // its metadata buffer comes back unused: the driver queues it again
            // while the channel streams, or the capture runs out of them.
            Request requeue{0, {}, "requeue buffers back unused", nullptr};
            requeue.requeue = 1;
            s.push_back(requeue);
            s.push_back(status_only(kChStart, {link}, "CH_START" + of, kDone));
            Request stream{0, {}, "stream for 100 ms", nullptr};
            stream.wait_us = kStreamUs;
            s.push_back(stream);
            requeue.name = "keep buffers back unused";
            requeue.requeue = 0;
            s.push_back(requeue);
            s.push_back(status_only(kChStop, {link}, "CH_STOP" + of, kDone));
            Request back =
                status_only(kChBufferReturn, {link}, "CH_BUFFER_RETURN" + of + ": the lent buffers back", kDone);
            back.buffers_back = kPoolIdsPerChannel * link;
            s.push_back(back);
        }
        if (k9x) {
            // The FrontIR VD56G0 on channel 3: configuration 0 boots it, its start
            // streams: 60 ms of its frames reach the capture (each dropped there,
            // no buffers being lent), whose machine counts their events.
            s.push_back(status_only(kChConfigSelect, {3, 0}, "CAMERA_CONFIG_SELECT 0 of channel 3", kDone));
            s.push_back(status_only(kChStart, {3}, "CH_START of channel 3", kDone));
            Request ir{0, {}, "the infrared channel for 60 ms", nullptr};
            ir.wait_us = 60000;
            s.push_back(ir);
            s.push_back(status_only(kChStop, {3}, "CH_STOP of channel 3", kDone));
            for (const char* command : {"find FrontIR", "info $FrontIR"}) {
                Request info{0, {}, std::string("debug ") + command, nullptr};
                info.debug = command;
                s.push_back(info);
            }
            // The BackVavevo IMX590 on channel 5: configuration 4 (256 x 256, a
            // time-of-flight mode: its start leaves the first trigger to the
            // sequencer).
            s.push_back(status_only(kChConfigSelect, {5, 4}, "CAMERA_CONFIG_SELECT 4 of channel 5", kDone));
            // The IMX590's frames and sequences (CISP_CMD_CH_TOF_FRAME_SET and
            // _FRAME_SEQUENCE_SET): sixteen one-mode frames (PRI 100, 100000
            // pulses: 8.333 ms each) fill the sequencer's pool and a seventeenth
            // is refused; sequences [0, 3] and [2, 5] overlap and are refused,
            // [0, 3] and [4, 5] are taken.
            constexpr uint16_t kTofSequenceSet = 0x3303;
            const auto status_is = [](uint16_t want) {
                return [want](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
                    return status == want && length >= 8;
                };
            };
            const auto words = [](const std::vector<uint8_t>& bytes) {
                std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
                std::memcpy(w.data(), bytes.data(), bytes.size());
                return w;
            };
            for (uint32_t n = 0; n <= 16; ++n) s.push_back(tof_frame_request(n, n == 16));
            const auto sequences = [&](std::initializer_list<std::array<uint16_t, 3>> list) {
                std::vector<uint8_t> m(12 + 98 - 8, 0);
                m[0] = 5;
                m[4] = static_cast<uint8_t>(list.size());
                m[5] = 4;
                size_t at = 6;
                for (const auto& e : list)
                    for (uint16_t v : e) {
                        m[at++] = static_cast<uint8_t>(v);
                        m[at++] = static_cast<uint8_t>(v >> 8);
                    }
                return words(m);
            };
            // The sequences' own schedule length (4) in place of the rate's.
            s.push_back(status_only(kChPropertyWrite, {5, 0x5D9, 1}, "PROPERTY_WRITE 0x5D9 = 1 of channel 5", kDone));
            s.push_back({kTofSequenceSet, sequences({{0, 3, 1}, {2, 5, 1}}),
                         "TOF_FRAME_SEQUENCE_SET [0, 3] and [2, 5] of channel 5 (overlapping)", status_is(kFailed)});
            s.push_back({kTofSequenceSet, sequences({{0, 3, 1}, {4, 5, 1}}),
                         "TOF_FRAME_SEQUENCE_SET [0, 3] and [4, 5] of channel 5", status_is(kDone)});
            // The SPAD bias by hand: -20 V asked (property 0x5D2, microvolts) is
            // the bias DAC's code 1598, -20.0007 V read back.
            constexpr uint32_t kPropTofBias = 0x5D2;
            s.push_back(status_only(kChPropertyWrite, {5, kPropTofBias, 20000000},
                                    "PROPERTY_WRITE 0x5D2 = -20 V of channel 5", kDone));
            s.push_back({kChPropertyRead,
                         {5, kPropTofBias, 0},
                         "PROPERTY_READ 0x5D2 of channel 5: -20.0007 V",
                         [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                             return length == kRoom && status == kDone && w.size() == kAnswerWords &&
                                    w[1] == kPropTofBias && w[2] >= 20000600 && w[2] <= 20000800;
                         }});
            // Channel 5's start trains the link, reads the module's calibration
            // into the SPAD bias loop, writes each bank's first frame into the
            // IMX590, sends the schedule of banks 0 to 3 and streams: 200 ms of
            // its frames, a burst of four each cycle that the frame-sync timer
            // triggers.
            // Its frames come home: host metadata and depth-data buffers lent
            // (pool ids 170 and 173, at the report's sizes), each delivered one
            // lent again once read, each one back unused queued again.
            s.push_back(pool_report(5, kHostMetaEmitterPoolBytes));
            // The depth-data pool's layout first (pool 3: one plane of the
            // configuration's 256 lines of 512 bytes): the capture arms no
            // buffer whose size it cannot know.
            std::vector<uint32_t> layout((kPoolConfigSetBytes - 8) / 4, 0);
            layout[0] = 5;
            layout[1] = kRawPoolNumber;
            layout[2] = ZizazozTofFrameCheck::kDataBytes;
            layout[3] = ZizazozTofFrameCheck::kDataStride;
            s.push_back(status_only(kChPoolConfigSet, layout,
                                    "BUFFER_POOL_CONFIG_SET of depth-data pool 3 of channel 5", kDone));
            for (uint32_t pool : {ZizazozTofFrameCheck::kMetaPool, ZizazozTofFrameCheck::kDataPool}) {
                Request lend{0, {}, host_format("lend 4 buffers to pool id %u", pool), nullptr};
                lend.lend_pool = pool;
                lend.lend_count = kLentBuffers;
                s.push_back(lend);
            }
            Request around{0, {}, "recycle delivered buffers", nullptr};
            around.recycle = true;
            around.requeue = 1;
            s.push_back(around);
            // Whether the start took: only then did the capture write the banks.
            auto programmed = std::make_shared<bool>(false);
            Request start = status_only(kChStart, {5}, "CH_START of channel 5", kDone);
            start.expect = [programmed](uint32_t length, uint16_t got, const std::vector<uint32_t>&) {
                *programmed = length == kRoom && got == kDone;
                return *programmed;
            };
            s.push_back(start);
            Request tof{0, {}, "the time-of-flight channel for 200 ms", nullptr};
            tof.wait_us = 200000;
            s.push_back(tof);
            Request keep{0, {}, "keep buffers back", nullptr};
            keep.recycle_off = true;
            keep.requeue = 0;
            s.push_back(keep);
            s.push_back(status_only(kChStop, {5}, "CH_STOP of channel 5", kDone));
            Request back =
                status_only(kChBufferReturn, {5}, "CH_BUFFER_RETURN of channel 5: the lent buffers back", kDone);
            back.buffers_back = ZizazozTofFrameCheck::kMetaPool;
            s.push_back(back);
            back.name = "CH_BUFFER_RETURN of channel 5: the depth-data buffers back";
            back.buffers_back = ZizazozTofFrameCheck::kDataPool;
            s.push_back(back);
            // Compliance type 5, one shot (CISP_CMD_CH_TOF_COMPLIANCE_MODE_SET:
            // the type at byte 12, the one-shot flag at 16): its four frames on
            // bank 1, configured while the channel is idle.
            constexpr uint16_t kTofComplianceSet = 0x3304;
            s.push_back(
                status_only(kTofComplianceSet, {5, 5, 1}, "TOF_COMPLIANCE_MODE_SET 5 one shot of channel 5", kDone));
            // Built-in sequence 101 on bank 2 (CISP_CMD_CH_TOF_BUILTIN_SEQUENCE_SET:
            // type, index, two bytes and the bank from byte 12): one frame of
            // bank template 2, numbered 10000; type 306 is none, refused.
            constexpr uint16_t kTofBuiltinSet = 0x3306;
            constexpr uint32_t kNone = 0xFFFFFFFFu;
            s.push_back(status_only(kTofBuiltinSet, {5, 101, kNone, kNone, kNone, 2},
                                    "TOF_BUILTIN_SEQUENCE_SET 101 on bank 2 of channel 5", kDone));
            s.push_back(status_only(kTofBuiltinSet, {5, 306, kNone, kNone, kNone, kNone},
                                    "TOF_BUILTIN_SEQUENCE_SET 306 of channel 5 (no such type)", kFailed));
            // The IMX590's bank 1 through the debug rows on bus 9: a transfer
            // opened as itself (the bank it holds kept), its first word
            // written, closed with the CRC-16 of the bank as the host reckons
            // it: the last of its frames the capture wrote there (the same but
            // for their numbers, which the word covers) under that word.
            // TBCERR reads 0 (1 when the start was refused: the capture
            // wrote no bank); closed again with a wrong CRC it reads 1, and
            // is cleared.
            constexpr uint32_t kTofBus = 9, kTof = 0x10, kWord = 0x11223344;
            std::vector<uint8_t> bank = ZizazozTofFrameCheck::sensor_bank(0);
            for (int i = 0; i < 4; ++i) bank[i] = static_cast<uint8_t>(kWord >> (24 - 8 * i));
            const uint32_t crc = tof_bank_crc(bank.data(), bank.size());
            s.push_back({kI2CRead, i2c(kTofBus, kTof, 0x0000, 2, 0, 2), "I2C read of the IMX590's id on bus 9",
                         [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                             return length == kRoom && status == kDone &&
                                    as_sent(w, i2c(kTofBus, kTof, 0x0000, 2, 0x05900000u, 2));
                         }});
            // Configuration 4 on this ES3 part sent the revision stream (its
            // second entry 0x3E25 = 0x18) and the ES3 entries (0x492C = 6).
            for (const auto& [reg, value, name] : {std::tuple{0x3E25u, 0x18u, "I2C read: the revision stream's 0x3E25"},
                                                   std::tuple{0x492Cu, 0x06u, "I2C read: the ES3 entries' 0x492C"}})
                s.push_back({kI2CRead, i2c(kTofBus, kTof, reg, 2, 0, 1), name,
                             [reg, value](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                                 return length == kRoom && status == kDone &&
                                        as_sent(w, i2c(kTofBus, kTof, reg, 2, value << 24, 1));
                             }});
            s.push_back(expect_status(kI2CWrite, i2c(kTofBus, kTof, 0x01FC, 2, 0x01010001u, 4),
                                      "I2C write: bank 1 transfer opened", kDone));
            s.push_back(expect_status(kI2CWrite, i2c(kTofBus, kTof, 0x0300, 2, kWord, 4),
                                      "I2C write: bank 1's first word", kDone));
            for (const bool right : {true, false}) {
                const uint32_t end = 0x02000000u | (right ? crc : crc ^ 1u);
                s.push_back(expect_status(
                    kI2CWrite, i2c(kTofBus, kTof, 0x01FC, 2, end, 4),
                    right ? "I2C write: bank 1 closed with its CRC" : "I2C write: bank 1 closed with a wrong CRC",
                    kDone));
                s.push_back({kI2CRead, i2c(kTofBus, kTof, 0x01E6, 2, 0, 1),
                             right ? "I2C read: TBCERR clear" : "I2C read: TBCERR set",
                             [right, programmed](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                                 const uint32_t err = right && *programmed ? 0u : 0x01000000u;
                                 return length == kRoom && status == kDone &&
                                        as_sent(w, i2c(kTofBus, kTof, 0x01E6, 2, err, 1));
                             }});
            }
            s.push_back(
                expect_status(kI2CWrite, i2c(kTofBus, kTof, 0x01E6, 2, 0, 1), "I2C write: TBCERR cleared", kDone));
        }
        if (rear_pair && platform == 0xE3) rear_pair_requests(&s);
        s.push_back(status_only(kChConfigSelect, {0}, "CAMERA_CONFIG_SELECT after START without its index", kFailed));
    }
    s.push_back(status_only(kUnnamed, {0}, "unnamed id after START", kFailed));
    s.push_back(expect_status(kReset, {}, "RESET after a start", kBadLength));
    s.push_back(expect_status(kStop, {kChannel0}, "STOP, mode 0 (every channel)", kDone));
    s.push_back({kConfigGet, {0xFFFFFFFFu}, "CONFIG_GET after the refusals", config_answer});
    if (k71x) {
        // SUSPEND is answered in its room before the core sleeps; the host
        // wakes it, and the controller answers again.
        Request suspend = expect_status(kSuspend, {}, "SUSPEND", kDone);
        suspend.suspends = true;
        s.push_back(suspend);
        s.push_back({kConfigGet, {}, "CONFIG_GET after the resume", config_answer});
    }
    return s;
}

// Y63B's rear pair streaming together, as a driver runs it: both
// channels' pools (channel 1's first pool is id 34) and buffers lent and
// going round, the IMX603's configuration 0 and the IMX613's binned 3, one
// multi-camera session of channels 0 and 1 in one exposure group (0x3400)
// with master/slave sync (0x138) from master channel 0 (0x3406), every
// IMX613 frame issued (0x509), and channel 0's frames through the vision
// resize (0x5C0: the whole 640 x 480 frame to a 200 x 100 picture of
// format 3, pool id 21). Each group the history pairs comes with both
// frames' sync words of one tag (sync_pair_buffer prints them); 300 ms,
// then the stops.
void ZizazozHost::rear_pair_requests(std::vector<Request>* s) {
    std::string zeros;  // the pool report's room
    for (int i = 0; i < 131; ++i) zeros += " 0";
    const std::string layout =
        " 0x1 0x4b000 0x280 0 0 0 0 0 0 0x25800 0x280 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0x40 0x2 0";
    const std::string text = "0x116 0 33" + zeros + "\n0x116 1 33" + zeros + "\n0x117 0" + layout + "\n0x117 1" +
                             layout +
                             "\n"
                             "lend 0 4\nlend 1 4 307200 153600\nlend 34 4\nlend 35 4 307200 153600\n"
                             "@recycle\n@requeue on\n"
                             "0x107 0 0\n0x107 1 3\n"
                             "0x3400 0x30002 0 0 0 0 0 0 1 0x30002 1\n"
                             "0x138 0 1\n"
                             "0x3406 0x80000000 0 0 1 1 0 1 0\n"
                             "0x122 1 0x509 1\n"
                             "0x5008 0 0 0 640 480\n0x5009 0 0x6400C8 3\nlend 21 4 44800\n0x122 0 0x5C0 1\n"
                             "0x100 0\n0x100 1\n"
                             "wait 250000\n"
                             "@requeue off\n"
                             "0x101 1\n0x101 0\n";
    std::string why;
    if (!parse_requests(text, s, &why)) throw std::logic_error("the rear pair's requests: " + why);
}

// Channel 0's VIO rows, each at its length and the size and input
// queries one word short: the output size written at 12 of 16 bytes; the
// factor as used at 12 (3x refused and taken as 2x); the input
// configuration's 28 bytes with the word at 12 kept; the suspend and
// property 0x6090 both ways.
void ZizazozHost::vio_requests(std::vector<Request>* s) {
    s->push_back(status_only(kChVioBlobSize, {0, 0x4000}, "VIO_SET_BLOB_SIZE 0x4000 of channel 0", kDone));
    // No reserve or dump set: the output is the 576-byte header and the blob.
    s->push_back({kChVioOutputSize,
                  {0, 0x77},
                  "VIO_GET_OUTPUT_SIZE of channel 0",
                  [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                      return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                             w[1] == 0x4000 + 576;
                  }});
    // A read carries no payload: its answer word goes into the room.
    s->push_back({kChVioOutputSize,
                  {0},
                  "VIO_GET_OUTPUT_SIZE in the header alone",
                  [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                      return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 && w[1] != 0;
                  }});
    const auto factor = [](uint32_t sent, uint32_t used, std::string name) {
        return Request{kChVioDownScale,
                       {0, sent},
                       std::move(name),
                       [used](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                           return length == kRoom && status == kDone && w.size() == kAnswerWords && w[0] == 0 &&
                                  w[1] == used;
                       }};
    };
    s->push_back(factor(0x0C00, 0x0800, "VIO_DOWN_SCALE_FACTOR_SET 3x (taken as 2x)"));
    s->push_back(factor(0x1000, 0x1000, "VIO_DOWN_SCALE_FACTOR_SET 4x"));
    s->push_back(status_only(kChVioRunTime, {0, 0, 5}, "VIO_SET_RUN_TIME_PARAM rate 0, threshold 5", kDone));
    s->push_back(status_only(kChVioRunTime, {0, 0}, "VIO_SET_RUN_TIME_PARAM without its threshold", kFailed));
    s->push_back(status_only(kChVioEnable, {0, 1}, "VIO_SET_ENABLE 1 of channel 0", kDone));
    s->push_back({kChVioInputConfig,
                  {0, 3, 0x77777777u, 0x77777777u, 0x77777777u},
                  "VIO_INPUT_CONFIG_GET of channel 0",
                  [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                      // No pyramid output is on: the query fails with 0 x 0,
                      // the 4x factor's level-1 stride beside them.
                      return length == kRoom && status == kFailed && w.size() == kAnswerWords && w[0] == 0 &&
                             w[1] == 3 && w[2] == 0 && w[3] != 0x77777777u && w[3] != 0 && w[4] == 0;
                  }});
    s->push_back({kChVioInputConfig,
                  {0, 3, 0x77, 0x77},
                  "VIO_INPUT_CONFIG_GET one word short: answered in the room",
                  [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                      return length == kRoom && status == kFailed && w.size() == kAnswerWords && w[1] == 3 &&
                             w[2] == 0 && w[4] == 0;
                  }});
    s->push_back(status_only(kChVioSuspend, {0, 1}, "VIO_SET_SUSPEND_RESUME 1 (suspend)", kDone));
    s->push_back(status_only(kChVioSuspend, {0, 0}, "VIO_SET_SUSPEND_RESUME 0 (resume)", kDone));
    s->push_back(status_only(kChVioSuspend, {0}, "VIO_SET_SUSPEND_RESUME without its word", kFailed));
    s->push_back(status_only(kChPropertyWrite, {0, kPropVioSuspend, 1}, "PROPERTY_WRITE 0x6090 = 1 (suspend)", kDone));
    s->push_back(status_only(kChPropertyWrite, {0, kPropVioSuspend, 0}, "PROPERTY_WRITE 0x6090 = 0 (resume)", kDone));
    s->push_back(status_only(kChVioEnable, {0, 0}, "VIO_SET_ENABLE 0 of channel 0", kDone));
}

// Channel 0's exposure ratio (2.0 in 8-bit fraction at 12), face
// authentication's start (kind at 12, rate at 16, session at 20, retry
// at 24) and stop, the depth engine's output configuration (type at 12,
// width 14, height 16, stride 18, options 20) and this generation's
// property groups; each at its length and one word short, a kind past 3
// refused. Face authentication is the infrared camera's: channel 0's
// exposure filter answers its start and stop as unknown commands.
void ZizazozHost::face_depth_requests(std::vector<Request>* s) {
    constexpr uint16_t kAeMsRatio = 0x245, kTaviStart = 0x3000, kTaviStop = 0x3001, kPdeOutputConfig = 0x6002;
    s->push_back(status_only(kAeMsRatio, {0, 0x200}, "AE_MS_RATIO_SET 2.0 of channel 0", kDone));
    s->push_back(status_only(kAeMsRatio, {0}, "AE_MS_RATIO_SET without its ratio", kFailed));
    s->push_back(status_only(kTaviStart, {0, 0, 0, 9, 1}, "TAVI_START kind 0 of channel 0", kFailed));
    s->push_back(status_only(kTaviStart, {0, 4, 0, 9, 1}, "TAVI_START kind 4", kFailed));
    s->push_back(status_only(kTaviStart, {0, 0, 0, 9}, "TAVI_START without its retry count", kFailed));
    s->push_back(status_only(kTaviStop, {0}, "TAVI_STOP of channel 0", kFailed));
    s->push_back(status_only(kPdeOutputConfig, {0, 1u | 640u << 16, 480u | 1280u << 16, 8},
                             "PDE_OUTPUT_CONFIG of channel 0", kDone));
    s->push_back(status_only(kPdeOutputConfig, {0, 1u | 640u << 16, 480u | 1280u << 16},
                             "PDE_OUTPUT_CONFIG without its options", kFailed));
    s->push_back(status_only(kChPropertyWrite, {0, 0x6801, 7},
                             "PROPERTY_WRITE 0x6801 (a hijack white-balance entry) = 7", kDone));
    s->push_back(status_only(kChPropertyWrite, {0, 0x1703, 1}, "PROPERTY_WRITE 0x1703 (no effect) = 1", kDone));
}

// A load carries the stored record from byte 16 (none stored: size 0),
// the message as long as its data.
void ZizazozHost::persist_send(const Request& r, std::vector<uint8_t>* msg, uint32_t* length) const {
    const auto it = persist_store_.find(r.words[0]);
    if (it == persist_store_.end()) return;
    std::copy(it->second.begin(), it->second.end(), msg->begin() + kPersistFieldsAt);
    *length = static_cast<uint32_t>((kPersistFieldsAt + it->second.size() + 3) & ~size_t{3});
}

namespace {
// The drivers whose probe keeps a part's die: an IMX353 die runs under the
// IMX356's driver (camera project 3 or 4) or the IMX372's (0x28 or 0),
// which answer their own ids; every other part under its own.
std::vector<uint32_t> ids_of_part(uint16_t part) {
    if (part == 0x353) return {0x356, 0x372};
    return {part};
}
}  // namespace

bool ZizazozHost::info_answer(const Request& r, uint64_t length, uint16_t status, const std::vector<uint32_t>& words) {
    if (r.words.empty() || r.words[0] >= options_.carried_sensor.size()) return true;
    const uint16_t part = options_.carried_sensor[r.words[0]];
    if (!part) return true;
    constexpr size_t kAt = (kInfoSensorIdAt - 8) / 4;
    if (part == Options::kNoPart) {
        // Discovery found nothing: the reply still succeeds, naming sensor 0.
        const bool ok = status == kDone && length >= kInfoSensorIdAt + 4 && words.size() > kAt && words[kAt] == 0;
        say(host_format("CH_INFO_GET channel %u: status 0x%x, sensor id 0x%x, the board carries no part (0)%s",
                        r.words[0], status, words.size() > kAt ? words[kAt] : 0xFFFFFFFFu, ok ? "" : ": WRONG"));
        return ok;
    }
    const std::vector<uint32_t> ids = ids_of_part(part);
    std::string named;
    for (uint32_t id : ids) named += host_format("%s0x%x", named.empty() ? "" : " or ", id);
    // The reply always succeeds; a failure or a short answer names nothing.
    if (status != kDone || length < kInfoSensorIdAt + 4 || words.size() <= kAt) {
        say(host_format(
            "CH_INFO_GET channel %u: status 0x%x, %llu bytes: no sensor id (the board carries the IMX%x): WRONG",
            r.words[0], status, ull(length), part));
        return false;
    }
    const uint32_t id = words[kAt];
    const bool ok = std::find(ids.begin(), ids.end(), id) != ids.end();
    say(host_format("CH_INFO_GET channel %u: sensor id 0x%x, the board carries the IMX%x (%s)%s", r.words[0], id, part,
                    named.c_str(), ok ? "" : ": WRONG"));
    return ok;
}

bool ZizazozHost::start_answer(const Request& r, uint16_t status) {
    if (r.words.empty() || r.words[0] >= options_.carried_sensor.size() ||
        options_.carried_sensor[r.words[0]] != Options::kNoPart)
        return true;
    say(host_format("CH_START channel %u: status 0x%x, the board carries no part there%s", r.words[0], status,
                    status == kDone ? ": WRONG (started with nothing to stream)" : " (refused)"));
    return status != kDone;
}

// A save answers its size at 36 (at most the record's 4096 bytes, inside
// the answer) and the data from 42: kept for the channel. A load is done.
bool ZizazozHost::persist_answer(const Request& r, const std::vector<uint8_t>& msg, uint64_t length, uint16_t status) {
    const uint32_t ch = r.words[0];
    if (r.persist == 1) {
        say(host_format("persist store: channel %u record sent back, status %u", ch, status));
        // The record time a load gives comes back in the next save.
        const auto it = persist_store_.find(ch);
        if (status == kDone && it != persist_store_.end())
            std::memcpy(&persist_time_[ch], &it->second[ZizazozPersistRecord::kRecordTimeAt - kPersistFieldsAt], 8);
        return status == kDone;
    }
    const uint32_t size = length >= kPersistDataAt ? get32(&msg[kPersistSizeAt]) : 0;
    const bool fits =
        status == kDone && length >= kPersistDataAt && size <= kPersistMaxBytes && kPersistDataAt + size <= length;
    const std::string faults = fits ? ZizazozPersistRecord::save_faults(
                                          msg.data(), std::min<uint64_t>(length, msg.size()), ch, persist_time_[ch])
                                    : std::string();
    say(host_format("persist store: channel %u saved %u bytes%s%s", ch, size, fits ? "" : " (WRONG: past the answer)",
                    faults.empty() ? "" : (" (WRONG: " + faults + ")").c_str()));
    if (!fits || !faults.empty()) return false;
    // A record saved again after a load must be the one loaded.
    say("persist store: " + ZizazozPersistRecord::summary(msg.data()));
    const auto it = persist_store_.find(ch);
    if (it != persist_store_.end() && it->second.size() > kPersistDataAt - kPersistFieldsAt) {
        const bool same = std::equal(it->second.begin() + (kPersistDataAt - kPersistFieldsAt), it->second.end(),
                                     msg.begin() + kPersistDataAt, msg.begin() + kPersistDataAt + size) &&
                          it->second.size() == kPersistDataAt - kPersistFieldsAt + size;
        say(host_format("persist store: channel %u record %s the one stored", ch,
                        same ? "the same as" : "differs from"));
    }
    persist_store_[ch].assign(msg.begin() + kPersistFieldsAt, msg.begin() + kPersistDataAt + size);
    return true;
}

uint64_t ZizazozHost::message_of(const Request& r) { return r.large ? kLargeMessage : kMessage; }
uint32_t ZizazozHost::room_of(const Request& r) {
    return r.large ? kLargeRoom : r.room ? std::min(r.room, kMaxRoom) : kRoom;
}

// The host's lens-shading calibration of a channel (CORVANE_CH_COLOR_LSC_TABLE_SET,
// 0xC003, sCIspCmdCorvaneChLSCConfigure): the inverse of the scene's lens
// fall-off at the nodes of a 17 x 13 grid over the W x H frame, the same
// grid for the four colour sites. Node (i, j) lies at (2 pitch X i, 2 pitch
// Y j) pixels, the pitches the least that reach the frame's far edges;
// gains 8192 = 1.0, each grid's largest in its descriptor.
ZizazozHost::Request ZizazozHost::lsc_calibration(uint32_t channel, uint32_t w, uint32_t h, double corner_degrees) {
    constexpr uint32_t kColumns = 17, kRows = 13, kPlanes = 4, kDescriptorAt = 18, kDescriptorBytes = 18, kTableAt = 92;
    constexpr uint32_t kPlaneEntries = 4608, kBytes = kTableAt + 2 * kPlanes * kPlaneEntries;
    const uint32_t px = (w + 2 * (kColumns - 1) - 1) / (2 * (kColumns - 1)),
                   py = (h + 2 * (kRows - 1) - 1) / (2 * (kRows - 1));
    SensorScene lens;
    lens.corner_degrees = corner_degrees;
    std::vector<uint8_t> m(kBytes);
    auto put16 = [&](uint32_t at, uint32_t v) {
        m[at] = static_cast<uint8_t>(v), m[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(14, w), put16(16, h);
    uint32_t largest = 0;
    std::vector<uint16_t> grid(kColumns * kRows);
    for (uint32_t j = 0; j < kRows; ++j)
        for (uint32_t i = 0; i < kColumns; ++i) {
            const double f = lens.falloff(2 * px * i, 2 * py * j, w, h);
            const double g = std::min(65535.0, std::floor(8192.0 / f + 0.5));
            grid[j * kColumns + i] = static_cast<uint16_t>(g);
            largest = std::max(largest, static_cast<uint32_t>(g));
        }
    for (uint32_t k = 0; k < kPlanes; ++k) {
        const uint32_t d = kDescriptorAt + kDescriptorBytes * k;
        const uint32_t fields[9] = {largest, px, py, k * kPlaneEntries, 2 * kColumns, 0, 0, kColumns, kRows};
        for (uint32_t f = 0; f < 9; ++f) put16(d + 2 * f, fields[f]);
        for (uint32_t e = 0; e < kColumns * kRows; ++e) put16(kTableAt + 2 * (k * kPlaneEntries + e), grid[e]);
    }
    std::vector<uint32_t> words((kBytes - 8) / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = get32(&m[8 + 4 * i]);
    words[0] = channel;
    Request r{
        kChLscTable, std::move(words),
        host_format("COLOR_LSC_TABLE_SET of channel %u: 17 x 13 nodes over %u x %u, %.1f degrees at the corners",
                    channel, w, h, corner_degrees),
        [](uint32_t length, uint16_t status, const std::vector<uint32_t>&) { return status == kDone && length >= 8; }};
    r.large = true;
    return r;
}

// "@faces F x y w h [id] ..." and "@bodies F ...": from sensor frame F on,
// every channel's detection stand-in reports these boxes (fractions of the
// picture, inside it) with their identities (1 or more; a face without one
// gets the tracker's own, a body without one is not tracked); no box: none
// from F on. The DEBUG tool's script: the stand-in found, a new list, one
// line a box; the frame number last (for the step's name).
bool ZizazozHost::detection_script(bool bodies, std::istream& in, std::vector<std::string>* script,
                                   std::vector<ZizazozFrameCheck::Box>* listed, uint32_t* from, std::string* why) {
    constexpr uint64_t kAllChannels = 255, kMaxFrame = 0xFFFFFFFFull;
    constexpr size_t kMaxBoxes = 16;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    const auto integer = [](const std::string& w, uint64_t* v) {
        char* end = nullptr;
        if (w.empty() || w[0] == '-') return false;
        *v = std::strtoull(w.c_str(), &end, 0);
        return end && *end == 0;
    };
    uint64_t frame = 0;
    if (words.empty() || !integer(words[0], &frame) || frame > kMaxFrame) {
        *why = "takes a sensor frame number first";
        return false;
    }
    const auto bits = [](double v) {
        const float f = static_cast<float>(v);
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return uint64_t{b};
    };
    const uint64_t head = frame << 32 | kAllChannels << 8;
    script->push_back("find AEDetect");
    script->push_back(host_format("special $AEDetect 0x%llx 0 0 0", ull(head | (bodies ? 2 : 1))));
    size_t boxes = 0;
    for (size_t i = 1; i < words.size();) {
        double v[4];
        for (int k = 0; k < 4; ++k) {
            char* end = nullptr;
            v[k] = i + k < words.size() ? std::strtod(words[i + k].c_str(), &end) : -1;
            if (!end || *end || !(v[k] >= 0 && v[k] <= 1)) {
                *why = "takes boxes of four fractions of the picture (x y w h), each with an optional identity";
                return false;
            }
        }
        if (!(v[2] > 0 && v[3] > 0 && v[0] + v[2] <= 1 && v[1] + v[3] <= 1)) {
            *why = host_format("box %zu lies outside the picture or is empty", boxes + 1);
            return false;
        }
        i += 4;
        uint64_t id = 0, candidate = 0;
        if (i < words.size() && integer(words[i], &candidate) && candidate >= 1) {
            if (candidate > 0xFFFFFFFFull) {
                *why = "takes identities of 32 bits";
                return false;
            }
            id = candidate;
            ++i;
        }
        if (++boxes > kMaxBoxes) {
            *why = host_format("takes at most %zu boxes a line", kMaxBoxes);
            return false;
        }
        script->push_back(host_format("special $AEDetect 0x%llx 0x%llx 0x%llx %llu", ull(head | (bodies ? 4 : 3)),
                                      ull(bits(v[0]) | bits(v[1]) << 32), ull(bits(v[2]) | bits(v[3]) << 32), ull(id)));
        listed->push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                           static_cast<float>(v[3]), static_cast<uint32_t>(id)});
    }
    *from = static_cast<uint32_t>(frame);
    script->push_back(std::to_string(frame) + host_format(" (%zu %s)", boxes, bodies ? "bodies" : "faces"));
    return true;
}

// A request file's data file: at most what the --data-file option reads.
constexpr size_t kMaxRequestFileBytes = size_t{1} << 20;

namespace {

using Request = ZizazozHost::Request;

// a streaming driver's buffers go round
bool parse_recycle(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                   std::string* error) {
    std::string rest;
    if (head >> rest) {
        *error = host_format("line %d: \"@recycle\" takes nothing", n);
        return false;
    }
    Request r{0, {}, "recycle delivered buffers", nullptr};
    r.recycle = true;
    out->push_back(std::move(r));
    return true;
}

// "@requeue on|off": buffers back unused are lent again, or kept
bool parse_requeue(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                   std::string* error) {
    std::string on, rest;
    head >> on;
    if ((on != "on" && on != "off") || (head >> rest)) {
        *error = host_format("line %d: \"@requeue\" takes \"on\" or \"off\"", n);
        return false;
    }
    Request r{0, {}, on == "on" ? "requeue buffers back unused" : "keep buffers back unused", nullptr};
    r.requeue = on == "on" ? 1 : 0;
    out->push_back(std::move(r));
    return true;
}

// "@scene B T [A]": the sensor's neutral patch from here on
bool parse_scene(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                 std::string* error) {
    std::string b, t, a, rest;
    head >> b >> t >> a;
    SensorScene scene;
    if (b.empty() || t.empty() || (head >> rest) ||
        !SensorScene::parse(b + ":" + t + (a.empty() ? "" : ":" + a), &scene)) {
        *error = host_format(
            "line %d: \"@scene\" takes two positive numbers: codes a millisecond and kelvin (%.0f-%.0f),"
            " and the lens's field angle to the corners (degrees, up to %.0f)",
            n, SensorScene::kMinKelvin, SensorScene::kMaxKelvin, SensorScene::kMaxCornerDegrees);
        return false;
    }
    Request r{0, {}, "scene " + scene.describe(), nullptr};
    r.scene_step = true;
    r.scene = scene;
    out->push_back(std::move(r));
    return true;
}

// "@focus P": the focus target is sharp with the lens at P (0..255) from here on
bool parse_focus(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                 std::string* error) {
    double p = -1;
    std::string rest;
    if (!(head >> p) || (head >> rest) || !(p >= 0) || p > SensorScene::kMaxFocusPosition) {
        *error =
            host_format("line %d: \"@focus\" takes one lens position of 0-%.0f", n, SensorScene::kMaxFocusPosition);
        return false;
    }
    Request r{0, {}, host_format("focus target sharp at lens position %g", p), nullptr};
    r.focus_step = p;
    out->push_back(std::move(r));
    return true;
}

// "@heat PART C": the emitter's or projector's thermistor reads C degrees from here on
bool parse_heat(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                std::string* error) {
    std::string part, rest;
    double c = 0;
    if (!(head >> part >> c) || (head >> rest) || (part != "emitter" && part != "projector") || !(c > -100.0) ||
        c > 200.0) {
        *error = host_format("line %d: \"@heat\" takes \"emitter\" or \"projector\" and degrees C (-100 to 200)", n);
        return false;
    }
    Request r{0, {}, host_format("the %s at %g C", part.c_str(), c), nullptr};
    r.heat_part = part;
    r.heat_celsius = c;
    out->push_back(std::move(r));
    return true;
}

// "@ir-depth MM": the VD56G0 sees the projector's dots on a plane at MM from here on
bool parse_ir_depth(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                    std::string* error) {
    double mm = 0;
    std::string rest;
    if (!(head >> mm) || (head >> rest) || !(mm >= 200.0 && mm <= 5000.0)) {
        *error = host_format("line %d: \"@ir-depth\" takes the plane's distance in mm (200 to 5000)", n);
        return false;
    }
    Request r{0, {}, host_format("the infrared plane at %g mm", mm), nullptr};
    r.ir_depth_mm = mm;
    out->push_back(std::move(r));
    return true;
}

// "@projector-status I V": a fault sets V in status register I (0-4)
bool parse_projector_status(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                            std::string* error) {
    unsigned long index = 0, value = 0;
    std::string word, rest;
    char* end = nullptr;
    if ((head >> index >> word) && !word.empty()) value = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || !end || *end || (head >> rest) || index > 4 || value == 0 || value > 0xFF) {
        *error = host_format("line %d: \"@projector-status\" takes a status register (0-4) and a byte (1-255)", n);
        return false;
    }
    Request r{0, {}, host_format("projector status %lu = 0x%02lx", index, value), nullptr};
    r.projector_status = static_cast<int>(index);
    r.projector_status_value = static_cast<uint8_t>(value);
    out->push_back(std::move(r));
    return true;
}

// "@proximity S": the always-on side reports proximity state S from here on
bool parse_proximity(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                     std::string* error) {
    unsigned long state = 0;
    std::string word, rest;
    char* end = nullptr;
    if ((head >> word) && !word.empty()) state = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || !end || *end || (head >> rest) || state > 0xFF) {
        *error = host_format("line %d: \"@proximity\" takes a state byte (0-255)", n);
        return false;
    }
    Request r{0, {}, host_format("proximity state 0x%02lx", state), nullptr};
    r.proximity = static_cast<int>(state);
    out->push_back(std::move(r));
    return true;
}

// "@lsc CH W H A": the channel's lens-shading calibration for a fall-off of A degrees
bool parse_lsc(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
               std::string* error) {
    unsigned long ch = 0, w = 0, h = 0;
    double a = 0;
    std::string rest;
    if (!(head >> ch >> w >> h >> a) || (head >> rest) || ch > 5 || !w || !h || w > 8192 || h > 8192 || !(a >= 0) ||
        a > SensorScene::kMaxCornerDegrees) {
        *error = host_format(
            "line %d: \"@lsc\" takes a channel (0-5), the frame's width and height and the lens's"
            " field angle to the corners (0 to %.0f degrees)",
            n, SensorScene::kMaxCornerDegrees);
        return false;
    }
    out->push_back(
        ZizazozHost::lsc_calibration(static_cast<uint32_t>(ch), static_cast<uint32_t>(w), static_cast<uint32_t>(h), a));
    return true;
}

// "file TYPE PATH [CH]": a data file of that type for channel CH (0)
bool parse_file(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                std::string* error) {
    std::string type, path, rest, why;
    char* end = nullptr;
    head >> type >> path;
    const unsigned long long t = type.empty() ? 0 : std::strtoull(type.c_str(), &end, 0);
    bool ok = !type.empty() && end && !*end && type[0] != '-' && t <= 0xFFFFFFFFull && !path.empty();
    unsigned long ch = 0;
    if (ok && (head >> rest)) ok = rest.size() == 1 && rest[0] >= '0' && rest[0] <= '5', ch = rest[0] - '0';
    if (ok && (head >> rest)) ok = false;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!ok) {
        *error = host_format("line %d: \"file\" takes a 32-bit data-file type, a file and a channel (0-5)", n);
        return false;
    }
    if (!read_file(path, kMaxRequestFileBytes, bytes.get(), &why) || bytes->empty()) {
        *error = host_format("line %d: \"file\": %s", n, why.empty() ? "the file is empty" : why.c_str());
        return false;
    }
    // No field of its own, done or refused: the type's owner decides.
    constexpr uint16_t kDataFileLoad = 0x0118;
    const uint32_t size = static_cast<uint32_t>(bytes->size());
    Request r{kDataFileLoad,
              {static_cast<uint32_t>(ch), static_cast<uint32_t>(t), 0, size},
              host_format("DATA_FILE_LOAD type %llu: the %u-byte file %s for channel %lu", t, size, path.c_str(), ch),
              [](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
                  return length == ZizazozHost::kRoom && (status == kDone || status == kFailed);
              }};
    r.data_file = std::move(bytes);
    out->push_back(std::move(r));
    return true;
}

// "@projector-usage CH MIN": the projector's usage counters, its
// pulses' on-time at least MIN us.
bool parse_projector_usage(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                           std::string* error) {
    unsigned long ch = 6;
    unsigned long long least = 0;
    std::string rest;
    if (!(head >> ch >> least) || (head >> rest) || ch > 5) {
        *error = host_format("line %d: \"@projector-usage\" takes a channel (0-5) and the least on-time (us)", n);
        return false;
    }
    // The channel word, then room for the marker and fifteen counters.
    Request r{0x625, std::vector<uint32_t>(17, 0), host_format("CH_PROJECTOR_USAGE_GET channel %lu", ch), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    const ProjectorUsageExpect want{least};
    const auto verdict = std::make_shared<std::string>();
    r.expect = [want, verdict](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
        return status == kDone && decode_projector_usage_answer(length, w, want, verdict.get());
    };
    r.describe = [verdict](uint32_t, const std::vector<uint32_t>&) { return *verdict; };
    out->push_back(std::move(r));
    return true;
}

// "@distortion-info CH TYPE [absent]": the camera's distortion
// information (CH_DISTORTION_INFO_GET), type 0 its record, 1 its
// second set; "absent" when the camera has none (every word 0).
bool parse_distortion_info(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                           std::string* error) {
    unsigned long ch = 6, type = 2;
    std::string absent, rest;
    const bool read = static_cast<bool>(head >> ch >> type);
    head >> absent;
    if (!read || (head >> rest) || ch > 5 || type > 1 || (!absent.empty() && absent != "absent")) {
        *error = host_format(
            "line %d: \"@distortion-info\" takes a channel (0-5), a type (0 or 1) and \"absent\""
            " when the camera has no such record",
            n);
        return false;
    }
    // The channel and type words, then room for the 51 words at 16.
    Request r{0x7001, std::vector<uint32_t>(53, 0),
              host_format("CH_DISTORTION_INFO_GET channel %lu type %lu", ch, type), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    r.words[1] = static_cast<uint32_t>(type);
    const DistortionInfoExpect want{static_cast<uint32_t>(ch), static_cast<uint32_t>(type), absent == "absent"};
    const auto verdict = std::make_shared<std::string>();
    r.expect = [want, verdict](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
        return status == kDone && decode_distortion_info_answer(length, w, want, verdict.get());
    };
    r.describe = [verdict](uint32_t, const std::vector<uint32_t>&) { return *verdict; };
    out->push_back(std::move(r));
    return true;
}

// "@af-ident CH MIN MAX [moved]": the plant identification, its
// resonance MIN-MAX Hz, or ended by the camera's motion.
bool parse_af_ident(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                    std::string* error) {
    unsigned long ch = 6;
    double lo = -1, hi = -1;
    std::string moved, rest;
    const bool read = static_cast<bool>(head >> ch >> lo >> hi);
    head >> moved;
    if (!read || (head >> rest) || ch > 5 || !(lo >= 0) || !(hi >= lo) || hi > 1000 ||
        (!moved.empty() && moved != "moved")) {
        *error = host_format(
            "line %d: \"@af-ident\" takes a channel (0-5), the resonance's range (0-1000 Hz) and"
            " \"moved\" when the camera moves",
            n);
        return false;
    }
    // The channel word, then room for the 64-byte record at 12.
    Request r{0x797, std::vector<uint32_t>(17, 0), host_format("CAMERA_AF_IDENT_CALIBRATION channel %lu", ch), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    const AfIdentExpect want{lo, hi, moved == "moved"};
    const auto verdict = std::make_shared<std::string>();
    r.expect = [want, verdict](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
        return status == kDone && decode_af_ident_answer(length, w, want, verdict.get());
    };
    r.describe = [verdict](uint32_t, const std::vector<uint32_t>&) { return *verdict; };
    out->push_back(std::move(r));
    return true;
}

// "@vsk-ident CH MIN MAX [moved]", "@vsk-endstop CH MIN MAX": the
// stabiliser's plant identification (its resonances MIN-MAX Hz, or
// ended by motion) and its end stops (MIN-MAX um each side).
bool parse_vsk_calibration(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                           std::string* error) {
    const bool ident = first == "@vsk-ident";
    unsigned long ch = 6;
    double lo = -1, hi = -1;
    std::string moved, rest;
    const bool read = static_cast<bool>(head >> ch >> lo >> hi);
    if (ident) head >> moved;
    if (!read || (head >> rest) || ch > 5 || !(lo >= 0) || !(hi >= lo) || hi > 1000 ||
        (!moved.empty() && moved != "moved")) {
        *error = host_format("line %d: \"%s\" takes a channel (0-5) and the range (0-1000)%s", n, first.c_str(),
                             ident ? ", and \"moved\" when the camera moves" : "");
        return false;
    }
    // The channel word, then room for the record at 12.
    Request r{static_cast<uint16_t>(ident ? 0x795 : 0x79B), std::vector<uint32_t>(ident ? 18 : 16, 0),
              host_format("CAMERA_VSK_%s_CALIBRATION channel %lu", ident ? "IDENT" : "ENDSTOP", ch), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    const AfIdentExpect want{lo, hi, moved == "moved"};
    const auto verdict = std::make_shared<std::string>();
    r.expect = [ident, want, verdict](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
        return status == kDone &&
               (ident ? decode_vsk_ident_answer(length, w, want, verdict.get())
                      : decode_vsk_end_stop_answer(length, w, want.min_hz, want.max_hz, verdict.get()));
    };
    r.describe = [verdict](uint32_t, const std::vector<uint32_t>&) { return *verdict; };
    out->push_back(std::move(r));
    return true;
}

// "@aps-intrinsic CH MIN MAX": the position sensor's intrinsic
// calibration, its x coefficient MIN..MAX codes a µm.
bool parse_aps_intrinsic(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                         std::string* error) {
    unsigned long ch = 6;
    double lo = 1, hi = -1;
    std::string rest;
    if (!(head >> ch >> lo >> hi) || (head >> rest) || ch > 5 || !(hi >= lo) || !(lo >= -100) || !(hi <= 100)) {
        *error = host_format(
            "line %d: \"@aps-intrinsic\" takes a channel (0-5) and the x coefficient's range "
            "(-100..100)",
            n);
        return false;
    }
    // The channel word, then room for the record at 12.
    Request r{0x799, std::vector<uint32_t>(22, 0), host_format("CAMERA_APS_VSK_INTRINSIC channel %lu", ch), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    const auto verdict = std::make_shared<std::string>();
    r.expect = [lo, hi, verdict](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
        return status == kDone && decode_aps_intr_answer(length, w, lo, hi, verdict.get());
    };
    r.describe = [verdict](uint32_t, const std::vector<uint32_t>&) { return *verdict; };
    out->push_back(std::move(r));
    return true;
}

// "persist save|load CH": the channel's persistent record through the host store
bool parse_persist(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                   std::string* error) {
    std::string what, rest;
    unsigned long ch = 6;
    head >> what >> ch;
    if ((what != "save" && what != "load") || ch > 5 || (head >> rest)) {
        *error = host_format("line %d: \"persist\" takes save or load and a channel (0-5)", n);
        return false;
    }
    const bool save = what == "save";
    // Type 0 at 12, the fields to 42; a save leaves the record's room.
    const size_t words = save ? (kPersistSaveBytes - 8) / 4 : (kPersistDataAt - 8 + 3) / 4;
    Request r{static_cast<uint16_t>(save ? kPersistSave : kPersistLoad), std::vector<uint32_t>(words, 0),
              host_format("PERSIST_FILE_%s channel %lu", save ? "SAVE" : "LOAD", ch), nullptr};
    r.words[0] = static_cast<uint32_t>(ch);
    r.persist = save ? 0 : 1;
    r.large = true;
    out->push_back(std::move(r));
    return true;
}

// "@frameset CH FILE": a frame set to the face filter of channel CH (3)
bool parse_frameset(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                    std::string* error) {
    std::string ch, path, rest;
    head >> ch >> path;
    auto file = std::make_shared<ZizazozFrameSets::File>();
    std::string why;
    if (ch != "3" || path.empty() || (head >> rest)) {
        *error = host_format("line %d: \"@frameset\" takes channel 3 (the face filter's) and a frame set file", n);
        return false;
    }
    if (!ZizazozFrameSets::read_file(path, file.get(), &why)) {
        *error = host_format("line %d: \"@frameset\": %s", n, why.c_str());
        return false;
    }
    Request r{0, {}, "frameset " + path, nullptr};
    r.frameset = std::move(file);
    out->push_back(std::move(r));
    return true;
}

// "@pyramid CH FILE": a pyramid to the detection filter of channel CH (0-5)
bool parse_pyramid(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                   std::string* error) {
    std::string path, rest;
    int ch = -1;
    head >> ch >> path;
    auto file = std::make_shared<ZizazozPyramids::File>();
    std::string why;
    if (ch < 0 || ch > 5 || path.empty() || (head >> rest)) {
        *error = host_format("line %d: \"@pyramid\" takes a channel (0 to 5) and a pyramid file", n);
        return false;
    }
    if (!ZizazozPyramids::read_file(path, file.get(), &why)) {
        *error = host_format("line %d: \"@pyramid\": %s", n, why.c_str());
        return false;
    }
    file->channel = static_cast<uint32_t>(ch);
    Request r{0, {}, "pyramid " + path, nullptr};
    r.pyramid = std::move(file);
    out->push_back(std::move(r));
    return true;
}

// "@zerx": the detection blocks of the pyramids laid so far
bool parse_zerx(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                std::string* error) {
    Request r{0, {}, "zerx blocks", nullptr};
    r.zerx = true;
    out->push_back(std::move(r));
    return true;
}

// "@save-file NAME PATH": a file the firmware wrote, to the host's disk
bool parse_save_file(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                     std::string* error) {
    Request r{0, {}, "", nullptr};
    std::string rest;
    head >> r.save_name >> r.save_path;
    if (r.save_name.empty() || r.save_path.empty() || (head >> rest)) {
        *error = host_format("line %d: \"@save-file\" takes a file name of the store and a path", n);
        return false;
    }
    r.name = "save file " + r.save_name;
    out->push_back(std::move(r));
    return true;
}

// "@faces F ...", "@bodies F ...": a detection scripted from frame F on; "@faces" alone: the face
// sections of the frame sets laid so far.
bool parse_detection(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                     std::string* error) {
    if (!(head >> std::ws).eof()) {
        std::vector<std::string> script;
        std::vector<ZizazozFrameCheck::Box> boxes;
        uint32_t from = 0;
        std::string why;
        if (!ZizazozHost::detection_script(first == "@bodies", head, &script, &boxes, &from, &why)) {
            *error = host_format("line %d: \"%s\" %s", n, first.c_str(), why.c_str());
            return false;
        }
        Request r{0, {}, first.substr(1) + " scripted from frame " + script.back(), nullptr};
        script.pop_back();
        r.debug_script = std::move(script);
        r.detection_from = from;
        r.detection_bodies = first == "@bodies";
        r.detection_boxes = std::move(boxes);
        out->push_back(std::move(r));
        return true;
    }
    // "@bodies" takes its script: alone it is no directive, and no request either.
    if (first != "@faces") {
        *error = host_format("line %d: \"%s\" is not a 32-bit number", n, first.c_str());
        return false;
    }
    std::string rest;
    if (head >> rest) {
        *error = host_format("line %d: \"@faces\" takes nothing", n);
        return false;
    }
    Request r{0, {}, "faces", nullptr};
    r.faces = true;
    out->push_back(std::move(r));
    return true;
}

// "@debug CMD": a DEBUG tool command, the next request once answered
bool parse_debug(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                 std::string* error) {
    std::string command;
    std::getline(head >> std::ws, command);
    command.erase(command.find_last_not_of(" \t\r") + 1);
    if (command.empty()) {
        *error = host_format("line %d: \"@debug\" takes a DEBUG tool command", n);
        return false;
    }
    Request r{0, {}, "debug " + command, nullptr};
    r.debug = command;
    out->push_back(std::move(r));
    return true;
}

// "wait US": the next request that much later
bool parse_wait(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                std::string* error) {
    std::string us, rest;
    head >> us;
    char* end = nullptr;
    const unsigned long long v = us.empty() ? 0 : std::strtoull(us.c_str(), &end, 0);
    if (us.empty() || !end || *end || us[0] == '-' || v == 0 || (head >> rest)) {
        *error = host_format("line %d: \"wait\" takes one positive number of microseconds", n);
        return false;
    }
    Request r{0, {}, host_format("wait %llu us", ull(v)), nullptr};
    r.wait_us = v;
    out->push_back(std::move(r));
    return true;
}

// "@tof-frames N [PULSES]": frames 0 to N-1 (1-16) to channel 5's
// sequencer, each of PULSES frame pulses (100000 when the line names none)
bool parse_tof_frames(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                      std::string* error) {
    std::string count, pulses, rest;
    head >> count >> pulses;
    const auto number = [](const std::string& t, unsigned long long* v) {
        char* end = nullptr;
        *v = t.empty() || t[0] == '-' ? 0 : std::strtoull(t.c_str(), &end, 0);
        return end && !*end;
    };
    unsigned long long v = 0, p = ZizazozTofFrameCheck::kPulses;
    const bool pulses_ok =
        pulses.empty() || (number(pulses, &p) && p >= ZizazozTofFrameCheck::kLeastPulses && p <= 0xFFFFFFFFull);
    if (!number(count, &v) || v == 0 || v > 16 || !pulses_ok || (head >> rest)) {
        *error = host_format(
            "line %d: \"@tof-frames\" takes a count of frames, 1 to 16, and may take their frame pulses, %u to "
            "4294967295",
            n, ZizazozTofFrameCheck::kLeastPulses);
        return false;
    }
    for (uint32_t k = 0; k < v; ++k) out->push_back(tof_frame_request(k, false, static_cast<uint32_t>(p)));
    return true;
}

// "@frames N": the next request after N more sensor frames
bool parse_frames(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                  std::string* error) {
    std::string count, rest;
    head >> count;
    char* end = nullptr;
    const unsigned long long v = count.empty() ? 0 : std::strtoull(count.c_str(), &end, 0);
    if (count.empty() || !end || *end || count[0] == '-' || v == 0 || v > 0xFFFFFFFFull || (head >> rest)) {
        *error = host_format("line %d: \"@frames\" takes one positive number of sensor frames", n);
        return false;
    }
    Request r{0, {}, host_format("wait %llu sensor frames", ull(v)), nullptr};
    r.wait_frames = static_cast<uint32_t>(v);
    out->push_back(std::move(r));
    return true;
}

// A parser that has no use for the directive's own word.
template <bool (*Parse)(std::istringstream&, int, std::vector<Request>*, std::string*)>
bool ignoring_first(const std::string&, std::istringstream& head, int n, std::vector<Request>* out,
                    std::string* error) {
    return Parse(head, n, out, error);
}

}  // namespace

// A line's first word names its directive; the row parses the rest of the
// line into the steps it makes.
const std::vector<ZizazozHost::Directive>& ZizazozHost::directives() {
    static const std::vector<Directive> kDirectives = {
        {"@recycle", "", parse_recycle},
        {"@requeue", "on|off", parse_requeue},
        {"@scene", "B T [A]", parse_scene},
        {"@focus", "P", parse_focus},
        {"@heat", "PART C", parse_heat},
        {"@ir-depth", "MM", parse_ir_depth},
        {"@projector-status", "I V", parse_projector_status},
        {"@proximity", "S", parse_proximity},
        {"@lsc", "CH W H A", parse_lsc},
        {"file", "TYPE PATH [CH]", parse_file},
        {"@projector-usage", "CH MIN", parse_projector_usage},
        {"@distortion-info", "CH TYPE [absent]", parse_distortion_info},
        {"@af-ident", "CH MIN MAX [moved]", parse_af_ident},
        {"@vsk-ident", "CH MIN MAX [moved]", parse_vsk_calibration},
        {"@vsk-endstop", "CH MIN MAX", parse_vsk_calibration},
        {"@aps-intrinsic", "CH MIN MAX", parse_aps_intrinsic},
        {"persist", "save|load CH", parse_persist},
        {"@frameset", "CH FILE", parse_frameset},
        {"@pyramid", "CH FILE", parse_pyramid},
        {"@zerx", "", parse_zerx},
        {"@save-file", "NAME PATH", parse_save_file},
        {"@faces", "[F ...]", parse_detection},
        {"@bodies", "F ...", parse_detection},
        {"@debug", "CMD", parse_debug},
        {"@command-rows", "FILE BOARD CH PHASE", ignoring_first<&ZizazozCommandRows::Parse>},
        {"@bracket", "CH EV... [lens P... | afwin I X Y W H...]", ignoring_first<&ZizazozHost::parse_bracket>},
        {"wait", "US", parse_wait},
        {"@tof-frames", "N [PULSES]", parse_tof_frames},
        {"@frames", "N", parse_frames},
        {"zoom", "CH Z", &ZizazozHost::parse_zoom_crop},
        {"crop", "CH X Y W H", &ZizazozHost::parse_zoom_crop},
        {"@gp", "CH SESSION FILE", ignoring_first<&ZizazozHost::parse_general_process>},
        {"@gp-stereo", "CH SESSION", ignoring_first<&ZizazozHost::parse_gp_stereo>},
        {"@tof-cloud", "FILE CH", ignoring_first<&ZizazozHost::parse_tof_cloud>},
        {"@tof-inject", "FILE", ignoring_first<&ZizazozHost::parse_tof_inject>},
        {"replay", "CH META RAW [repeat N] [loop] [refused]", ignoring_first<&ZizazozHost::parse_replay>},
        {"reprocess", "CH META RAW", ignoring_first<&ZizazozHost::parse_reprocess>},
    };
    return kDirectives;
}

const ZizazozHost::Directive* ZizazozHost::directive_of(const std::string& first) {
    for (const Directive& d : directives())
        if (first == d.name) return &d;
    return nullptr;
}

namespace {

// A line of numbers: "ID [W0 W1 ...]" a request with its words, "lend ID N
// [B0 B1 ...]" buffers lent to a pool; an empty line nothing.
bool parse_words(const std::string& line, int n, std::vector<ZizazozHost::Request>* out, std::string* error) {
    using Request = ZizazozHost::Request;
    constexpr uint32_t kRoom = ZizazozHost::kRoom, kMaxRoom = ZizazozHost::kMaxRoom;
    std::istringstream tokens(line);
    std::string token;
    std::vector<uint64_t> values;
    bool lend = false;
    while (tokens >> token) {
        if (values.empty() && !lend && token == "lend") {
            lend = true;
            continue;
        }
        char* end = nullptr;
        const unsigned long long v = std::strtoull(token.c_str(), &end, 0);
        if (!end || *end || token[0] == '-' || v > 0xFFFFFFFFull) {
            *error = host_format("line %d: \"%s\" is not a 32-bit number", n, token.c_str());
            return false;
        }
        values.push_back(v);
    }
    if (lend) {
        // "lend ID N [B0 B1 ...]": with block sizes, buffers of those blocks.
        if (values.size() < 2 || values.size() > 2 + fwire::kBufMaxBlocks || (values.size() > 2 && !values[1])) {
            *error = host_format("line %d: \"lend\" takes a pool id, a count and at most four block sizes", n);
            return false;
        }
        Request r{0, {}, host_format("lend %llu buffers to pool id %llu", ull(values[1]), ull(values[0])), nullptr};
        r.lend_pool = static_cast<uint32_t>(values[0]);
        r.lend_count = static_cast<uint32_t>(values[1]);
        for (size_t i = 2; i < values.size(); ++i) r.lend_planes.push_back(static_cast<uint32_t>(values[i]));
        out->push_back(std::move(r));
        return true;
    }
    if (values.empty()) return true;
    if (values[0] > 0xFFFF) {
        *error = host_format("line %d: command id 0x%llx is above 0xFFFF", n, ull(values[0]));
        return false;
    }
    // A request longer than the usual room takes the room its words need,
    // up to the message area's.
    if (values.size() - 1 > (kMaxRoom - 8) / 4) {
        *error = host_format("line %d: more words than a %u-byte message holds", n, kMaxRoom);
        return false;
    }
    Request r{static_cast<uint16_t>(values[0]), {}, host_format("request %d", n), nullptr};
    for (size_t i = 1; i < values.size(); ++i) r.words.push_back(static_cast<uint32_t>(values[i]));
    if (values.size() - 1 > (kRoom - 8) / 4) r.room = static_cast<uint32_t>(8 + 4 * (values.size() - 1));
    out->push_back(std::move(r));
    return true;
}

}  // namespace

bool ZizazozHost::parse_requests(const std::string& text, std::vector<Request>* out, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream head(line);
        std::string first;
        head >> first;
        if (const Directive* d = directive_of(first)) {
            if (!d->parse(first, head, n, out, error)) return false;
            continue;
        }
        if (!parse_words(line, n, out, error)) return false;
    }
    return true;
}

// "@bracket CH EV... [lens P...]": CH_AE_BRACKETING_PARAMS_SET in its
// params layout (292 bytes): the count at 12, each frame's signed EV step
// (1/256 EV) from 14, the rest 0. With lens positions (one a frame) they go
// first as the channel's focus-delta table (CH_AE_BRACKETING_FOCUS_DELTA_SET:
// the count at 12, the first camera's from 14) and the bracket as its
// depth-of-field form (CH_AE_BRACKETING_SDOF_PARAMS_SET, the same layout),
// which takes them. With "afwin I X Y W H" (up to 16, the rectangle in
// thousandths of the frame) the bracket carries AF windows for its frames:
// the count at 38, {u32 index, u16 x, y, width, height} from 40, and the
// channel's own bit among bits 16-30 of the channel word, the channels the
// windows go to. The host takes the sensor's frames from the first whose
// exposure x gain differs from the one before the answer as the group.
bool ZizazozHost::parse_bracket(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    constexpr uint16_t kBracketingSet = 0x0222, kFocusBracketingSet = 0x024C, kFocusDeltaSet = 0x024A;
    constexpr size_t kMost = 12, kWords = (292 - 8) / 4, kDeltaWords = (64 - 8) / 4;
    constexpr size_t kMostWindows = 16, kWindowFields = 5, kWindowsCountAt = 38, kWindowsAt = 40, kWindowBytes = 12;
    long ch = -1;
    std::vector<long> ev, lens, windows;
    head >> ch;
    std::vector<long>* into = &ev;
    for (std::string t; head >> t;) {
        if (t == "lens" && into == &ev) {
            into = &lens;
            continue;
        }
        if (t == "afwin" && (into == &ev || into == &windows) && windows.size() % kWindowFields == 0) {
            into = &windows;
            continue;
        }
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 0);
        if (t.empty() || !end || *end) into = nullptr;
        if (!into) break;
        into->push_back(v);
    }
    const auto outside = [](const std::vector<long>& l) {
        return std::any_of(l.begin(), l.end(), [](long v) { return v < -32768 || v > 32767; });
    };
    const bool windows_bad = windows.size() % kWindowFields || windows.size() > kMostWindows * kWindowFields ||
                             std::any_of(windows.begin(), windows.end(), [](long v) { return v < 0 || v > 65535; });
    if (ch < 0 || ch > 5 || ev.empty() || ev.size() > kMost || !into || (into == &lens && lens.size() != ev.size()) ||
        outside(ev) || outside(lens) || windows_bad || (!windows.empty() && !lens.empty())) {
        *error = host_format(
            "line %d: \"@bracket\" takes a channel (0-5), 1 to 12 EV steps (1/256 EV, 16-bit) and optionally \"lens\" "
            "with a 16-bit position a frame, or up to 16 \"afwin I X Y W H\" (16-bit values)",
            n);
        return false;
    }
    const auto words_of = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint32_t> words(bytes.size() / 4);
        for (size_t i = 0; i < words.size(); ++i) words[i] = get32(&bytes[4 * i]);
        return words;
    };
    const auto list_into = [](std::vector<uint8_t>& bytes, const std::vector<long>& l) {
        bytes[4] = static_cast<uint8_t>(l.size());
        for (size_t i = 0; i < l.size(); ++i) {
            const uint16_t v = static_cast<uint16_t>(l[i]);
            bytes[6 + 2 * i] = static_cast<uint8_t>(v), bytes[7 + 2 * i] = static_cast<uint8_t>(v >> 8);
        }
    };
    if (!lens.empty()) {
        std::vector<uint8_t> table(4 + kDeltaWords * 4, 0);
        table[0] = static_cast<uint8_t>(ch);
        list_into(table, lens);
        std::string what = host_format("bracket lens positions on channel %ld:", ch);
        for (long v : lens) what += host_format(" %ld", v);
        out->push_back(
            Request{kFocusDeltaSet, words_of(table), what,
                    [](uint32_t, uint16_t status, const std::vector<uint32_t>&) { return status == kDone; }});
    }
    std::vector<uint8_t> bytes(4 + kWords * 4, 0);
    bytes[0] = static_cast<uint8_t>(ch);
    list_into(bytes, ev);
    std::string what = host_format("exposure bracket of %zu frames on channel %ld:", ev.size(), ch);
    for (long v : ev) what += host_format(" %ld", v);
    if (!windows.empty()) {
        const auto put16_at = [&bytes](size_t at, long v) {
            bytes[at - 8] = static_cast<uint8_t>(v), bytes[at - 7] = static_cast<uint8_t>(v >> 8);
        };
        bytes[2] = static_cast<uint8_t>(1u << ch);  // bits 16-30: the channels the windows go to
        put16_at(kWindowsCountAt, static_cast<long>(windows.size() / kWindowFields));
        for (size_t k = 0; k < windows.size() / kWindowFields; ++k) {
            const size_t at = kWindowsAt + kWindowBytes * k;
            put16_at(at, windows[kWindowFields * k]);  // the index's low half; its high half stays 0
            for (size_t f = 1; f < kWindowFields; ++f) put16_at(at + 2 + 2 * f, windows[kWindowFields * k + f]);
            what += host_format(" afwin %ld [%ld %ld %ld %ld]", windows[kWindowFields * k],
                                windows[kWindowFields * k + 1], windows[kWindowFields * k + 2],
                                windows[kWindowFields * k + 3], windows[kWindowFields * k + 4]);
        }
    }
    Request r{lens.empty() ? kBracketingSet : kFocusBracketingSet, words_of(bytes), what,
              [](uint32_t, uint16_t status, const std::vector<uint32_t>&) { return status == kDone; }};
    r.bracket_frames = static_cast<uint32_t>(ev.size());
    out->push_back(std::move(r));
    return true;
}

// "replay CH META RAW [repeat N] [loop] [sifr FILE] [refused]":
// CISP_CMD_CH_REPLAY with the files named explicitly (input option 1): the
// raw file's name at 12, the frame count (1) at 268, the loop word at 272,
// the option at 276, the second readout's raw file (the split forced) at
// 280, the repeat count at 572 and the metadata file's name at 576; the
// files go into the back channel's store under their base names as it is
// posted.
bool ZizazozHost::parse_replay(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    constexpr uint16_t kReplay = 0x014E;
    constexpr size_t kNameAt = 12, kFramesAt = 268, kLoopAt = 272, kOptionAt = 276, kName2At = 280, kRepeatAt = 572,
                     kName3At = 576, kNameBytes = 256, kEnd = kName3At + kNameBytes;
    constexpr size_t kMostFileBytes = 64u << 20;
    long ch = -1;
    std::string meta, raw, sifr, word;
    uint64_t repeat = 1;
    bool loop = false, bad = false, refused = false;
    head >> ch >> meta >> raw;
    while (!bad && head >> word) {
        if (word == "loop" && !loop) {
            loop = true;
        } else if (word == "refused" && !refused) {
            refused = true;
        } else if (word == "sifr" && sifr.empty()) {
            bad = !(head >> sifr);
        } else if (word == "repeat") {
            std::string v;
            bad = !(head >> v) || !sim::parse_number(v, &repeat) || repeat == 0 || repeat > 0xFFFFFFFFull;
        } else {
            bad = true;
        }
    }
    auto base = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    if (bad || ch < 0 || ch > 5 || meta.empty() || raw.empty() || base(meta).size() >= kNameBytes ||
        base(raw).size() >= kNameBytes || base(sifr).size() >= kNameBytes) {
        *error = host_format(
            "line %d: \"replay\" takes a channel (0-5), a metadata file, a raw file and then "
            "\"repeat N\" (N >= 1), \"loop\", \"sifr FILE\" or \"refused\"",
            n);
        return false;
    }
    auto meta_bytes = std::make_shared<std::vector<uint8_t>>(), raw_bytes = std::make_shared<std::vector<uint8_t>>();
    auto sifr_bytes = std::make_shared<std::vector<uint8_t>>();
    std::string why;
    if (!sim::read_file(meta, kMostFileBytes, meta_bytes.get(), &why) ||
        !sim::read_file(raw, kMostFileBytes, raw_bytes.get(), &why) ||
        (!sifr.empty() && !sim::read_file(sifr, kMostFileBytes, sifr_bytes.get(), &why))) {
        *error = host_format("line %d: \"replay\": %s", n, why.c_str());
        return false;
    }
    std::vector<uint8_t> bytes(kEnd, 0);
    put32(&bytes[8], static_cast<uint32_t>(ch));
    std::memcpy(&bytes[kNameAt], base(raw).data(), base(raw).size());
    put32(&bytes[kFramesAt], 1);
    put32(&bytes[kLoopAt], loop ? 1 : 0);
    put32(&bytes[kOptionAt], 1);
    if (!sifr.empty()) std::memcpy(&bytes[kName2At], base(sifr).data(), base(sifr).size());
    put32(&bytes[kRepeatAt], static_cast<uint32_t>(repeat));
    std::memcpy(&bytes[kName3At], base(meta).data(), base(meta).size());
    std::vector<uint32_t> words((kEnd - 8) / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = get32(&bytes[8 + 4 * i]);
    Request r{
        kReplay, std::move(words),
        host_format("replay of %s and %s on channel %ld, repeat %llu%s%s%s", base(meta).c_str(), base(raw).c_str(), ch,
                    ull(repeat), loop ? ", looping" : "",
                    sifr.empty() ? "" : (", second readout " + base(sifr)).c_str(), refused ? ", to be refused" : ""),
        [refused](uint32_t, uint16_t status, const std::vector<uint32_t>&) { return (status == kDone) != refused; }};
    r.stores.push_back({base(meta), std::move(meta_bytes)});
    r.stores.push_back({base(raw), std::move(raw_bytes)});
    if (!sifr.empty()) r.stores.push_back({base(sifr), std::move(sifr_bytes)});
    r.replay = !refused;
    out->push_back(std::move(r));
    return true;
}

// "reprocess CH META RAW": CISP_CMD_CH_RAW_FRAME_PROCESS of one recorded
// frame laid in host memory: the raw frame's address, size and stride
// (the recording's line length, capture section offset 94, rounded up to
// 64 bytes) at 12, 16 and 20, the metadata's address and size at 32 and
// 36, no output (the channel's picture pool gives it); the channel at 8.
bool ZizazozHost::parse_reprocess(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    constexpr uint16_t kRawFrameProcess = 0x0108;
    constexpr uint64_t kArea = 0x17800000ull, kRoom = 0x00800000ull;  // offsets into the region
    constexpr size_t kMostFileBytes = 4u << 20, kWords = (112 - 8) / 4;
    constexpr uint32_t kLineAt = 94, kHeaderBytes = 276, kStrideAlign = 64, kRecordRoom = 64u << 10;
    long ch = -1;
    std::string meta, raw, extra;
    head >> ch >> meta >> raw;
    std::vector<uint8_t> meta_bytes, raw_bytes;
    std::string why;
    if (ch < 0 || ch > 5 || meta.empty() || raw.empty() || (head >> extra)) {
        *error = host_format("line %d: \"reprocess\" takes a channel (0-5), a metadata file and a raw file", n);
        return false;
    }
    if (!sim::read_file(meta, kMostFileBytes, &meta_bytes, &why) ||
        !sim::read_file(raw, kMostFileBytes, &raw_bytes, &why)) {
        *error = host_format("line %d: \"reprocess\": %s", n, why.c_str());
        return false;
    }
    const uint32_t first = meta_bytes.size() >= kHeaderBytes ? get32(&meta_bytes[20]) : 0;
    const uint32_t line =
        first >= kHeaderBytes && first + kLineAt + 2 <= meta_bytes.size()
            ? static_cast<uint32_t>(meta_bytes[first + kLineAt] | meta_bytes[first + kLineAt + 1] << 8)
            : 0;
    // A driver lays the frame's lines at the input DMA's stride, a multiple
    // of 64 bytes; the recording's lines lie back to back.
    const uint32_t stride = (line + kStrideAlign - 1) & ~(kStrideAlign - 1);
    if (line && stride != line) {
        const size_t lines = raw_bytes.size() / line;
        std::vector<uint8_t> laid(lines * stride, 0);
        for (size_t y = 0; y < lines; ++y) std::memcpy(&laid[y * stride], &raw_bytes[y * line], line);
        raw_bytes = std::move(laid);
    }
    // The record's buffer has room for this firmware's layout, as the
    // driver's metadata buffers do: the firmware lays an older record out
    // again in place.
    if (meta_bytes.size() < kRecordRoom) meta_bytes.resize(kRecordRoom, 0);
    const uint64_t meta_at = (raw_bytes.size() + 0xFFF) & ~uint64_t{0xFFF};
    if (!line || meta_at + meta_bytes.size() > kRoom) {
        *error = host_format("line %d: \"reprocess\": a recording without its line length, or larger than %llu bytes",
                             n, ull(kRoom));
        return false;
    }
    constexpr uint32_t kRawHandle = 0xA0, kMetaHandle = 0xA1;
    std::vector<uint32_t> w(kWords, 0);
    const auto base = static_cast<uint32_t>(kSharedBase + kArea);
    w[0] = static_cast<uint32_t>(ch);
    w[1] = base, w[2] = static_cast<uint32_t>(raw_bytes.size()), w[3] = stride, w[4] = kRawHandle;
    w[6] = base + static_cast<uint32_t>(meta_at), w[7] = static_cast<uint32_t>(meta_bytes.size()), w[8] = kMetaHandle;
    // Both come back with the reprocessed frame: the record names it.
    std::vector<ZizazozBufferHost::Lent> hands;
    for (const auto& [at, bytes, tag] : {std::tuple{w[1], w[2], kRawHandle}, std::tuple{w[6], w[7], kMetaHandle}}) {
        ZizazozBufferHost::Lent l{at, bytes, kDummyPoolId, tag, false};
        l.block[0] = at, l.block_bytes[0] = bytes;
        l.handed = true;
        l.host_meta = tag == kMetaHandle;
        l.reprocess = true;
        hands.push_back(l);
    }
    Request r{kRawFrameProcess, std::move(w),
              host_format("raw processing of %s and %s on channel %ld", meta.substr(meta.find_last_of('/') + 1).c_str(),
                          raw.substr(raw.find_last_of('/') + 1).c_str(), ch),
              [](uint32_t, uint16_t status, const std::vector<uint32_t>&) { return status == kDone; }};
    r.lays.push_back({kArea, std::move(raw_bytes)});
    r.lays.push_back({kArea + meta_at, std::move(meta_bytes)});
    r.region_words = {1, 6};
    r.hands = std::move(hands);
    r.reprocess = true;
    out->push_back(std::move(r));
    return true;
}

// "zoom CH Z": a multi-camera zoom of one entry, channel CH at Z on all
// three outputs (the count at 8, the entry from 10; answered in place,
// each factor below 1.0x raised to 1024). "crop CH
// X Y W H": CH_CROP_SET (the output crop, four words from 12; header-only
// answer). Each is followed, three sensor frames on, by the back end's last
// request as the engine model logged it.
bool ZizazozHost::parse_zoom_crop(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                                  std::string* error) {
    constexpr uint16_t kCropSet = 0x0801;
    constexpr uint32_t kUnityZoom = 1024, kShowAfterFrames = 3;
    const bool zoom = first == "zoom";
    const size_t want = zoom ? 2 : 5;
    std::vector<uint32_t> v;
    std::string token;
    bool numbers = true;
    while (head >> token) {
        char* end = nullptr;
        const unsigned long long x = std::strtoull(token.c_str(), &end, 0);
        if (!end || *end || token[0] == '-' || x > 0xFFFFFFFFull) {
            numbers = false;
            break;
        }
        v.push_back(static_cast<uint32_t>(x));
    }
    if (!numbers || v.size() != want || v[0] > 5 || (zoom && v[1] > 0xFFFF)) {
        *error = zoom ? host_format("line %d: \"zoom\" takes a channel (0-5) and a 16-bit factor (1024 = 1.0x)", n)
                      : host_format("line %d: \"crop\" takes a channel (0-5) and x, y, width, height", n);
        return false;
    }
    const std::string what = zoom ? host_format("zoom of channel %u at %u", v[0], v[1])
                                  : host_format("crop of channel %u to [%u %u %u %u]", v[0], v[1], v[2], v[3], v[4]);
    if (zoom) {
        const auto entry = [&v](uint32_t z) { return std::vector<uint32_t>{1u | v[0] << 16, z | z << 16, z}; };
        const std::vector<uint32_t> answer = entry(std::max(v[1], kUnityZoom));
        out->push_back({kMultiCamZoom, entry(v[1]), what,
                        [answer](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                            return length == kRoom && status == kDone && as_sent(w, answer);
                        }});
    } else {
        out->push_back(status_only(kCropSet, v, what, kDone));
    }
    Request wait{0, {}, host_format("wait %u sensor frames", kShowAfterFrames), nullptr};
    wait.wait_frames = kShowAfterFrames;
    out->push_back(std::move(wait));
    Request show{0, {}, what + ": the back end's request", nullptr};
    show.engine_show = what;
    out->push_back(std::move(show));
    return true;
}

ZizazozHost::ZizazozHost(KernelBoard& board, Options options)
    : FrameworkImageHost(board, kBuild),
      options_(std::move(options)),
      t2h_(board.soc().dram(), [this](const std::string& line) { say(line); }),
      aon_(
          board.soc().dram(), board.soc().clock(), [&board](bool level) { board.intc().set_line(kAonLine, level); },
          [this](const std::string& line) { say(line); }),
      buffers_(
          board.soc().dram(), entry_, [this](const std::string& line) { say(line); },
          [this] { mailbox_.ring_firmware(layout_.channels[channel("BUF_H2T")].group); },
          [this](uint64_t bytes) { return ring_access_.allocate(bytes, &alloc_next_); },
          [this](uint64_t at) { ring_access_.release(at); }),
      frames_(kSensorRateQ8) {
    if (options_.requests.empty()) {
        options_.requests = scenario(options_.platform, options_.stats_section, options_.scene_corner_degrees,
                                     options_.meta, options_.shared_bytes >= kRearPairSharedBytes);
        if (options_.pdaf_remote)
            for (Request& r : options_.requests)
                if (r.id == kRpcEnable && !r.words.empty()) {
                    // The answer echoes the words as now sent.
                    std::vector<uint32_t> words = r.words;
                    words[0] |= kPdafProcedureBits;
                    r = expect_status(kRpcEnable, words,
                                      host_format("RPC_ENABLE 0x%x (the pixel engine's procedures too)", words[0]),
                                      kDone);
                }
        face_depth_session();
    }
    t2h_.blur.status = t2h_.spd.status = options_.remote_status;
    move_region_words();
    frames_.set_scene(options_.scene_at_start);
    fpga_frames_.set_scene(options_.scene_at_start);  // the IMX303's link frames show the scene too
    // The infrared channel's depth calibration, whose values its frames'
    // depth sections copy.
    for (const Options::DataFile& f : options_.data_files)
        if (f.channel == 3 && f.type == 255) depth_.set_calibration(f.bytes);
    buffers_.on_back([this](const ZizazozBufferHost::Lent& l, bool delivered) { buffer_back(l, delivered); });
    buffers_.on_handed_back([this](const ZizazozBufferHost::Lent& l) { gp_stereo_back(l); });
    buffers_.on_delivery([this](uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* m,
                                uint32_t n) { delivery(pin, group, m, n); });
    set_region(options_.shared_at, options_.shared_bytes);
    buffers_.set_region(options_.shared_at, options_.shared_bytes);
    alloc_next_ = region_at(kAllocBase);
    boot_uploads();
    if (options_.aon_samples) aon_endpoints();
    if (options_.paired) pair_endpoint();
}

// The pair's endpoint 0 ahead of the requests: the 32-bit form (u32 read
// ring at 12, its length at 16; write ring at 20, its length at 24;
// notifier at 28, value at 32), once the neural engine, who owns the
// rings, has laid them.
void ZizazozHost::pair_endpoint() {
    ring_access_.set_place([this](uint64_t length, uint64_t tag, uint64_t* at,
                                  uint64_t* handle) { return pair_place(length, tag, at, handle); },
                           [this](uint64_t at) { return pair_unplace(at); });
    const PairLink& p = options_.pair;
    Request wait{0, {}, "the pair's rings laid", nullptr};
    wait.pair_rings = true;
    const std::vector<uint32_t> w = {0,
                                     static_cast<uint32_t>(p.to_camera),
                                     p.ring_bytes,
                                     static_cast<uint32_t>(p.to_neural),
                                     p.ring_bytes,
                                     static_cast<uint32_t>(p.notifier),
                                     p.notifier_value};
    Request set = expect_status(kIpcEndpointSet, w, "IPC_ENDPOINT_SET over the pair's rings", kDone);
    options_.requests.insert(options_.requests.begin(), {wait, set});
}

// Media-bus blocks ('EPSM') on the pair region's 16 KB page grid, first
// fit, each with its header in the granule table.
bool ZizazozHost::pair_place(uint64_t length, uint64_t tag, uint64_t* at, uint64_t* handle) {
    constexpr uint64_t kMediaBusTag = 0x4550534D, kPage = 0x4000;
    const PairLink& p = options_.pair;
    if (tag != kMediaBusTag || !length) return false;
    const uint64_t bytes = (length + kPage - 1) & ~(kPage - 1);
    uint64_t offset = p.camera_part;
    for (const auto& [o, b] : pair_blocks_) {
        if (o >= offset + bytes) break;
        offset = std::max(offset, (o + b + kPage - 1) & ~(kPage - 1));
    }
    if (offset + bytes > p.camera_part + p.camera_part_bytes) {
        say(host_format("pair: no room for a %llu-byte media-bus block in the camera's part", ull(length)));
        *at = 0;
        return true;  // answered: no memory
    }
    pair_blocks_[offset] = bytes;
    const uint32_t h[4] = {0x4D424C4B, static_cast<uint32_t>(offset / 64), static_cast<uint32_t>(bytes), 0};
    board_.soc().dram().write(p.pair + p.table + offset / 0x1000 * 16, h, sizeof h);
    *at = p.pair + offset;
    *handle = offset / 64;
    return true;
}

bool ZizazozHost::pair_unplace(uint64_t at) {
    const PairLink& p = options_.pair;
    if (at < p.pair) return false;
    const auto it = pair_blocks_.find(at - p.pair);
    if (it == pair_blocks_.end()) return false;
    const uint32_t none[4] = {};
    board_.soc().dram().write(p.pair + p.table + it->first / 0x1000 * 16, none, sizeof none);
    pair_blocks_.erase(it);
    return true;
}

bool ZizazozHost::pair_rings_laid() {
    const PairLink& p = options_.pair;
    bool laid = true;
    for (uint64_t ring : {p.to_neural, p.to_camera}) {
        uint32_t h[2] = {};
        board_.soc().dram().read(ring, h, sizeof h);
        laid = laid && h[0] == p.ring_bytes - 192 && (h[1] >> 16) == 7;
    }
    return laid;
}

void ZizazozHost::pair_neural_rang() { board_.intc().set_line(kIpcLine, true); }

bool ZizazozHost::pair_notified() {
    if (!options_.paired) return false;
    uint32_t word = 0;
    board_.soc().dram().read(options_.pair.notifier, &word, sizeof word);
    if (!word) return false;
    word = 0;
    board_.soc().dram().write(options_.pair.notifier, &word, sizeof word);
    return true;
}

// The scenario's host addresses name the default placement: a region
// placed elsewhere moves them, in the request, its hand-overs and the
// answer read back.
void ZizazozHost::move_region_words() {
    const uint32_t shift = static_cast<uint32_t>(options_.shared_at - kSharedBase);
    if (!shift) return;
    for (Request& r : options_.requests) {
        if (r.region_words.empty()) continue;
        for (size_t i : r.region_words)
            if (i < r.words.size()) r.words[i] += shift;
        for (ZizazozBufferHost::Lent& l : r.hands) {
            l.at = static_cast<uint32_t>(l.at + shift);
            for (uint32_t k = 0; k < l.blocks; ++k) l.block[k] = static_cast<uint32_t>(l.block[k] + shift);
        }
        if (!r.expect) continue;
        r.expect = [inner = r.expect, at = r.region_words, shift](uint32_t length, uint16_t status,
                                                                  const std::vector<uint32_t>& w) {
            std::vector<uint32_t> v = w;
            for (size_t i : at)
                if (i < v.size()) v[i] -= shift;
            return inner(length, status, v);
        };
    }
}

// SENSOR_PUBLIC_KEY (0x51C): step at 12, key length at 16, the key from 20
// in a 128-byte room, a 64-bit value at 148, 32 side bytes from 156, the
// read key's words at 188 and 192: 196 bytes. DATA_FILE_LOAD (0x118): the
// file's type at 12, host address at 16, size at 20. Both are answered
// with the header alone.
void ZizazozHost::add_boot_uploads(std::vector<Request>* requests, const Options::Upload& key,
                                   const Options::Upload& blob, uint64_t blob_at) {
    constexpr uint16_t kPublicKey = 0x051C, kDataFileLoad = 0x0118;
    constexpr uint32_t kKeyWrite = 1, kKeyMessageBytes = 196, kBootSequenceFile = 5;
    std::vector<Request> uploads;
    if (!key.bytes.empty()) {
        std::vector<uint32_t> w((kKeyMessageBytes - 8) / 4, 0);
        w[0] = key.channel;
        w[1] = kKeyWrite;
        w[2] = static_cast<uint32_t>(std::min<size_t>(key.bytes.size(), kBootKeyBytes));
        std::memcpy(&w[3], key.bytes.data(), w[2]);
        uploads.push_back(status_only(
            kPublicKey, w,
            host_format("SENSOR_PUBLIC_KEY step 1: the host's %u-byte key for channel %u", w[2], key.channel), kDone));
    }
    if (!blob.bytes.empty()) {
        const uint32_t size = static_cast<uint32_t>(blob.bytes.size());
        const std::string name =
            host_format("DATA_FILE_LOAD type 5: the %u-byte boot sequence at 0x%llx for channel %u", size, ull(blob_at),
                        blob.channel);
        const std::vector<uint32_t> words = {blob.channel, kBootSequenceFile, static_cast<uint32_t>(blob_at), size};
        uploads.push_back(status_only(kDataFileLoad, words, name, kDone));
    }
    auto start = std::find_if(requests->begin(), requests->end(),
                              [](const Request& r) { return r.id == kStart && !r.words.empty(); });
    requests->insert(start == requests->end() ? requests->begin() : start + 1, uploads.begin(), uploads.end());
}

// The blob lies in the host's shared memory from the start, in whole 64 KiB
// so that what the host grants after it stays aligned to the firmware's
// wiring pages.
void ZizazozHost::boot_uploads() {
    constexpr uint64_t kGrain = 0x10000;
    auto lay = [this](const std::vector<uint8_t>& bytes) {
        const uint64_t at = ring_access_.allocate((bytes.size() + kGrain - 1) & ~(kGrain - 1), &alloc_next_);
        board_.soc().dram().write(at, bytes.data(), bytes.size());
        return at;
    };
    const Options::Upload& blob = options_.boot_blob;
    const uint64_t at = blob.bytes.empty() ? 0 : lay(blob.bytes);
    add_boot_uploads(&options_.requests, options_.boot_key, blob, at);
    std::vector<uint64_t> files;
    for (const Options::DataFile& f : options_.data_files) files.push_back(lay(f.bytes));
    for (Request& r : options_.requests)
        if (r.data_file && r.words.size() > 2) r.words[2] = static_cast<uint32_t>(lay(*r.data_file));
    const size_t uploads = (options_.boot_key.bytes.empty() ? 0 : 1) + (blob.bytes.empty() ? 0 : 1);
    add_data_files(&options_.requests, options_.data_files, files, uploads, options_.platform, options_.boot_arg19);
}

// The structured-light files the depth filter takes: the calibration of
// exactly 13128 bytes (255); a reference (256-511) whose 20-byte trailer
// {u32 index, u32 slot, f64 temperature, u32 extra} names index 0-26 of
// slot 0-4 at a finite temperature; a spot database (19) of version 1 or 2
// (its sections read by the firmware's detector).
bool ZizazozHost::depth_file_taken(uint32_t type, const std::vector<uint8_t>& bytes) {
    constexpr uint32_t kSpotDb = 19, kCalibration = 255, kRefFirst = 256, kRefLast = 511;
    constexpr size_t kCalibrationBytes = 13128, kTrailer = 20, kSpotHeader = 9;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (type == kCalibration) return bytes.size() == kCalibrationBytes;
    if (type == kSpotDb) return bytes.size() >= kSpotHeader && (u32(0) == 1 || u32(0) == 2);
    if (type < kRefFirst || type > kRefLast || bytes.size() < kTrailer) return false;
    const size_t t = bytes.size() - kTrailer;
    double temperature;
    std::memcpy(&temperature, bytes.data() + t + 8, 8);
    return u32(t) <= 26 && u32(t + 4) <= 4 && std::isfinite(temperature);
}

// DATA_FILE_LOAD (0x118): channel at 8, type at 12, host address at 16,
// size at 20; answered with the header alone.
void ZizazozHost::add_data_files(std::vector<Request>* requests, const std::vector<Options::DataFile>& files,
                                 const std::vector<uint64_t>& at, size_t after, uint32_t platform,
                                 uint32_t boot_arg19) {
    constexpr uint16_t kDataFileLoad = 0x0118;
    constexpr uint32_t kFdrFirst = 768, kSysCfgFirst = 1024, kCalibrationEnd = 1280, kMaxBlocks = 10;
    constexpr uint32_t kMaxBlockBytes = 64 * 1024;
    uint32_t held = 0;
    std::vector<Request> loads;
    for (size_t i = 0; i < files.size(); ++i) {
        const Options::DataFile& f = files[i];
        const uint32_t size = static_cast<uint32_t>(f.bytes.size());
        // Outside the calibration blocks only the types the channel takes
        // whatever it holds: 1-4 (no effect), 5 (a boot sequence), 18 (its word),
        // and the lens test scripts 16 (a load) and 512-544 (an append), taken
        // with or without a lens driver on the channel.
        const bool calibration = f.type >= kFdrFirst && f.type < kCalibrationEnd;
        const bool lens_script = f.type == 16 || (f.type >= 512 && f.type <= 544);
        // A projector script (17): its text is read only up to 16 KiB.
        const bool projector_script = f.type == 17 && size >= 1 && size <= 16384;
        bool refused = !calibration &&
                       !((f.type >= 1 && f.type <= 5) || f.type == 18 || lens_script || projector_script) &&
                       !depth_file_taken(f.type, f.bytes);
        bool kept = calibration && !(boot_arg19 & 1);
        if (kept) {
            // Ten held, a block too large, or a system-configuration header cut
            // short: refused; a header of version 0-3 names its module by the
            // target, on platforms 84-87 only, else it is set aside.
            const uint32_t header = size > 2 ? f.bytes[2] : 0;
            const bool sys_cfg = f.type >= kSysCfgFirst;
            refused =
                held == kMaxBlocks || size > kMaxBlockBytes || (sys_cfg && (size <= 2 || (header > 3 && size <= 6)));
            kept = !refused && (!sys_cfg || header > 3 || ((platform & ~3u) == 84 && f.type - kSysCfgFirst <= 1));
        }
        if (kept) ++held;
        const std::string name = host_format("DATA_FILE_LOAD type %u: the %u-byte file at 0x%llx for channel %u%s",
                                             f.type, size, ull(at[i]), f.channel, refused ? " (refused)" : "");
        loads.push_back(status_only(kDataFileLoad, {f.channel, f.type, static_cast<uint32_t>(at[i]), size}, name,
                                    refused ? kFailed : kDone));
    }
    auto start = std::find_if(requests->begin(), requests->end(),
                              [](const Request& r) { return r.id == kStart && !r.words.empty(); });
    const size_t base = start == requests->end() ? 0 : static_cast<size_t>(start - requests->begin()) + 1;
    const size_t place = std::min(base + after, requests->size());
    requests->insert(requests->begin() + static_cast<ptrdiff_t>(place), loads.begin(), loads.end());
}

void ZizazozHost::aon_endpoints() {
    aon_.place(ring_access_.allocate(2 * ZizazozAonPeer::kEndpoints * ZizazozAonPeer::kRingBytes, &alloc_next_));
    std::vector<Request> set;
    for (uint32_t ep = 0; ep < ZizazozAonPeer::kEndpoints; ++ep) {
        Request r{kMcEndpointSet2, aon_.endpoint_words(ep), host_format("always-on endpoint %u", ep), nullptr};
        r.expect = [this, ep](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
            if (ep + 1 == ZizazozAonPeer::kEndpoints) {
                aon_.script_turn(options_.aon_turn_mdps * 1.7453292519943295e-5);
                aon_.script_shake(options_.aon_shake_mdeg * 1.7453292519943295e-5);
                aon_.shake_from_anchor();
                aon_.script_pitch(options_.aon_pitch_mdeg * 1.7453292519943295e-5);
                aon_.script_pan(options_.aon_pan_mdps * 1.7453292519943295e-5);
                aon_.inject_faults(options_.aon_faults);
                aon_.fast_lens_motion(options_.aon_fast);
                aon_.start(options_.aon_samples, kAonWithheld, options_.aon_still);
            }
            return status == 0 && length == kRoom;
        };
        set.push_back(r);
    }
    std::vector<Request> aon = std::move(set);
    // Before the always-on endpoints, whose samples start with the last of
    // them, since each unset pauses 50 ms: the neural engine's IPC
    // endpoint in the 64-bit form (u32 endpoint at 8; u64 read ring at 12,
    // its length at 20; u64 write ring at 24, its length at 32; u64 notifier
    // at 36, its value at 44), then unset; a 32-bit set naming a read ring
    // outside the shared region is refused. Its rings are its own, laid out
    // as the neural engine lays them (the camera's client writes its block
    // remaps into them; nobody answers without a peer), large enough for
    // every request of the sets and unsets; whole 16 KB pages, so the blocks
    // the firmware asks for next stay on its page grid.
    set.clear();
    // Paired, endpoint 0 is the neural engine's link: unsetting it here
    // would take the camera's client down.
    if (options_.paired) {
        options_.requests.insert(options_.requests.begin(), aon.begin(), aon.end());
        return;
    }
    const uint64_t rings = ring_access_.allocate((2 * kIpcRingBytes + 64 + 0x3FFF) & ~uint64_t{0x3FFF}, &alloc_next_);
    MediaBusPeer::Layout layout{options_.shared_at,    options_.shared_bytes, rings,
                                rings + kIpcRingBytes, kIpcRingBytes,         1};
    MediaBusPeer(board_.soc().dram(), layout, [this](const std::string& line) { say(line); }).start();
    const uint64_t read = layout.out_ring, write = layout.in_ring, notifier = rings + 2 * kIpcRingBytes;
    const std::vector<uint32_t> a = {
        0, 0, 0, 0, 0, 0, static_cast<uint32_t>(write), 0, kIpcRingBytes, static_cast<uint32_t>(notifier), 0, 1};
    const std::vector<uint32_t> ipc = {0,
                                       static_cast<uint32_t>(read),
                                       static_cast<uint32_t>(read >> 32),
                                       kIpcRingBytes,
                                       static_cast<uint32_t>(write),
                                       static_cast<uint32_t>(write >> 32),
                                       kIpcRingBytes,
                                       static_cast<uint32_t>(notifier),
                                       static_cast<uint32_t>(notifier >> 32),
                                       1};
    set.push_back(expect_status(kIpcEndpointSet2, ipc, "IPC_ENDPOINT_SET2 over its own rings", kDone));
    set.push_back(expect_status(kIpcEndpointUnset2, ipc, "IPC_ENDPOINT_UNSET2", kDone));
    // The 32-bit form over the same rings (u32 read ring at 12, its length at
    // 16; write ring at 20, its length at 24; notifier at 28, value at 32).
    const std::vector<uint32_t> ipc32 = {0, ipc[1], ipc[3], ipc[4], ipc[6], ipc[7], ipc[9]};
    if (ipc[2] == 0 && ipc[5] == 0 && ipc[8] == 0) {
        set.push_back(expect_status(kIpcEndpointSet, ipc32, "IPC_ENDPOINT_SET over its own rings", kDone));
        set.push_back(expect_status(kIpcEndpointUnset, ipc32, "IPC_ENDPOINT_UNSET", kDone));
    }
    set.push_back(expect_status(kIpcEndpointSet, {0, 0x1000, 0x100, a[6], a[8], a[9], a[11]},
                                "IPC_ENDPOINT_SET, read ring outside the shared region", kFailed));
    set.insert(set.end(), aon.begin(), aon.end());
    options_.requests.insert(options_.requests.begin(), set.begin(), set.end());
}

// The boot block's words are 32 bits: a region they cannot name is not
// offered, and the firmware goes on without channels.
bool ZizazozHost::before_handshake() {
    if (options_.shared_at + region_bytes() > (uint64_t{1} << 32)) {
        say(host_format("shared region 0x%llx+0x%llx: past 4 GiB, where the boot block's 32-bit words cannot name it",
                        ull(options_.shared_at), ull(region_bytes())));
        return false;
    }
    lend_extra_heap();
    return true;
}

// The heap the firmware asks for beside its own RAM (register 3: its
// minimum), lent past the host's blocks; a request larger than that room
// gets none.
void ZizazozHost::lend_extra_heap() {
    const uint64_t asked = (uint64_t{mailbox_.reg(kRegExtraHeap)} + 0xFFF) & ~uint64_t{0xFFF};
    extra_heap_bytes_ = asked <= kMaxExtraHeapBytes ? asked : 0;
    say(host_format("extra heap asked 0x%llx: lent 0x%llx+0x%llx", ull(asked),
                    ull(extra_heap_bytes_ ? region_at(options_.shared_bytes) : 0), ull(extra_heap_bytes_)));
}

FrameworkImageHost::BootBlock ZizazozHost::boot_block() const {
    BootBlock b = {region_at(kBootBlock),
                   region_at(kTableArea),
                   options_.shared_at,
                   region_bytes(),
                   options_.platform,
                   kBootArgWords,
                   true};
    if (extra_heap_bytes_) b.extra_heap_base = region_at(options_.shared_bytes);
    b.extra_heap_bytes = extra_heap_bytes_;
    return b;
}

void ZizazozHost::on_boot_block(const BootBlock& b) {
    write_boot_arguments(b);
    say(host_format("boot block at 0x%llx: table 0x%llx, shared 0x%llx+0x%llx, platform 0x%x, %u boot arguments",
                    ull(b.at), ull(b.table_area), ull(b.shared_base), ull(b.shared_bytes), b.platform, b.args));
}

void ZizazozHost::write_boot_arguments(const BootBlock& b) {
    uint32_t args[kBootArgWords] = {};
    args[kArgBoardRevision] = options_.board_rev;
    args[kArgStatsSection] = options_.stats_section ? 1 : 0;
    args[kArgFdrSysCfg] = options_.boot_arg19;
    args[kArgReplay] = options_.boot_arg16;
    write_device_data(args);
    if (spmi_board(options_.platform)) {
        const uint32_t d[5] = {kSpmiCsr, 0, kSpmiBus0, kSpmiBus1, 0};
        board_.soc().dram().write(region_at(kSocSpmiArea), d, sizeof d);
        args[kArgSocSpmi] = static_cast<uint32_t>(region_at(kSocSpmiArea));
        say(host_format("SOC_SPMI at 0x%llx: csr 0x%x, buses 0x%x 0x%x", ull(region_at(kSocSpmiArea)), kSpmiCsr,
                        kSpmiBus0, kSpmiBus1));
    }
    board_.soc().dram().write(b.at + 4 * kBootArgs, args, sizeof args);
    say(host_format("board revision 0x%x; device data of 8 slots at 0x%llx", options_.board_rev,
                    ull(region_at(kDeviceDataArea))));
}

bool ZizazozHost::spmi_board(uint32_t p) {
    return (p >= 0x54 && p <= 0x57) || (p >= 0xE0 && p <= 0xE3) || p == 0x100E3;
}

// Each slot's block: a 36-byte header whose word at 32 is the payload's
// length, then the payload (the slot number in every byte).
void ZizazozHost::write_device_data(uint32_t* args) {
    // The serial-link sensors carry their module memory (K71x's channels 0
    // and 2, the Y6x boards' BackWide IMX603 on channel 0 and FrontRGB IMX514
    // on channel 2, the K9x boards' FrontRGB IMX614 on channel 2 and BackSWide
    // IMX505 on channel 4, K81x's FrontRGB IMX614, Y63B's BackTele IMX613 on
    // channel 1): the host has no data of its own for them, so they read it.
    const bool k71x = options_.platform == 0xE4 || options_.platform == 0xE5;
    const bool k81x = options_.platform == 11 || options_.platform == 12;
    const bool y6x = options_.platform >= 0xE0 && options_.platform <= 0xE3;
    const bool k9x = options_.platform >= 0x54 && options_.platform <= 0x57;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        uint8_t block[kDeviceDataHeader + kDeviceDataPayload] = {};
        const bool own_memory = (k71x && (slot == 0 || slot == kFront)) || (y6x && (slot == 0 || slot == kFront)) ||
                                (k9x && (slot == kFront || slot == 4)) || (k81x && slot == kFront) ||
                                (options_.platform == 0xE3 && slot == 1) || ((options_.own_module_memory >> slot) & 1);
        const uint32_t length = own_memory ? 0 : kDeviceDataPayload;
        std::memcpy(block + 32, &length, 4);
        std::memset(block + kDeviceDataHeader, static_cast<int>(0xD0 + slot), kDeviceDataPayload);
        const uint64_t place = region_at(kDeviceDataArea) + slot * kDeviceDataStride;
        board_.soc().dram().write(place, block, sizeof block);
        args[kArgDeviceData[slot]] = static_cast<uint32_t>(place);
    }
    // A slot given a file: its whole payload, the same header.
    for (const auto& [slot, payload] : options_.module_data) {
        if (slot >= kModuleFileSlots || payload.size() > kModuleFileBytes) continue;
        std::vector<uint8_t> block(kDeviceDataHeader + payload.size());
        const uint32_t length = static_cast<uint32_t>(payload.size());
        std::memcpy(block.data() + 32, &length, 4);
        std::memcpy(block.data() + kDeviceDataHeader, payload.data(), payload.size());
        const uint64_t place = region_at(kModuleFileArea) + slot * kModuleFileStride;
        board_.soc().dram().write(place, block.data(), block.size());
        args[kArgDeviceData[slot]] = static_cast<uint32_t>(place);
        say(host_format("module data of slot %u: %u bytes from a file", slot, length));
    }
}

void ZizazozHost::sensor_frame(uint32_t number, uint32_t width, uint32_t height, uint16_t first, bool passed) {
    say(host_format("sensor: frame %u, %u x %u, first pixel %u, %s", number, width, height, first,
                    passed ? "into CSI-2 port 0" : "dropped by CSI-2 port 0"));
    last_sensor_frame_ = number;
    frames_.set_frame_size(width, height);
    frame_counted();
}

void ZizazozHost::afe_written(uint32_t frame, const uint8_t* bytes, uint64_t size, uint32_t layout, uint32_t cols,
                              double disparity) {
    if (options_.dump_frames_dir.empty() || !bytes) return;
    say(host_format("afe: frame %u, layout %u, %u positions a row, %llu bytes, disparity %.6f", frame, layout, cols,
                    ull(size), disparity));
    dump(frame, "afe", std::vector<uint8_t>(bytes, bytes + size));
}

void ZizazozHost::link_frame() {
    rear_.sensor_frame(board_.soc().now_us());
    frame_counted();
}

void ZizazozHost::frame_counted() {
    ++sensor_frames_;
    if (frame_wait_ && sensor_frames_ >= frame_goal_) {
        frame_wait_ = 0;
        ++next_;
        post_next();
    }
}

namespace {
// Writes a dump file; false when it cannot.
bool dump_file(const std::string& dir, const char* name, uint32_t frame, const void* data, size_t bytes) {
    char file[64];
    std::snprintf(file, sizeof file, "/%s-%06u.%s", name, frame, std::strcmp(name, "frame") ? "bin" : "raw");
    std::ofstream out(dir + file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

// The bytes of [p, p + n) at even and at odd offsets summed into
// sums[0] and sums[1]: eight at a time, each parity's four bytes of a word
// into 16-bit fields (which hold a run of 256 words), the rest one by one.
void byte_sums(const uint8_t* p, size_t n, uint64_t sums[2]) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t kBytes = 0x00FF00FF00FF00FFull;
    auto fields = [](uint64_t v) { return (v & 0xFFFF) + (v >> 16 & 0xFFFF) + (v >> 32 & 0xFFFF) + (v >> 48); };
    size_t x = 0;
    while (n - x >= 8) {
        uint64_t even = 0, odd = 0;
        const size_t end = x + std::min<size_t>((n - x) / 8, 256) * 8;
        for (; x < end; x += 8) {
            uint64_t w;
            std::memcpy(&w, p + x, sizeof w);
            even += w & kBytes, odd += w >> 8 & kBytes;
        }
        sums[0] += fields(even), sums[1] += fields(odd);
    }
    for (; x < n; ++x) sums[x & 1] += p[x];
}

// Mean R, G and B (0 to 1) of a 4:2:0 picture, its luma plane and its
// interleaved CbCr plane, through BT.709's inverse in limited range (the
// conversion is linear: the planes' means suffice).
std::string picture_means(const uint8_t* luma, size_t luma_bytes, const uint8_t* chroma, size_t chroma_bytes) {
    if (!luma_bytes || chroma_bytes < 2) return "";
    // Summed in integers: exact, as the doubles' sums of bytes were, without
    // a floating add's latency per byte.
    uint64_t y_sum[2] = {}, cb_cr[2] = {};
    byte_sums(luma, luma_bytes, y_sum);
    byte_sums(chroma, chroma_bytes / 2 * 2, cb_cr);
    const uint64_t cb_sum = cb_cr[0], cr_sum = cb_cr[1];
    double y = static_cast<double>(y_sum[0] + y_sum[1]), cb = static_cast<double>(cb_sum),
           cr = static_cast<double>(cr_sum);
    const double pairs = static_cast<double>(chroma_bytes / 2);
    y = (y / static_cast<double>(luma_bytes) - 16) / 219;
    cb = (cb / pairs - 128) / 224, cr = (cr / pairs - 128) / 224;
    const double r = y + 1.5748 * cr, b = y + 1.8556 * cb, g = (y - 0.2126 * r - 0.0722 * b) / 0.7152;
    return host_format(", mean R %.4f G %.4f B %.4f", r, g, b);
}
}  // namespace

void ZizazozHost::sensor_pixels(uint32_t number, uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels) {
    if (options_.dump_dir.empty() || pixels.size() < size_t{width} * height) return;
    std::vector<uint8_t> le(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i) le[2 * i] = pixels[i] & 0xFF, le[2 * i + 1] = pixels[i] >> 8;
    if (!dump_file(options_.dump_dir, "frame", number, le.data(), le.size()))
        say(host_format("dump: frame %u not written to %s", number, options_.dump_dir.c_str()));
}

void ZizazozHost::sensor_period(uint32_t number, uint32_t period_us) {
    if (number != 0 && period_us == last_period_us_) return;
    last_period_us_ = period_us;
    say(host_format("sensor: frame %u period %u us", number, period_us));
}

void ZizazozHost::sensor_applied(uint32_t number, uint32_t exposure_us, uint16_t gain) {
    say(host_format("sensor: frame %u exposure %u us gain 0x%x", number, exposure_us, gain));
    frames_.sensor_applied(number, exposure_us, gain);
    const uint64_t product = uint64_t{exposure_us} * gain;
    last_product_ = product;
    if (!bracket_watch_ || (bracket_group_.empty() && product == bracket_before_)) return;
    bracket_group_.push_back(host_format("frame %u exposure %u us gain 0x%x", number, exposure_us, gain));
    if (bracket_group_.size() < bracket_watch_) return;
    std::string line = host_format("bracket group of %u:", bracket_watch_);
    for (size_t i = 0; i < bracket_group_.size(); ++i) line += (i ? "; " : " ") + bracket_group_[i];
    say(line);
    bracket_watch_ = 0;
    bracket_group_.clear();
}

void ZizazozHost::on_progress(uint32_t code) {
    say(host_format("progress code 0x%08x", code));
    if (sleep_awaited_) power_codes_.push_back(code);
}

// The resume's codes: the hook's in order, interleaved with those of the
// configurator's GPIO reset task, which runs beside it (its ISP GPIO
// first, each SPMI bus's in order, then its end).
namespace {
bool resume_codes_as_laid(const std::vector<uint32_t>& codes) {
    static const std::vector<uint32_t> kHook = {0x5A060000, 0x5A060100, 0x5A060500, 0x5A0603FF, 0x5A060400,
                                                0x5A060600, 0x5A0602FF, 0x5A060700, 0x5A060800};
    constexpr uint32_t kGpioFirst = 0x5A060280, kGpioBus = 0x5A060200, kGpioBuses = 3, kGpioDone = 0x5A060500;
    size_t hook = 0;
    int gpio = 0;  // 0 before its first code, 1 past it, 2 done
    uint32_t last_bus = kGpioBus - 1;
    for (uint32_t c : codes) {
        if (hook < kHook.size() && c == kHook[hook]) {
            ++hook;
        } else if (gpio == 0 && c == kGpioFirst) {
            gpio = 1;
        } else if (gpio == 1 && c > last_bus && c < kGpioBus + kGpioBuses) {
            last_bus = c;
        } else if (gpio == 1 && c == kGpioDone) {
            gpio = 2;
        } else {
            return false;
        }
    }
    return hook == kHook.size() && gpio == 2;
}
}  // namespace

// The suspend: register 0 says the core sleeps; a doorbell after a while
// wakes it, and register 7 says it is back, every progress code of both
// halves seen in order.
void ZizazozHost::on_power(bool resumed) {
    constexpr uint64_t kWakeAfterUs = 2000;
    static const std::vector<uint32_t> kSuspendCodes = {0x5A040100, 0x5A040200, 0x5A040300, 0x5A040400, 0x5A040500};
    if (!sleep_awaited_) {
        say(host_format("register %u: the handshake word with no suspend asked for: WRONG", resumed ? 7 : 0));
        all_ok_ = false;
        return;
    }
    if (!resumed) {
        const bool ok = power_codes_ == kSuspendCodes;
        say(host_format("suspend: the core sleeps, its %zu progress codes %s", power_codes_.size(),
                        ok ? "in order" : "WRONG"));
        all_ok_ = all_ok_ && ok;
        power_codes_.clear();
        asleep_ = true;
        Clock& clock = board_.soc().clock();
        clock.schedule_after(clock.us_to_ticks(kWakeAfterUs), [this] {
            if (board_.soc().powered_down(0)) {
                say("suspend: the core is powered down; restarting it");
                board_.soc().restart_core(0);
            }
            say("suspend: waking the core");
            mailbox_.ring_firmware(layout_.channels[channel("IO")].group);
        });
        return;
    }
    const bool ok = asleep_ && resume_codes_as_laid(power_codes_);
    say(host_format("resume: the core is back, its %zu progress codes %s", power_codes_.size(),
                    ok ? "in order" : "WRONG"));
    all_ok_ = all_ok_ && ok;
    power_codes_.clear();
    sleep_awaited_ = asleep_ = false;
    ++next_;
    post_next();
}

void ZizazozHost::on_table(bool as_laid) {
    say(host_format("channel table at 0x%llx, %u bytes: %s", ull(table_), layout_.area_bytes,
                    as_laid ? "every channel as laid out" : "WRONG"));
    all_ok_ = all_ok_ && as_laid;
    const int h2t = channel("BUF_H2T"), t2h = channel("BUF_T2H");
    if (h2t >= 0 && t2h >= 0)
        buffers_.rings(rings_[h2t], layout_.channels[h2t].depth, rings_[t2h], layout_.channels[t2h].depth);
}

void ZizazozHost::on_channel(const std::string& name) {
    if (name == "IO") check_io();
    else if (name == "TERMINAL") read_terminal();
    else if (name == "SHAREDMALLOC")
        serve_sharedmalloc([this](const FrameworkHostRings::Allocation& a) {
            if (a.free) say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
            else
                say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx -> 0x%llx", ull(a.length), ull(a.tag),
                                ull(a.answer)));
        });
    else if (name == "IO_T2H") answer_t2h();
    else if (name == "BUF_H2T" || name == "BUF_T2H") serve_buffers(name);
    else if (name == "DEBUG" && debug_) {
        debug_->on_doorbell();
        if (debug_step_ && debug_->script_done()) {
            debug_step_ = false;
            ++next_;
            post_next();
        } else if (requests_done_ && debug_->script_done()) {
            board_.scenario_done(all_ok_);
        }
    }
}

// Each message is answered in place, its entry's length the answer's,
// and handed back at once; the group is rung once for all of them.
void ZizazozHost::answer_t2h() {
    const int c = channel("IO_T2H");
    bool answered = false;
    for (;;) {
        const uint64_t e = rings_[c] + t2h_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (word & kOwnerBit) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint32_t length = static_cast<uint32_t>(field(e, entry_.length));
        const uint32_t room = static_cast<uint32_t>(field(e, entry_.argument));
        set_field(e, entry_.length, t2h_.answer(at, length, room));
        set_field(e, entry_.address, at | kOwnerBit);
        t2h_read_ = (t2h_read_ + 1) % layout_.channels[c].depth;
        answered = true;
    }
    all_ok_ = all_ok_ && t2h_.all_ok();
    if (answered) mailbox_.ring_firmware(layout_.channels[c].group);
}

void ZizazozHost::serve_buffers(const std::string& name) {
    if (name == "BUF_T2H") {
        if (buffers_.serve_t2h()) mailbox_.ring_firmware(layout_.channels[channel("BUF_T2H")].group);
    } else {
        buffers_.serve_h2t();
    }
    all_ok_ = all_ok_ && buffers_.all_ok();
    if (lending_ && buffers_.lending_done()) {
        lending_ = false;
        ++next_;
        post_next();
    }
}

// Buffers of the size the pool's last report gave; a pool no report
// named has no size to lend at.
void ZizazozHost::lend_next(const Request& r) {
    const auto size = pool_bytes_.find(r.lend_pool);
    const uint32_t bytes = r.lend_bytes ? r.lend_bytes : size != pool_bytes_.end() ? size->second : 0;
    if (r.lend_content) tof_clouds_.push_back(r.lend_content);
    const bool ok = r.lend_planes.empty()
                        ? bytes && buffers_.lend(r.lend_pool, r.lend_count, bytes, r.lend_content.get())
                        : buffers_.lend_planes(r.lend_pool, r.lend_count, r.lend_planes);
    say(host_format("lend step %zu: %u buffers to pool id %u%s", next_, r.lend_count, r.lend_pool,
                    ok ? "" : ": WRONG (no pool report gave its size, or no room)"));
    all_ok_ = all_ok_ && ok;
    lending_ = ok && !buffers_.lending_done();
    if (lending_) return;
    ++next_;
    post_next();
}

// Kaltro's channel 4 pools: the metadata delivered with each frame, the
// raw buffers back unused once the frame went through the back end.
void ZizazozHost::buffer_back(const ZizazozBufferHost::Lent& l, bool delivered) {
    if (options_.three_a && delivered && l.pool % 34 == 0) {
        std::vector<uint8_t> b(l.bytes);
        board_.soc().dram().read(l.at, b.data(), b.size());
        std::string line;
        const bool ok = ZizazozFrameCheck::three_a(l.pool / 34, b.data(), b.size(), &line);
        say(line + (ok ? "" : ": WRONG"));
        all_ok_ = all_ok_ && ok;
    }
    sync_pair_buffer(l, delivered);
    if (delivered && l.stereo_output && gp_stereo_output(l)) return;
    if (rear_buffer(l, delivered)) return;
    if (flash_buffer(l, delivered)) return;
    if (tof_cloud_back(l, delivered)) return;
    const uint32_t kind = l.pool % 34;
    const bool meta = kind == 0 || kind == 8 || kind == 28;
    if (fpga_buffer(l, delivered)) return;
    if (delivered && l.pool == kVideoDummyPoolId && l.tag == kKeyJobTag) {
        std::vector<uint8_t> b(l.block_bytes[0]);
        board_.soc().dram().read(l.block[0], b.data(), b.size());
        std::string line;
        all_ok_ = read_key_job(b.data(), static_cast<uint32_t>(b.size()), kUnwrittenFill, &line) && all_ok_;
        say(line);
    }
    const bool fpga_picture = l.pool == kFpgaPicturePool || l.pool == kFpgaCsiPicturePool;
    const bool fpga_board = (options_.platform == kFpga && fpga_picture) ||
                            (options_.platform == kFakeBringup && l.pool == kFpgaPicturePool);
    if (delivered && (l.pool == kKaltroPicturePool || fpga_board)) {
        // Every plane of a delivered picture was written: none is all the
        // host's fill.
        bool written = l.blocks == 2;
        // Read where they lie; a plane outside DRAM reads as zeros, as its
        // copy did.
        const uint8_t* planes[2] = {};
        size_t bytes[2] = {};
        std::vector<uint8_t> zeros[2];
        // The means are the picture's, the bytes its delivery names, not
        // the rest of a larger buffer; a byte written past them is a fault.
        std::string past;
        for (uint32_t k = 0; written && k < l.blocks; ++k) {
            bytes[k] = l.delivered[k];
            planes[k] = board_.soc().dram().host(l.block[k], l.block_bytes[k]);
            if (!planes[k]) {
                zeros[k].assign(l.block_bytes[k], 0);
                planes[k] = zeros[k].data();
            }
            written = std::any_of(planes[k], planes[k] + bytes[k], [](uint8_t v) { return v != kUnwrittenFill; });
            const uint8_t* end = planes[k] + l.block_bytes[k];
            const uint8_t* extra =
                std::find_if(planes[k] + bytes[k], end, [](uint8_t v) { return v != kUnwrittenFill; });
            if (past.empty() && extra != end)
                past = host_format(", plane %u written at byte %zu past its delivered %zu: WRONG", k,
                                   static_cast<size_t>(extra - planes[k]), bytes[k]);
        }
        say(host_format("picture: frame %u, %u plane(s)%s%s", last_meta_frame_, l.blocks,
                        written ? picture_means(planes[0], bytes[0], planes[1], bytes[1]).c_str()
                                : ", a plane never written: WRONG",
                        past.c_str()));
        all_ok_ = all_ok_ && written && past.empty();
    }
    // A reprocessed frame's handed buffers are dumped with its record (reprocessed()).
    if (!options_.dump_frames_dir.empty() && delivered && !meta && !l.reprocess && l.pool != kKaltroRawPool) {
        // A picture, its planes in order: named by the frame counter of the
        // last metadata delivered.
        std::vector<uint8_t> picture;
        for (uint32_t k = 0; k < l.blocks; ++k) {
            const size_t at = picture.size();
            picture.resize(at + l.block_bytes[k]);
            board_.soc().dram().read(l.block[k], picture.data() + at, l.block_bytes[k]);
        }
        const bool still = l.pool % 34 == ZizazozStillCheck::kPictureKind && still_frame_ >= 0;
        dump(still ? static_cast<uint32_t>(still_frame_) : last_meta_frame_, host_format("pool%u", l.pool), picture);
    }
    if (l.pool != kKaltroMetaPool && l.pool != kKaltroRawPool) return;
    std::vector<uint8_t> b(l.bytes);
    board_.soc().dram().read(l.at, b.data(), b.size());
    std::string line;
    bool ok = true;
    if (l.pool == kKaltroMetaPool) {
        if (!delivered) return;  // lent, never used: nothing to read
        ok = frames_.host_metadata(b.data(), b.size(), &line);
        if (b.size() >= 16) std::memcpy(&last_meta_frame_, b.data() + 12, 4);
        if (!options_.dump_frames_dir.empty() && b.size() >= 16) dump(last_meta_frame_, "meta", b);
        std::vector<std::string> stats;
        ok = frames_.stats(b.data(), b.size(), &stats) && ok;
        dump_stats(b);
        say(line + (ok ? "" : ": WRONG"));
        for (const std::string& s : stats) say(s);
        if (options_.meta) {
            std::vector<std::string> sections;
            ok = sim::decode_algo_metadata(b.data(), b.size(), &sections) && ok;
            ok = sim::decode_lens_metadata(b.data(), b.size(), &sections) && ok;
            ok = sim::decode_keypoint_metadata(b.data(), b.size(), &sections) && ok;
            for (const std::string& s : sections) say(s);
        }
        all_ok_ = all_ok_ && ok;
        return;
    } else {
        const int64_t before = frames_.last_raw();
        ok = frames_.raw(b.data(), b.size(), 0xEE, &line);
        if (!options_.dump_frames_dir.empty() && frames_.last_raw() >= 0 &&
            (frames_.last_raw() != before || before < 0))
            dump(static_cast<uint32_t>(frames_.last_raw()), "raw", b);
    }
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
}

// The FPGA board's channel 1: each delivered metadata buffer names the
// frame, each raw buffer must carry the IMX303's ramp of a 2048 x 1152
// frame (its pictures are checked as Kaltro's); channel 0 the same for
// the OV7739's 640 x 480 frames. Answers whether `l` was one of those
// buffers. The fake-sensor bring-up board's metadata names its frames the
// same way.
bool ZizazozHost::fpga_buffer(const ZizazozBufferHost::Lent& l, bool delivered) {
    const bool link = l.pool == kFpgaMetaPool || l.pool == kFpgaRawPool;
    const bool csi = l.pool == kFpgaCsiMetaPool || l.pool == kFpgaCsiRawPool;
    const bool bringup = options_.platform == kFakeBringup && l.pool == kFpgaMetaPool;
    if (!bringup && (options_.platform != kFpga || (!link && !csi))) return false;
    if (!delivered) return true;
    std::vector<uint8_t> b(l.bytes);
    board_.soc().dram().read(l.at, b.data(), b.size());
    if (l.pool == kFpgaMetaPool || l.pool == kFpgaCsiMetaPool) {
        if (b.size() >= 16) std::memcpy(&last_meta_frame_, b.data() + 12, 4);
        return true;
    }
    std::string line;
    const bool ok =
        link ? fpga_frames_.raw(b.data(), b.size(), kFpgaWidth, kFpgaHeight, kUnwrittenFill, &line)
             : fpga_csi_frames_.raw(b.data(), b.size(), kFpgaCsiWidth, kFpgaCsiHeight, kUnwrittenFill, &line);
    say((link ? "IMX303 " : "OV7739 ") + line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    return true;
}

void ZizazozHost::sync_pair_buffer(const ZizazozBufferHost::Lent& l, bool delivered) {
    const int channel = ZizazozSyncPairCheck::channel_of(l.pool);
    if (options_.platform != 0xE3 || channel < 0 || !delivered) return;
    std::vector<uint8_t> b(l.bytes);
    board_.soc().dram().read(l.at, b.data(), b.size());
    std::string line;
    const bool ok = sync_pair_.metadata(channel, b.data(), b.size(), &line);
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
}

void ZizazozHost::check_flash_pictures() {
    if (options_.platform != 0xE0) return;
    flash_pictures_on_ = true;
}

void ZizazozHost::wide_frame(uint32_t number, double light) {
    if (flash_pictures_on_) flash_pictures_.sensor_frame(number, board_.soc().now_us(), light);
}

// Y6x's channel 0 with a flash: the metadata names the frame, the picture
// after it is measured against the light the board gave that frame.
bool ZizazozHost::flash_buffer(const ZizazozBufferHost::Lent& l, bool delivered) {
    const bool meta = l.pool == ZizazozFlashPictureCheck::kMetaPool;
    if (!flash_pictures_on_ || (!meta && l.pool != ZizazozFlashPictureCheck::kPicturePool)) return false;
    if (!delivered) return true;
    std::string line;
    bool ok;
    if (meta) {
        std::vector<uint8_t> b(l.bytes);
        board_.soc().dram().read(l.at, b.data(), b.size());
        ok = flash_pictures_.metadata(b.data(), b.size(), &line);
    } else {
        const uint8_t* luma = l.blocks ? board_.soc().dram().host(l.block[0], l.block_bytes[0]) : nullptr;
        ok = luma && flash_pictures_.picture(luma, l.block_bytes[0], kFlashPictureWidth, kFlashPictureHeight, &line);
        if (!luma) line = "flash picture: its luma plane outside the shared memory";
    }
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    return true;
}

// K71x's channel 0: a delivered metadata buffer names the frame, the
// picture after it must be that frame's, whole. Answers whether `l` was one
// of those pools' buffers.
bool ZizazozHost::rear_buffer(const ZizazozBufferHost::Lent& l, bool delivered) {
    const bool k71x = options_.platform == 0xE4 || options_.platform == 0xE5;
    const bool meta = l.pool == ZizazozRearPictureCheck::kMetaPool;
    if (!k71x || (!meta && l.pool != ZizazozRearPictureCheck::kPicturePool)) return false;
    if (!delivered) return true;  // lent, never used: nothing to read
    std::string line;
    bool ok;
    if (meta) {
        std::vector<uint8_t> b(l.bytes);
        board_.soc().dram().read(l.at, b.data(), b.size());
        ok = rear_.metadata(b.data(), b.size(), &line);
        dump_stats(b);
        // Phase detection's record of its latest result, named by its own frame.
        if (const uint8_t* r = ZizazozRearPictureCheck::pdaf_record(b.data(), b.size())) {
            std::string summary;
            const bool fits = ZizazozRearPictureCheck::pdaf_summary(r, &summary);
            say(summary + (fits ? "" : ": WRONG"));
            all_ok_ = all_ok_ && fits;
            uint32_t frame;
            std::memcpy(&frame, r + ZizazozRearPictureCheck::kPdafFrameAt, 4);
            if (!options_.dump_frames_dir.empty())
                dump(frame, "pdaf", std::vector<uint8_t>(r, r + ZizazozRearPictureCheck::kPdafRecordBytes));
        }
        if (options_.meta) {
            std::vector<std::string> sections;
            ok = sim::decode_algo_metadata(b.data(), b.size(), &sections) && ok;
            ok = sim::decode_lens_metadata(b.data(), b.size(), &sections) && ok;
            ok = sim::decode_keypoint_metadata(b.data(), b.size(), &sections) && ok;
            say(line + (ok ? "" : ": WRONG"));
            for (const std::string& s : sections) say(s);
            all_ok_ = all_ok_ && ok;
            return true;
        }
    } else {
        // Read where the planes lie (a full-size picture is some 20 MB); a plane
        // outside DRAM reads as zeros.
        const uint8_t* planes[fwire::kBufMaxBlocks] = {};
        std::vector<uint8_t> zeros[fwire::kBufMaxBlocks];
        const uint32_t blocks = std::min<uint32_t>(l.blocks, fwire::kBufMaxBlocks);
        for (uint32_t k = 0; k < blocks; ++k) {
            planes[k] = board_.soc().dram().host(l.block[k], l.block_bytes[k]);
            if (!planes[k]) {
                zeros[k].assign(l.block_bytes[k], 0);
                planes[k] = zeros[k].data();
            }
        }
        ok = rear_.picture(planes, l.block_bytes, l.blocks, kUnwrittenFill, &line);
        if (!options_.dump_frames_dir.empty() && rear_.frame() >= 0) {
            std::vector<uint8_t> picture;
            for (uint32_t k = 0; k < blocks; ++k)
                picture.insert(picture.end(), planes[k], planes[k] + l.block_bytes[k]);
            dump(static_cast<uint32_t>(rear_.frame()), host_format("pool%u", l.pool), picture);
        }
    }
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    return true;
}

bool ZizazozHost::dump(uint32_t frame, const std::string& what, const std::vector<uint8_t>& bytes) {
    const std::string path = host_format("%s/frame-%u-%s.bin", options_.dump_frames_dir.c_str(), frame, what.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    say(host_format("dump: %s, %zu bytes%s", path.c_str(), bytes.size(), ok ? "" : ": WRONG (cannot write)"));
    all_ok_ = all_ok_ && ok;
    return ok;
}

// The statistics section of a delivered buffer, as far as the buffer holds
// it: its length word's bytes, and the dense AF tile areas behind them when
// its header has a grid (counts at 528, areas' offset and size at 16352,
// 16368 and 16384).
void ZizazozHost::dump_stats(const std::vector<uint8_t>& b) {
    if (options_.dump_dir.empty() || b.size() < ZizazozFrameCheck::kMetaHeaderBytes) return;
    uint32_t frame, at, total = 0;
    std::memcpy(&frame, &b[12], 4);
    std::memcpy(&at, &b[20 + 4 * ZizazozFrameCheck::kStatsSection], 4);
    if (!at || at + 4 > b.size()) return;
    std::memcpy(&total, &b[at], 4);
    constexpr uint32_t kGridAt = 528, kAreasAt[3] = {16352, 16368, 16384};
    uint64_t end = total;
    if (b.size() - at >= kAreasAt[2] + 8) {
        uint16_t grid[2];
        std::memcpy(grid, &b[at + kGridAt], sizeof grid);
        for (uint32_t k = 0; k < 3 && grid[0] && grid[1]; ++k) {
            uint32_t area[2];
            std::memcpy(area, &b[at + kAreasAt[k]], sizeof area);
            end = std::max<uint64_t>(end, uint64_t{area[0]} + area[1]);
        }
    }
    const size_t bytes = end < b.size() - at ? end : b.size() - at;
    if (!dump_file(options_.dump_dir, "stats", frame, &b[at], bytes))
        say(host_format("dump: statistics of frame %u not written to %s", frame, options_.dump_dir.c_str()));
}

// A pool report's entries: the pool id (34 a channel) in the upper half
// of the first word, the buffer size in the third.
void ZizazozHost::note_pool_report(const Request& r, const std::vector<uint32_t>& w) {
    if (r.words.empty() || w.size() < 2) return;
    const uint32_t count = w[1];
    for (uint32_t i = 0; i < count && 2 + i * 4 + 3 < w.size(); ++i) pool_bytes_[w[2 + i * 4] >> 16] = w[2 + i * 4 + 2];
}

bool ZizazozHost::fold_terminal(const std::string& text) {
    if (text.rfind("the table content[", 0) == 0 && text.find("] is not correct: ref=") != std::string::npos) {
        ++retention_mismatches_;
        return true;
    }
    // The check reads its tables one after another: one line for all of them.
    if (text.rfind("read: table[", 0) != 0) end_retention_fold();
    if (text.find("lscBuffer is null, bypass LSC in stats pipe") == std::string::npos) return false;
    if (lsc_bypass_noted_) return true;
    lsc_bypass_noted_ = true;
    say("note: the frames carry no lens-shading buffer, so the statistics pipe bypasses the block, as expected "
        "(the line below once per channel start)");
    return false;
}

void ZizazozHost::end_retention_fold() {
    if (!retention_mismatches_) return;
    say(
        host_format("note: the retention check read back %u table entries that differ from what it wrote before "
                    "its power cycle: expected, the gated section keeps nothing across power loss (the firmware's "
                    "%u \"the table content[N] is not correct\" lines folded into this one)",
                    retention_mismatches_, retention_mismatches_));
    retention_mismatches_ = 0;
}

void ZizazozHost::read_terminal() {
    take_texts([this](uint64_t kind, std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (!fold_terminal(text)) say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
        if (waiting_ && next_ < options_.requests.size() && options_.requests[next_].terminal)
            options_.requests[next_].terminal(text);
        if (!started_ && text.rfind("ISP: ready", 0) == 0) {
            started_ = true;
            post_next();
        }
    });
}

// Page-rounded blocks of the host-shared region for what the host lays there.
std::function<uint64_t(uint64_t)> ZizazozHost::host_block() {
    return [this](uint64_t bytes) { return ring_access_.allocate((bytes + 0xFFF) & ~uint64_t{0xFFF}, &alloc_next_); };
}

// What the host laid at `at` (0: no room) goes to `filter` through the
// DEBUG tool's special call; the scenario goes on when the script is done.
void ZizazozHost::hand_to_filter(const char* what, uint64_t at, const char* filter) {
    if (!at) {
        say(host_format("%s: no room in the host-shared region: WRONG", what));
        all_ok_ = false;
        ++next_;
        return post_next();
    }
    say(host_format("%s: laid, descriptor at 0x%llx", what, ull(at)));
    debug_host();
    debug_step_ = true;
    debug_->start_script({host_format("find %s", filter), host_format("special $%s 1 0x%llx 0 0", filter, ull(at))},
                         [this](const std::string& line) { say(line); });
    if (debug_->script_done()) {
        debug_step_ = false;
        ++next_;
        post_next();
    }
}

void ZizazozHost::post_next() {
    if (next_ >= options_.requests.size()) {
        if (buffers_.back() != buffers_.lent()) {
            say(host_format("buffers: %zu of %zu lent never came back: WRONG", buffers_.lent() - buffers_.back(),
                            buffers_.lent()));
            all_ok_ = false;
        }
        if (frames_.metadata_seen() && !frames_.exposure_named()) {
            say("host metadata: no frame named the exposure the sensor applied: WRONG");
            all_ok_ = false;
        }
        if (options_.aon_samples && !aon_.all_ok()) all_ok_ = false;
        if (still_.owed()) {
            say(host_format("still: %u still(s) asked for never came: WRONG", still_.owed()));
            all_ok_ = false;
        }
        if (pair_still_.owed()) {
            say(host_format("pair still: %u still(s) asked of the session never came: WRONG", pair_still_.owed()));
            all_ok_ = false;
        }
        end_retention_fold();
        say(all_ok_ ? "requests done: every answer as expected" : "requests done: WRONG answers seen");
        start_debug();
        return;
    }
    const Request& r = options_.requests[next_];
    if (r.lend_pool != kNoPool) return lend_next(r);
    for (const ZizazozBufferHost::Lent& l : r.hands) buffers_.hand(l);
    for (const auto& [offset, bytes] : r.lays) board_.soc().dram().write(region_at(offset), bytes.data(), bytes.size());
    for (const auto& [name, bytes] : r.stores) t2h_.files()[name] = *bytes;
    if (r.replay && r.stores.size() >= 2) frames_.expect_replay(*r.stores[0].second, *r.stores[1].second);
    if (r.reprocess && r.lays.size() == 2) reprocess_recording_ = r.lays[1].second;
    if (r.wait_frames) {
        say(host_format("wait step %zu: %u sensor frames", next_, r.wait_frames));
        frame_goal_ = sensor_frames_ + r.wait_frames;
        const uint32_t wait = frame_wait_ = static_cast<uint32_t>(next_ + 1);
        // Frames that never come end the wait as a failure, not the run.
        Clock& clock = board_.soc().clock();
        clock.schedule_after(clock.us_to_ticks(kFrameWaitUs * r.wait_frames), [this, wait] {
            if (frame_wait_ != wait) return;
            say(host_format("wait step %zu: %llu of %llu sensor frames came: WRONG", next_,
                            ull(sensor_frames_ + options_.requests[next_].wait_frames - frame_goal_),
                            ull(options_.requests[next_].wait_frames)));
            all_ok_ = false;
            frame_wait_ = 0;
            ++next_;
            post_next();
        });
        return;
    }
    if (r.faces) {
        if (!framesets_.report(board_.soc().dram(), [this](const std::string& line) { say(line); })) all_ok_ = false;
        ++next_;
        return post_next();
    }
    if (!r.save_name.empty()) {
        const auto it = t2h_.files().find(r.save_name);
        std::ofstream f(r.save_path, std::ios::binary);
        if (it != t2h_.files().end() && f)
            f.write(reinterpret_cast<const char*>(it->second.data()), std::streamsize(it->second.size()));
        if (it == t2h_.files().end() || !f) {
            say(host_format("file \"%s\": %s: WRONG", r.save_name.c_str(),
                            it == t2h_.files().end() ? "never written" : "not saved"));
            all_ok_ = false;
        } else {
            say(host_format("file \"%s\": %zu bytes saved", r.save_name.c_str(), it->second.size()));
        }
        ++next_;
        return post_next();
    }
    if (r.zerx) {
        if (!pyramids_.report(board_.soc().dram(), [this](const std::string& line) { say(line); })) all_ok_ = false;
        ++next_;
        return post_next();
    }
    if (r.pyramid) {
        hand_to_filter("pyramid", pyramids_.lay(board_.soc().dram(), host_block(), *r.pyramid), "FlowDADiv");
        return;
    }
    if (r.frameset) {
        hand_to_filter("frameset", framesets_.lay(board_.soc().dram(), host_block(), *r.frameset), "FlowFDDcn");
        return;
    }
    if (r.detection_from >= 0)
        frames_.script_detections(static_cast<uint32_t>(r.detection_from), r.detection_bodies, r.detection_boxes);
    if (!r.debug.empty() || !r.debug_script.empty()) {
        debug_host();
        debug_step_ = true;
        debug_->start_script(r.debug_script.empty() ? std::vector<std::string>{r.debug} : r.debug_script,
                             [this](const std::string& line) { say(line); });
        if (debug_->script_done()) {  // refused before it was posted
            debug_step_ = false;
            ++next_;
            post_next();
        }
        return;
    }
    if (!r.engine_show.empty()) {
        say(host_format("%s: engine now: %s", r.engine_show.c_str(),
                        last_engine_line_.empty() ? "no back-end request yet" : last_engine_line_.c_str()));
        ++next_;
        return post_next();
    }
    if (r.recycle || r.recycle_off || r.requeue >= 0) {
        if (r.recycle || r.recycle_off) {
            say(host_format("recycle step %zu: delivered buffers are %s", next_,
                            r.recycle ? "lent again" : "kept from here on"));
            buffers_.recycle(r.recycle);
        }
        if (r.requeue >= 0) {
            say(host_format("requeue step %zu: buffers back unused are %s", next_,
                            r.requeue ? "lent again" : "kept from here on"));
            buffers_.requeue_unused(r.requeue != 0);
        }
        ++next_;
        return post_next();
    }
    if (r.focus_step >= 0) {
        say(host_format("focus step %zu: the target is sharp at lens position %g", next_, r.focus_step));
        if (options_.focus) options_.focus(r.focus_step);
        ++next_;
        return post_next();
    }
    if (r.ir_depth_mm > 0) {
        say(host_format("infrared step %zu: the plane at %g mm", next_, r.ir_depth_mm));
        if (options_.ir_depth) options_.ir_depth(r.ir_depth_mm);
        depth_.set_plane(r.ir_depth_mm);
        ++next_;
        return post_next();
    }
    if (!r.heat_part.empty()) {
        say(host_format("heat step %zu: the %s's thermistor at %g C", next_, r.heat_part.c_str(), r.heat_celsius));
        if (options_.heat) options_.heat(r.heat_part, r.heat_celsius);
        ++next_;
        return post_next();
    }
    if (r.projector_status >= 0) {
        say(host_format("projector fault step %zu: status register %d = 0x%02x", next_, r.projector_status,
                        r.projector_status_value));
        if (options_.projector_status)
            options_.projector_status(static_cast<unsigned>(r.projector_status), r.projector_status_value);
        ++next_;
        return post_next();
    }
    if (r.proximity >= 0) {
        say(host_format("proximity step %zu: state 0x%02x", next_, r.proximity));
        aon_.proximity(static_cast<uint8_t>(r.proximity));
        ++next_;
        return post_next();
    }
    if (r.scene_step) {
        say(host_format("scene step %zu: %s", next_, r.scene.describe().c_str()));
        if (options_.scene) options_.scene(r.scene);
        frames_.set_scene(r.scene.kind != SensorScene::Kind::Ramp);
        fpga_frames_.set_scene(r.scene.kind != SensorScene::Kind::Ramp);
        ++next_;
        return post_next();
    }
    if (r.pair_rings) {
        // The neural engine boots beside the camera: a millisecond a look, for
        // at most two seconds.
        constexpr uint32_t kLooks = 2000;
        if (pair_rings_laid() || pair_ring_checks_ >= kLooks) {
            const bool laid = pair_ring_checks_ < kLooks || pair_rings_laid();
            say(host_format("pair step %zu: the rings %s", next_,
                            laid ? "laid by the neural engine" : "never laid: WRONG"));
            all_ok_ = all_ok_ && laid;
            ++next_;
            return post_next();
        }
        ++pair_ring_checks_;
        Clock& clock = board_.soc().clock();
        clock.schedule_after(clock.us_to_ticks(1000), [this] { post_next(); });
        return;
    }
    if (r.note) {
        std::string line;
        all_ok_ = r.note(&line) && all_ok_;
        say(line);
        ++next_;
        return post_next();
    }
    if (r.wait_us) {
        say(host_format("wait step %zu: %llu us", next_, ull(r.wait_us)));
        Clock& clock = board_.soc().clock();
        clock.schedule_after(clock.us_to_ticks(r.wait_us), [this] {
            ++next_;
            post_next();
        });
        return;
    }
    const uint32_t room = room_of(r);
    std::vector<uint8_t> msg(room);
    msg[4] = static_cast<uint8_t>(r.id);
    msg[5] = static_cast<uint8_t>(r.id >> 8);
    msg[6] = 0xEE, msg[7] = 0xEE;  // the status, to be answered
    for (size_t i = 0; i < r.words.size() && 8 + 4 * (i + 1) <= room; ++i) put32(&msg[8 + 4 * i], r.words[i]);
    uint32_t length = r.length ? r.length : static_cast<uint32_t>(8 + 4 * r.words.size());
    if (r.persist == 1) persist_send(r, &msg, &length);
    board_.soc().dram().write(region_at(message_of(r)), msg.data(), room);
    const int io = channel("IO");
    const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
    set_field(e, entry_.length, length);
    set_field(e, entry_.argument, room);
    set_field(e, entry_.address, region_at(message_of(r)));
    waiting_ = true;
    sleep_awaited_ = r.suspends;
    say(host_format("IO request %zu: command 0x%x, %u bytes, room %u (%s)", next_, r.id, length, room, r.name.c_str()));
    if (r.id == kStart || r.id == kChStart) lsc_bypass_noted_ = false;
    if (r.id == kChConfigSelect && r.words.size() >= 2 && options_.config_select)
        options_.config_select(r.words[0], r.words[1]);
    tof_.request(r.id, r.words);
    mailbox_.ring_firmware(layout_.channels[io].group);
}

ZizazozHost::~ZizazozHost() {
    if (waiting_ && next_ < options_.requests.size())
        say(host_format("IO request %zu: command 0x%x never answered: WRONG", next_, options_.requests[next_].id));
}

// The buffer recycle commands: the mode (u32 at 12: 0 every buffer, else
// only the empty ones), the start and the stop. While every buffer is
// recycled the firmware puts them back into their pools itself.
void ZizazozHost::recycle_answer(const Request& r, uint16_t status) {
    constexpr uint16_t kModeSet = 0x10E, kRecycleStart = 0x10F, kRecycleStop = 0x110;
    if (status != kDone || r.words.empty() || (r.words[0] & 0xFFFF) >= 32) return;
    const uint32_t bit = 1u << (r.words[0] & 0xFFFF);
    if (r.id == kModeSet && r.words.size() >= 2) {
        recycle_all_ = r.words[1] == 0 ? recycle_all_ | bit : recycle_all_ & ~bit;
    } else if (r.id == kRecycleStart && (recycle_all_ & bit)) {
        recycling_ |= bit;
    } else if (r.id == kRecycleStop && (recycling_ & bit)) {
        recycling_ &= ~bit;
        frames_.expect_gap();
        say(host_format("recycle: ch %u delivers again; the frames recycled meanwhile never came",
                        r.words[0] & 0xFFFF));
    }
}

bool ZizazozHost::recycled_delivery(const std::vector<ZizazozBufferHost::Lent>& group) {
    for (const ZizazozBufferHost::Lent& l : group) {
        const uint32_t ch = l.pool / kPoolIdsPerChannel;
        if (ch < 32 && (recycling_ >> ch & 1)) {
            say(host_format("recycle: pool id %u delivered while ch %u recycles every buffer: WRONG", l.pool, ch));
            all_ok_ = false;
            return true;
        }
    }
    return false;
}

void ZizazozHost::check_io() {
    if (!waiting_) return;
    const int io = channel("IO");
    const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if (!(word & kOwnerBit)) return;
    waiting_ = false;
    io_index_ = (io_index_ + 1) % layout_.channels[io].depth;
    const uint64_t length = field(e, entry_.length);
    const Request& r = options_.requests[next_];
    const uint32_t room = room_of(r);
    std::vector<uint8_t> msg(room);
    board_.soc().dram().read(region_at(message_of(r)), msg.data(), room);
    const uint16_t id = static_cast<uint16_t>(msg[4] | msg[5] << 8),
                   status = static_cast<uint16_t>(msg[6] | msg[7] << 8);
    // Only what the answer's length covers is the firmware's.
    std::vector<uint32_t> words;
    for (uint64_t at = 8; at + 4 <= length && at + 4 <= room; at += 4) words.push_back(get32(&msg[at]));
    const uint16_t answer_id = r.answer_id >= 0 ? static_cast<uint16_t>(r.answer_id) : r.id;
    bool ok = (word & ~kOwnerBit) == region_at(message_of(r)) && length <= room && id == answer_id;
    const bool not_built = r.until_built && status == kFailed && length == room;
    if (r.expect && !not_built) ok = ok && r.expect(static_cast<uint32_t>(length), status, words);
    if (r.id == ZizazozStillCheck::kDepthSet || r.id == ZizazozStillCheck::kCaptureNow)
        ok = still_answer(r, static_cast<uint32_t>(length), status) && ok;
    capture_answer(r, status);
    recycle_answer(r, status);
    constexpr uint16_t kChStart = 0x100, kChStop = 0x101;
    if ((r.id == kChStart || r.id == kChStop) && status == kDone && !r.words.empty() && (r.words[0] & 0xFFFF) < 32) {
        const uint32_t bit = 1u << (r.words[0] & 0xFFFF);
        if (r.id == kChStart && frames_.metadata_seen()) frames_.stream_restarted();
        streaming_ = r.id == kChStart ? streaming_ | bit : streaming_ & ~bit;
    }
    if (r.id == kChPoolConfigGet && status == kDone) note_pool_report(r, words);
    // A sensor mode's values the frames of that mode then carry: the noise
    // model's four words (index at 12, words from 16), the ISO pair.
    constexpr uint16_t kNoiseModelSet = 0x8104, kIsoParamsSet = 0x11C;
    const uint32_t sent = r.id == kNoiseModelSet ? 4 : r.id == kIsoParamsSet ? 2 : 0;
    if (sent && status == kDone && r.words.size() >= 2 + sent)
        frames_.sensor_mode_sent(r.words[0] & 0xFFFF, r.words[1], r.id == kNoiseModelSet ? 0 : 4, &r.words[2], sent);
    if (r.id == kAeFrameRateMaxSet && status == kDone && r.words.size() >= 2 && r.words[0] == kKaltroChannel &&
        r.words[1])
        frames_.set_rate_q8(r.words[1]);
    // The shake's phase from the stream's start: a channel's own start
    // answered, or the firmware's where the run sends none.
    const auto& q = options_.requests;
    if (r.id == kChStart ||
        (r.id == kStart && std::none_of(q.begin(), q.end(), [](const Request& x) { return x.id == kChStart; })))
        aon_.anchor_shake();
    if (r.persist >= 0) ok = persist_answer(r, msg, length, status) && ok;
    if (r.id == kChInfoGet) ok = info_answer(r, length, status, words) && ok;
    if (r.id == kChStart) ok = start_answer(r, status) && ok;
    if (r.buffers_back != kNoPool) {
        if (buffers_.serve_t2h()) mailbox_.ring_firmware(layout_.channels[channel("BUF_T2H")].group);
        const size_t out = buffers_.out(r.buffers_back);
        if (out) say(host_format("buffers: %zu lent to pool id %u still out", out, r.buffers_back));
        ok = ok && out == 0 && buffers_.all_ok();
    }
    all_ok_ = all_ok_ && ok;
    say(host_format("IO answer %zu: message 0x%llx%s, %llu bytes, command 0x%x status 0x%x%s", next_,
                    ull(word & ~kOwnerBit), (word & ~kOwnerBit) == region_at(message_of(r)) ? " in place" : " MOVED",
                    ull(length), id, status,
                    not_built  ? " (not built yet)"
                    : r.expect ? (ok ? " (as expected)" : " (WRONG)")
                               : ""));
    if (r.describe) say(r.describe(static_cast<uint32_t>(length), words));
    for (size_t i = 0; i < words.size() && !r.quiet; i += 16) {
        std::string line = host_format("  +%zu:", 8 + 4 * i);
        for (size_t k = i; k < words.size() && k < i + 16; ++k) line += host_format(" %08x", words[k]);
        say(line);
    }
    if (r.bracket_frames && ok) {
        bracket_watch_ = r.bracket_frames;
        bracket_before_ = last_product_;
        bracket_group_.clear();
    }
    if (r.suspends && ok) return;  // the next request once the core is back
    sleep_awaited_ = false;
    ++next_;
    post_next();
}

void ZizazozHost::debug_host() {
    if (debug_) return;
    const int d = channel("DEBUG");
    const uint32_t group = layout_.channels[d].group;
    debug_ = std::make_unique<FrameworkDebugHost>(FrameworkDebugHost::Port{
        &board_.soc().dram(), rings_[d], layout_.channels[d].depth, &entry_, region_at(kDebugMessages), 4u,
        [this, group] { mailbox_.ring_firmware(group); }, kDebugSlotBytes});
}

void ZizazozHost::start_debug() {
    requests_done_ = true;
    if (options_.debug.empty()) return board_.scenario_done(all_ok_);
    debug_host();
    debug_->start_script(options_.debug, [this](const std::string& line) { say(line); });
}

}  // namespace sim
