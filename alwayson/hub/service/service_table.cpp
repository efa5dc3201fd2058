// The service table's walk and the lookups over the active list.
#include "alwayson/hub/service/service_table.h"

#include <stdlib.h>
#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/run_loop.h"

namespace {

// Takes the rows through their start-up phases, gathers those that started into a list and answers
// service lookups from it. The phases and lookups share the tables and the list kept here, so
// Qel_set_tables must come before Qel_init. A row that refuses init, priority or start is disabled
// and gets no later phase, while the results of the commands after start are ignored. After
// Qel_set_tables the count stays 0 until the start phase ends, so a service lookup made from an
// earlier handler finds nothing.
QelHubTables s_tables;
QelServiceTableEntry** s_active;
uint32_t s_active_count;

bool enabled(const QelServiceTableEntry& row) { return (row.flags & kQelRowDisabled) == 0; }
void disable(QelServiceTableEntry& row) { row.flags |= kQelRowDisabled; }

void init_rows(RunLoop* main) {
    uint32_t next_id = kQelFirstRowId;
    for (size_t i = 0; i < s_tables.rowCount; ++i) {
        QelServiceTableEntry& row = s_tables.rows[i];
        if (!enabled(row)) continue;
        // Numbers are handed out in table order before init runs, and a refused init does not give
        // its number back: if the second of three unnumbered rows refuses, the third still gets
        // 0x10000002.
        if (row.id == kQelUnassignedId) row.id = next_id++;
        if (Qel_service_command(&row, kQelCmdInit, qel_arg(main), qel_arg(&row), 0, 0, 0) != 0) disable(row);
    }
}

void prioritise_rows() {
    for (size_t i = 0; i < s_tables.rowCount; ++i) {
        QelServiceTableEntry& row = s_tables.rows[i];
        if (!enabled(row)) continue;
        // The handler gets the address of this 32-bit copy and can change it; the result is cut to
        // 16 bits on its way back into the row.
        uint32_t prio = row.priority;
        if (Qel_service_command(&row, kQelCmdPriority, qel_arg(&prio), 0, 0, 0, 0) != 0) disable(row);
        row.priority = static_cast<uint16_t>(prio);
    }
}

// Only a strictly higher priority counts: of two enabled rows of one name at 100 and 120 the first
// gives way, at 100 and 100 neither does. A disabled namesake is passed over.
bool outranked(const QelServiceTableEntry& row) {
    for (size_t j = 0; j < s_tables.rowCount; ++j) {
        const QelServiceTableEntry& other = s_tables.rows[j];
        if (&other == &row || !enabled(other) || strcmp(other.name, row.name) != 0) continue;
        if (other.priority > row.priority) return true;
    }
    return false;
}

void start_rows(RunLoop* main) {
    uint32_t started = 0;
    for (size_t i = 0; i < s_tables.rowCount; ++i) {
        QelServiceTableEntry& row = s_tables.rows[i];
        if (!enabled(row)) continue;
        if (outranked(row)) {
            disable(row);
            continue;
        }
        if (Qel_service_command(&row, kQelCmdStart, qel_arg(main), 0, 0, 0, 0) == 0) {
            row.flags |= kQelRowStarted;
            ++started;
        } else {
            disable(row);
        }
    }
    // With nothing started one slot is still asked for, because calloc of zero elements may return
    // null, which would be taken for a failure.
    s_active = static_cast<QelServiceTableEntry**>(calloc(started ? started : 1, sizeof(QelServiceTableEntry*)));
    if (s_active == nullptr) QEL_FATAL("active list");
    uint32_t n = 0;
    // Pass 0 takes the ordinary rows and pass 1 the framework ones: F1, A, F2, B becomes A, B, F1,
    // F2.
    for (int framework = 0; framework < 2; ++framework)
        for (size_t i = 0; i < s_tables.rowCount; ++i) {
            QelServiceTableEntry& row = s_tables.rows[i];
            bool is_framework = (row.flags & kQelRowFramework) != 0;
            if (enabled(row) && (row.flags & kQelRowStarted) && is_framework == (framework == 1)) s_active[n++] = &row;
        }
    s_active_count = n;
}

void attach(HostEndpoint* endpoint, QelServiceTableEntry* row, uint32_t sub_channel) {
    endpoint->adapter()->attach(row, sub_channel);
    Qel_service_command(row, kQelCmdConnectEndpoint, qel_arg(endpoint), endpoint->kind(), qel_arg(endpoint->name()), 0,
                        0);
}

// A route names the row explicitly; an endpoint that no route names takes
// the row of its own name, with the row's id as sub-channel.
void attach_rows_to(HostEndpoint* endpoint) {
    for (uint32_t i = 0; i < s_active_count; ++i) {
        QelServiceTableEntry* row = s_active[i];
        if (row->flags & kQelRowNotAttached) continue;
        bool routed = false;
        for (const QelEndpointRoute* r = s_tables.routes; r && r->endpoint; ++r) {
            if (r->kind != endpoint->kind() || strcmp(r->endpoint, endpoint->name()) != 0) continue;
            if (strcmp(r->service, row->name) == 0) attach(endpoint, row, r->subChannel);
            // Set even when the route names another service: with endpoint "x" routed only to "y",
            // row "x" is not attached by its name.
            routed = true;
        }
        if (!routed && strcmp(endpoint->name(), row->name) == 0) attach(endpoint, row, row->id);
    }
}

void attach_endpoints(RunLoop* main) {
    // A pass of its own, so that the walk starts no endpoint before all are prepared.
    for (HostEndpoint* e = HostEndpoint::first(); e; e = e->nextInList()) e->prepare(main, 0);
    for (HostEndpoint* e = HostEndpoint::first(); e; e = e->nextInList()) {
        attach_rows_to(e);
        if (e->options() & kEndpointOptionInterrupt) continue;
        if (e->options() & kEndpointOptionStartNoWait) e->start(main);
        else e->startAndWait(main);
    }
}

}  // namespace

