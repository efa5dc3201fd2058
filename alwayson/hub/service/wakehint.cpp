/*
 * Answers the host's queries about the wake-hint source and sends its one-byte event. query and
 * describe check the caller's capacity before they write, and a name that query does not know goes
 * on to QelService. wakehint_notify sends on the row kept in s_row.
 */
#include "alwayson/hub/service/wakehint.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x0A, 0xFF, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                   0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
static_assert(sizeof kDescriptor == 20, "the wake-hint descriptor is 20 bytes");

QelServiceTableEntry* s_row;

}  // namespace

uint32_t WakeHintService::query(const char* name, void* out, QelAnswerLength* length, void* buffer) {
    if (strcmp(name, "RadezSupportsAggregateDictionary") != 0) return QelService::query(name, out, length, buffer);
    if (length->capacity < 4) return kQelNoMemory;
    uint32_t yes = 1;
    memcpy(out, &yes, 4);
    length->produced = 1;
    return 0;
}

uint32_t WakeHintService::describe(void* out, QelAnswerLength* length) {
    if (length->capacity < sizeof kDescriptor) return kQelNoMemory;
    memcpy(out, kDescriptor, sizeof kDescriptor);
    length->produced = sizeof kDescriptor;
    return 0;
}

void wakehint_notify() {
    // Without a row the event is dropped. Once s_row is set, the name is not looked up again.
    if (s_row == nullptr && !Qel_service_find_by_name("wakehint", &s_row)) return;
    uint8_t value = WakeHintService::kEventByte;
    Qel_service_send_event(s_row, 0, Qel_get_current_timestamp(), &value, 1);
}
