// The shared-memory endpoints of the service tree and what lives on them:
// routes (QumbMBIRoute), endpoint services (QumbEndpoint and its
// implementations), the OPUX adapter between an endpoint's rings and its
// interfaces, the endpoint interfaces, and the base of their clients.
#pragma once
#include "display/runtime/endpoint/mailbox_shm_endpoint.h"
#include "display/runtime/endpoint/opux_packet.h"
#include "display/runtime/service/qumb_service.h"

class QumbEndpoint;
class QumbEndpointImplBase;
class QumbEndpointInterface;
class QumbEndpointAdapter;
class QumbMailboxSharedMemoryEndpointInterface;

// Notification types an interface gives its client.
enum QumbEndpointNotification : uint32_t {
    kQumbEndpointReady = 1,
    kQumbEndpointClosed = 2,
    kQumbEndpointGoingAway = 3,
    kQumbEndpointRemoteOpen = 6,
    kQumbEndpointRemoteClose = 7,
};
// Adapter callbacks' types.
constexpr uint32_t kQumbAdapterPowerEvent = 0x18;
constexpr uint32_t kQumbAdapterEndpointState = 0x19;

// A command from the host, until it is answered.
struct QumbEndpointCommand {
    using Completion = uint32_t (*)(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                    const Qumb_iovec* vectors, uint32_t count);
    QumbEndpointInterface* interface;
    QumbEndpointAdapter* adapter;
    uint16_t type;
    uint16_t sequence;
    // The rx and tx buffers travel as cookie, address and size; the three must be kept together
    // until the command is answered or dropCommand gives the buffers back.
    _ziv_mc_cookie rxCookie;
    uint8_t* rxAddress;
    uint32_t rxSize;
    _ziv_mc_cookie txCookie;
    uint8_t* txAddress;
    uint32_t txSize;
    uint64_t txHostAddress;
    uint32_t responseSize;
    // commandCompletion and _completion_oob in QumbEndpointAdapter have this signature, so a
    // command can carry the way it must be answered and the client needs no case of its own.
    Completion completion;
    // The room the host gave for the reply: its out-of-band buffer, or
    // none and the response size it expects.
    void* replyBuffer() const { return txAddress; }
    // With an out-of-band buffer of 256 bytes this is 256 whatever responseSize says; without one,
    // a responseSize of 64 gives 64 and replyBuffer is null, so a caller must not write through
    // it.
    uint32_t replyLength() const { return txAddress ? txSize : responseSize; }
};

// A message this side sends; one with a completion waits for its response.
struct QumbEndpointMessage {
    using Completion = void (*)(void* context, QumbEndpointMessage* message, uint32_t status, const uint8_t* data,
                                uint32_t size);
    // Chains messages behind Record::_txHead. There is a single link, so a message can be in one
    // list at a time and must stay alive while it is there.
    QumbEndpointMessage* link;
    uint8_t category;
    uint16_t type;
    uint32_t transportFlags;
    // The sub-packet header keeps both option fields in one byte, four bits apiece: packetOptions
    // 1 with commandOptions 2 makes 0x21. Values above 15 do not fit.
    uint8_t packetOptions;
    uint8_t commandOptions;
    uint32_t responseSize;
    // Just a pointer and a count, so the array and the bytes it names must stay valid for as long
    // as the message is read.
    const Qumb_iovec* vectors;
    uint32_t count;
    uint64_t timestamp;
    uint16_t sequence;
    uint8_t retry;
    Completion completion;
    void* context;
};

// The OPUX layer of one shared-memory endpoint; its listener.
class QumbEndpointAdapter : public SharedMemoryEndpointListener {
public:
    QumbEndpointAdapter(SharedMemoryEndpoint* transport, QumbEndpoint* owner);
    ~QumbEndpointAdapter();

