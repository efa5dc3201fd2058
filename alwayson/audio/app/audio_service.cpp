#include "alwayson/audio/app/audio_service.h"

#include "alwayson/audio/app/ulka_default_firmware.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/patches.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/abort.h"

namespace {

constexpr uint32_t kBadArgument = 0xE00002C2, kRefused = 0xE00002BC, kNotWritable = 0xE00002C0,
                   kUnsupported = 0xE00002C7;

// Power up from the source; power down the pacing first so nothing pulls
// from a stopped source.
constexpr uint32_t kLpaiUp[] = {af::fourcc("pdm0"), af::fourcc("in0 "), af::fourcc("mbx0")};
constexpr uint32_t kLpaiDown[] = {af::fourcc("in0 "), af::fourcc("pdm0"), af::fourcc("mbx0")};
constexpr uint32_t kLaiUp[] = {af::fourcc("pdm0"), af::fourcc("in0 "), af::fourcc("mbx0"), af::fourcc("vt0 ")};
constexpr uint32_t kLaiDown[] = {af::fourcc("in0 "), af::fourcc("pdm0"), af::fourcc("mbx0"), af::fourcc("vt0 ")};
constexpr uint32_t kLiveAudioType = 238;

struct CallbackRecord {
    uint64_t function;
    uint64_t context;
};

}  // namespace

af::ChannelPaths Cntl::channelPaths(Cntl* self) {
    return {&self->mMailboxPath, &self->mVoicePath, &Cntl::setCaptureMask, self};
}

void Cntl::setCaptureMask(void* context, uint32_t mask) { static_cast<Cntl*>(context)->mPdm0.setChannelMask(mask); }

Cntl::Cntl()
    : mLpai(af::fourcc("lpai"), 1, kDefaultFormat, kLpaiUp, kLpaiDown, 3, channelPaths(this)),
      mLai(af::fourcc("lai "), 0, kDefaultFormat, kLaiUp, kLaiDown, 4, channelPaths(this)),
      mVt0(&mVtProperties, &mVtClients, &mVtUp, kDefaultFormat, &mVoicePath),
      mIn0(&mIn0Properties, &mIn0Clients, &mIn0Up, kDefaultFormat, &mIn0Down, kDefaultFormat, mStaging, kStagingFrames),
      mMbx0(&mMbxProperties, &mMbxClients, &mMbxUp, kDefaultFormat, &mEmpty, &mHistory, af::fourcc("in0 "),
            af::fourcc("lpai"), this),
      mDrivers(af::PdmPathBlocks{mClockBlock,
                                 mPowerBlock,
                                 mAudioConfigBlock,
                                 mPdmcBlock,
                                 {&mDecimatorBlocks[0], &mDecimatorBlocks[1], &mDecimatorBlocks[2],
                                  &mDecimatorBlocks[3], &mDecimatorBlocks[4]}}),
      mRxShim(af::fourcc("p0rx"), &mShimLock, &ZIV_shim0_rx15, &ZIV_shim0, false),
      mPdm0(&mPdmProperties, &mPdmClients, &mEmpty, &mPdmDown, kDefaultFormat, mDrivers.stream(), mRxShim) {
    mPdmDown.add(&mIn0);
    mIn0Up.add(&mPdm0);
    mIn0Down.add(&mMbx0);
    mIn0Down.add(&mVt0);
    mMbxUp.add(&mIn0);
    mVtUp.add(&mIn0);
    mPdm0.setChannelMask(af::LPAudioInput::kDefaultControl.enabled & af::LPAudioInput::kDefaultControl.available);
}

void Cntl::sendLive(uint64_t timestamp, const void* record, uint32_t length) {
    Qel_service_send_data(row(), kLiveAudioType, 0, timestamp, record, length);
}

uint32_t Cntl::sendHistory(const Segment* segments, uint32_t count) {
    QelSegment list[5];
    if (count > 5) return kBadArgument;
    for (uint32_t i = 0; i < count; ++i) list[i] = {segments[i].address, segments[i].length};
    return sendReport(endpoint(), row(), 0, list, count);
}

namespace {

void initComponent(af::Component* component, void*) {
    af::GuardLock guard(component->lock());
    if (uint32_t status = component->_performInit())
        ZIV_abort("audio panic.. cond fail: %s (stat 0x%x)", "component->init() == 0", status);
}

}  // namespace

#define CNTL_FAIL(expr, status) \
    Qel_log(1, __FILE__, __LINE__, "exp \"%s\" fail, %s(), ln %d, stat %#x", expr, __func__, __LINE__, status)

