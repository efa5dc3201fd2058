/*
 * Offers diagnostics of the service tree and answers the host's requests about it. The system
 * service puts a class statistics serializer in its properties at start and turns writes of the
 * log mask key into a store to a global. Its endpoint client answers 0x80 with the serialized
 * registry from a block on the global queue, while 0x81 and the reports do their printing within
 * the handler. QumbDTService gives its subclasses a fixed start sequence: workloop, base start,
 * own hook, then registration.
 */
#include "display/runtime/system/qumb_system_service.h"

#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/serialize/qumb_text_serialize.h"

QUMB_DEFINE_CLASS(QumbSystemService, QumbService)
QUMB_DEFINE_CLASS(QumbSystemServiceClient, QumbEndpointInterfaceClientBase)
QUMB_DEFINE_CLASS(QumbDTService, QumbService)

namespace {

constexpr const char* kSource = "QumbSystemService";
// Limits the wait for a named service in logProperty(), in microseconds: 1000000 is one second.
constexpr uint64_t kPropertyWaitUs = 1000000;

QUMB_STATIC_STRING(kKeyDiagnostics, "QumbDiagnostics")
QUMB_STATIC_STRING(kKeyLogMask, "gQumbConfigLogMask")

enum : uint32_t {
    kCommandRegistry = 0x80,
    kCommandPrintRegistry = 0x81,
    kReportDumpTree = 0xd0,
    kReportDumpTreeWithProperties = 0xd1,
    kReportLogProperty = 0xd2,
};

// Builds the array afresh from the class records at each call, so the counts are those of the
// moment it is serialized, not those at start.
bool class_statistics(QumbSerialize* serializer, void*) {
    QumbArray* all = QumbArray::create(uint32_t(gQumbClassTableCount));
    for (size_t i = 0; i < gQumbClassTableCount; ++i) {
        const QumbClassRecord* r = gQumbClassTable[i];
        QumbDictionary* d = QumbDictionary::create(3);
        // Ends the list early when no dictionary can be had; the entries already added are still
        // serialized.
        if (!d) break;
        QumbString* name = QumbString::withCStringNoCopy(r->name);
        QumbNumber* count = QumbNumber::create(r->count);
        QumbNumber* total = QumbNumber::create(r->totalAllocCount);
        d->setObject("name", name);
        d->setObject("count", count);
        d->setObject("totalAllocCount", total);
        name->release();
        count->release();
        total->release();
        all->addObject(d);
        d->release();
    }
    bool ok = serializer->serialize(all);
    all->release();
    return ok;
}

// The registry as plain containers: each service's description with its
// children's descriptions in place of the services themselves (a service
// inside a container is not itself serializable). The tree is the
// firmware's own, a few levels deep; the writer's depth limit bounds it.
QumbDictionary* describe_tree(QumbService* service) {
    QumbDictionary* d = service->copyDescription();
    if (!d) return nullptr;
    QumbArray* children = service->copyRelatives(kQumbServiceChildren);
    if (children && children->getCount()) {
        QumbArray* described = QumbArray::create(children->getCount());
        for (uint32_t i = 0; described && i < children->getCount(); ++i) {
            QumbDictionary* child = describe_tree(static_cast<QumbService*>(children->getObject(i)));
            if (child) described->addObject(child);
            qumb_release(child);
        }
        if (described) d->setObject("children", described);
        qumb_release(described);
    }
    qumb_release(children);
    return d;
}

}  // namespace

bool QumbSystemService::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    QumbSerializer* diagnostics = QumbSerializer::create(class_statistics, this);
    // Set before registerService() so that whoever finds the published service finds the property
    // too. The key is not the log mask, so the override passes it on to the base class.
    setProperty(kKeyDiagnostics(), diagnostics, this);
    diagnostics->release();
    registerService(0);
    return true;
}

// The log mask key never reaches the stored properties. Only a number changes the mask, cut to its
// low 32 bits (0x100000003 sets 3); any other value leaves it alone, and the result is 0 in both
// cases.
uint32_t QumbSystemService::setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) {
    if (!key || !kKeyLogMask()->isEqualTo(key)) return QumbService::setProperty(key, value, requester);
    if (auto* mask = qumb_cast<QumbNumber>(value))
        __atomic_store_n(&gQumbConfigLogMask, uint32_t(mask->getValue()), __ATOMIC_RELAXED);
    return 0;
}

void QumbSystemServiceClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                            uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                                            uint32_t count) {
    QUMB_DEBUG(kSource, "[Qumb]%s: packetType=%x", "handleCommand", type);
    if (type == kCommandPrintRegistry) {
        QumbService::printRegistry();
        interface->completeCommand(command, 0, 0, nullptr, 0);
        return;
    }
    if (type != kCommandRegistry) {
        QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
        return;
    }
    QUMB_DEBUG(kSource, "[Qumb]qumbreg buffer:%p length:%zu", command->replyBuffer(), size_t(command->replyLength()));
    // The block may run after this call has returned, so it needs a reference of its own; the
    // release at its end pairs with this.
    interface->retain();
    getGlobalQueue()->dispatchAsync([interface, command] {
        QumbService* root = QumbService::getRoot();
        QumbSerialize* s = nullptr;
        if (root)
            s = command->replyBuffer() ? QumbSerialize::binarySerializer(command->replyBuffer(), command->replyLength(),
                                                                         kQumbSerializeReplaceUnserializable)
                                       : QumbSerialize::binarySerializer(0, kQumbSerializeReplaceUnserializable);
        QumbDictionary* tree = root ? describe_tree(root) : nullptr;
        bool ok = s && tree && s->serialize(tree);
        qumb_release(tree);
        if (ok) {
            // The vector points into the serializer's bytes, so s is released only after
            // completeCommand() has returned.
            Qumb_iovec v = {const_cast<void*>(s->getBytes()), size_t(s->getLength())};
            interface->completeCommand(command, 0, 0, &v, 1);
        } else {
            // No root, no serializer, no tree or a failed serialize all end here, so the host gets
            // a completion in each case.
            interface->completeCommand(command, kQumbError, 0, nullptr, 0);
        }
        qumb_release(s);
        qumb_release(root);
        interface->release();
        return true;
    });
}

void QumbSystemServiceClient::handleReport(QumbEndpointInterface*, uint32_t type, uint64_t, const Qumb_iovec* vectors,
                                           uint32_t count) {
    QUMB_DEBUG(kSource, "[Qumb]%s: packetType=%x", "handleReport", type);
    if (type == kReportDumpTree || type == kReportDumpTreeWithProperties) {
        QumbService* root = QumbService::getRoot();
        QumbSerialize* text = QumbTextSerializeCreate(type == kReportDumpTree ? kQumbTextSerializeTree
                                                                              : kQumbTextSerializeTreeWithProperties);
        if (text && root) root->serialize(text);  // the service drives the tree walk
        qumb_release(text);
        qumb_release(root);
    } else if (type == kReportLogProperty) {
        logProperty(vectors, count);
    }
}

// Takes a binary dictionary with a string "key" and an optional string "name". With a name it
// waits for a service of that name and reads the property there; without one it reads the client's
// own.
void QumbSystemServiceClient::logProperty(const Qumb_iovec* vectors, uint32_t count) {
    QumbObject* request = count ? QumbSerialize::unserializeBinary(vectors[0].base, vectors[0].length) : nullptr;
    auto* d = qumb_cast<QumbDictionary>(request);
    auto* key = d ? qumb_cast<QumbString>(d->getObject("key")) : nullptr;
    if (!key) {
        QUMB_ERROR(kSource, "[Qumb]%s: PacketTypeGetPropertyLog: invalid key", "logProperty");
        qumb_release(request);
        return;
    }
    QumbObject* value = nullptr;
    if (auto* name = qumb_cast<QumbString>(d->getObject("name"))) {
        QumbWorkloop* workloop = getWorkloop();
        QUMB_ASSERT(workloop, kSource);
        QumbService* found = nullptr;
        QumbServiceNotification* n =
            QumbServiceAddNotification(QumbServiceNotification::Publish,
                                       [&found, name, workloop](uint32_t, QumbService* s, QumbServiceNotification*) {
                                           QumbObject* v = s->copyProperty(kQumbKeyName(), nullptr);
                                           bool match = v && v->isEqualTo(name);
                                           qumb_release(v);
                                           // Only the first match is retained, which the single
                                           // release below balances.
                                           if (match && !found) {
                                               found = static_cast<QumbService*>(s->retain());
                                               workloop->wakeup(&found, 0);
                                           }
                                           return true;
                                       });
        // Tests found before sleeping, so a match made while the notification was being added
        // costs no wait. The return value is not used: after a timeout found is simply still null.
        workloop->runAction([&found, workloop] { return found ? 0u : workloop->sleep(&found, kPropertyWaitUs); });
        if (n) {
            // The handler refers to found on this stack, so it has to be removed before the
            // function returns.
            n->remove();
            n->release();
        }
        if (found) {
            value = found->copyProperty(key, nullptr);
            found->release();
        }
    } else {
        value = copyProperty(key, nullptr);
    }
    if (value) {
        QumbSerialize* text = QumbTextSerializeCreate(0);
        QUMB_ASSERT(text, kSource);
        text->serialize(value);
        text->release();
        value->release();
    }
    // key and name are borrowed from the request's dictionary, so it has to outlive both lookups.
    request->release();
}

void QumbSystemServiceClient::handleResponse(QumbEndpointInterface*, void*, uint32_t status, uint64_t,
                                             const Qumb_iovec*, uint32_t) {
    QUMB_LOG(kQumbLogRegistry, kSource, "[Qumb]%s: result:%#x", "handleResponse", status);
}

bool QumbDTService::start(QumbService* provider) {
    QumbObject* create = copyProperty(kQumbKeyCreateWorkloop(), this);
    // Compares identity with the shared true object, so a missing property or a number 1 creates
    // no workloop.
    if (create == QumbTrueValue()) {
        QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "QumbDTService", 16384);
        QUMB_ASSERT(workloop, kSource);
        // Set before the base start so that the base class and startDTService() already run with
        // it.
        setWorkloop(workloop);
        workloop->release();
    }
    qumb_release(create);
    if (!QumbService::start(provider)) return false;
    // The hook runs between the base start and registration: a subclass that answers false is not
    // published.
    if (!startDTService(provider)) return false;
    registerService(0);
    return true;
}
