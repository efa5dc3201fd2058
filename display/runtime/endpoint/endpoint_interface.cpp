// QumbEndpointInterface ("SessionStart") and the mailbox shared-memory
// endpoint interface: one client's session with the host on an endpoint.
#include <stdlib.h>
#include <string.h>

#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/serialize/qumb_serialize.h"

// Runs one client's session over an endpoint's adapter: opening publishes it to the host, reports
// and commands then travel both ways, and closing withdraws it. Outgoing traffic funnels through
// send, while the adapter delivers incoming traffic to endpointMessage and state changes to
// endpointNotification. Opening, closing, sending reports or commands and completing commands run
// inside the workloop's gate, so they do not interleave on the shared client pointer and counters.
// Each incoming command must be completed once: commands_in_ and responses_out_ have to meet
// before termination can finish and before stop.
QUMB_DEFINE_CLASS(QumbEndpointInterface, QumbService)
QUMB_DEFINE_CLASS(QumbMailboxSharedMemoryEndpointInterface, QumbEndpointInterface)

QUMB_STATIC_STRING(kQumbKeyEpConnected, "ep-connected")
QUMB_STATIC_STRING(kQumbKeyInterfaceId, "interface-id")
QUMB_STATIC_STRING(kQumbKeyRemoteOpen, "remote-open")
QUMB_STATIC_STRING(kQumbKeyEndpointName, "endpoint-name")
QUMB_STATIC_STRING(kQumbKeyEndpoint, "endpoint")
QUMB_STATIC_STRING(kQumbKeyPhandle, "CRVN,phandle")
QUMB_STATIC_STRING(kQumbKeyEpIfProperties, "ep-if-properties")
QUMB_STATIC_STRING(kQumbKeySessionStart, "SessionStart")
QUMB_STATIC_STRING(kQumbKeyRole, "role")
QUMB_STATIC_STRING(kQumbKeyRoute, "route")
QUMB_STATIC_STRING(kQumbKeyCreateWorkloop, "create-workloop")

namespace {

constexpr const char* kSource = "QumbMailboxSharedMemoryEndpointInterface";

// Runs f directly when there is no workloop or the caller is already inside the gate, else through
// the workloop. The inGate test is what lets gated methods nest, as when open sends its publish
// report through sendReport.
template <class F>
uint32_t gated(QumbService* service, F&& f) {
    QumbWorkloop* workloop = service->getWorkloop();
    if (!workloop || workloop->inGate()) return f();
    return workloop->runAction(std::function<uint32_t()>(f));
}

}  // namespace

// The SessionStart key is not stored as a property: true raises the session count and false lowers
// it. The values are compared by identity with the two shared boolean objects, so anything else, a
// number 1 included, is a bad argument.
uint32_t QumbEndpointInterface::setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) {
    if (!key || !kQumbKeySessionStart()->isEqualTo(key)) return QumbService::setProperty(key, value, requester);
    // The host drives the count: a step out of range is refused, not fatal.
    if (value == QumbTrueValue() && _sessionCount < 4294967295U) {
        ++_sessionCount;
        return 0;
    }
    if (value == QumbFalseValue() && _sessionCount) {
        --_sessionCount;
        return 0;
    }
    return kQumbBadArgument;
}

bool QumbMailboxSharedMemoryEndpointInterface::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    QumbEndpointImplBase* _provider = qumb_cast<QumbEndpointImplBase>(provider);
    QUMB_ASSERT(_provider, kSource);
    endpoint_ = _provider;
    if (auto* name = qumb_cast<QumbString>(properties_->getObject(kQumbKeyName())))
        strncpy(name_, name->getCStringNoCopy(), sizeof name_ - 1);
    auto* id = qumb_cast<QumbNumber>(properties_->getObject(kQumbKeyInterfaceId()));
    // createInterface puts an id into the properties when its caller gave none; 0 covers an
    // interface built without one.
    interface_id_ = id ? uint32_t(id->getValue()) : 0;
    QUMB_DEBUG(kSource, "[Qumb]%s: if:%x", "start", interface_id_);
    QumbObject* role = endpoint_->copyProperty(kQumbKeyRole(), this);
    // The endpoint's role is copied onto the interface, so it can be read here without going to
    // the endpoint.
    if (qumb_cast<QumbString>(role)) setProperty(kQumbKeyRole(), role, this);
    qumb_release(role);
    // The remote side counts as open from the start, until a remote-close report in
    // endpointMessage sets this to false.
    setProperty(kQumbKeyRemoteOpen(), QumbTrueValue(), this);
    QumbEndpointAdapter* adapter = endpoint_->getAdapter();
    // Attaching is what lets the adapter deliver messages and state to this interface under its
    // id. Without an adapter, or if it refuses, start fails and the interface is not registered.
    if (!adapter || !adapter->attach(this, adapter->transport()->name(), interface_id_, 0, 0)) {
        QUMB_ERROR(kSource, "[Qumb][%s:#%llu] failed to start '%s'", className(), (unsigned long long)getServiceID(),
                   name_);
        return false;
    }
    registerService(0);
    return true;
}