uint32_t Cntl::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    mDebug = Qel_audio_debug_word();
    strncpy(mBoardName, kBoardName, sizeof mBoardName);
    if (af::Component::registeredCount() == 0) ZIV_abort("audio panic.. cond fail: %s", "Component::registeredCount()");
    af::Component::forEach(initComponent, nullptr);
    if (uint32_t status = mUlka.prepare())
        ZIV_abort("audio panic.. cond fail: %s (stat 0x%x)", "mUlka.prepare() == 0", status);
    // The connects' lines are delivered on the main run loop; the mute
    // switch is the board's pin of entry 19.
    if (uint32_t status = mUlka.attachInterrupts(runLoop->workloop()))
        CNTL_FAIL("mUlka.attachInterrupts(runLoop)", status);
    mLacd.attachMuteSwitch(runLoop, QelBoard::instance().pin(kMuteSwitchEntry));
    mNodes.init(mNodeKeys, mNodeValues, kNodeCapacity, false);
    mLoops.init(mLoopKeys, mLoopValues, 2, false);
    mNodes.insertWithValue(af::fourcc("dvif"), static_cast<af::Node*>(&mDriverInfo));
    mNodes.insertWithValue(af::fourcc("apsr"), static_cast<af::Node*>(&mApsr));
    mNodes.insertWithValue(af::fourcc("lpfw"), static_cast<af::Node*>(&mLpfw));
    mNodes.insertWithValue(af::fourcc("lacd"), static_cast<af::Node*>(&mLacd));
    mNodes.insertWithValue(af::fourcc("hpdc"), static_cast<af::Node*>(&mHpdc));
    mNodes.insertWithValue(af::fourcc("pdm0"), static_cast<af::Node*>(&mPdm0));
    mNodes.insertWithValue(af::fourcc("in0 "), static_cast<af::Node*>(&mIn0));
    mNodes.insertWithValue(af::fourcc("mbx0"), static_cast<af::Node*>(&mMbx0));
    mNodes.insertWithValue(af::fourcc("vt0 "), static_cast<af::Node*>(&mVt0));
    mNodes.insertWithValue(af::fourcc("lpai"), static_cast<af::Node*>(&mLpai));
    mNodes.insertWithValue(af::fourcc("lai "), static_cast<af::Node*>(&mLai));
    mNodes.insertWithValue(af::fourcc("hpai"), static_cast<af::Node*>(&mHpai));
    mNodes.insertWithValue(af::fourcc("lddc"), static_cast<af::Node*>(&mLddc));
    mNodes.insertWithValue(af::fourcc("ldcm"), static_cast<af::Node*>(&mLdcm));
    mNodes.insertWithValue(af::fourcc("hkdc"), static_cast<af::Node*>(&mHkdc));
    mNodes.insertWithValue(af::fourcc("hawk"), static_cast<af::Node*>(&mHawk));
    uint32_t status = mLpfw.setProperty(af::kFirmware, k9xxaon_default_firmware, k9xxaon_default_firmware_szBytes);
    if (status != af::kOk) {
        CNTL_FAIL(
            "sUlkaFirmwareAsset.setProperty(ZIVFirmwareAssetProperties::kFirmware, k9xxaon_default_firmware, "
            "k9xxaon_default_firmware_szBytes)",
            status);
        CNTL_FAIL("Platform::init(nodes, runLoops)", status);
        return status;
    }
    if ((status = mCntl.init(&mNodes, &mLoops, 0)) != af::kOk) {
        CNTL_FAIL("mImpl.init(nodes, runLoops)", status);
        return status;
    }
    if ((status = mCntl.setRunLoop(af::kRunLoopMain, runLoop)) != af::kOk) {
        CNTL_FAIL("setRunLoop(Platform::RunLoopType::kMain, runLoop)", status);
        return status;
    }
    defineProperties();
    return QelService::init(runLoop, row);
}

void Cntl::defineProperties() {
    snprintf(mIdentification, sizeof mIdentification, "radez-audio v%s build 1 %s %s", kVersion, __DATE__, __TIME__);
    if (af::PropertyEntry* e = mCntlProperties.lookupOrCreate(100); e && !e->external) e->value = af::fourcc("cntl");
    static constexpr uint32_t kZeroed[] = {101, 102, 106, 107, 108, 109, 110};
    for (uint32_t id : kZeroed)
        if (af::PropertyEntry* e = mCntlProperties.lookupOrCreate(id)) e->value = 0;
    // The tables hold the terminator; the board name is its 16-byte buffer.
    if (af::PropertyEntry* e = mCntlProperties.lookupOrCreate(103))
        af::PropertyTable::setExternal(e, const_cast<char*>(kVersion), sizeof kVersion, af::kReadOnly);
    if (af::PropertyEntry* e = mCntlProperties.lookupOrCreate(104))
        af::PropertyTable::setExternal(e, mIdentification, sizeof mIdentification, af::kReadOnly);
    if (af::PropertyEntry* e = mCntlProperties.lookupOrCreate(105))
        af::PropertyTable::setExternal(e, mBoardName, sizeof mBoardName, af::kReadOnly);
}

