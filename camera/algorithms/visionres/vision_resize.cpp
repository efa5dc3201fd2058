// The vision resize filter's base: its settings, their command facade and
// the input queue (vision_resize.h).
#include "camera/algorithms/visionres/vision_resize.h"

#include <string.h>

#include "camera/foundation/device/block_drivers.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"

namespace {
constexpr uint32_t kCommandRecords = 4, kCommandRecordBytes = 200, kCommandAlignment = 8;

// The radial-gain command's payload: the scale and the caller's table,
// read while the caller waits.
struct sRadialGainCmd {
    uint8_t scale;
    const uint16_t* gains;
};
}  // namespace

int CVisionResize::chActiveCnt = 0;

CVisionResize::CVisionResize(const char* name, CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, 2, 3, 5), mChannel(channel) {
    for (uint16_t& g : mRadialGain) g = 4096;
    mCommandPool = new CPool(kCommandRecords, kCommandRecordBytes, kCommandAlignment);
    mInputQueue = new CMsgQueue(mCommandPool, this, kQueueDepth);
}

CVisionResize::~CVisionResize() {
    FlushCommandQueues();
    delete mInputQueue;
    delete mCommandPool;
}

bool CVisionResize::CountStop() {
    int seen = __atomic_load_n(&chActiveCnt, __ATOMIC_ACQUIRE);
    while (seen > 0 &&
           !__atomic_compare_exchange_n(&chActiveCnt, &seen, seen - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {}
    return seen == 1;
}

void CVisionResize::FlushCommandQueues() {
    eCListMsgCmdType kind;
    while (CMsgQueue::sEntry* e = mInputQueue->Get(&kind)) {
        if (kind == eCListMsgBuffRef)
            for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i)
                if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
        mCommandPool->Return(e);
    }
}

void CVisionResize::Info() const {
    CLogger::Print("  channel = %d\n", static_cast<int>(mChannel));
    CFilter::Info();
}

// ---- the facade: every command runs on the filter's task, its caller waiting

int CVisionResize::InputCropSet(const sBTRect* crop) {
    if (!crop) return -1;
    const sCrop c = {crop->x, crop->y, crop->width, crop->height};
    return Command(kCmdInputCrop, &c, sizeof c, -1);
}

int CVisionResize::OutputSizeSet(uint32_t width, uint32_t height) {
    const uint16_t size[2] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    return Command(kCmdOutputSize, size, sizeof size, -1);
}

int CVisionResize::OutputFormatSet(uint32_t format) { return Command(kCmdOutputFormat, &format, sizeof format, -1); }

int CVisionResize::PDPEnable(bool on) {
    const uint8_t v = on;
    return Command(kCmdPdp, &v, sizeof v, -1);
}

int CVisionResize::PropertyWrite(uint32_t id, uint32_t value) {
    const uint32_t record[2] = {id, value};
    return Command(kCmdPropertyWrite, record, sizeof record, -1);
}

int CVisionResize::RadialGainInit(uint8_t scale, const uint16_t* gains) {
    if (!gains) return -1;
    const sRadialGainCmd c = {scale, gains};
    return Command(kCmdRadialGain, &c, sizeof c, -1);
}

int CVisionResize::PDAFSensorInfoSet(const PDAF::Sensor& sensor) {
    return Command(kCmdPdafSensor, &sensor, sizeof sensor, -1);
}

// A payload shorter than its command's record changes nothing.
int CVisionResize::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* data) {
    auto fits = [&](size_t n) { return data && length >= n; };
    switch (id) {
        case kCmdInputCrop:
            if (fits(sizeof mInputCrop)) memcpy(&mInputCrop, data, sizeof mInputCrop);
            break;
        case kCmdOutputSize:
            if (fits(2 * sizeof(uint16_t))) {
                memcpy(&mOutputWidth, data, sizeof mOutputWidth);
                memcpy(&mOutputHeight, static_cast<uint8_t*>(data) + 2, sizeof mOutputHeight);
            }
            break;
        case kCmdOutputFormat:
            if (uint32_t f; fits(sizeof f) && (memcpy(&f, data, sizeof f), f <= kMaxFormat)) mOutputFormat = f;
            break;
        case kCmdPowerOfTwo:
            if (fits(1)) mPowerOfTwoDownsize = *static_cast<uint8_t*>(data);
            break;
        case kCmdPdp:
            if (fits(1)) mPdpEnable = *static_cast<uint8_t*>(data) != 0;
            break;
        case kCmdPropertyWrite:
        case kCmdPropertyRead: {
            uint32_t record[2];
            if (!fits(sizeof record)) break;
            memcpy(record, data, sizeof record);
            if (record[0] != kIrProperty) break;
            if (id == kCmdPropertyWrite) {
                mIrEnable = record[1] != 0;
            } else {
                record[1] = mIrEnable;
                memcpy(data, record, sizeof record);
            }
            break;
        }
        case kCmdRadialGain: {
            sRadialGainCmd c;
            if (!fits(sizeof c)) break;
            memcpy(&c, data, sizeof c);
            if (!c.gains) break;
            mRadialGainScale = c.scale;
            memcpy(mRadialGain, c.gains, sizeof mRadialGain);
            break;
        }
        case kCmdPdafSensor:
            if (fits(sizeof mPdafSensor)) memcpy(&mPdafSensor, data, sizeof mPdafSensor);
            break;
        default: break;
    }
    return 0;
}
