/*
 * Connects a SAC controller to the host through an endpoint client. The controller's start()
 * creates the client first and watches for services only if that worked; stop() undoes both. An
 * incoming command runs through the table to a small handler, which calls the controller's virtual
 * method and writes a status word at the start of the same payload. In the other direction,
 * sendValues() builds one message, sends it and reads the host's answer out of the same buffer.
 */
#include "display/av/sac/lyx_av_remote_sac_controller.h"

#include <stdlib.h>
#include <string.h>

#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"

QUMB_DEFINE_CLASS(LyxAVRemoteSACController, QumbService)
QUMB_DEFINE_CLASS(LyxAVRemoteSACControllerEPClient, LyxAVEPClient)

namespace {

constexpr uint32_t kEntryBytes = 16;
// Three 16-byte slots come before the entries: the status at 0, the code at 16 and the count at
// 32.
constexpr uint32_t kValuesHead = 48;
// The largest count whose payload length still fits its 32-bit field.
constexpr uint32_t kMaxValues = (UINT32_MAX - kLyxAVEPHeaderBytes - kValuesHead) / kEntryBytes;

// The cast is unchecked: it relies on the command table being registered by this client class's
// own start(), which also makes sure controller() is not null.
LyxAVRemoteSACControllerEPClient* sac(LyxAVEPClient* c) { return static_cast<LyxAVRemoteSACControllerEPClient*>(c); }
// Copied with memcpy() because a payload offset need not be aligned for a 32-bit load.
uint32_t word(LyxAVEPMessage* m, uint32_t at) {
    uint32_t v;
    memcpy(&v, m->payload() + at, 4);
    return v;
}
void putWord(uint8_t* at, uint32_t v) { memcpy(at, &v, 4); }

void selectAggressorIndex(LyxAVEPClient* c, LyxAVEPMessage* m) {
    putWord(m->payload(), sac(c)->controller()->selectAggressor(word(m, 16), word(m, 32)));
}

void bootComplete(LyxAVEPClient* c, LyxAVEPMessage* m) {
    // The controller is told first, so isBootComplete() is still false inside its bootComplete().
    // Its result is not passed on; the host gets 0.
    sac(c)->controller()->bootComplete();
    sac(c)->markBootComplete();
    putWord(m->payload(), 0);
}

// The notified service, when it is an AV service.
LyxAVService* avService(QumbService* service) { return service ? qumb_cast<LyxAVService>(service) : nullptr; }

}  // namespace

// The row index is the command number, so the order must not change. A count larger than the rows
// given would leave zeroed entries without a handler.
const LyxAVEPCommandEntry kLyxAVRemoteSACCommands[kLyxAVRemoteSACCommandCount] = {
    {selectAggressorIndex, 48, "SelectSACAggressorIndex"},
    {bootComplete, 16, "BootComplete"},
};

bool LyxAVRemoteSACController::start(QumbService* provider) {
    QumbService::start(provider);
    LyxAVEPClient* client = nullptr;
    LyxAVCreateEPClient(this, new LyxAVRemoteSACControllerEPClient(), "lyxav-sac-opux", "lyxav-sac-ep",
                        getEndpointClientUnit(), &client);
    client_ = client;
    sacClient_ = client ? qumb_cast<LyxAVRemoteSACControllerEPClient>(client) : nullptr;
    // Without the client nothing is watched and the service is not registered, yet start() still
    // succeeds.
    if (!sacClient_) return true;
    // The callbacks capture `this`, so stop() has to remove both notifications before the
    // controller goes away. Services of other kinds are ignored.
    publishNotification_ = addNotification(QumbServiceNotification::Publish,
                                           [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                               if (LyxAVService* av = avService(service)) handleDisplayPublish(av);
                                               return true;
                                           });
    terminateNotification_ = addNotification(QumbServiceNotification::Terminate,
                                             [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                                 if (LyxAVService* av = avService(service)) handleDisplayTerminate(av);
                                                 return true;
                                             });
    registerService(0);
    return true;
}

// The client holds the controller as its provider: the controller lets
// its own reference go here, or neither would ever be freed.
void LyxAVRemoteSACController::stop(QumbService* provider) {
    if (publishNotification_) publishNotification_->remove();
    if (terminateNotification_) terminateNotification_->remove();
    // sacClient_ is a second pointer to client_ without a reference of its own, so it is cleared
    // before the release. client_ is then nulled to keep free() from dropping the same reference
    // twice.
    sacClient_ = nullptr;
    qumb_release(client_);
    client_ = nullptr;
    QumbService::stop(provider);
}

void LyxAVRemoteSACController::free() {
    qumb_release(publishNotification_);
    qumb_release(terminateNotification_);
    qumb_release(client_);
    publishNotification_ = terminateNotification_ = nullptr;
    client_ = nullptr;
    QumbService::free();
}

bool LyxAVRemoteSACControllerEPClient::start(QumbService* provider) {
    // Set before startClient(), because the handlers use it without a check as soon as commands
    // can arrive.
    controller_ = qumb_cast<LyxAVRemoteSACController>(provider);
    // Without the controller every command would reach nothing.
    if (!controller_) return false;
    return startClient(provider, kLyxAVRemoteSACCommands, kLyxAVRemoteSACCommandCount, controller_);
}

uint32_t LyxAVRemoteSACControllerEPClient::sendValues(uint32_t code, uint32_t count, const uint64_t* values64,
                                                      const uint32_t* values32) {
    // Checked before any size is computed, so the 32-bit length below cannot wrap.
    if (count > kMaxValues) return kQumbNoMemory;
    if (count && (!values64 || !values32)) return kQumbBadArgument;
    size_t bytes = kLyxAVEPHeaderBytes + kValuesHead + size_t(kEntryBytes) * count;
    // The zero fill supplies the initial status, the unused header words and the last 4 bytes of
    // each entry. Two values give a length of 48 + 32 = 80, with entries at 48 and 64.
    auto* m = static_cast<LyxAVEPMessage*>(calloc(1, bytes));
    if (!m) return kQumbNoMemory;
    m->flags = count ? kLyxAVEPVariable : 0;
    m->code = 0;
    m->length = uint32_t(kValuesHead + kEntryBytes * count);
    m->tag = kLyxAVEPTag;
    putWord(m->payload() + 16, code);
    putWord(m->payload() + 32, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = m->payload() + kValuesHead + kEntryBytes * i;
        memcpy(entry, &values64[i], 8);
        memcpy(entry + 8, &values32[i], 4);
    }
    uint32_t status = sendCommand(m);
    // The host's status has to be read before the buffer is freed.
    if (status == 0) status = word(m, 0);
    ::free(m);
    return status;
}
