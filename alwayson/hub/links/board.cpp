/*
 * Answers fixed questions about the board's wiring and carries out two board-wide actions: driving
 * the radio-coexistence pins and attaching service dictionaries. The component lookups all rest on
 * the constant table in query(), whose failure each caller turns into 255 or passes on as a
 * status. The pins are configured by the first drive, which is remembered in a flag without a
 * lock, so drives must stay on one task. The dictionaries are attached by walking the service
 * table, which has to be filled in by then.
 */
#include "alwayson/hub/links/board.h"

#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/patches.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint16_t kLineA = 21, kLineB = 22;
constexpr uint32_t kOutputConfig = 2060;

struct Line {
    uint16_t pin;
    bool present;
};
// Both lines are present on this board.
const Line kLines[2] = {{kLineA, true}, {kLineB, true}};

uint8_t s_configured;

// Configured once for the image, at the first drive (requests come from
// "main" only, so a flag is enough).
void radio_gpio_configure() {
    if (s_configured) return;
    s_configured = 1;
    for (const Line& line : kLines)
        if (line.present) Qel_gpio_configure(line.pin, kOutputConfig);
}

uint32_t radio_gpio_drive(const Line& line, bool on) {
    // An absent line counts as driven, so a request goes on to the other line.
    if (!line.present) return 0;
    radio_gpio_configure();
    return ZIV_ST_IS_ERROR(Qel_gpio_write(line.pin, on ? 1 : 0)) ? uint32_t(kQelError) : uint32_t(kQelOk);
}

}  // namespace

QelBoard& QelBoard::instance() {
    static QelBoard board;
    return board;
}

uint32_t QelBoard::i2cAccessAllowed(uint32_t, uint32_t address) const {
    // The bus plays no part in the answer. Addresses 0x00-0x07 and 0x78-0x7F are reserved by the
    // I2C standard.
    return address >= 0x08 && address <= 0x77 ? 0u : uint32_t(kQelNoDevice);
}

I2CController* QelBoard::i2cController(uint32_t bus) const {
    return i2cBusKind(bus) == 1 ? Qel_i2c_controller(bus) : nullptr;
}

// Component 2 answers (-1, 6): the channel the sequence runs on is the
// second, the first names none.
uint32_t QelBoard::rawI2cChannels(uint8_t* sequence0, uint8_t* sequence1) const {
    int32_t a = -1, b = -1;
    if (uint32_t status = query(kRawI2cComponent, &a, &b)) return status;
    // 0xFF stands for no channel, so 0xFE is the highest that can be used. For (-1, 6) the results
    // are 6 and 0xFF.
    if (b < 0 || b > 0xFE) return kQelError;
    *sequence0 = uint8_t(b);
    *sequence1 = a < 0 || a > 0xFE ? 0xFF : uint8_t(a);
    return 0;
}

bool QelBoard::present(unsigned component) const {
    // The same five components are in the table of query(); a change to one needs the other.
    return component == 0 || component == 1 || component == 2 || component == 12 || component == 13;
}

uint32_t QelBoard::query(unsigned component, int32_t* a, int32_t* b) const {
    struct Pair {
        unsigned component;
        int32_t a, b;
    };
    static const Pair kPairs[] = {{0, 0, 2}, {1, 5, 4}, {2, -1, 6}, {12, 1, 3}, {13, 7, 6}};
    for (const Pair& p : kPairs)
        if (p.component == component) {
            *a = p.a;
            *b = p.b;
            return 0;
        }
    *a = *b = -1;
    return kQelUnsupported;
}

uint8_t QelBoard::queryConfigByteA() const {
    int32_t a, b;
    return query(1, &a, &b) == 0 ? static_cast<uint8_t>(a) : 255;
}

uint8_t QelBoard::queryConfigByteB() const {
    int32_t a, b;
    return query(1, &a, &b) == 0 ? static_cast<uint8_t>(b) : 255;
}

uint32_t QelBoard::readBoardWord() const { return Qel_patch_values().boardVariant; }

uint32_t radio_coex_request(uint32_t bits) {
    uint32_t status = radio_gpio_drive(kLines[0], bits & 1);
    if (status == 0) status = radio_gpio_drive(kLines[1], bits & 2);
    if (status) QEL_REPORT(status);
    return status;
}

void Qel_board_attach_dictionaries() {
    const QelHubTables& tables = Qel_tables();
    static constexpr const char* kNames[] = {"prox", "ttw"};
    for (const char* name : kNames)
        for (size_t i = 0; i < tables.rowCount; ++i) {
            QelServiceTableEntry& row = tables.rows[i];
            // A disabled or empty row does not end the search, so a later enabled row of the same
            // name can still be found.
            if (row.object == nullptr || (row.flags & kQelRowDisabled) || strcmp(row.name, name) != 0) continue;
            if (AggregateDictionary* d = row.object->boardDictionary()) d->attachTo(row.object);
            break;
        }
}
