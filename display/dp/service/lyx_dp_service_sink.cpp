// The DisplayPort service's CEC interface and physical address, its sink
// power step, the sink's revisions and the link statistics it publishes.
#include <string.h>

#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {
constexpr uint32_t kTraceSink = 0x8;
constexpr uint32_t kStatusNotAttached = 0xe00002d9, kStatusNotReady = 0xe00002d8;
constexpr uint32_t kMessagePhysicalAddressChanged = 0xe011500f;

void publish(QumbService* service, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return;
    service->setProperty(key, serializer);
    serializer->release();
}

}  // namespace

bool LyxDPService::isCECAvailable() { return supportsCEC() && dpDevice_ && dpDevice_->isCECEnabled(); }

uint32_t LyxDPService::publishCECInterface() {
    return gated([&]() -> uint32_t {
        if (cecInterface_ || !isCECAvailable()) return 0;
        auto* cec = new LyxDPCECInterface();
        if (!cec->init(nullptr)) {
            cec->release();
            return 0;
        }
        LYX_AV_DEBUG(log_, kTraceSink, this, "_cecInterface=%p", static_cast<void*>(cec));
        if (!cec->attach(this)) {
            cec->release();
            return kStatusNotAttached;
        }
        if (!cec->start(this)) {
            cec->detach(this);
            cec->release();
            return kStatusNotReady;
        }
        cecInterface_ = cec;
        return 0;
    });
}

void LyxDPService::receiveCEC(const uint8_t* message) {
    gated([&]() -> uint32_t {
        if (cecInterface_ && message) cecInterface_->receiveCEC(reinterpret_cast<const LyxAVCECMessage*>(message));
        return 0;
    });
}

uint32_t LyxDPService::setCECHPDStatus(bool plugged) {
    gated([&]() -> uint32_t {
        if (cecInterface_) cecInterface_->setHPDStatus(plugged ? 1 : 0);
        return 0;
    });
    return 0;
}

uint32_t LyxDPService::setPhysicalAddress(uint16_t address) {
    gated([&]() -> uint32_t {
        if (cecInterface_) cecInterface_->setPhysicalAddress(address);
        uint8_t bytes[2] = {uint8_t(address >> 8), uint8_t(address)};
        QumbData* data = QumbData::withBytes(bytes, 2);
        if (data) {
            // The interfaces made from here on carry it too, as do the
            // published video and audio properties.
            edid()->setInterfaceProperty("Physical Address", data);
            data->release();
        }
        messageRelatives(0, kMessagePhysicalAddressChanged, nullptr);
        return 0;
    });
    return 0;
}

uint32_t LyxDPService::setPower(bool on) {
    if (!dpDevice_) return kLyxAVStatusNoDevice;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "calling _device->setPower(%s)", on ? "on" : "off");
    uint32_t status = dpDevice_->setPower(on ? 1 : 0);
    return status ? status : dpDevice_->suspendLinkIfActive();
}

bool LyxDPService::isTransmitterIdle() {
    if (trainingInProgress_ || interfacesBusy_) return false;
    for (uint32_t source = 0; source <= 2; ++source)
        for (uint32_t type : {kLyxAVLinkTypeAudio, kLyxAVLinkTypeVideo})
            if (isLinkActive(type, source)) return false;
    return true;
}

uint32_t LyxDPService::wakeTransport() {
    if (sinkCount_ == 0 || hasInterfaces_) return 0;
    return addInterfaces() ? 0 : kQumbError;
}

uint32_t LyxDPService::getRevision(uint32_t sinkRegister, bool high, uint32_t* out) {
    if (!out) return kQumbBadArgument;
    if (dpDevice_->getDPCDRevision() < 0x12) return kQumbUnsupported;
    uint8_t value = 0;
    uint32_t address = dpDevice_->isBranchDevice() ? sinkRegister + 0x100 : sinkRegister;
    uint32_t status = readDPCD(address, &value, 1);
    if (status) return status;
    *out = high ? uint32_t(value >> 4) : uint32_t(value & 0xf);
    return 0;
}