    // SharedMemoryEndpoint::configureAndStart calls this before it sets the running state and
    // ignores the result, so a failure reported here does not stop that start.
    bool init() override;
    virtual bool start(QumbWorkloop* workloop);
    virtual bool attach(QumbEndpointInterface* interface, const char* name, uint32_t interface_id, uint32_t options,
                        size_t size);
    virtual void detach(QumbEndpointInterface* interface);
    void notifyState(uint32_t state) override;
    // Runs from the transport's receive() with its receive lock held. The type of the ring entry
    // arrives as interface_id, and the payload is one transport-layer packet, whose 16-byte header
    // comes before the first sub-packet.
    void handleMessage(uint32_t interface_id, const uint8_t* packet, uint32_t size, uint32_t options) override;
    virtual uint32_t sendMessage(QumbEndpointInterface* interface, QumbEndpointMessage* message);
    // Called from SharedMemoryEndpoint::setState when the state really changes to one of 1 to 4;
    // the transport's state is already the new one at that point.
    void endpointPowerStateChange(uint32_t event) override;
    virtual void onError(uint32_t type, uint64_t a0, uint64_t a1, uint64_t a2);
    virtual QumbEndpointInterface* handlePublishReport(uint32_t interface_id, const uint8_t* subpacket, size_t size);

    SharedMemoryEndpoint* transport() const { return transport_; }
    size_t interfaceCount();
    size_t pendingCount(QumbEndpointInterface* interface);

    static uint32_t commandCompletion(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                      const Qumb_iovec* vectors, uint32_t count);
    // A command whose answer could not be sent: its buffers go back.
    static void dropCommand(QumbEndpointCommand* command);
    static uint32_t _completion_oob(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                    const Qumb_iovec* vectors, uint32_t count);

private:
    // The two find overloads search by id, which is what an arriving packet carries, or by
    // interface, which is what sendMessage and detach are given; both therefore have to identify
    // one record.
    struct Record {
        uint32_t id;
        QumbEndpointInterface* interface;
        const char* name;
        uint32_t options;
        size_t size;
        QumbEndpointMessage* _txHead;  // in send order
    };
    Record* find(uint32_t id);
    Record* find(QumbEndpointInterface* interface);
    // A packet of 16 + 24 + 8 = 48 bytes holds one sub-packet with 8 bytes of payload.
    // opux_next_subpacket leaves the offset alone on an error, so a loop over sub-packets has to
    // end there as well as at kEnd.
    void handleTransportLayerPacket(Record* record, const uint8_t* packet, uint32_t size);
    void handleSubPacket(Record* record, const IOPSubPacketHeader& header, const uint8_t* payload);
    void handleResponseSubPacket(Record* record, const IOPSubPacketHeader& header, const uint8_t* payload);
    void handleOOBCommandSubPacket(Record* record, const IOPSubPacketHeader& header, const uint8_t* payload);
    // A response with only a status, for a command nobody can take.
    void answerStatus(uint32_t interface_id, const IOPSubPacketHeader& request, uint32_t status);
    // Starts at 1 and wraps with the 16-bit field: 65535 is followed by 0. The increment is not
    // atomic, so two threads must not run it at once.
    uint16_t nextTransaction() { return uint16_t(++transaction_); }

    SharedMemoryEndpoint* transport_;
    mtx_t pending_lock_;
    QumbEndpoint* owner_;
    mtx_t table_lock_;
    uint32_t transaction_ = 0;
    Record* _map = nullptr;
    size_t map_count_ = 0;
    size_t map_capacity_ = 0;
};

// The endpoint services.
class QumbEndpointRoute : public QumbService {
    QUMB_DECLARE_CLASS(QumbEndpointRoute)
protected:
    using QumbService::QumbService;
};

// A kernel mailbox route; without a device of its own the kernel's route 0.
class QumbMBIRoute : public QumbEndpointRoute {
    QUMB_DECLARE_CLASS(QumbMBIRoute)
public:
    QumbMBIRoute(QumbDictionary* properties, const void* table) : QumbEndpointRoute(properties), table_(table) {}
    bool start(QumbService* provider) override;
    uint32_t routeIndex() const { return route_index_; }

private:
    const void* table_;
    // 255 stands apart from the valid route 0 and equals the initial _routing of
    // MailboxSharedMemoryEndpoint.
    uint32_t route_index_ = 255;
};

// Abstract view of an endpoint service, through which its interfaces, transport and adapter are
// reached. The pointers can be null: the builtin node returns null from the three getters and from
// createInterface, and the remote one has no allocator, so callers must check.
class QumbEndpoint : public QumbService {
    QUMB_DECLARE_CLASS(QumbEndpoint)
public:
    virtual void notifyState(uint32_t state) = 0;
    virtual QumbEndpointInterface* createInterface(QumbDictionary* properties) = 0;
    virtual void destroyInterface(QumbEndpointInterface* interface) = 0;
    virtual MailboxSharedMemoryEndpoint* getSharedMemoryEndpoint() = 0;
    virtual QumbEndpointAdapter* getAdapter() = 0;
    virtual EndpointSharedMemoryAllocator* getAllocator() = 0;

protected:
    using QumbService::QumbService;
};