// The interface is detached before the counters are compared. By now didTerminate and
// completeCommand must have brought them level, so a command still unanswered here is fatal.
void QumbMailboxSharedMemoryEndpointInterface::stop(QumbService* provider) {
    QUMB_ASSERT(endpoint_, kSource);
    if (QumbEndpointAdapter* adapter = endpoint_->getAdapter()) adapter->detach(this);
    uint32_t inResp = responses_out_, inCmd = commands_in_;
    QUMB_ASSERT_VALUES(inResp == inCmd, kSource, inResp, inCmd);
    QumbService::stop(provider);
}

void QumbMailboxSharedMemoryEndpointInterface::didTerminate(QumbService* provider, bool* defer) {
    if (published_) {
        // Cleared before sending, so the host is told of the end of a session once, whether close
        // or termination comes first.
        published_ = false;
        _sendTerminateReport();
    }
    // Commands still wait for an answer, so termination is put off. completeCommand finishes it
    // when the last response has gone out.
    if (responses_out_ != commands_in_) {
        termination_deferred_ = true;
        *defer = true;
    }
    QumbService::didTerminate(provider, defer);
}

void QumbMailboxSharedMemoryEndpointInterface::notifyClient(uint32_t type) {
    if (client_) client_->handleNotification(this, type, nullptr);
}

// Returns true only when the service is open, the endpoint is open and the publish report has been
// sent. A failure after the service was opened is undone step by step, so the client can try
// again.
bool QumbMailboxSharedMemoryEndpointInterface::open(QumbEndpointInterfaceClient* client, QumbDictionary* properties) {
    return gated(this, [&]() -> uint32_t {
               QumbService* service = client ? client->clientService() : nullptr;
               if (!service) {
                   QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "client", 0u);
                   return false;
               }
               if (!openFor(service)) return false;
               bool endpoint_opened = endpoint_ && endpoint_->open(this);
               // Set before the publish report, which looks up the name to publish through
               // client_.
               client_ = client;
               uint32_t status = endpoint_opened ? _sendPublishReport(properties) : kQumbNotConnected;
               if (status == 0) {
                   published_ = true;
                   QumbObject* connected = endpoint_->copyProperty(kQumbKeyEpConnected(), this);
                   // The endpoint may have connected before this client came, in which case no
                   // further state change would tell it, so it is told at once.
                   if (connected == QumbTrueValue()) notifyClient(kQumbEndpointReady);
                   qumb_release(connected);
                   return true;
               }
               QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "_sendPublishReport", status);
               QUMB_ERROR(kSource, "[Qumb][%s:#%llu] _sendPublishReport:0x%x", className(),
                          (unsigned long long)getServiceID(), status);
               client_ = nullptr;
               // Closed only if this call opened it; the service's own claim is given up last.
               if (endpoint_opened) endpoint_->close(this);
               closeFor(service);
               return false;
           }) != 0;
}

// Only the client that opened the interface can close it. A null client, a different one or a
// second close is logged and changes nothing.
void QumbMailboxSharedMemoryEndpointInterface::close(QumbEndpointInterfaceClient* client) {
    gated(this, [&]() -> uint32_t {
        QumbService* service = client ? client->clientService() : nullptr;
        if (!service || client != client_ || !isOpen(service)) {
            QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "client", 0u);
            return 0;
        }
        // A shut-down endpoint has no ring to withdraw on.
        if (published_) {
            published_ = false;
            if (endpoint_state_ != 3) _sendTerminateReport();
        }
        // The client hears of the close while client_ is still set and the service still open;
        // both are taken down afterwards.
        client->handleNotification(this, kQumbEndpointClosed, nullptr);
        if (endpoint_) endpoint_->close(this);
        client_ = nullptr;
        QumbService::close(service);
        return 0;
    });
}

