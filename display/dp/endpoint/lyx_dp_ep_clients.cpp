/*
 * Turns endpoint messages into calls on the DisplayPort controller, device or service. Each
 * client's start() casts its provider to the served class and hands startClient the matching
 * command table, whose rows name a handler, a size and a label. A handler reads its arguments from
 * fixed payload offsets, calls the served object and writes status and results back into the same
 * payload. Arguments and results may share an offset, so a handler must read what it needs before
 * it writes its reply.
 */
#include "display/dp/endpoint/lyx_dp_ep_clients.h"

#include <string.h>

#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/object/qumb_log.h"

QUMB_DEFINE_CLASS(LyxDPControllerEPClient, LyxAVEPClient)
QUMB_DEFINE_CLASS(LyxDPDeviceEPClient, LyxAVEPClient)
QUMB_DEFINE_CLASS(LyxDPServiceEPClient, LyxAVEPClient)

namespace {

constexpr const char* kSource = "LyxDPDeviceEPClient";
constexpr uint32_t kData = 64;

// Payload fields are copied with memcpy, which puts no alignment demand on the offset and keeps
// the host's byte order.
void put(LyxAVEPMessage* m, uint32_t at, uint32_t value) { memcpy(m->payload() + at, &value, 4); }
uint32_t get(LyxAVEPMessage* m, uint32_t at) {
    uint32_t value;
    memcpy(&value, m->payload() + at, 4);
    return value;
}
// A flag fills 8 bytes, and a bit set in any of them means true. One at offset 16 therefore ends
// at 24.
bool flag(LyxAVEPMessage* m, uint32_t at) {
    uint64_t value;
    memcpy(&value, m->payload() + at, 8);
    return value != 0;
}
// The bytes after +64 that the message carries.
uint32_t room(LyxAVEPMessage* m) { return m->length > kData ? m->length - kData : 0; }

// These casts are unchecked: they hold because each start() installs only the table written for
// its own class. A handler placed in another client's table would use the wrong type.
LyxDPController* controller(LyxAVEPClient* c) { return static_cast<LyxDPControllerEPClient*>(c)->served(); }
LyxDPDevice* device(LyxAVEPClient* c) { return static_cast<LyxDPDeviceEPClient*>(c)->served(); }
LyxDPService* service(LyxAVEPClient* c) { return static_cast<LyxDPServiceEPClient*>(c)->served(); }

// The setter is a template argument, so each instance is a plain function that fits a table row
// and one body serves many commands. The flag is read at 16 and the status replaces the word at 0.
template <uint32_t (LyxDPController::*Set)(bool)>
void controllerFlag(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 0, (controller(c)->*Set)(flag(m, 16)));
}
template <uint32_t (LyxDPController::*Set)(uint32_t)>
void controllerValue(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 0, (controller(c)->*Set)(get(m, 16)));
}
template <uint32_t (LyxDPController::*Set)(uint32_t)>
void controllerRate(LyxAVEPClient* c, LyxAVEPMessage* m) {
    // A link rate is a single byte, so the rest of the word at 16 is ignored, unlike in
    // controllerValue.
    put(m, 0, (controller(c)->*Set)(m->payload()[16]));
}

// The lane count and link rate setters take a leading argument, passed as null, and so do not fit
// the templates above.
void setLaneCount(LyxAVEPClient* c, LyxAVEPMessage* m) { put(m, 0, controller(c)->setLaneCount(nullptr, get(m, 16))); }
void setLinkRate(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 0, controller(c)->setLinkRate(nullptr, m->payload()[16]));
}
void setScramblingInhibited(LyxAVEPClient* c, LyxAVEPMessage* m) {
    controller(c)->setScramblingInhibited(flag(m, 16));
    // The controller's setter gives no status to pass on, so the reply is always 0.
    put(m, 0, 0);
}
void setQualityPattern(LyxAVEPClient* c, LyxAVEPMessage* m) {
    put(m, 0, controller(c)->setQualityPatternAutoScramble(get(m, 16)));
}
void setDriveSettings(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxDPDriveSetting drive;
    memcpy(&drive, m->payload() + 32, sizeof drive);
    put(m, 0, controller(c)->setLaneDriveSettings(get(m, 16), drive));
}