class QumbMBIEndpoint : public QumbEndpoint {
    QUMB_DECLARE_CLASS(QumbMBIEndpoint)
protected:
    using QumbEndpoint::QumbEndpoint;
};

// Shared part of the concrete endpoints: it supplies the start, state and interface handling,
// while a subclass supplies the transport, adapter and allocator through the getters left pure
// virtual here.
class QumbEndpointImplBase : public QumbMBIEndpoint {
    QUMB_DECLARE_CLASS(QumbEndpointImplBase)
public:
    bool start(QumbService* provider) override;
    void notifyState(uint32_t state) override;
    QumbEndpointInterface* createInterface(QumbDictionary* properties) override;
    void destroyInterface(QumbEndpointInterface* interface) override;
    uint8_t endpointNumber() const { return number_; }
    uint32_t endpointId() const { return endpoint_id_; }

protected:
    QumbEndpointImplBase(QumbDictionary* properties, uint8_t number) : QumbMBIEndpoint(properties), number_(number) {}
    uint8_t number_;
    uint32_t next_interface_id_ = 0;
    uint32_t endpoint_id_ = 0;
};

// The construction parameters of a shared-memory endpoint.
struct QumbSharedMemoryEndpointConfig {
    uint8_t number;
    const char* name;
    uint32_t options;
    bool start_at_once;
    bool arbiter;
    // Zero means no size of its own: SharedMemoryEndpoint::sizes then takes kShmDefaultRingBytes.
    uint64_t transmit_size, receive_size;
};

// An endpoint node with no firmware region to carve its buffer from, which is why getAllocator
// returns null. It holds transport and adapter by value, so pointers from the getters are good as
// long as the node lives.
class QumbMailboxRemoteSharedMemoryEndpoint : public QumbEndpointImplBase {
    QUMB_DECLARE_CLASS(QumbMailboxRemoteSharedMemoryEndpoint)
public:
    QumbMailboxRemoteSharedMemoryEndpoint(QumbDictionary* properties, const QumbSharedMemoryEndpointConfig& config);
    MailboxSharedMemoryEndpoint* getSharedMemoryEndpoint() override { return &transport_; }
    QumbEndpointAdapter* getAdapter() override { return &adapter_; }
    EndpointSharedMemoryAllocator* getAllocator() override { return nullptr; }

private:
    // Declared before adapter_ because members are built in this order and destroyed in reverse:
    // the adapter is given a transport that exists, and is gone before the transport is.
    MailboxSharedMemoryEndpoint transport_;
    QumbEndpointAdapter adapter_;
};

// Its buffer is carved out of a region the firmware owns.
class QumbMailboxLocalSharedMemoryEndpoint : public QumbEndpointImplBase {
    QUMB_DECLARE_CLASS(QumbMailboxLocalSharedMemoryEndpoint)
public:
    // The allocator stores the region's address, size and physical address and does not own the
    // memory, so the region must stay in place while the endpoint uses it.
    QumbMailboxLocalSharedMemoryEndpoint(QumbDictionary* properties, const QumbSharedMemoryEndpointConfig& config,
                                         void* region, size_t region_size, uint64_t region_physical);
    MailboxSharedMemoryEndpoint* getSharedMemoryEndpoint() override { return &transport_; }
    QumbEndpointAdapter* getAdapter() override { return &adapter_; }
    EndpointSharedMemoryAllocator* getAllocator() override { return &allocator_; }

private:
    MailboxSharedMemoryEndpoint transport_;
    QumbEndpointAdapter adapter_;
    // Built last and destroyed first, so the transport's constructor cannot use it yet; it has to
    // be handed over later with setAllocator.
    EndpointSharedMemoryAllocator allocator_;
};