// Common path for reports and commands. Without a completion the message lives on the stack for
// the length of this call. With one it goes on the heap, and once sending succeeds it belongs to
// the completion, which must free it.
uint32_t QumbMailboxSharedMemoryEndpointInterface::send(uint8_t category, uint32_t type, uint64_t timestamp,
                                                        const Qumb_iovec* vectors, uint32_t count, uint32_t options,
                                                        QumbEndpointMessage::Completion completion, void* context) {
    // The two lowest option bits are refused: options 5 has bit 0 set and fails, options 4 passes.
    if (options & 3) return kQumbUnsupported;
    if (inactive() || !endpoint_ || !endpoint_->getAdapter()) return kQumbNotConnected;
    if (endpoint_state_ == 3) return kQumbNotConnected;
    QumbEndpointMessage local = {};
    QumbEndpointMessage* m = &local;
    Qumb_iovec* owned = nullptr;
    // Static because a pending command's first vector points at it after this call has returned.
    static uint32_t zero = 0;
    if (completion) {
        // Waits for its response in the adapter: the message and its
        // vectors outlive this call.
        if (count + 1 > kIopMaxVectors) return kQumbError;
        // One block holds the message and its vectors, so a single free releases both. For 2
        // caller vectors it has room for 3: four zero bytes first, then the caller's two. Only the
        // vector entries are copied; the bytes they point at still belong to the caller.
        m = static_cast<QumbEndpointMessage*>(calloc(1, sizeof *m + (count + 1) * sizeof(Qumb_iovec)));
        if (!m) return kQumbNoMemory;
        owned = reinterpret_cast<Qumb_iovec*>(m + 1);
        owned[0] = {&zero, 4};
        for (uint32_t i = 0; i < count; ++i) owned[1 + i] = vectors[i];
        vectors = owned;
        count += 1;
    }
    m->category = category;
    m->type = uint16_t(type);
    m->transportFlags = options;
    m->vectors = vectors;
    m->count = count;
    m->timestamp = timestamp;
    // The number on the message is 16 bits wide and wraps: after 65535 comes 0.
    m->sequence = uint16_t(sequence_++);
    m->completion = completion;
    m->context = context;
    uint32_t status = endpoint_->getAdapter()->sendMessage(this, m);
    // A message that was not sent gets no response, so nobody else would free it.
    if (status != 0 && completion) ::free(m);
    return status;
}

// Sends without a completion, so no response is awaited. Only reports the adapter accepted are
// counted.
uint32_t QumbMailboxSharedMemoryEndpointInterface::sendReport(uint32_t type, uint64_t timestamp,
                                                              const Qumb_iovec* vectors, uint32_t count,
                                                              uint32_t options) {
    return gated(this, [&]() -> uint32_t {
        uint32_t status =
            send(kQumbSubPacketCategory_Report, type, timestamp, vectors, count, options, nullptr, nullptr);
        if (status == 0) ++reports_sent_;
        return status;
    });
}

namespace {
// Carries both the interface and the caller's own context through the single context pointer a
// completion gets.
struct PendingCommand {
    QumbMailboxSharedMemoryEndpointInterface* interface;
    void* context;
};
}  // namespace

// Sends a command whose answer arrives later in responseHandler. On success the pending record
// passes to that handler; on failure it is freed here, and send has already freed the message, so
// the caller has nothing to clean up.
uint32_t QumbMailboxSharedMemoryEndpointInterface::sendCommand(void* context, uint32_t type, uint64_t timestamp,
                                                               const Qumb_iovec* vectors, uint32_t count, uint64_t,
                                                               uint32_t options) {
    return gated(this, [&]() -> uint32_t {
        // The response handler finds the caller's context through the interface.
        auto* pending = static_cast<PendingCommand*>(malloc(sizeof(PendingCommand)));
        if (!pending) return kQumbNoMemory;
        *pending = {this, context};
        uint32_t status =
            send(kQumbSubPacketCategory_Command, type, timestamp, vectors, count, options, responseHandler, pending);
        if (status == 0) ++commands_sent_;
        else ::free(pending);
        return status;
    });
}

