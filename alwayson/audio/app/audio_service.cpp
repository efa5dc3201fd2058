#include "alwayson/audio/app/audio_service.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/abort.h"

namespace {

constexpr uint32_t kNotFound = 0xE00002F0, kBadArgument = 0xE00002C2, kRefused = 0xE00002BC;

struct CallbackRecord {
    uint64_t function;
    uint64_t context;
};

}  // namespace

CorvaneRadezAudioQelService::CorvaneRadezAudioQelService()
    : mVt0(&mVtProperties, &mNoClients, &mVtUp, kMono),
      mIn0(&mIn0Properties, &mNoClients, &mIn0Up, kMono, &mIn0Down, kMono, mStaging, kStagingFrames),
      mDrivers(af::PdmPathBlocks{mClockBlock,
                                 mPowerBlock,
                                 mAudioConfigBlock,
                                 mPdmcBlock,
                                 {&mDecimatorBlocks[0], &mDecimatorBlocks[1], &mDecimatorBlocks[2],
                                  &mDecimatorBlocks[3], &mDecimatorBlocks[4]}}),
      mRxShim(af::fourcc("p0rx"), &mShimLock, &ZIV_shim0_rx15, &ZIV_shim0, false),
      mPdm0(&mPdmProperties, &mNoClients, &mEmpty, &mPdmDown, kMono, mDrivers.stream(), mRxShim) {
    mVtUp.add(&mIn0);
    mIn0Down.add(&mVt0);
    mIn0Up.add(&mPdm0);
    mPdmDown.add(&mIn0);
    // One microphone feeds the voice path.
    mPdm0.setChannelMask(1);
}

namespace {

void initComponent(af::Component* component, void*) {
    af::GuardLock guard(component->lock());
    if (uint32_t status = component->_performInit())
        ZIV_abort("RadezAudioDrivers panicked.. condition failed: component init 0x%x", status);
}

}  // namespace

uint32_t CorvaneRadezAudioQelService::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    af::Component::forEach(initComponent, nullptr);
    mNodes.init(mNodeKeys, mNodeValues, 4, false);
    mLoops.init(mLoopKeys, mLoopValues, 2, false);
    mNodes.insertWithValue(af::fourcc("in0 "), static_cast<af::Node*>(&mIn0));
    mNodes.insertWithValue(af::fourcc("pdm0"), static_cast<af::Node*>(&mPdm0));
    mNodes.insertWithValue(af::fourcc("vt0 "), static_cast<af::Node*>(&mVt0));
    uint32_t status = mCntl.init(&mNodes, &mLoops, 0);
    if (status == af::kOk && runLoop) status = mCntl.setRunLoop(af::kRunLoopMain, runLoop);
    if (status != af::kOk) Qel_log(1, __FILE__, __LINE__, "fail \"%s\", stat %#x", "mCntl.init", status);
    return QelService::init(runLoop, row);
}

uint32_t CorvaneRadezAudioQelService::start(RunLoop*) {
    uint32_t status = mCntl.start();
    if (status != af::kOk) Qel_log(1, __FILE__, __LINE__, "fail \"%s\", stat %#x", "mCntl.start()", status);
    return 0;
}

uint32_t CorvaneRadezAudioQelService::configure(RunLoop*) {
    uint32_t status = mCntl.systemReady();
    if (status != af::kOk) Qel_log(1, __FILE__, __LINE__, "fail \"%s\", stat %#x", "mCntl.systemReady()", status);
    return 0;
}

bool CorvaneRadezAudioQelService::fromVoiceTrigger(uint64_t client) {
    QelServiceTableEntry* row = nullptr;
    return client != 0 && Qel_service_find_by_name("radez-voicetrigger", &row) && qel_arg(row->object) == client;
}

uint32_t CorvaneRadezAudioQelService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id != kCallbackProperty) return kNotFound;
    // A function pointer the firmware will call: never from the host.
    if (!fromVoiceTrigger(client)) return kRefused;
    if (!data || length != sizeof(CallbackRecord)) return kBadArgument;
    CallbackRecord record;
    memcpy(&record, data, sizeof record);
    mVt0.installCallback(reinterpret_cast<af::DataCallbackFn>(static_cast<uintptr_t>(record.function)),
                         record.context);
    return 0;
}

uint32_t CorvaneRadezAudioQelService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id == kAudioConfigProperty) {
        if (!out || !length || length->capacity < 4) return kBadArgument;
        memset(out, 0, 4);
        length->produced = 4;
        return 0;
    }
    if (id == 48) return QelService::getProperty(id, out, length, client);
    return kNotFound;
}

uint32_t CorvaneRadezAudioQelService::command(uint32_t, const void*, uint64_t, void*, QelAnswerLength*) {
    return kNotFound;
}
