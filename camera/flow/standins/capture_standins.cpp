#include "camera/flow/standins/capture_standins.h"

#include <string.h>

#include <initializer_list>

#include "camera/device/connectivity_table.h"
#include "camera/device/hw_info.h"
#include "camera/device/image_sensor.h"
#include "framework/log/logger.h"

namespace {

constexpr uint64_t kMetaDataBytes = 13032;  // one "ICMeta" buffer
constexpr uint32_t kPdafInfoAt = 28, kPdafInfoBytes = 40;
constexpr size_t kBinningMaskAt = 28;

const sCImageSensorConfig kMode = {0,   CImageCaptureStandin::kWidth, CImageCaptureStandin::kHeight, 0, 0, 0,
                                   30 * 256, 256, 1, 0, 0, 0, 0, 0, 0, 0, {0, 0}, {0, 0}, 0, 0};
const sSensorConfigEntry kModeTable[] = {{kMode, nullptr, 0, "640x480"}};

bool hasSensorBus(uint64_t ch) {
    const CConnectivityTable* t = CConnectivityTable::instance;
    return t && ch < t->vcCount && t->vcList[ch].connectivity.sensorBus >= 0;
}

constexpr size_t kSplitPDConfigAt = 150;

void* pointerAt(const uint8_t* body, size_t at = sCICCommand::kArgsAt) {
    uint64_t p;
    memcpy(&p, body + at, sizeof p);
    return reinterpret_cast<void*>(p);
}

}  // namespace

CImageCaptureStandin::CImageCaptureStandin(const char* name, CObject* parent, int priority, uint64_t channel)
    : CICBase(name, parent, priority, channel, 1, 13), mChannel(channel) {
    if (!hasSensorBus(channel)) return;
    char n[kObjectNameBytes];
    auto* sensor = new CSensorWithoutHardware<CImageSensor>(NameAppend(n, "Sensor"), this, nullptr, nullptr, 0,
                                                            nullptr, true);
    if (sensor) sensor->ConfigTableSet(kModeTable, 1, 1);
    mSensor = sensor;
}

CImageCaptureStandin::~CImageCaptureStandin() {
    StreamOff();
    delete mSensor;
}

int CImageCaptureStandin::Cmd(sCIOObjectCmd* cmd, int) {
    const int32_t type = cmd->msg.CmdType();
    if (type < 0) {  // framework commands: binds, starts and stops
        ++mBinds;
        Record(type, cmd->msg.CmdPayload());
        return 0;
    }
    return Answer(static_cast<uint32_t>(type), cmd->msg.body);
}

void CImageCaptureStandin::Record(int32_t type, const uint8_t* payload) {
    uint64_t index, pointer;
    memcpy(&index, payload, sizeof index);
    memcpy(&pointer, payload + 8, sizeof pointer);
    const void* object = reinterpret_cast<const void*>(pointer);
    if (type == eCIOCmdBindInput && index < kInputs) mIn[index] = object;
    if (type == eCIOCmdBindOutput && index < kOutputs) mOut[index] = object;
    if (type == eCIOCmdBindBufferPool && index < kPools) mPool[index] = object;
}

