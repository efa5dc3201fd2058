/*
 * Takes a private copy of each command record, runs the handler its index selects and replies with
 * the same buffer. handleCommand makes the copy and queues it on the event source that start adds
 * to the workloop; serve then checks it, calls the handler, answers and frees it. Without a
 * workloop queue_ stays null and serve runs on the caller's thread. The table is held by pointer,
 * so it has to outlive its use here.
 */
#include "display/runtime/endpoint/command_table_client.h"

#include <stdlib.h>
#include <string.h>

QUMB_DEFINE_CLASS(QumbCommandTableClient, QumbEndpointInterfaceClientBase)

namespace {
constexpr const char* kSource = "QumbCommandTableClient";
}

bool QumbCommandTableClient::start(QumbService* provider) {
    if (!QumbEndpointInterfaceClientBase::start(provider)) return false;
    QumbWorkloop* workloop = getWorkloop();
    if (workloop) {
        queue_ = QumbAsyncEventSource::create();
        workloop->addEventSource(queue_);
    }
    return true;
}

void QumbCommandTableClient::free() {
    if (queue_) {
        if (QumbWorkloop* workloop = getWorkloop()) workloop->removeEventSource(queue_);
        qumb_release(queue_);
    }
    QumbEndpointInterfaceClientBase::free();
}

void QumbCommandTableClient::setCommandTable(const Entry* table, size_t count) {
    table_ = table;
    count_ = count;
}

void QumbCommandTableClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                           uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                                           uint32_t count) {
    if (type != kQumbCommandTableType)
        return QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
    if (count != 1) {
        interface->completeCommand(command, kQumbUnsupported, QumbAbsoluteTicks(), nullptr, 0);
        return;
    }
    // The record is the client's own until it is answered: the host's
    // bytes may change under it.
    size_t length = vectors[0].length;
    // malloc(0) may return null, which would be mistaken for running out of memory, so an empty
    // record asks for one byte.
    auto* record = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (!record) {
        interface->completeCommand(command, kQumbNoMemory, QumbAbsoluteTicks(), nullptr, 0);
        return;
    }
    if (length) memcpy(record, vectors[0].base, length);
    if (!queue_) return serve(interface, command, record, length);
    // Keeps the interface alive until the queued serve has completed the command through it.
    interface->retain();
    queue_->dispatch([this, interface, command, record, length](QumbEventSourceBase*) {
        serve(interface, command, record, length);
        interface->release();
        return true;
    });
}

void QumbCommandTableClient::serve(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint8_t* record,
                                   size_t length) {
    QumbCommandRecordHeader header = {0, 0};
    uint32_t status = 0;
    if (length < sizeof header) {
        status = kQumbBadArgument;
    } else {
        memcpy(&header, record, sizeof header);
        if (header.index >= count_ || !table_[header.index].handler) {
            header.status = kQumbUnsupported;
        } else if (table_[header.index].length != length) {
            QUMB_ERROR(kSource, "[Qumb][%s:%p] %s: %zu bytes, %zu expected", className(), static_cast<void*>(this),
                       table_[header.index].name, length, table_[header.index].length);
            header.status = kQumbBadArgument;
        } else {
            QUMB_DEBUG(kSource, "[Qumb][%s:%p] %s", className(), static_cast<void*>(this), table_[header.index].name);
            table_[header.index].handler(this, record, length);
            // The handler leaves its status in the record, so the header is read again; otherwise
            // the write below would put back the old status.
            memcpy(&header, record, sizeof header);
        }
        memcpy(record + offsetof(QumbCommandRecordHeader, status), &header.status, sizeof header.status);
    }
    Qumb_iovec v = {record, length};
    // A record of 4 bytes is too short to hold a status, so the command itself fails with no
    // payload. A bad index or length instead completes with 0 and reports its error inside the
    // returned record.
    interface->completeCommand(command, status, QumbAbsoluteTicks(), status ? nullptr : &v, status ? 0 : 1);
    ::free(record);
}
