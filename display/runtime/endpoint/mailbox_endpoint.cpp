// The raw mailbox endpoint and its route.
#include "display/runtime/endpoint/mailbox_endpoint.h"

#include <string.h>

#include "ziv/mbi_route_slot.h"

QUMB_DEFINE_CLASS(_QumbEndpoint, QumbService)
QUMB_DEFINE_CLASS(QumbMailboxEndpoint, _QumbEndpoint)

namespace {
constexpr const char* kSource = "QumbMailboxEndpoint";
// Written out by hand because _QumbEndpointClient has no base class and does not use the class
// macros.
QumbClassRecord g_qumb_class__QumbEndpointClient = {"_QumbEndpointClient", 0, 0};

// Either of two bits marks a failure: 0x10000005 fails, while a plain 5 passes and is left to the
// caller.
bool kernel_failed(ziv_status_t status) { return (status & 0x80000000u) || (status & 0x10000000u); }

void check_kernel(ziv_status_t status, const void* self) {
    QUMB_ASSERT_VALUES(!kernel_failed(status), kSource, self, status);
}
}  // namespace

QumbClassRecord* _QumbEndpointClient::classTypeName() { return &g_qumb_class__QumbEndpointClient; }

// Clients of another class are skipped by the cast, and what receiveMessage() returns is dropped.
// The vectors belong to the caller, so a client must copy what it keeps.
uint32_t _QumbEndpoint::deliverMessage(const Qumb_iovec* vectors, uint32_t count) {
    applyToRelatives(
        [&](QumbObject* client) {
            if (auto* raw = qumb_cast<_QumbEndpointClient>(client)) raw->receiveMessage(vectors, count, this);
            return false;
        },
        kQumbServiceClients);
    return 0;
}

void QumbMailboxEndpoint::free() {
    qumb_release(source_);
    _QumbEndpoint::free();
}

// A one-entry endpoint table of the configuration, on the first free route.
void QumbMailboxEndpoint::createRoute() {
    auto* table = reinterpret_cast<_ziv_mbi_config*>(table_);
    table->endpoints[0] = {config_->number, config_->depth, 0, {}, config_->name};
    table->endpoints[1] = {};
    _ziv_mbi_route* route = nullptr;
    check_kernel(_ziv_mbi_route_create(table, config_->inbox, config_->outbox, &route), this);
    ziv_status_t status = _ziv_mbi_route_install(route, &route_index_);
    // A route that was not installed is still held only here, so it is freed before the check
    // reports the status.
    if (status != ZIV_ST_OK) _ziv_mbi_route_free(route);
    check_kernel(status, this);
    // Only the low three bits of the index go into the id; the full index is kept for enabling and
    // removing the route. From here on the id is no longer 255, which tells stop() that there is a
    // route to remove.
    endpoint_id_ = ZIV_MBI_ENDPOINT_ID(route_index_ & 7, config_->number);
    check_kernel(_ziv_mbi_route_set_enabled(route_index_, 1), this);
    check_kernel(ZIV_mbi_log_create(endpoint_id_, 8), this);
    check_kernel(ZIV_mbi_endpoint_set_active(endpoint_id_), this);
}

bool QumbMailboxEndpoint::start(QumbService* provider) {
    QumbWorkloop* wl = QumbWorkloop::create(nullptr, "QumbMailboxEndpoint", 16384);
    if (!wl) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: QumbWorkloop", kSource, __LINE__, "wl");
    setWorkloop(wl);
    wl->release();
    // A failure here comes before the route and the event source exist, so there is neither to
    // undo.
    if (!_QumbEndpoint::start(provider)) return false;
    // The route comes first: the event source attaches its receive hook,
    // which only signals and leaves the message queued, to the endpoint.
    createRoute();
    QumbMailboxEventSource* self =
        QumbMailboxEventSource::create([this](QumbEventSourceBase*) { return drain(); }, endpoint_id_);
    if (!self) ZIV_abort("ASSERT: %s:%d: [%s]", kSource, __LINE__, "self && self->init()");
    source_ = self;
    getWorkloop()->addEventSource(source_);
    // Registered last, when messages can already be received and sent.
    registerService(0);
    return true;
}

// Polls with a zero timeout until the queue gives nothing more. Each message is passed on as one
// 8-byte vector over the local variable, valid only during the call.
bool QumbMailboxEndpoint::drain() {
    uint64_t message = 0;
    while (ZIV_mbi_endpoint_receive_msg(endpoint_id_, &message, 0) == ZIV_ST_OK) {
        Qumb_iovec vector{&message, sizeof message};
        deliverMessage(&vector, 1);
    }
    return false;
}

void QumbMailboxEndpoint::stop(QumbService* provider) {
    _QumbEndpoint::stop(provider);
    // The source goes before the route whose endpoint it reads.
    if (source_) getWorkloop()->removeEventSource(source_);
    if (endpoint_id_ != 255) _ziv_mbi_route_remove(route_index_);
    endpoint_id_ = 255;
}

// Sends the first 8 bytes of the first vector; a shorter one is filled up with zero bytes. The
// call blocks while the kernel cannot take the message.
uint32_t QumbMailboxEndpoint::sendMessage(const Qumb_iovec* vectors, uint32_t count) {
    QUMB_ASSERT(count && vectors[0].base, kSource);
    uint64_t message = 0;
    memcpy(&message, vectors[0].base, vectors[0].length < 8 ? vectors[0].length : 8);
    ziv_status_t status = ZIV_mbi_endpoint_send_msg(endpoint_id_, message, ZIV_MBI_WAIT_FOREVER);
    if (kernel_failed(status))
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: [%s:%p] ZIV_mbi_endpoint_send_msg:%x", kSource, __LINE__, "status",
                  className(), static_cast<void*>(this), status);
    // A status that is not zero but not a failure either is still returned as an error: 5 becomes
    // 0xe0c00005.
    return status ? status | 0xe0c00000u : 0;
}
