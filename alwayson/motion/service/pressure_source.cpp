#include "alwayson/motion/service/pressure_source.h"

#include <math.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint32_t kFastUs = 40000, kSlowUs = 1000000;
constexpr uint64_t kStillHoldUs = 5000000, kAlwaysOnHoldUs = 60000000, kBackToFastUs = 2000001;
constexpr uint32_t kStillCodes = 0x3, kMovingCodes = 0x303;
constexpr float kRawScale = 0.015258789f;  // 1/65.536
constexpr float kTemperatureScale = 1.0f / 65536.0f;
constexpr uint8_t kConfigure = 6, kAlwaysOnPressureByte = 47;

}  // namespace

MtqPressureSource::MtqPressureSource(MtqDispatcher* activity, MtqDispatcher* bias)
    : activityClient_(activity), biasClient_(bias) {}

void MtqPressureSource::start(RunLoop*, MtqQelService*) {
    streamA_.dispatcher = &mtq_channels::pressureA;
    streamB_.dispatcher = &mtq_channels::pressureB;
    mtq_channels::pressureABuffer = &streamA_;
    mtq_channels::pressureBBuffer = &streamB_;
    if (!sensor_.findAndRegister(kMtqPressurePage, kMtqPressureUsage, onData, this)) return;
    char name[64] = {};
    uint64_t room = sizeof name - 1;
    if (sensor_.getBytes(16, name, &room) == 0 && strncmp(name, "Bosch-Rq9", 9) == 0) togglingAllowed_ = 0;
    RunLoop* loop = RunLoop::current();
    streamAListener_.attach(evaluateDemand, this, loop);
    activityClient_.setHandler(decideRate, this);
    activityClient_.attach(loop);
    // It follows the activity while somebody else asks for it, rather than
    // keeping the accelerometer and the classifier running by itself.
    activityClient_.makePassive();
    evaluateDemand(this, nullptr);
    biasClient_.setHandler(updateBias, this);
    biasClient_.attach(loop);
    biasClient_.activate();
}

void MtqPressureSource::command(const uint8_t* record) {
    if (record[0] != kConfigure) return;
    alwaysOn_ = record[kAlwaysOnPressureByte];
    MTQ_LOG_U32(1, "[RadezPressure] - Device configuration - fAlwaysOnPressureSensor: %d", alwaysOn_);
    slowHold_ = alwaysOn_ ? kAlwaysOnHoldUs : kStillHoldUs;
}

void MtqPressureSource::onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                               const void* data, uint64_t length, uint32_t) {
    const uint8_t* p = mtq_record_payload(header, data, length, 10);
    if (p == nullptr || (header->type != 196 && header->type != 213)) return;
    auto* s = static_cast<MtqPressureSource*>(context);
    float temperature = mtq::read_le<int32_t>(p + 6) * kTemperatureScale;
    float raw = mtq::read_le<int32_t>(p + 2) * kRawScale;
    MtqPressureSample sample = {s->offset_ + (raw - s->gain_ * fminf(temperature, s->temperatureLimit_)), temperature,
                                header->timestamp};
    (header->type == 196 ? s->streamA_ : s->streamB_).publishSample(sample);
}

uint32_t MtqPressureSource::evaluateDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqPressureSource*>(self);
    uint64_t demand = s->streamAListener_.activeSubscribers();
    {
        MtqScopedLock held(&s->streamBDemand_->lock);
        demand += s->streamBDemand_->activeSubscribersLocked();
    }
    if ((demand > 0) == (s->active_ != 0)) return 0;
    if (demand) {
        s->rateState_ = kFast;
        s->lastChange_ = 0;
        s->setRate(kFastUs);
    } else {
        s->rateState_ = kOff;
        s->setRate(0);
    }
    s->active_ = demand > 0;
    return 0;
}

void MtqPressureSource::setRate(uint32_t interval) {
    sensor_.setReportInterval(interval);
    uint32_t error = sensor_.setBatchInterval(interval);
    uint32_t returned = sensor_.getU32(22);
    uint32_t* w = MtqBinaryLog::reserve(5);
    w[0] = interval;
    w[1] = error;
    w[2] = returned;
    MtqBinaryLog::putU64(w + 3, Qel_get_current_timestamp());
    MtqBinaryLog::commit(MTQ_FORMAT(
        "togglePressureRate,ExpectedPressureInterval,%u,ErrorSetBatchInterval,%d,ReturnedBatchIntervalMicroseconds,%u,"
        "timestamp,%llu"));
}

uint32_t MtqPressureSource::decideRate(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqPressureSource*>(self);
    uint8_t a[120];
    s->activityClient_.read(a);
    if (!s->togglingAllowed_ && !s->alwaysOn_) return 0;
    if (s->rateState_ == kOff) return 0;
    uint32_t code = mtq::read_le<uint32_t>(a + 8);
    uint64_t t = mtq::read_le<uint64_t>(a + 24);
    if (s->lastChange_ == 0) s->lastChange_ = t;
    if (s->rateState_ == kSlow) {
        if (code & kMovingCodes) s->lastChange_ = t;
        if (t - s->lastChange_ < kBackToFastUs) return 0;
        s->rateState_ = kFast;
        s->lastChange_ = t;
        s->setRate(kFastUs);
        MTQ_LOG0(1, "[Pressure] fast rate");
        return 0;
    }
    if (!(code & kStillCodes)) s->lastChange_ = t;
    if (t - s->lastChange_ <= s->slowHold_) return 0;
    s->rateState_ = kSlow;
    s->lastChange_ = t;
    s->setRate(kSlowUs);
    MTQ_LOG0(1, "[Pressure] slow rate");
    return 0;
}

uint32_t MtqPressureSource::updateBias(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqPressureSource*>(self);
    uint8_t b[16];
    s->biasClient_.read(b);
    s->gain_ = mtq::read_le<float>(b + 4);
    s->offset_ = mtq::read_le<float>(b + 8);
    s->temperatureLimit_ = mtq::read_le<float>(b + 12);
    return 0;
}
