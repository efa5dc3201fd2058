// The display image's static initialisers, in slot order: the built-in
// service tree with its driver table first, then the framework's constant
// keys. Every node is built in place before main with its property
// dictionary of constant objects; the driver table attaches each node to
// its provider when the provider registers. The transmitter block's nodes
// are its own (transmitter_drivers.h), and the driver classes matched on
// the devices the nodes find close the table (service_drivers.h).
//
// The thirteen shared-memory endpoints are remote arbiters that wait for
// the host's ready, with options 0 and 16 KiB rings: the host hands each a
// 32 KiB buffer on request (docs/display.md).
#include <string.h>

#include <new>

#include "display/av/endpoint/lyx_av_controller_ep_client.h"
#include "display/runtime/endpoint/mailbox_endpoint.h"
#include "display/runtime/platform/display_clock_manager.h"
#include "display/runtime/platform/lyx_comms.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/platform/power_log.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/platform/smc_link.h"
#include "display/runtime/service/qumb_driver_table.h"
#include "display/runtime/startup/static_init.h"
#include "display/runtime/system/qumb_remote_memory.h"
#include "display/runtime/system/qumb_system_service.h"
#include "display/backlight/brightness/brightness_lcd.h"
#include "display/backlight/calibration/brq_ap_to_lyx_service.h"
#include "display/backlight/controller/controller_lp8549.h"
#include "display/backlight/controller/controller_pmu.h"
#include "display/backlight/controller/controller_rt4541.h"
#include "display/backlight/dsb/dsb_service.h"
#include "display/backlight/dsb/transport_dwspi.h"
#include "display/backlight/transport/transport_i2c.h"
#include "display/backlight/transport/transport_spi.h"
#include "display/backlight/transport/transport_spmi.h"
#include "images/glazon/display_targets.h"
#include "display/pipeline/service/display_service.h"
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "images/glazon/service_drivers.h"
#include "images/glazon/transmitter_drivers.h"