// Out-records of opaque layout are left as the caller laid them: only the
// answers whose layout the facade fixes are written.
int CImageCaptureStandin::Answer(uint32_t command, uint8_t* body) {
    if (!mSensor) {  // no sensor on this channel: nothing to answer from
        if (!Answered(command)) NotBuilt(command);
        return -1;
    }
    switch (command) {
        case 200:  // sensor information: a plain sensor, no focus or phase detection
        case 26:   // hardware information
        case 92:   // register-bank mode
        case 7:    // capture start: the sensor's configuration is the one mode
        case 45:   // the ISP is (not) configured for a context switch
        case 197:  // multi-camera field-of-view deltas
        case 214:  // temporal filter
        case 215:  // registration
        case 216:  // FEP raw output
        case 98:   // front-end scaler size
        case 168:  // secondary AF statistics
        case 187:  // side-by-side mode
        case 62:   // ISO base (left as laid)
            return 0;
        case 16: {  // streaming mode: 0 pauses the frames, any other lets them run
            uint32_t mode;
            memcpy(&mode, body + sCICCommand::kArgsAt, sizeof mode);
            mMode = mode;
            return 0;
        }
        case 8:  // streaming start
            return StreamOn();
        case 196:  // streaming has started
            return 0;
        case 222:  // prepare to stop: the frames stop here
            StreamOff();
            return 0;
        case 223:  // full stop: stopped unless a test holds it
            StreamOff();
            return holdFullStop ? -1 : 0;
        case 2: {  // configuration: the one mode
            uint32_t index;
            memcpy(&index, body + sCICCommand::kArgsAt, sizeof index);
            auto* record = static_cast<uint8_t*>(pointerAt(body, sCICCommand::kArgsAt + 8));
            if (index == 0 && splitPDConfig && record) record[kSplitPDConfigAt] = 1;
            if (index == 0 && record) memcpy(record + cfgrecord::kAfeBufferSizeAt, &afeBufferSize, sizeof afeBufferSize);
            return index == 0 ? 0 : -1;
        }
        case 3:
            if (auto* out = static_cast<uint32_t*>(pointerAt(body))) *out = 0;
            return 0;
        case 86:  // binning modes of a configuration: none
            if (auto* out = static_cast<uint32_t*>(pointerAt(body, kBinningMaskAt))) *out = 0;
            return 0;
        case 88:
            if (auto* out = static_cast<uint64_t*>(pointerAt(body))) *out = kMetaDataBytes;
            return 0;
        case 136:  // no phase-detection pixels
            memset(body + kPdafInfoAt, 0, kPdafInfoBytes);
            return 0;
        case 147:  // no projector: nothing to describe
            return -1;
        default:
            NotBuilt(command);
            return -1;
    }
}

bool CImageCaptureStandin::Answered(uint32_t command) {
    for (uint32_t c : {200u, 26u, 2u, 3u, 88u, 92u, 16u, 98u, 136u, 7u, 8u, 45u, 62u, 86u, 147u, 168u, 187u, 196u, 197u, 214u,
                       215u, 216u, 222u, 223u})
        if (c == command) return true;
    return false;
}

void CImageCaptureStandin::Info() const {
    CICBase::Info();
    Out()("  stand-in capture: %s, streaming %s (mode %u, %u starts), frames %u\n", mSensor ? "sensor" : "no sensor",
          mStreaming ? "on" : "off", mMode, mStreamStarts, static_cast<uint32_t>(mFrames));
}

void CImageCaptureStandin::NotBuilt(uint32_t command) {
    const uint32_t word = command / 64, bit = command % 64;
    if (word < sizeof mReported / sizeof mReported[0]) {
        if (mReported[word] & (1ull << bit)) return;
        mReported[word] |= 1ull << bit;
    }
    CLogger::Print("%s: capture command %u not built yet\n", Name(), command);
}

CImageCaptureWrapperStandin::CImageCaptureWrapperStandin(const char* name, CObject* parent, int priority,
                                                         uint64_t first, uint32_t count)
    : CObject(name, parent), mFirst(first), mCount(count < kMaxHosted ? count : kMaxHosted) {
    char n[kObjectNameBytes];
    for (uint32_t i = 0; i < mCount; ++i)
        mHosted[i] = new CImageCaptureStandin(NameAppend(n, "IC", static_cast<int>(i)), this, priority, first + i);
}

CImageCaptureWrapperStandin::~CImageCaptureWrapperStandin() {
    for (CImageCaptureStandin*& ic : mHosted) {
        delete ic;
        ic = nullptr;
    }
}

int CImageCaptureWrapperStandin::ChannelStartAsync(uint64_t index) {
    lastStart = index;
    return 0;
}
int CImageCaptureWrapperStandin::WaitForAsyncStartDone(uint64_t index) {
    lastWait = index;
    return 0;
}
int CImageCaptureWrapperStandin::ChannelStop(uint64_t index, int) {
    lastStop = index;
    return 0;
}
int CImageCaptureWrapperStandin::ChannelReset(uint64_t ch) {
    lastReset = ch;
    return 0;
}
int CImageCaptureWrapperStandin::CmdSessionStatusGet(void*) { return 0; }