void readDPCD(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 16);
    // The length comes from the message, so it is checked against the bytes present: with
    // m->length at 72 there is room for 8, and a request for 16 is refused before the device is
    // called. The status goes to 48 here, since 0 holds the address.
    if (length > room(m)) return put(m, 48, kQumbBadArgument);
    put(m, 48, device(c)->readDPCD(get(m, 0), m->payload() + kData, length, get(m, 32)));
}
void writeDPCD(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t length = get(m, 32);
    if (length > room(m)) return put(m, 0, kQumbBadArgument);
    put(m, 0, device(c)->writeDPCD(get(m, 16), m->payload() + kData, length, get(m, 48)));
}
void getLinkTrainingData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    // Zeroed because the structure is copied into the reply whatever the status, so fields the
    // device did not fill go out as zeros.
    LyxDPLinkTrainingData data{};
    uint32_t status = device(c)->getCurrentTrainingData(&data);
    memcpy(m->payload() + 16, &data, sizeof data);
    put(m, 0, status);
}
void deviceSymbolErrors(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t count = 0;
    // The argument sits at 0, which moves the status to 16. The count is written in a separate
    // step because the call has to fill it first; it starts at 0 in case the call leaves it alone.
    put(m, 16, device(c)->getSymbolErrorCount(get(m, 0), &count));
    put(m, 32, count);
}
void setPower(LyxAVEPClient* c, LyxAVEPMessage* m) {
    bool on = flag(m, 16);
    QUMB_LOG(kQumbLogDump, kSource, "[Qumb]External power %s request", on ? "on" : "off");
    put(m, 0, device(c)->setPower(on ? 1 : 0));
}
void setUpdateMode(LyxAVEPClient* c, LyxAVEPMessage* m) { put(m, 0, device(c)->setUpdateMode(flag(m, 16))); }
void setUpdated(LyxAVEPClient* c, LyxAVEPMessage* m) {
    device(c)->setUpdated(flag(m, 16));
    put(m, 0, 0);
}
void getDeviceMatchingData(LyxAVEPClient* c, LyxAVEPMessage* m) {
    char name[7];
    uint8_t oui[3];
    device(c)->getBranchIdentity(name, oui);
    memcpy(m->payload() + 16, name, sizeof name);
    memcpy(m->payload() + 32, oui, sizeof oui);
    put(m, 0, 0);
}

void retrainLink(LyxAVEPClient* c, LyxAVEPMessage* m) {
    LyxDPLinkTrainingData data;
    memcpy(&data, m->payload() + 16, sizeof data);
    // Byte 112 tells whether the training data counts; if it is zero, the service gets null
    // instead of the copy.
    put(m, 0, service(c)->retrainLink(m->payload()[112] ? &data : nullptr));
}
void serviceSymbolErrors(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t count = 0;
    put(m, 16, service(c)->dpDevice()->getSymbolErrorCount(get(m, 0), &count));
    put(m, 32, count);
}
void getSinkCount(LyxAVEPClient* c, LyxAVEPMessage* m) {
    uint32_t count = 0;
    put(m, 0, service(c)->dpDevice()->getSinkCount(&count));
    put(m, 16, count);
}

// The declared count covers the built-in rows too: 19 with 11 rows here leaves 8 for them, as do
// 16 with 8 and 11 with 3 in the tables below. One row too many does not compile, while a count
// raised alone leaves an empty row at the end.
const LyxAVEPCommandEntry kControllerCommands[kLyxDPControllerCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {controllerFlag<&LyxDPController::setSupportsEnhancedMode>, 32, "SetSupportsEnhancedMode"},
    {controllerFlag<&LyxDPController::setSupportsDownspread>, 32, "SetSupportsDownspread"},
    {setLaneCount, 32, "SetLaneCount"},
    {controllerValue<&LyxDPController::setMinLaneCount>, 32, "SetMinLaneCount"},
    {controllerValue<&LyxDPController::setMaxLaneCount>, 32, "SetMaxLaneCount"},
    {setLinkRate, 32, "SetLinkRate"},
    {controllerRate<&LyxDPController::setMinLinkRate>, 32, "SetMinLinkRate"},
    {controllerRate<&LyxDPController::setMaxLinkRate>, 32, "SetMaxLinkRate"},
    {setScramblingInhibited, 32, "SetScramblingInhibited"},
    {setQualityPattern, 32, "SetQualityPattern"},
    {setDriveSettings, 48, "SetDriveSettings"},
};

// Only the two DPCD handlers compare a length with the message. The others rely on fixed offsets,
// so a handler that reaches further needs a larger size in its row: GetSymbolErrorCount ends its
// reply at 36, within 48.
const LyxAVEPCommandEntry kDeviceCommands[kLyxDPDeviceCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {readDPCD, 64, "ReadDPCD"},
    {writeDPCD, 64, "WriteDPCD"},
    {getLinkTrainingData, 112, "GetLinkTrainingData"},
    {deviceSymbolErrors, 48, "GetSymbolErrorCount"},
    {setPower, 32, "SetPower"},
    {setUpdateMode, 32, "SetUpdateMode"},
    {setUpdated, 32, "SetUpdated"},
    {getDeviceMatchingData, 48, "GetDeviceMatchingData"},
};

const LyxAVEPCommandEntry kServiceCommands[kLyxDPServiceCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {retrainLink, 128, "RetrainLink"},
    {serviceSymbolErrors, 48, "GetSymbolErrorCount"},
    {getSinkCount, 32, "GetSinkCount"},
};

}  // namespace

bool LyxDPControllerEPClient::start(QumbService* provider) {
    // Null if the provider is of another class, and then start fails before a table is installed.
    // It is set ahead of startClient because getLocation, getUnit and the handlers all read it.
    served_ = qumb_cast<LyxDPController>(provider);
    return served_ && startClient(provider, kControllerCommands, kLyxDPControllerCommandCount, this);
}

bool LyxDPDeviceEPClient::start(QumbService* provider) {
    served_ = qumb_cast<LyxDPDevice>(provider);
    return served_ && startClient(provider, kDeviceCommands, kLyxDPDeviceCommandCount, this);
}

bool LyxDPServiceEPClient::start(QumbService* provider) {
    served_ = qumb_cast<LyxDPService>(provider);
    return served_ && startClient(provider, kServiceCommands, kLyxDPServiceCommandCount, this);
}