namespace {

// ---- constant objects: one per distinct value ----

template <class T, size_t N>
struct Pool {
    // Raw bytes, so no T is constructed until add is called and none is ever destroyed. The slots
    // never move, so a pointer handed out stays valid however many objects follow it.
    alignas(T) unsigned char storage[N][sizeof(T)];
    size_t used = 0;
    // The arguments reach T's constructor as lvalues, so nothing is moved out of what the caller
    // passed.
    T* add(auto&&... arguments) {
        QUMB_ASSERT(used < N, "build_service_tree");
        return new (storage[used++]) T(arguments...);
    }
    // Only indexes below used hold a constructed object, which is why the searches below stop
    // there.
    T* at(size_t i) { return reinterpret_cast<T*>(storage[i]); }
};

// str and num reuse equal entries, so these two pools need room for distinct values only. g_data
// gets a new entry on each call of words, ramp and codes16, even when the contents repeat.
Pool<QumbStaticString, 160> g_strings;
Pool<QumbStaticNumber, 64> g_numbers;
Pool<QumbStaticData, 64> g_data;
// Backing store of the data objects, which are given pointers into it, so words are only ever
// appended. The brightness ramp takes 256 words and the two 16-bit code tables 128 and 64, 448 of
// the 1024 together; a new large table has to fit in what is left.
uint32_t g_words[1024];
size_t g_words_used;

QumbStaticString* str(const char* text) {
    // The search compares text, not addresses, so a key spelled out in several places still gives
    // one shared object.
    for (size_t i = 0; i < g_strings.used; ++i)
        if (g_strings.at(i)->isEqualTo(text)) return g_strings.at(i);
    return g_strings.add(text);
}

// The shared booleans stand for the numbers 1 and 0.
QumbNumber* num(int32_t value) {
    // This applies to phandles and ids too: the expert's phandle 1 is stored as the true object,
    // and num(0) would return the same object as the QumbFalseValue() used for "interface-id".
    if (value == 1) return QumbTrueValue();
    if (value == 0) return QumbFalseValue();
    // Comparing as signed 32-bit values lets a negative number find its earlier entry as well.
    for (size_t i = 0; i < g_numbers.used; ++i)
        if (int32_t(g_numbers.at(i)->getValue()) == value) return g_numbers.at(i);
    return g_numbers.add(value);
}

// Stores the values as consecutive words and wraps them in a data object whose length is in bytes:
// words({92, 91, 90, 93}) gives 16 bytes. The start is taken before appending, because
// g_words_used moves with each value.
QumbStaticData* words(std::initializer_list<uint32_t> values) {
    uint32_t* first = g_words + g_words_used;
    for (uint32_t v : values) g_words[g_words_used++] = v;
    return g_data.add(first, uint32_t(values.size() * 4));
}

// `count` words rising from `first` to `last`.
QumbStaticData* ramp(size_t count, uint32_t first, uint32_t last) {
    // Both ends are exact and the steps between round down. For ramp(256, 133, 65536) the span is
    // 65403, so entry 1 is 133 + 65403 / 255 = 389 and entry 255 is 65536. The count must be at
    // least 2, since count - 1 is the divisor, and last must not be below first. Widening to 64
    // bits keeps the product from wrapping on large spans.
    uint32_t* start = g_words + g_words_used;
    for (size_t i = 0; i < count; ++i)
        g_words[g_words_used++] = uint32_t(first + (uint64_t(last - first) * i) / (count - 1));
    return g_data.add(start, uint32_t(count * 4));
}

// `count` 16-bit codes rising from `first` to `last`, two to a word (the
// first in the low half, as the little-endian table reads them).
QumbStaticData* codes16(size_t count, uint16_t first, uint16_t last) {
    // The count must be even, as each pass writes a pair, and the length comes out as two bytes a
    // code. For codes16(256, 0, 1423) code 1 is 1423 / 255 = 5, so the first word is 0x00050000,
    // and 128 words hold the 512 bytes.
    uint32_t* start = g_words + g_words_used;
    for (size_t i = 0; i < count; i += 2) {
        auto code = [&](size_t k) { return uint32_t(first + (uint32_t(last - first) * k) / (count - 1)); };
        g_words[g_words_used++] = code(i) | code(i + 1) << 16;
    }
    return g_data.add(start, uint32_t(count * 2));
}

// Packs four characters with the first in the top byte, so "SPMI" becomes 0x53504D49. The array
// reference of length 5 admits only literals of four characters plus the terminator; any other
// length fails to compile.
constexpr uint32_t fourcc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// The named getters of the keys other parts use.
QumbStaticString* clockIdsKey() { return str("clock-ids"); }
// Callers pass these keys on as C strings, and props looks them up through str again, which finds
// the same pooled object.
QumbStaticString* deviceResetIdKey() { return str("device-reset-id"); }
QumbStaticString* powerGatesKey() { return str("power-gates"); }
QumbStaticString* maxLvektCountKey() { return str("max_lane_count"); }
QumbStaticString* minLvektCountKey() { return str("min_lane_count"); }

// ---- nodes ----

using Pair = std::pair<const char*, QumbObject*>;

// The name of the node whose dictionary was made last: its node is built
// next (a service is not initialised yet, so it is not asked).
QumbStaticString* g_building;

// A node's dictionary: "name", "CRVN,phandle", then the pairs in order.
QumbDictionary* props(const char* name, int32_t phandle, std::initializer_list<Pair> more = {}) {
    // node reads this name when it registers the service, so each props call must be followed by
    // the node call for that same service before props runs again. Nested dictionaries and data
    // values are arguments, complete before this line runs, and do not disturb it.
    g_building = str(name);
    QumbDictionary* d = QumbDictionary::create(uint32_t(2 + more.size()));
    d->setObject(kQumbKeyName(), str(name));
    d->setObject(kQumbKeyPhandle(), num(phandle));
    for (const Pair& p : more) d->setObject(str(p.first), p.second);
    return d;
}

// A dictionary used as a property value. It leaves g_building alone, so the "name" inside the
// allocator's "ep-if-properties" does not replace the node's own name.
QumbDictionary* nested(std::initializer_list<Pair> pairs) {
    QumbDictionary* d = QumbDictionary::create(uint32_t(pairs.size()));
    for (const Pair& p : pairs) d->setObject(str(p.first), p.second);
    return d;
}

// Each call of node uses up one record, and the tree built below makes 61 of them. Raise this
// before the tree outgrows 80.
constexpr size_t kNodes = 80;
// The driver table is given the address of each record, so the records live in static storage and
// must not move.
QumbNodePersonality g_personalities[kNodes];
size_t g_node_count;

// Registers the drivers that belong at this point of the table. With a node's name it adds the
// transmitter entries tied to that node; with null it adds the service drivers instead.
void drivers_after(const char* name) {
    for (size_t i = 0; i < glazon_tx::kDriverCount; ++i) {
        const glazon_tx::Driver& d = glazon_tx::kDrivers[i];
        // The two names come from different places, a pooled string here and a literal in
        // transmitter_drivers.cpp, so they are compared by content.
        if (name && d.after && strcmp(d.after, name) == 0) qumb_driver_register({d.match, d.start, nullptr, nullptr});
    }
    // Without this return the service drivers would be registered again after every node.
    if (name) return;
    for (size_t i = 0; i < glazon_services::kDriverCount; ++i) {
        const glazon_services::Driver& d = glazon_services::kDrivers[i];
        // num hands back the same pooled 1000 for all nine flagged entries; the split display is
        // registered with a null category.
        qumb_driver_register(
            {d.match, d.start, nullptr, d.category1000 ? static_cast<QumbObject*>(num(1000)) : nullptr});
    }
}

// Enters a finished service in the driver table under its provider, null for a root, and returns
// it with its own type so that the caller can hang children on it. The service argument is
// evaluated before the body runs, so g_building already holds its name. Table order is call order,
// which puts a parent ahead of its children.
template <class T>
T* node(QumbService* provider, T* service) {
    QumbNodePersonality* record = &g_personalities[g_node_count++];
    *record = {provider, service};
    qumb_driver_register({builtinNodeMatch, builtinNodeStart, record, g_building});
    // This must follow the node's own registration, so that a transmitter driver lands directly
    // behind the node it names.
    drivers_after(g_building->getCStringNoCopy());
    return service;
}

struct SharedEndpoint {
    // Clients refer to an endpoint by this value in their "endpoint" property: system-opux,
    // lyxdsb-opux and powerlog-opux all carry 51, the system-ep. Changing it here means changing
    // it in those clients too.
    int32_t phandle;
    const char* name;
    uint8_t number;
    const char* transport;  // the kernel's name of the endpoint
};
// Neither column can be computed from the index: the numbers skip 43, and the phandles skip 52, 53
// and 64, the first two being the power log's nodes. Phandles 51 and 66 are also tested by value
// when the endpoints are built.
const SharedEndpoint kSharedEndpoints[] = {
    {51, "system-ep", 32, "system"},
    {54, "test-ep", 33, "test"},
    {55, "lyxexpert-ep", 34, "lyxexpert"},
    {56, "disp0-ep", 35, "disp0"},
    {57, "lyxav-controller-ep", 36, "lyxav-controller"},
    {58, "lyxav-power-ep", 37, "lyxav-power"},
    {59, "lyxav-sac-ep", 38, "lyxav-sac"},
    {60, "lyxav-device-ep", 39, "lyxav-device"},
    {61, "lyxav-service-ep", 40, "lyxav-service"},
    {62, "lyxav-interface-ep", 41, "lyxav-interface"},
    {63, "lyxdptx-port-ep", 42, "lyxdptx-port"},
    {65, "brq-ap-to-lyx-service-ep", 44, "brq-ap-to-lyx-service"},
    {66, "allocator-ep", 45, "allocator"},
};

// Numbers 0 to 4 and then 55, with phandles 45 to 50 that lie just below those of the shared
// endpoints.
const struct {
    int32_t phandle;
    const char* name;
    uint8_t number;
} kBuiltinEndpoints[] = {
    {45, "management-ep", 0}, {46, "crashlog-ep", 1}, {47, "syslog-ep", 2},
    {48, "ktr-ep", 3},        {49, "report-ep", 4},   {50, "glb-link", 55},
};

QumbMailboxRemoteSharedMemoryEndpoint* shared_endpoint(QumbService* route, const SharedEndpoint& e) {
    // Both lists are named variables because a list only refers to its elements. The conditional
    // below copies the reference, not the pairs, so the arrays behind it must live until props has
    // read them.
    std::initializer_list<Pair> version = {{"version", str("1")}};
    std::initializer_list<Pair> with_workloop = {{"create-workloop", QumbTrueValue()}, {"version", str("1")}};
    // Only the allocator's endpoint, phandle 66, gets "create-workloop"; the others carry just the
    // version.
    QumbDictionary* p = props(e.name, e.phandle, e.phandle == 66 ? with_workloop : version);
    QumbSharedMemoryEndpointConfig config = {e.number, e.transport, 0, false, true, 0, 0};
    return node(route, new QumbMailboxRemoteSharedMemoryEndpoint(p, config));
}

// Builds the expert as a root with everything below it, using phandles from 1 to 42. Each provider
// is the pointer returned by an earlier node call, so a parent has to be built before its
// children. Endpoints are named by phandle instead, because build_endpoints creates them only
// afterwards.
void build_expert_subtree() {
    // As bit masks, 257 has bits 0 and 8 set and 289 has the same two plus bit 5.
    QumbDictionary* expert_props = props("lyxexpert-service", 1,
                                         {{"register_remote_power", QumbTrueValue()},
                                          {"DisplayTargets", glazon_display_targets()},
                                          {"register_local_power", QumbTrueValue()},
                                          {"remote_power_msg_mask", num(257)},
                                          {"power_enable", QumbFalseValue()},
                                          {"power_state_msg_mask", num(289)},
                                          {"allow_nap", QumbFalseValue()}});
    // A null provider makes the expert a root; build_endpoints starts the only other one.
    auto* expert = node<LyxExpertZ5540>(nullptr, new LyxExpertZ5540(expert_props, lyx_comms_table()));
    auto* role =
        node(expert, new LyxRoleManagerBase(props("qumbsmc-role-manager", 2, {{"location", QumbFalseValue()}})));
    auto* smc_ep = node(role, new QumbMailboxEndpoint(props("qumbsmc-service-ep", 3), smc_endpoint_config()));
    node(smc_ep, new QumbSMCService(props("qumbsmc-service", 4)));
    auto* system = node(expert, new QumbSystemService(props("system", 5)));
    node(system, new QumbSystemServiceClient(props("system-opux", 6, {{"endpoint", num(51)}})));
    auto* dsb = node(expert, new LyxDSBService(props("lyxdsb", 7)));
    node(dsb, new LyxDSBServiceClient(props("lyxdsb-opux", 8, {{"endpoint", num(51)}})));
    auto* test = node(expert, new LyxTestService(props("test-service", 9)));
    node(test, new LyxTestEPClient(props("test-opux", 10, {{"endpoint", num(54)}})));
    node(expert, new DisplayClockManager(props("display-clock-manager", 11)));
    node(expert, new PMGRServiceZ5540(props("pmgr-service", 12)));
    // The length properties repeat the sizes of the lists and must be changed with them: 8 for the
    // eight gates of "power-gates-disp0", 4 for the four of "power-gates-dispext0". Each "stg2"
    // gate, 83 and 92, is also the first gate of its list.
    auto* disp0 = node(
        expert, new CorvaneLyxDisplayService(props("disp0-service", 13,
                                                   {{"power-gates-stg2-disp0", words({83})},
                                                    {"power-gates-len-disp0", words({8})},
                                                    {"power-gates-dispext0", words({92, 91, 90, 93})},
                                                    {"clock-ids", words({0, 1})},
                                                    {"power-gates-len-dispext0", words({4})},
                                                    {"power-gates-disp0", words({83, 79, 80, 81, 82, 123, 84, 124})},
                                                    {"power-gates-stg2-dispext0", words({92})},
                                                    {"power-node-split", words({1})}})));
    node(disp0, new CorvaneLyxDisplayServiceEPClient(props(
                    "disp0-opux", 14,
                    {{"ep-if-properties", nested({{"interface-id", QumbFalseValue()}})}, {"endpoint", num(56)}})));
    // The two DAC tables meet at code 1423: part 1 rises from 0 to it in 256 codes, and part 2
    // goes on from it to 2046 in 128. If the join is moved, both calls need the new value, or the
    // codes will jump or step back there.
    node(expert, new BrightnessLCD(props("brightness-service", 15,
                                         {{"mA2Nits1stOrderCoef", words({6358})},
                                          {"nits2mAmps1stOrderCoef", words({674229})},
                                          {"iDAC2MilliAmpsTable", ramp(256, 133, 65536)},
                                          {"calibratedMaxCurrent", words({714342})},
                                          {"milliAmps2DACTablePart2", codes16(128, 1423, 2046)},
                                          {"milliAmps2DACPart2MaxCurrent", words({983040})},
                                          {"milliAmps2DACTablePart1", codes16(256, 0, 1423)},
                                          {"LminProduct", words({131072})},
                                          {"nits2mAmps0thOrderCoef", words({1481})},
                                          {"LmaxProduct", words({39321600})},
                                          {"milliAmps2DACPart1MaxCurrent", words({147456})},
                                          {"LmidProduct", words({9175040})},
                                          {"mA2Nits2ndOrderCoef", words({0xffffffe3u})},
                                          {"transportType", words({fourcc("SPMI")})},
                                          {"nits2mAmps2ndOrderCoef", words({36693})},
                                          {"mA2Nits0thOrderCoef", words({0xffffff73u})},
                                          {"calibratedMidCurrent", words({160563})}})));
    node(expert, new TransportSPMI(props("transport-spmi", 16)));
    node(expert, new ControllerPMU(props("controller-pmu", 17, {{"pmu-controller", words({fourcc("tulm")})}})));
    node(expert, new TransportI2C(props("transport-i2c", 18)));
    node(expert, new ControllerLP8549(props("controller-lp8549", 19, {{"pmu-controller", words({fourcc("vrek")})}})));
    node(expert, new TransportSPI(props("transport-spi", 20)));
    node(expert, new ControllerRT4541(props("controller-rt4541", 21)));
    // Phandle 22 is left out, as are 29, 31, 40, 41 and 64. Phandles are written out by hand, so a
    // new node must take one that is not in use.
    node(expert, new TransportDWSPI(props("transport-dwspi", 23)));
    auto* brq = node(expert, new BrqAPToLyxService(props("brq-ap-to-lyx-service", 24)));
    node(brq, new QumbEndpointInterfaceClientBase(props("brq-ap-to-lyx-service-opux", 25, {{"endpoint", num(65)}})));

    using namespace glazon_tx;
    // The internal panel's root nub and the external one at the end of this function have the same
    // shape but use separate reset, clock and gate ids, wrap windows and interrupts.
    auto* edp_nub = node(expert, new CorvaneLyxDPTXRootNub(props("lyxav-edp-root-nub", 26,
                                                                 {{deviceResetIdKey()->getCStringNoCopy(), words({5})},
                                                                  {clockIdsKey()->getCStringNoCopy(), words({0})},
                                                                  {powerGatesKey()->getCStringNoCopy(), words({125})}}),
                                                           {0, 1, {kEdpWrapBase, kWrapBytes}, kEdpInterrupt, 0}));
    // The value is a four-byte data object holding 1, not the true object that num(1) would give;
    // the external root service holds 0 in the same form.
    auto* edp =
        node(edp_nub, new CorvaneLyxZ554XLPDPTX(props("lyxav-edp-root-service", 27, {{"sac-enable", words({1})}})));
    // Registering this nub also registers the controller driver, through the name
    // "lyxav-edp-core0-nub". Renaming the node without the matching entry in
    // transmitter_drivers.cpp would drop that driver from the table. Maximum and minimum lane
    // count are both 4, leaving no range between them.
    node(edp, new CorvaneLyxDPTXNub(props("lyxav-edp-core0-nub", 28,
                                          {{"dpcd-brightness-maximum-value", words({1184})},
                                           {"dpcd-brightness-base-address", words({16384})},
                                           {maxLvektCountKey()->getCStringNoCopy(), words({4})},
                                           {"virtual-temp-fmt", words({0})},
                                           {"alpm-enable", words({1})},
                                           {"dpcd-brightness-minimum-value", words({0})},
                                           {"primary_display", words({1})},
                                           {minLvektCountKey()->getCStringNoCopy(), words({4})},
                                           {"dpcd-brightness-big-endian", words({1})},
                                           {"lcd-panel-id", words({0})}}),
                                    {{kEdpCoreBase, kCoreBytes}, 0, kCorvaneDPTXKindController, kEdpInterrupt, 0}));
    // The low-power port's driver is tied to this name in the same way. The nub covers the PHY
    // window rather than the core's and is given 0 where the controller nub has its interrupt.
    node(edp, new CorvaneLyxDPTXNub(props("lyxav-edp-port0-nub", 30),
                                    {{kEdpPhyBase, kPhyBytes}, 0, kCorvaneDPTXKindLowPowerPort, 0, 0}));
    node(edp, new LyxAVControllerEPClient(props("lyxav-edp-controller-opux", 32, {{"endpoint", num(57)}})));
    node(edp_nub, new CorvaneLyxDPDisplaySACController(props("lyxav-sac-controller", 33)));
    auto* ext_nub = node(
        expert, new CorvaneLyxDPTXRootNub(
                    props("lyxav-dpext-root-nub", 34,
                          {{"device-reset-id", words({16})}, {"clock-ids", words({1})}, {"power-gates", words({126})}}),
                    {0, 1, {kExternalWrapBase, kWrapBytes}, kExternalInterrupt, 1}));
    auto* ext =
        node(ext_nub, new CorvaneLyxCIODPTX(props("lyxav-dpext-root-service", 35, {{"sac-enable", words({0})}})));
    // Core 0 gets phandles 36 and 37 and core 1 gets 38 and 39, controller nub first. The remote
    // port driver is tied to the last name, "lyxav-dpext-port1-nub", so it is registered once,
    // after all four nubs.
    for (uint32_t core = 0; core < 2; ++core) {
        static const char* const kCores[] = {"lyxav-dpext-core0-nub", "lyxav-dpext-core1-nub"};
        static const char* const kPorts[] = {"lyxav-dpext-port0-nub", "lyxav-dpext-port1-nub"};
        // The cores lie 0x4000 apart, exactly one window: core 1 starts at 0x2B1204000. A core's
        // controller nub and port nub share this window, but only the controller nub is given the
        // interrupt.
        uint64_t base = kExternalCoreBase + kExternalCoreStride * core;
        node(ext, new CorvaneLyxDPTXNub(props(kCores[core], int32_t(36 + 2 * core), {{"primary_display", words({0})}}),
                                        {{base, kCoreBytes}, core, kCorvaneDPTXKindController, kExternalInterrupt, 0}));
        node(ext, new CorvaneLyxDPTXNub(props(kPorts[core], int32_t(37 + 2 * core)),
                                        {{base, kCoreBytes}, core, kCorvaneDPTXKindRemotePort, 0, 0}));
    }
    node(expert, new LyxExpertEPClient(props(
                     "lyxexpert-opux", 42,
                     {{"ep-if-properties", nested({{"interface-id", QumbFalseValue()}})}, {"endpoint", num(55)}})));
}

// Builds the second root, with the route below it and every mailbox endpoint below the route.
// These are the endpoints whose phandles the clients in the expert's subtree already carry.
void build_endpoints() {
    auto* endpoints = node(nullptr, new QumbDTService(props("endpoints", 43)));
    // Static because the route is handed a pointer to it, which must not refer to a local that is
    // gone when this function returns.
    static const uint8_t route_config[1] = {};
    auto* route = node(
        endpoints,
        new QumbMBIRoute(props("ap-route", 44, {{"generate-route-config", g_data.add(nullptr, 0)}}), route_config));
    for (const auto& e : kBuiltinEndpoints)
        node(route, new QumbBuiltinAPMailboxEndpoint(props(e.name, e.phandle, {{"version", str("1")}}), e.number));
    for (const SharedEndpoint& e : kSharedEndpoints) {
        auto* endpoint = shared_endpoint(route, e);
        // The power log hangs on the system endpoint itself, and its client names the same
        // endpoint, 51. Building both here puts them directly behind that endpoint in the table.
        if (e.phandle == 51) {
            auto* powerlog =
                node(endpoint, new QumbPowerLogService(props("powerlog-service", 52, {{"cache-size", words({512})}})));
            node(powerlog, new QumbPowerLogClient(props("powerlog-opux", 53, {{"endpoint", num(51)}})));
        }
        // The allocator is likewise a child of its endpoint and names it by phandle 66.
        if (e.phandle == 66)
            node(endpoint,
                 new QumbRemoteMemoryDescriptorAllocator(props(
                     "remote-allocator", 67,
                     {{"ep-if-properties", nested({{"name", str("qumb-remote-allocator")}})}, {"endpoint", num(66)}})));
    }
}

// The null call must stay last: it adds the service drivers behind every node of both subtrees.
void build_service_tree() {
    build_expert_subtree();
    build_endpoints();
    drivers_after(nullptr);
}

// The framework's constant keys, in the order their parts need them.
void build_framework_keys() {
    // The results are dropped, so these calls matter only for what the getters do when called.
    // props has already used the name and phandle keys while building the tree.
    kQumbKeySharedMemoryOffset();
    kPowerLogKeyTimestamp();
    kPowerLogKeyLogEvent();
    kPowerLogKeyClientId();
    kPowerLogKeyServiceUp();
    kLyxKeyPowerEnable();
    kLyxKeyAllowNap();
    kLyxKeyRegisterLocalPower();
    kLyxKeyRegisterRemotePower();
    kLyxKeyPowerStateMsgMask();
    kLyxKeyRemotePowerMsgMask();
    kQumbKeyScore();
    kQumbKeyCategory();
    kQumbKeyDefault();
    kQumbKeyEpConnected();
    kQumbKeyReRegistered();
    kQumbKeyRemoteOpen();
    kQumbKeyName();
    kQumbKeyPhandle();
    kQumbKeyEndpointName();
    kQumbKeyEndpoint();
    kQumbKeyEpIfProperties();
    kQumbKeyInterfaceId();
    kQumbKeySessionStart();
    qumb_registry_lock();
}

struct StaticInitializers {
    StaticInitializers() { qumb_run_static_initializers(); }
};
// Objects in one source file are initialised in order of definition, so this one must stay below
// the pools, tables and counters that the initialisers use.
StaticInitializers g_static_initializers;

}  // namespace

// Entries go by position, so a slot this image does not use holds null rather than being left out.
// The table consists of constants and is therefore ready before the constructor of
// g_static_initializers runs, although it is defined after it.
const QumbStaticInitializer gQumbStaticInitializers[kQumbInitSlots] = {
    build_service_tree,    // kQumbInitServiceTree
    build_framework_keys,  // kQumbInitFramework
    nullptr,               // kQumbInitFramebuffer
    nullptr,               // kQumbInitPipeline
    nullptr,               // kQumbInitPipeBlocks
    nullptr,               // kQumbInitPlatformPipe
    nullptr,               // kQumbInitAudioVideo
    nullptr,               // kQumbInitOutputs
    nullptr,               // kQumbInitImage
};