// The struct is copied, but not the rows and routes it points to: they must outlive their use
// here, and the walk writes to the rows.
void Qel_set_tables(const QelHubTables& tables) {
    s_tables = tables;
    s_active = nullptr;
    s_active_count = 0;
}

const QelHubTables& Qel_tables() { return s_tables; }

void Qel_service_dispatch_entry(QelService* object, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                QelCompletion* record, uint64_t client) {
    if (object != nullptr) object->dispatch(a1, a2, a3, a4, record, client);
}

// The order matters: outranked compares priorities, so the priority phase covers the whole table
// before the first row starts.
void Qel_init(RunLoop* main) {
    init_rows(main);
    prioritise_rows();
    start_rows(main);
    attach_endpoints(main);
    for (uint32_t i = 0; i < s_active_count; ++i)
        Qel_service_command(s_active[i], kQelCmdConfigure, qel_arg(main), 0, 0, 0, 0);
    // A second loop, so that configure has gone to the whole active list before the first ready.
    for (uint32_t i = 0; i < s_active_count; ++i)
        if ((s_active[i]->flags & kQelRowNotAttached) == 0)
            Qel_service_command(s_active[i], kQelCmdReady, qel_arg(main), 0, 0, 0, 0);
}

QelServiceTableEntry* const* Qel_active_services(uint32_t* count) {
    *count = s_active_count;
    return s_active;
}

// On failure *out keeps its old value. The first match in the list wins, so an ordinary row hides
// a framework row of the same name.
int Qel_service_find_by_name(const char* name, QelServiceTableEntry** out) {
    if (name == nullptr || out == nullptr) return 0;
    for (uint32_t i = 0; i < s_active_count; ++i)
        if (strcmp(s_active[i]->name, name) == 0) {
            *out = s_active[i];
            return 1;
        }
    return 0;
}

int Qel_service_find_by_id(uint32_t id, QelServiceTableEntry** out) {
    if (out == nullptr) return 0;
    for (uint32_t i = 0; i < s_active_count; ++i)
        if (s_active[i]->id == id) {
            *out = s_active[i];
            return 1;
        }
    return 0;
}

// Asks the service objects themselves whether they match, and passes over rows without one.
int Qel_service_find(uint32_t a, uint32_t b, QelServiceTableEntry** out) {
    if (out == nullptr) {
        QEL_REPORT(kQelBadArgument);
        return 0;
    }
    for (uint32_t i = 0; i < s_active_count; ++i) {
        QelServiceTableEntry* row = s_active[i];
        if (row->flags & kQelRowFramework) continue;
        if (row->parameter == kQelUnassignedId) Qel_assert_fail(__FILE__, __LINE__, row->parameter);
        if (row->object && row->object->matches(a, b)) {
            *out = row;
            return 1;
        }
    }
    return 0;
}

// Walks the endpoints' own list and not the active one, so start-up can already find "accel"
// before Qel_init.
HostEndpoint* Qel_endpoint_find(uint8_t kind, const char* name) {
    for (HostEndpoint* e = HostEndpoint::first(); e; e = e->nextInList())
        if (e->kind() == kind && strcmp(e->name(), name) == 0) return e;
    return nullptr;
}
