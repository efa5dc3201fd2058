/*
 * Turns the filter's public calls into posted records and answers capture messages from its pool.
 * Each call fills an sArgs and sends it through PostArgs; Handle works on a copy of the record and
 * writes the result back for the caller to read. Capture messages take the other path, through
 * BufferProcessor to Answer. SetupDeviceByChannel has to come before a compliance reading that
 * should include the sensor and projector, since both start as null.
 */
#include "camera/algorithms/depthhist/depth_hist_proc.h"

#include <string.h>

#include <algorithm>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

// The argument record of this filter's own opcodes, in the base record's
// places for the id and the value; the compliance record travels in it.
struct sArgs {
    uint8_t immediate, refused, spare[2];
    uint32_t id, value;
    uint64_t sensor, strobe;
    sCIspTofProjectorCompliance compliance;
};
static_assert(sizeof(sArgs) <= filters3a::kRecordArgBytes);
// The id and value must sit where sSFRecord has them, because the same bytes are read through
// either type.
static_assert(offsetof(sArgs, id) == offsetof(filters3a::sSFRecord, id) &&
              offsetof(sArgs, value) == offsetof(filters3a::sSFRecord, value));

constexpr uint32_t kTofCount = 0, kTofParam1 = 1, kTofBlock = 2;
constexpr uint8_t kNoTofCount = 4;
constexpr unsigned long kChannel = 5;

int PostArgs(CIOObject& to, uint32_t op, sArgs& a) {
    a.immediate = a.immediate ? 1 : 0;
    // A post that fails and a command that is refused both come back as -1, so callers cannot tell
    // them apart.
    if (filters3a::PostRecord(to, op, &a, sizeof a) != 0 || a.refused) return -1;
    return 0;
}

}  // namespace

CDepthHistProc::CDepthHistProc(const char* name, CObject* parent, int priority)
    : CAFilterBase(name, parent, priority, 1, 1, 1) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
}

CDepthHistProc::~CDepthHistProc() {
    // Stops while the object is still a CDepthHistProc: once this destructor ends, virtual calls
    // no longer reach its Handle and BufferProcessor.
    Stop();
    TearDown();
}

void CDepthHistProc::Info() const {
    CAFilterBase::Info();
    CLogger::Print("  enabled %d\n", mEnabled ? 1 : 0);
}

int CDepthHistProc::EnableSet(bool on, bool immediate) {
    sArgs a{};
    a.immediate = immediate;
    a.value = on;
    return PostArgs(*this, kOpEnableSet, a);
}

int CDepthHistProc::EnableGet(bool* on) {
    sArgs a{};
    a.immediate = 1;
    if (PostArgs(*this, kOpEnableGet, a) != 0) return -1;
    if (on) *on = a.value != 0;
    return 0;
}

int CDepthHistProc::TaskPrioritySet(uint8_t request) {
    sArgs a{};
    a.immediate = 1;
    a.value = request;
    return PostArgs(*this, kOpPriority, a);
}

int CDepthHistProc::TofProjectorComplianceGet(unsigned long, sCIspTofProjectorCompliance* record) {
    if (!record) return -1;
    sArgs a{};
    a.immediate = 1;
    if (PostArgs(*this, kOpCompliance, a) != 0) return -1;
    *record = a.compliance;
    return 0;
}

int CDepthHistProc::SetupDeviceByChannel(unsigned long, CImageSensor* sensor, CStrobeDriver* strobe) {
    sArgs a{};
    a.immediate = 1;
    a.sensor = reinterpret_cast<uintptr_t>(sensor);
    a.strobe = reinterpret_cast<uintptr_t>(strobe);
    return PostArgs(*this, kOpSetupDevice, a);
}

int CDepthHistProc::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    sArgs a{};
    // A short record leaves the remaining arguments zero, and the copy back below is cut to the
    // same length so it never writes past the record. A 4-byte kOpEnableSet ends before the value,
    // so it reads as 0 and disables the filter.
    memcpy(&a, record, std::min<unsigned long>(length, sizeof a));
    switch (op) {
        case kOpEnableSet: mEnabled = a.value != 0; break;
        case kOpEnableGet: a.value = mEnabled; break;
        case kOpPriority: {
            // The request's byte gives the kernel's priority, as the
            // lens-shading filter reads it; the kernel's own ends are refused.
            const uint8_t p = static_cast<uint8_t>(63 - (a.value & 0xFF) / 2);
            // The cast to 8 bits wraps negative results: request 255 gives 63 - 127 = -64, which
            // becomes 192. Request 46 gives 40 and logs nothing.
            if (p < 2 || p > 61) CLogger::Print("ERROR: Requested thread priority %d\n", p);
            ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, p);
            break;
        }
        case kOpCompliance: Compliance(a.compliance); break;
        case kOpSetupDevice:
            // The pointers are borrowed and nothing here frees them. The devices must outlive
            // their use, or be cleared first by a set-up with nulls.
            mSensor = reinterpret_cast<CImageSensor*>(static_cast<uintptr_t>(a.sensor));
            mStrobe = reinterpret_cast<CStrobeDriver*>(static_cast<uintptr_t>(a.strobe));
            break;
        default: break;  // reset, suspend, resume and the properties change nothing here
    }
    memcpy(record, &a, std::min<unsigned long>(length, sizeof a));
    return 0;
}

