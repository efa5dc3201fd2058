// The endpoint services of the tree: the route, the shared-memory
// endpoints that publish themselves once the host side is up, and the
// nodes of the endpoints the kernel and the host link serve themselves.
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "ziv/mbi.h"

// Brings up the route and the endpoints below it, and makes and destroys the interfaces that
// clients open on them. A shared-memory endpoint starts its adapter and transport first and
// registers itself only when notifyState reports state 0, so clients waiting for a published
// endpoint find one that is up. Later state changes move its connected property, which an
// interface reads when it opens.
QUMB_DEFINE_CLASS(QumbEndpointRoute, QumbService)
QUMB_DEFINE_CLASS(QumbMBIRoute, QumbEndpointRoute)
QUMB_DEFINE_CLASS(QumbEndpoint, QumbService)
QUMB_DEFINE_CLASS(QumbMBIEndpoint, QumbEndpoint)
QUMB_DEFINE_CLASS(QumbEndpointImplBase, QumbMBIEndpoint)
QUMB_DEFINE_CLASS(QumbMailboxRemoteSharedMemoryEndpoint, QumbEndpointImplBase)
QUMB_DEFINE_CLASS(QumbMailboxLocalSharedMemoryEndpoint, QumbEndpointImplBase)
QUMB_DEFINE_CLASS(QumbBuiltinAPMailboxEndpoint, QumbEndpointImplBase)

namespace {
constexpr const char* kSource = "QumbEndpoint";
}

// The image's routes use the kernel's own route 0 (the endpoint table is
// the kernel's, no mailbox device of their own): nothing to create.
bool QumbMBIRoute::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    // 255 selects the kernel's own endpoint table. The table must exist, otherwise the status has
    // its top bit set and start aborts; the index then becomes 0, so endpoints below compute their
    // ids from route 0.
    if (route_index_ == 255) {
        ziv_status_t status = table_ ? 0 : 0x80000001u;
        if ((status & 0x80000000) || (status & 0x10000000))
            ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: 0x%lx 0x%lx", kSource, __LINE__,
                      "(!((status) & (0x80000000)) && !((status) & (0x10000000)))", (unsigned long)this,
                      (unsigned long)status);
        route_index_ = 0;
    }
    QumbNumber* route = QumbNumber::create(route_index_);
    setProperty(kQumbKeyRoute(), route, this);
    route->release();
    registerService(0);
    return true;
}

// The order matters: workloop, base start, adapter, then transport. Returning true means only that
// the transport has been set going; the service is not registered here.
bool QumbEndpointImplBase::start(QumbService* provider) {
    // An endpoint asks for a workloop of its own with a true property. It is set before the
    // adapter and transport are given one below.
    if (QumbObject* create = copyProperty(kQumbKeyCreateWorkloop(), this)) {
        if (create == QumbTrueValue()) {
            QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "QumbEndpointImplBase", 16384);
            QUMB_ASSERT(workloop, kSource);
            setWorkloop(workloop);
            workloop->release();
        }
        create->release();
    }
    if (!QumbService::start(provider)) return false;
    auto* route = qumb_cast<QumbMBIRoute>(provider);
    QUMB_ASSERT(route, kSource);
    setProperty(kQumbKeyEpConnected(), QumbFalseValue(), this);
    // The route's low three bits go above the endpoint number: number 0x20 on route 2 gives 0x220.
    // Route 9 keeps only its low bits and gives 0x120.
    endpoint_id_ = number_ | (route->routeIndex() & 7) << 8;
    getAdapter()->start(getWorkloop());
    MailboxSharedMemoryEndpoint* transport = getSharedMemoryEndpoint();
    // The transport gets its id and allocator before it is configured and started.
    transport->setRouting(endpoint_id_);
    transport->setAllocator(getAllocator());
    transport->configureAndStart();
    QumbWorkloop* workloop = getWorkloop();
    // The asynchronous part is started as a workloop action, so it runs inside the gate.
    workloop->runAction([transport, workloop] {
        transport->startAsync(workloop);
        return 0u;
    });
    return true;
}

// State 0 publishes the endpoint, which lets waiting clients match it. States 1 and 2 set the
// connected property to true and false; other states are only logged.
void QumbEndpointImplBase::notifyState(uint32_t state) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] notifyState %#x", className(), static_cast<void*>(this), state);
    if (state == 0) registerService(0);
    else if (state == 1) setProperty(kQumbKeyEpConnected(), QumbTrueValue(), this);
    else if (state == 2) setProperty(kQumbKeyEpConnected(), QumbFalseValue(), this);
}

// Returns an attached interface whose reference the caller gives back through destroyInterface, or
// null if it cannot be attached. The caller's dictionary is copied, so adding an id does not alter
// it.
QumbEndpointInterface* QumbEndpointImplBase::createInterface(QumbDictionary* properties) {
    QumbDictionary* copy = properties ? QumbDictionary::create(properties) : QumbDictionary::create();
    // An id that is not a number counts as missing and is replaced by the next one from the
    // counter.
    bool has_id = properties && qumb_cast<QumbNumber>(properties->getObject(kQumbKeyInterfaceId()));
    if (!has_id) {
        QumbNumber* id = QumbNumber::create(next_interface_id_++);
        copy->setObject(kQumbKeyInterfaceId(), id);
        id->release();
    }
    auto* interface = new QumbMailboxSharedMemoryEndpointInterface(nullptr);
    if (!attachClient(interface, copy)) {
        copy->release();
        interface->release();
        return nullptr;
    }
    copy->release();
    return interface;
}

// Terminates the interface first, then drops the reference createInterface handed out.
void QumbEndpointImplBase::destroyInterface(QumbEndpointInterface* interface) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] destroyInterface", className(), static_cast<void*>(this));
    interface->terminate();
    interface->release();
}

QumbMailboxRemoteSharedMemoryEndpoint::QumbMailboxRemoteSharedMemoryEndpoint(
    QumbDictionary* properties, const QumbSharedMemoryEndpointConfig& config)
    : QumbEndpointImplBase(properties, config.number),
      transport_(config.name, config.options, config.start_at_once, config.arbiter, config.transmit_size,
                 config.receive_size),
      adapter_(&transport_, this) {}

QumbMailboxLocalSharedMemoryEndpoint::QumbMailboxLocalSharedMemoryEndpoint(QumbDictionary* properties,
                                                                           const QumbSharedMemoryEndpointConfig& config,
                                                                           void* region, size_t region_size,
                                                                           uint64_t region_physical)
    : QumbEndpointImplBase(properties, config.number),
      transport_(config.name, config.options, config.start_at_once, config.arbiter, config.transmit_size,
                 config.receive_size),
      adapter_(&transport_, this),
      allocator_(region, region_size, region_physical) {}

// Goes straight to QumbService::start, past QumbEndpointImplBase::start, so no endpoint id is
// computed and no workloop, adapter or transport is started for this node.
bool QumbBuiltinAPMailboxEndpoint::start(QumbService* provider) {
    QumbService::start(provider);
    return true;
}