uint32_t LyxDPService::getHardwareRevisionMajor(uint32_t* out) { return getRevision(0x409, true, out); }
uint32_t LyxDPService::getHardwareRevisionMinor(uint32_t* out) { return getRevision(0x409, false, out); }
uint32_t LyxDPService::getFirmwareRevisionMajor(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    if (dpDevice_->getDPCDRevision() < 0x12) return kQumbUnsupported;
    uint8_t value = 0;
    uint32_t status = readDPCD(dpDevice_->isBranchDevice() ? 0x50a : 0x40a, &value, 1);
    if (status == 0) *out = value;
    return status;
}
uint32_t LyxDPService::getFirmwareRevisionMinor(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    if (dpDevice_->getDPCDRevision() < 0x12) return kQumbUnsupported;
    uint8_t value = 0;
    uint32_t status = readDPCD(dpDevice_->isBranchDevice() ? 0x50b : 0x40b, &value, 1);
    if (status == 0) *out = value;
    return status;
}

QumbDictionary* LyxDPService::copyRevision(bool hardware) {
    QumbDictionary* d = QumbDictionary::create();
    uint32_t value = 0;
    if (!d) return nullptr;
    if ((hardware ? getHardwareRevisionMajor(&value) : getFirmwareRevisionMajor(&value)) != 0) return d;
    LyxAVDictionarySetNumber(d, "Major", value);
    if ((hardware ? getHardwareRevisionMinor(&value) : getFirmwareRevisionMinor(&value)) != 0) return d;
    LyxAVDictionarySetNumber(d, "Minor", value);
    return d;
}

QumbArray* LyxDPService::copySymbolErrorCounts() {
    QumbArray* a = QumbArray::create();
    uint32_t lanes = getMaxLaneCount();
    for (uint32_t lane = 0; a && lane < lanes; ++lane) {
        uint32_t count = 0;
        if (dpDevice_->getSymbolErrorCount(lane, &count)) count = 0;
        LyxAVArrayAddNumber(a, count);
    }
    return a;
}

QumbDictionary* LyxDPService::copyFECErrorCounts() {
    static constexpr const char* kKeys[] = {"UncorrectedBlockErrorCounts", "CorrectedBlockErrorCounts",
                                            "BitErrorCounts", "ParityBlockErrorCounts", "ParityBitErrorCounts"};
    QumbDictionary* d = QumbDictionary::create();
    uint32_t lanes = getMaxLaneCount();
    for (uint32_t selection = 1; d && selection <= 5; ++selection) {
        QumbArray* a = QumbArray::create();
        for (uint32_t lane = 0; a && lane < lanes; ++lane) {
            uint32_t count = 0;
            if (dpDevice_->getFECErrorCount(selection, lane, &count)) count = 0;
            LyxAVArrayAddNumber(a, count);
        }
        if (!a) {
            d->release();
            return nullptr;
        }
        d->setObject(kKeys[selection - 1], a);
        a->release();
    }
    return d;
}

void LyxDPService::publishSinkProperties() {
    publish(this, "ChipRevision",
            [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copyRevision(true)); });
    publish(this, "FirmwareRevision",
            [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copyRevision(false)); });
    publish(this, "SinkCount", [this](QumbSerialize* s) {
        uint32_t count = 0;
        uint32_t status = dpDevice_->getSinkCount(&count);
        return status ? LyxAVSerializeError(s, status) : LyxAVSerializeNumber(s, count);
    });
    publish(this, "SymbolErrorCounts",
            [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copySymbolErrorCounts()); });
    publish(this, "CRIterations", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, crIterations_); });
    publish(this, "EQIterations", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, eqIterations_); });
    publish(this, "AlignmentStatusFailures",
            [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, alignmentFailures_); });
    if (dpDevice_->supportsFEC(kLyxDPScopeLink))
        publish(this, "FECErrorCounts",
                [this](QumbSerialize* s) { return QumbSerializer::serializeOwned(s, copyFECErrorCounts()); });
}