// A node for an endpoint the kernel or the host link serves: wires nothing.
class QumbBuiltinAPMailboxEndpoint : public QumbEndpointImplBase {
    QUMB_DECLARE_CLASS(QumbBuiltinAPMailboxEndpoint)
public:
    QumbBuiltinAPMailboxEndpoint(QumbDictionary* properties, uint8_t number)
        : QumbEndpointImplBase(properties, number) {}
    bool start(QumbService* provider) override;
    void notifyState(uint32_t) override {}
    QumbEndpointInterface* createInterface(QumbDictionary*) override { return nullptr; }
    void destroyInterface(QumbEndpointInterface*) override {}
    MailboxSharedMemoryEndpoint* getSharedMemoryEndpoint() override { return nullptr; }
    QumbEndpointAdapter* getAdapter() override { return nullptr; }
    EndpointSharedMemoryAllocator* getAllocator() override { return nullptr; }
};

// What an endpoint interface calls on its client.
class QumbEndpointInterfaceClient {
public:
    static QumbClassRecord* classTypeName();
    virtual void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) = 0;
    // The client owes the command an answer through completeCommand on the same interface; until
    // then the command keeps the buffers the host gave for it.
    virtual void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                               uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) = 0;
    virtual void handleReport(QumbEndpointInterface* interface, uint32_t type, uint64_t timestamp,
                              const Qumb_iovec* vectors, uint32_t count) = 0;
    virtual void handleResponse(QumbEndpointInterface* interface, void* context, uint32_t status, uint64_t timestamp,
                                const Qumb_iovec* vectors, uint32_t count) = 0;
    // Needed because this class is not a QumbService itself: openFor and closeFor take the
    // service, and a client pointer does not convert to one without knowing the concrete type.
    virtual QumbService* clientService() = 0;

protected:
    // Protected and not virtual, so a client cannot be deleted through this type; its lifetime
    // belongs to the concrete object behind it.
    ~QumbEndpointInterfaceClient() = default;
};

// Sits between the adapter and one client: endpointNotification and endpointMessage come up from
// the adapter, while the open, send, complete and close calls come down from the client.
class QumbEndpointInterface : public QumbService {
    QUMB_DECLARE_CLASS(QumbEndpointInterface)
public:
    uint32_t setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) override;
    using QumbService::setProperty;
    uint32_t sessionCount() const { return _sessionCount; }

    // The adapter's callbacks.
    virtual uint32_t endpointNotification(uint32_t type, uint64_t argument) = 0;
    virtual uint32_t endpointMessage(uint32_t category, uint32_t type, uint64_t timestamp, void* a, size_t b, void* c,
                                     size_t d, QumbEndpointCommand* command) = 0;

    virtual bool open(QumbEndpointInterfaceClient* client, QumbDictionary* properties) = 0;
    virtual void close(QumbEndpointInterfaceClient* client) = 0;
    virtual uint32_t sendCommand(void* context, uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                                 uint32_t count, uint64_t ignored, uint32_t options) = 0;
    virtual uint32_t sendReport(uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count,
                                uint32_t options) = 0;
    virtual uint32_t completeCommand(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                     const Qumb_iovec* vectors, uint32_t count) = 0;
    using QumbService::close;
    using QumbService::open;

protected:
    using QumbService::QumbService;
    // A null client counts as opened without touching QumbService, so a holder with no service
    // behind it works too. closeFor skips null in the same way, which keeps the pair balanced.
    bool openFor(QumbService* client) { return client ? QumbService::open(client) : true; }
    void closeFor(QumbService* client) {
        if (client) QumbService::close(client);
    }
    uint32_t _sessionCount = 0;
};

class QumbMailboxSharedMemoryEndpointInterface : public QumbEndpointInterface {
    QUMB_DECLARE_CLASS(QumbMailboxSharedMemoryEndpointInterface)
public:
    explicit QumbMailboxSharedMemoryEndpointInterface(QumbDictionary* properties) : QumbEndpointInterface(properties) {}
    void didTerminate(QumbService* provider, bool* defer) override;
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;

    bool open(QumbEndpointInterfaceClient* client, QumbDictionary* properties) override;
    void close(QumbEndpointInterfaceClient* client) override;
    uint32_t sendCommand(void* context, uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count,
                         uint64_t ignored, uint32_t options) override;
    uint32_t sendReport(uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count,
                        uint32_t options) override;
    uint32_t completeCommand(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                             const Qumb_iovec* vectors, uint32_t count) override;
    virtual uint32_t _sendPublishReport(QumbDictionary* properties);
    virtual uint32_t _sendTerminateReport();