uint32_t Cntl::start(RunLoop*) {
    uint32_t status = mCntl.start();
    if (status != af::kOk) CNTL_FAIL("mImpl.start()", status);
    return status;
}

uint32_t Cntl::configure(RunLoop*) {
    uint32_t status = mCntl.systemReady();
    if (status != af::kOk) {
        CNTL_FAIL("mImpl.systemReady()", status);
        return status;
    }
    Qel_log(1, __FILE__, __LINE__, "radez-audio v%s (built %s %s, debug 0x%x) ready!!", kVersion, __DATE__, __TIME__,
            mDebug);
    if (mDebug & 0x80000000u) Qel_log(1, __FILE__, __LINE__, "radez-audio ZOMBIE MODE - system may be unstable!!!\n");
    return 0;
}

bool Cntl::fromVoiceTrigger(uint64_t client) {
    QelServiceTableEntry* row = nullptr;
    return client != 0 && Qel_service_find_by_name("radez-voicetrigger", &row) && qel_arg(row->object) == client;
}

uint32_t Cntl::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (!inServiceTable(id)) return QelService::setProperty(id, data, length, client);
    if (id != kCallbackProperty) return kNotWritable;
    // A function pointer the firmware will call: never from the host.
    if (!fromVoiceTrigger(client)) return kRefused;
    if (mCntl.findNode(af::fourcc("vt0 ")) != &mVt0) return kUnsupported;
    if (!data || length != sizeof(CallbackRecord)) return kBadArgument;
    CallbackRecord record;
    memcpy(&record, data, sizeof record);
    mVt0.installCallback(reinterpret_cast<af::DataCallbackFn>(static_cast<uintptr_t>(record.function)), record.context);
    return 0;
}

uint32_t Cntl::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (!inServiceTable(id)) return QelService::getProperty(id, out, length, client);
    if (!length) return kBadArgument;
    if (id == kCallbackProperty) {
        length->produced = 0;
        return 0;
    }
    size_t size = length->capacity;
    uint32_t status = mCntl.getProperty(id, out, &size);
    if (status == 0) length->produced = size;
    return status;
}

uint32_t Cntl::frameworkCommand(const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    size_t size = length ? length->capacity : 0;
    uint32_t status = mCntl.processCommand(in, inLength, out, length ? &size : nullptr);
    if (status == 0 && length) length->produced = size < length->capacity ? size : length->capacity;
    return status;
}

uint32_t Cntl::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    uint32_t status;
    if (code == kFrameworkCommand) {
        status = frameworkCommand(in, inLength, out, length);
    } else if (code == kSuspendResume) {
        if (!in || inLength < 4) return kBadArgument;
        uint32_t value;
        memcpy(&value, in, sizeof value);
        suspend(value);
        return 0;
    } else {
        Qel_log(1, __FILE__, __LINE__, "unknown command code: %#x (valid codes %#x..%#x)", code, kFrameworkCommand,
                kSuspendResume);
        status = QelService::command(code, in, inLength, out, length);
    }
    if (status != 0)
        Qel_log(1, __FILE__, __LINE__, "Cntl::processCommand(%d, %p, %zu, %p, %zu) failed, status %#x", int(code), in,
                size_t(inLength), out, size_t(length ? length->capacity : 0), status);
    return status;
}

uint32_t Cntl::command279(uint32_t value, uint64_t, uint64_t) { return suspend(value); }

uint32_t Cntl::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    if (op == 2 && (a == 2 || a == 3)) {
        bool on = a == 3;
        if (uint32_t status = mLocal.powerStateChange(kProcIdAP, on ? kPowerStateOn : kPowerStateOff)) {
            CNTL_FAIL(on ? "sLocalInterface.powerStateChange(kProcIdAP, kPowerStateOn)"
                         : "sLocalInterface.powerStateChange(kProcIdAP, kPowerStateOff)",
                      status);
            return status;
        }
    }
    return QelService::endpointControl(endpoint, op, a, b);
}