// Ends what sendCommand began: passes the response to the client with the caller's context, then
// frees the record and the message. If the client has closed meanwhile, the response is counted
// and dropped, but the memory is still freed.
void QumbMailboxSharedMemoryEndpointInterface::responseHandler(void* context, QumbEndpointMessage* message,
                                                               uint32_t status, const uint8_t* data, uint32_t size) {
    auto* pending = static_cast<PendingCommand*>(context);
    QumbMailboxSharedMemoryEndpointInterface* self = pending->interface;
    ++self->responses_in_;
    if (self->client_) {
        Qumb_iovec v = {const_cast<uint8_t*>(data), size};
        self->client_->handleResponse(self, pending->context, status, message->timestamp, &v, 1);
    }
    ::free(pending);
    ::free(message);
}

// Answers one incoming command. If the full reply is refused, a bare kQumbNoMemory status is
// tried, and if that fails too the command is dropped.
uint32_t QumbMailboxSharedMemoryEndpointInterface::completeCommand(QumbEndpointCommand* command, uint32_t status,
                                                                   uint64_t timestamp, const Qumb_iovec* vectors,
                                                                   uint32_t count) {
    return gated(this, [&]() -> uint32_t {
        uint32_t inResp = responses_out_, inCmd = commands_in_;
        // There must be a command left to answer. With 5 commands in and 4 responses out this
        // passes and the count becomes 5; completing the same command again would then stop here.
        QUMB_ASSERT_VALUES(inResp < inCmd, kSource, inResp, inCmd);
        uint32_t result = command->completion(command, status, timestamp, vectors, count);
        if (result != 0) {
            // The ring cannot take the reply: a status alone, else nothing.
            result = command->completion(command, kQumbNoMemory, timestamp, nullptr, 0);
            if (result != 0) {
                QUMB_ERROR(kSource, "[Qumb][%s:#%llu] reply to command seq:%x dropped: %#x", className(),
                           (unsigned long long)getServiceID(), command->sequence, result);
                QumbEndpointAdapter::dropCommand(command);
            }
        }
        // Counted even when the reply was dropped, because otherwise the two counters would never
        // meet and termination would wait forever.
        ++responses_out_;
        if (termination_deferred_ && responses_out_ == commands_in_) {
            termination_deferred_ = false;
            bool defer = false;
            // Goes straight to the base class, since this class's own part ran when termination
            // was put off.
            QumbService::didTerminate(getProvider(), &defer);
        }
        return result;
    });
}

// Tells the host what is being opened: a fixed-size name field, then the serialized properties if
// there are any. The name is that of the client service's provider, or the transport's when the
// provider has no string name.
uint32_t QumbMailboxSharedMemoryEndpointInterface::_sendPublishReport(QumbDictionary* properties) {
    char name[kQumbPublishNameBytes] = {};
    const char* text = endpoint_->getAdapter()->transport()->name();
    QumbService* service = client_ ? client_->clientService() : nullptr;
    QumbService* provider = service ? service->getProvider() : nullptr;
    QumbObject* provider_name = provider ? provider->copyProperty(kQumbKeyName(), nullptr) : nullptr;
    if (auto* s = qumb_cast<QumbString>(provider_name)) text = s->getCStringNoCopy();
    // The field starts zeroed and the copy leaves its last byte alone, so a long name is cut but
    // still terminated. It also has to happen before provider_name is released, as text may point
    // into it.
    if (text) strncpy(name, text, sizeof name - 1);
    qumb_release(provider_name);
    Qumb_iovec v[2] = {{name, sizeof name}, {nullptr, 0}};
    uint32_t count = 1;
    QumbSerialize* serializer = nullptr;
    if (properties) {
        serializer = QumbSerialize::binarySerializer(0, 0);
        if (!serializer || !serializer->serialize(properties)) {
            qumb_release(serializer);
            return kQumbError;
        }
        v[1] = {const_cast<void*>(serializer->getBytes()), size_t(serializer->getLength())};
        count = 2;
    }
    uint32_t status = sendReport(kIOPPacketTypePublishReport, QumbAbsoluteTicks(), v, count, 0);
    // Released only after the report has been sent, because the second vector points into the
    // serializer's bytes.
    qumb_release(serializer);
    return status;
}

