// The service table and its walk. The image gives one static table of rows
// and one routing table; `Qel_init` takes every row through init (257),
// priority (258) and start (259), builds the active list (started ordinary
// rows, then started framework rows, each in table order), attaches rows to
// the host endpoints and starts the endpoints one after another, then sends
// configure (260) and ready (262). Lookups walk the active list only, so a
// disabled row is never found.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"

class RunLoop;
class HostEndpoint;

using QelRowHandler = void (*)(QelService* object, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                               QelCompletion* record, uint64_t client);

enum : uint32_t {
    kQelRowDisabled = 1u << 0,
    kQelRowNotAttached = 1u << 1,
    kQelRowStarted = 1u << 2,
    kQelRowFramework = 1u << 31,
};
inline constexpr uint32_t kQelUnassignedId = 0xFFFFFFFFu;
inline constexpr uint32_t kQelFirstRowId = 0x10000000u;
inline constexpr uint16_t kQelDefaultPriority = 100;

struct QelServiceTableEntry {
    const char* name;
    uint32_t flags;
    uint32_t reserved;
    QelRowHandler handler;
    QelService* object;
    uint16_t priority;
    uint16_t callbacks;  // head index into the data-callback table (0: none)
    uint32_t id;
    uint32_t parameter;
};

void Qel_service_dispatch_entry(QelService* object, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                QelCompletion* record, uint64_t client);

// A row as the table builds it.
constexpr QelServiceTableEntry qel_row(const char* name, uint32_t flags, QelService* object, uint32_t parameter = 0) {
    return {name, flags, 0, Qel_service_dispatch_entry, object, kQelDefaultPriority, 0, kQelUnassignedId, parameter};
}

struct QelEndpointRoute {
    const char* endpoint;  // null ends the table
    uint8_t kind;
    uint32_t subChannel;
    const char* service;
};

struct QelHubTables {
    QelServiceTableEntry* rows;
    size_t rowCount;
    const QelEndpointRoute* routes;
};

// The image's tables (set before Qel_init; tests set their own).
void Qel_set_tables(const QelHubTables& tables);
const QelHubTables& Qel_tables();

// Steps 2 to 9 of the walk (the preparation step is the start-up's).
void Qel_init(RunLoop* main);

int Qel_service_find_by_name(const char* name, QelServiceTableEntry** out);
int Qel_service_find_by_id(uint32_t id, QelServiceTableEntry** out);
int Qel_service_find(uint32_t a, uint32_t b, QelServiceTableEntry** out);
HostEndpoint* Qel_endpoint_find(uint8_t kind, const char* name);

// The active list (for broadcasts and the application service).
QelServiceTableEntry* const* Qel_active_services(uint32_t* count);
