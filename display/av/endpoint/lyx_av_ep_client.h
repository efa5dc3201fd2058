// The base of every AV endpoint client: commands and reports from the host
// checked against the subclass's table, queued and run on the AV object's
// workloop; the object's own commands and reports to the host.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "ziv/lock.h"

class LyxAVAsyncEventSource;

constexpr uint32_t kLyxAVEPMessageType = 0xC0;
constexpr uint32_t kLyxAVEPTag = 0x69706378;
constexpr uint32_t kLyxAVEPHeaderBytes = 64;
constexpr uint32_t kLyxAVEPQueueCapacity = 32;
constexpr uint32_t kLyxAVEPBuiltinCount = 8;
// A silent host gives this long before a command to it fails.
constexpr uint64_t kLyxAVEPCommandTimeoutUs = 10000000;

enum : uint16_t {
    kLyxAVEPVariable = 1u << 0,
    kLyxAVEPReport = 1u << 1,
};

struct LyxAVEPMessage {
    uint16_t zero;
    uint16_t flags;
    uint32_t code;
    uint32_t length;  // payload bytes after the header
    uint32_t tag;
    uint8_t reserved[48];
    uint8_t* payload() { return reinterpret_cast<uint8_t*>(this) + kLyxAVEPHeaderBytes; }
};
static_assert(sizeof(LyxAVEPMessage) == kLyxAVEPHeaderBytes);

class LyxAVEPClient;

// What the client asks of the AV object it serves.
class LyxAVEPClientDelegate {
public:
    virtual uint32_t getLocation() = 0;
    virtual uint64_t getUnit() = 0;
    // 0 the host side is ready, 1 it went away.
    virtual void endpointState(uint32_t state) = 0;

protected:
    ~LyxAVEPClientDelegate() = default;
};

struct LyxAVEPCommandEntry {
    // The message is whole: its header and the payload its header announces.
    void (*handler)(LyxAVEPClient* client, LyxAVEPMessage* message);
    uint64_t length;
    const char* name;
};

// Rows 0 to 7 that head every table; a subclass table starts with
// LYX_AV_EP_BUILTIN_ROWS, so that it needs no constructor at start-up.
void LyxAVEPClearEventLog(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPSetEventLogMaxCapacity(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPSetEventLogCommandMask(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPSetEventLogEventMask(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPGetLocation(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPGetUnit(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPOpen(LyxAVEPClient* client, LyxAVEPMessage* message);
void LyxAVEPClose(LyxAVEPClient* client, LyxAVEPMessage* message);
#define LYX_AV_EP_BUILTIN_ROWS                                                                                  \
    {LyxAVEPClearEventLog, 32, "ClearEventLog"}, {LyxAVEPSetEventLogMaxCapacity, 32, "SetEventLogMaxCapacity"}, \
        {LyxAVEPSetEventLogCommandMask, 32, "SetEventLogCommandMask"},                                          \
        {LyxAVEPSetEventLogEventMask, 32, "SetEventLogEventMask"}, {LyxAVEPGetLocation, 32, "GetLocation"},     \
        {LyxAVEPGetUnit, 32, "GetUnit"}, {LyxAVEPOpen, 32, "Open"}, {                                           \
        LyxAVEPClose, 16, "Close"                                                                               \
    }
extern const LyxAVEPCommandEntry kLyxAVEPBuiltinCommands[kLyxAVEPBuiltinCount];

class LyxAVEPClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(LyxAVEPClient)
public:
    explicit LyxAVEPClient(QumbDictionary* properties = nullptr);

    bool startClient(QumbService* provider, const LyxAVEPCommandEntry* table, uint32_t count,
                     LyxAVEPClientDelegate* delegate);
    uint32_t createEndpointInterface(QumbEndpoint* endpoint, QumbDictionary* properties) override;
    // 0, or 0xe0000001 for a message that does not fit its table row or its buffer.
    uint32_t validateCommand(const LyxAVEPMessage* message, size_t bufferLength);

    void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) override;
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    void handleReport(QumbEndpointInterface* interface, uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                      uint32_t count) override;
    void handleResponse(QumbEndpointInterface* interface, void* context, uint32_t status, uint64_t timestamp,
                        const Qumb_iovec* vectors, uint32_t count) override;

    // The message (header and payload) goes out; a command's answer
    // overwrites it. 0xe00002d8 before the host is ready, 0xe00002d6 when
    // the host does not answer in time.
    uint32_t sendCommand(LyxAVEPMessage* message);
    void message(uint32_t type, void* argument, QumbService* sender) override;

    bool open(QumbService* client) override;
    void close(QumbService* client) override;
    void willTerminate(QumbService* provider) override;
    void didTerminate(QumbService* provider, bool* defer) override;
    bool handleOpen(QumbService* client) override;
    void handleClose(QumbService* client) override;
    void stop(QumbService* provider) override;
    void free() override;
    virtual void terminationHook() {}

    void setIdentity(QumbString* name, uint64_t unit);
    QumbService* provider() const { return provider_; }
    LyxAVEPClientDelegate* delegate() const { return delegate_; }
    QumbEndpointInterface* endpointInterface() const { return interface_; }
    bool isReady() const { return ready_ != 0; }
    uint32_t outstanding() const { return outstanding_; }
    uint32_t pending() const { return pending_; }

protected:
    struct Entry {
        QumbEndpointInterface* interface;
        QumbEndpointCommand* command;  // null for a report
        uint32_t type;
        uint64_t timestamp;
        Qumb_iovec* vectors;
        uint32_t count;
    };
    struct Waiter;
    void enqueue(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type, uint64_t timestamp,
                 const Qumb_iovec* vectors, uint32_t count);
    void drain();
    void serve(Entry& entry);
    static void freeVectors(Qumb_iovec* vectors, uint32_t count);

    QumbService* provider_ = nullptr;
    LyxAVEPClientDelegate* delegate_ = nullptr;
    QumbEndpointInterface* interface_ = nullptr;
    uint8_t ready_ = 0;
    const LyxAVEPCommandEntry* table_ = nullptr;
    uint32_t count_ = 0;
    QumbString* name_ = nullptr;
    uint64_t unit_ = 0;
    uint32_t outstanding_ = 0;
    uint32_t pending_ = 0;
    LyxAVAsyncEventSource* drainSource_ = nullptr;
    _ziv_lock lock_{};
    bool lockReady_ = false;
    uint8_t deferredTermination_ = 0;
    Entry ring_[kLyxAVEPQueueCapacity] = {};
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;
    uint32_t capacity_ = kLyxAVEPQueueCapacity;
    Waiter* waiters_ = nullptr;  // commands to the host awaiting their answers
};

// A client named `name` on the host endpoint `endpointName`, attached to
// and started on `provider`; `out` gets the started client retained.
bool LyxAVCreateEPClient(QumbService* provider, LyxAVEPClient* client, const char* name, const char* endpointName,
                         uint64_t unit, LyxAVEPClient** out);
QumbStaticString* LyxAVEPClientEndpointNameKey();

// A copy command's answer: the object serialized at payload +48, bounded
// by the capacity at +0 and by the room the buffer has.
uint32_t LyxAVCopySerializedObject(LyxAVEPMessage* message, const QumbObject* object);