    uint32_t endpointNotification(uint32_t type, uint64_t argument) override;
    uint32_t endpointMessage(uint32_t category, uint32_t type, uint64_t timestamp, void* a, size_t b, void* c, size_t d,
                             QumbEndpointCommand* command) override;

    uint32_t interfaceId() const { return interface_id_; }
    bool published() const { return published_; }
    uint32_t commandsIn() const { return commands_in_; }
    uint32_t responsesOut() const { return responses_out_; }

private:
    uint32_t send(uint8_t category, uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count,
                  uint32_t options, QumbEndpointMessage::Completion completion, void* context);
    static void responseHandler(void* context, QumbEndpointMessage* message, uint32_t status, const uint8_t* data,
                                uint32_t size);
    void notifyClient(uint32_t type);

    QumbEndpointInterfaceClient* client_ = nullptr;
    QumbEndpointImplBase* endpoint_ = nullptr;
    // Wider than the 16-bit sequence in the message and the header, where just the low half fits:
    // 65536 would go out as 0.
    uint32_t sequence_ = 0;
    uint32_t interface_id_ = 0;
    bool published_ = false;
    bool termination_deferred_ = false;
    uint32_t endpoint_state_ = 0;
    uint32_t commands_in_ = 0;
    uint32_t responses_out_ = 0;
    uint32_t commands_sent_ = 0;
    uint32_t responses_in_ = 0;
    uint32_t reports_in_ = 0;
    uint32_t reports_sent_ = 0;
    // Room for 31 characters and the terminator, the longest result of opux_publish_name.
    char name_[kQumbPublishNameBytes] = {};
};

// The base of every endpoint client: finds its endpoint, opens an
// interface on it, and serves the built-in property commands.
class QumbEndpointInterfaceClientBase : public QumbService, public QumbEndpointInterfaceClient {
    QUMB_DECLARE_CLASS(QumbEndpointInterfaceClientBase)
public:
    explicit QumbEndpointInterfaceClientBase(QumbDictionary* properties) : QumbService(properties) {}
    void free() override;
    void willTerminate(QumbService* provider) override;
    bool start(QumbService* provider) override;
    QumbObject* copyProperty(const QumbObject* key, QumbService* requester) override;
    uint32_t setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) override;
    using QumbService::copyProperty;
    using QumbService::setProperty;

    void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) override;
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    // Reports and responses are dropped here; a derived client that wants to see them has to
    // override these two.
    void handleReport(QumbEndpointInterface*, uint32_t, uint64_t, const Qumb_iovec*, uint32_t) override {}
    void handleResponse(QumbEndpointInterface*, void*, uint32_t, uint64_t, const Qumb_iovec*, uint32_t) override {}
    virtual uint32_t handleGenericCommand(uint32_t type, const void* payload, size_t length, void* reply,
                                          size_t* reply_length);
    virtual void startMatching(QumbDictionary* matchingProperties);
    virtual uint32_t createEndpointInterface(QumbEndpoint* endpoint, QumbDictionary* interfaceProperties);
    void destroyEndpointInterface(QumbEndpointInterface* interface);
    // Converts to the QumbService base. With two base classes the addresses can differ, so a blind
    // cast from a QumbEndpointInterfaceClient pointer would not do.
    QumbService* clientService() override { return this; }

protected:
    // The reply goes out, or, when the interface cannot take it, a
    // status-only answer 0xe00002bd.
    void reply(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t status,
               const Qumb_iovec* vectors, uint32_t count);

    // Both pointers start null, so cleanup has to cope with a client on which matching was not
    // begun.
    QumbServiceNotification* publish_notification_ = nullptr;
    QumbDictionary* matching_ = nullptr;
};

// Constant keys of the endpoint layer.
QumbStaticString* kQumbKeyEpConnected();
QumbStaticString* kQumbKeyInterfaceId();
QumbStaticString* kQumbKeyRemoteOpen();
QumbStaticString* kQumbKeyEndpointName();
QumbStaticString* kQumbKeyEndpoint();
QumbStaticString* kQumbKeyPhandle();
QumbStaticString* kQumbKeyEpIfProperties();
QumbStaticString* kQumbKeySessionStart();
QumbStaticString* kQumbKeyRole();
QumbStaticString* kQumbKeyRoute();
QumbStaticString* kQumbKeyCreateWorkloop();