// The payload is four zero bytes. A failure is logged and returned, and the callers carry on with
// the teardown regardless.
uint32_t QumbMailboxSharedMemoryEndpointInterface::_sendTerminateReport() {
    uint32_t zero = 0;
    Qumb_iovec v = {&zero, 4};
    uint32_t status = sendReport(kIOPPacketTypeTerminateReport, QumbAbsoluteTicks(), &v, 1, 0);
    if (status)
        QUMB_ERROR(kSource, "[Qumb][%s:#%llu] _sendTerminateReport:0x%x", className(),
                   (unsigned long long)getServiceID(), status);
    return status;
}

// For a state event, argument is the address of a 32-bit state, not the state itself. Power events
// are accepted and ignored while a client is present; other types are unsupported.
uint32_t QumbMailboxSharedMemoryEndpointInterface::endpointNotification(uint32_t type, uint64_t argument) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] _notification %#x 0x%lx 0x%lx 0x%lx 0x%lx 0x%lx", className(),
               static_cast<void*>(this), type, (unsigned long)argument, 0ul, 0ul, 0ul, 0ul);
    if (!client_) {
        // A terminating interface whose client has closed stays attached
        // until its stop: the endpoint's news reaching it then is no fault.
        if (!inactive()) QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "_client", kQumbNotConnected);
        // Recorded even without a client, so send knows about a shut-down endpoint when one opens
        // later.
        if (type == kQumbAdapterEndpointState) endpoint_state_ = *reinterpret_cast<uint32_t*>(argument);
        return kQumbNotConnected;
    }
    if (type == kQumbAdapterPowerEvent) return 0;
    if (type != kQumbAdapterEndpointState) return kQumbUnsupported;
    // Stored first: a client that closes on "shut down" sends nothing more.
    uint32_t state = *reinterpret_cast<uint32_t*>(argument);
    endpoint_state_ = state;
    // States 0 to 3 are passed on under the same number; higher ones are only stored. The client
    // may tear the interface down during this call, so no member is touched after it.
    if (state < 4) notifyClient(state);
    return 0;
}

// Sorts what the adapter delivers: remote open and close become notifications and a property,
// other reports and commands go to the client. The second buffer, c and d, is only logged.
uint32_t QumbMailboxSharedMemoryEndpointInterface::endpointMessage(uint32_t category, uint32_t type, uint64_t timestamp,
                                                                   void* a, size_t b, void* c, size_t d,
                                                                   QumbEndpointCommand* command) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] 0x%x 0x%x 0x%lx 0x%lx 0x%lx 0x%lx 0x%lx", className(), static_cast<void*>(this),
               category, type, (unsigned long)timestamp, (unsigned long)a, (unsigned long)b, (unsigned long)c,
               (unsigned long)d);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] command:%p", className(), static_cast<void*>(this), static_cast<void*>(command));
    bool is_command = category == kQumbSubPacketCategory_Command || category == kQumbSubPacketCategory_OOBCommand;
    if (!client_) {
        QUMB_ERROR(kSource, "[Qumb]Endpoint client not evailable");
        if (is_command && command) {
            // completeCommand requires more commands than responses, so even a command refused for
            // want of a client is counted first. Reports arriving without a client are dropped
            // uncounted.
            ++commands_in_;
            completeCommand(command, kQumbNotConnected, QumbAbsoluteTicks(), nullptr, 0);
        }
        return 0;
    }
    Qumb_iovec v = {a, b};
    if (category == kQumbSubPacketCategory_Report) {
        ++reports_in_;
        if (type == kIOPPacketTypeRemoteOpen) {
            notifyClient(kQumbEndpointRemoteOpen);
            setProperty(kQumbKeyRemoteOpen(), QumbTrueValue(), this);
        } else if (type == kIOPPacketTypeRemoteClose) {
            notifyClient(kQumbEndpointRemoteClose);
            setProperty(kQumbKeyRemoteOpen(), QumbFalseValue(), this);
        } else {
            client_->handleReport(this, type, timestamp, &v, 1);
        }
        return 0;
    }
    QUMB_ASSERT(command, kSource);
    // Counted before the client sees it, because the client may complete the command from inside
    // handleCommand.
    ++commands_in_;
    client_->handleCommand(this, command, type, timestamp, &v, 1);
    return 0;
}