// Reads only: the sensor's output parameters and temperature, the
// projector's own fields and the supply's outputs. The channel's rails
// are switched on for the reading only when they were off.
void CDepthHistProc::Compliance(sCIspTofProjectorCompliance& c) const {
    // Clears the spare bytes too, since the whole record is copied out to the caller.
    memset(&c, 0, sizeof c);
    c.count = kNoTofCount;
    CTOFSensor* tof = mSensor ? mSensor->TofSensor() : nullptr;
    if (tof && tof->TofOutputParamsReported()) {
        float count = 0.0f;
        tof->MiscOutputParamGet(kTofCount, &count, sizeof count);
        // The block ends where the temperature begins, whatever the sensor says.
        const float bounded = std::min(std::max(count, 0.0f), static_cast<float>(sizeof c.block));
        // Bounding comes before the cast because converting a float outside the target's range is
        // undefined. A count of 12.9 becomes 12, 200 becomes 48 and -3 becomes 0.
        c.count = static_cast<uint8_t>(bounded);
        // The sensor writes through a float pointer, so it fills a real float array and the bytes
        // are then copied into the record's byte fields.
        float word[sizeof c.block / sizeof(float)] = {};
        tof->MiscOutputParamGet(kTofParam1, word, sizeof c.param1);
        memcpy(c.param1, word, sizeof c.param1);
        // Keeps param1's bytes out of the block if the sensor writes less than it was asked for.
        memset(word, 0, sizeof word);
        tof->MiscOutputParamGet(kTofBlock, word, c.count);
        memcpy(c.block, word, c.count);
    }
    CPowerSupply* supply = CPowerSupply::instance;
    // Sampled before anything is switched, so the turn-off at the end undoes only what this call
    // turned on. It also implies a supply, which is why the later calls need no null check.
    const bool switched = supply && !supply->IsPowerOn(kChannel, ePowerRailAll);
    if (switched) supply->TurnOnPower(kChannel, ePowerRailSensor), supply->TurnOnPower(kChannel, ePowerRailStrobe);
    if (mSensor) c.temperature = mSensor->SensorTemperatureGet();
    if (mStrobe) {
        // The driver gets a copy holding the fields read so far and may write anywhere in it. The
        // supply's fields are stored afterwards, so they win over anything it puts there.
        alignas(4) sCIspTofProjectorCompliance p = c;
        mStrobe->TofGetProjectorCompliance(reinterpret_cast<uint32_t*>(&p));
        c = p;
    }
    if (supply) {
        unsigned v[3] = {};
        for (uint32_t i = 0; i < 3; ++i) supply->MiscOutputParamGet(static_cast<ePowerOutputParam>(i), &v[i]);
        // Output 0 is split over two fields: 0xABCDEF gives 0xCDEF here and 0xAB in the high byte.
        // Bits above 23 are dropped.
        c.supplyFaults = static_cast<uint16_t>(v[0] & 0xFFFF);
        c.supplyFaultsHigh = static_cast<uint8_t>(v[0] >> 16);
        c.supplyVpos = static_cast<uint8_t>(v[2]);
        c.supplyState = static_cast<uint8_t>(v[1]);
    }
    if (switched) supply->TurnOffPower(kChannel, ePowerRailSensor), supply->TurnOffPower(kChannel, ePowerRailStrobe);
}

void CDepthHistProc::BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) {
    if (mEnabled && b) {
        const void* third = count > 2 && b[2] && b[2]->BlockCount() ? b[2]->BlockAddress(0) : nullptr;
        CLogger::Print("DHP %s buffers received %p\n", Name(), third);
        Answer();
    }
    // Runs whether or not the filter is enabled, so the inputs go back to their pool either way.
    // Null entries are allowed and skipped.
    for (unsigned long i = 0; b && i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// The record's content is not this filter's: it goes out as the pool gave it.
void CDepthHistProc::Answer() {
    CBufferPool* pool = OutputPipe(0) ? Pool(0) : nullptr;
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    // With no output pipe, pool or free record the message simply goes unanswered, and mPosted
    // does not move.
    if (!out) return;
    if (out->BlockCount()) out->PayloadSet(out->BlockSize(0));
    out->WriteBack();
    CBuffer* entries[1] = {out};
    ruzMsg msg;
    if (msg.SetBuffers(0, 1, entries, 0, nullptr) && Deliver(0, &msg, 0) == 0) ++mPosted;
    // Gives up the reference from Get whether or not delivery worked; the receiver releases its
    // own.
    out->Release(false, false);
}
