// The command-table form of an endpoint client: type 0xC0 carries a
// command record {u32 index, u32 status, arguments}; the subclass hands
// over a table of {handler, expected length, name} by index. Each command
// is queued and served in order on the client's workloop: the handler
// does the work, stores its status in the record, and the record goes
// back to the host as the reply. Other types go to the client base.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

constexpr uint32_t kQumbCommandTableType = 0xC0;

struct QumbCommandRecordHeader {
    uint32_t index;
    uint32_t status;
};

class QumbCommandTableClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(QumbCommandTableClient)
public:
    using Handler = void (*)(QumbCommandTableClient* client, void* record, size_t length);
    struct Entry {
        Handler handler;
        size_t length;  // the record's whole length
        const char* name;
    };
    explicit QumbCommandTableClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    void setCommandTable(const Entry* table, size_t count);

private:
    void serve(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint8_t* record, size_t length);
    const Entry* table_ = nullptr;
    size_t count_ = 0;
    QumbAsyncEventSource* queue_ = nullptr;
};
