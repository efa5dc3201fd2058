/*
 * Builds the simulated board and the service tree that the backlight tests run on. SetUp puts the
 * SMC, SMBus, SPI and SPMI models on the bus and in reach of the interrupt controller; build()
 * then attaches the expert, the power log and, on request, the SMC service, the transports, the
 * controllers and the brightness model. What build() creates is reached through g_tree, which
 * SetUp clears before each test. The property builders supply the dictionaries those services are
 * constructed with, and EventSink turns power-log events into strings that tests compare by key.
 */
#include "display/backlight/tests/backlight_fixture.h"

#include "display/runtime/serialize/qumb_serialize.h"

namespace backlight_test {

namespace {

std::string text_of(QumbObject* value) {
    if (auto* n = qumb_cast<QumbNumber>(value)) return std::to_string(n->getValue());
    if (auto* s = qumb_cast<QumbString>(value)) return s->getCStringNoCopy();
    return "?";
}

// `length` counts bytes, not elements. The creation reference is dropped after the insert, which
// leaves the dictionary as the owner.
void set_data(QumbDictionary* d, const char* key, const void* bytes, uint32_t length) {
    QumbData* data = QumbData::withBytes(bytes, length);
    d->setObject(key, data);
    data->release();
}

// `count` 16-bit codes rising from `first` to `last`.
std::vector<uint16_t> ramp(size_t count, uint16_t first, uint16_t last) {
    // `count` must be at least 2, because the step divides by count - 1, and `first` must not
    // exceed `last`. Both ends are exact: ramp(256, 0, 1423) gives 0 at index 0, 1423 / 255 = 5 at
    // index 1 and 1423 at index 255.
    std::vector<uint16_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint16_t(first + (uint32_t(last - first) * i) / (count - 1));
    return v;
}

// A bare service without properties, used as the provider at the root of a small tree.
class Holder : public QumbService {
public:
    Holder() : QumbService(nullptr) {}
};

}  // namespace

// An event that does not decode to a dictionary is still recorded, as an empty map, so
// events.size() counts calls and not successful decodes.
uint32_t EventSink::postEvent(const void* bytes, uint32_t length) {
    QumbObject* event = QumbSerialize::unserializeBinary(bytes, length);
    std::map<std::string, std::string> fields;
    if (auto* d = qumb_cast<QumbDictionary>(event))
        d->iterateObjects([&](QumbObject* k, QumbObject* v) {
            if (auto* key = qumb_cast<QumbString>(k)) fields[key->getCStringNoCopy()] = text_of(v);
            // False lets the iteration go on to the next pair; tests read several keys of one
            // event.
            return false;
        });
    events.push_back(fields);
    qumb_release(event);
    return 0;
}

// `drop` must match a key exactly; null keeps them all. Levels and currents are 16.16 fixed point:
// LmaxProduct 39321600 / 65536 = 600, and the end of the first table, 147456 / 65536, is 2.25 mA.
QumbDictionary* brightness_properties(const char* drop) {
    QumbDictionary* d = named("brightness-service");
    const std::pair<const char*, uint32_t> words[] = {
        {"LmaxProduct", 39321600},
        {"LmidProduct", 9175040},
        {"LminProduct", 131072},
        {"nits2mAmps2ndOrderCoef", 36693},
        {"nits2mAmps1stOrderCoef", 674229},
        {"nits2mAmps0thOrderCoef", 1481},
        {"milliAmps2DACPart1MaxCurrent", 147456},
        {"milliAmps2DACPart2MaxCurrent", 983040},
        {"calibratedMaxCurrent", 714342},
        {"calibratedMidCurrent", 160563},
        {"mA2Nits2ndOrderCoef", 0xffffffe3u},
        {"mA2Nits1stOrderCoef", 6358},
        {"mA2Nits0thOrderCoef", 0xffffff73u},
        {"transportType", fourcc("SPMI")},
    };
    for (const auto& [key, value] : words)
        if (!drop || strcmp(drop, key)) set_word(d, key, value);
    // The first table ends on the code the second begins with, 1423, so the curve has no step
    // where they join. The last code, 2046, is what the milliamp tests expect at the cap.
    std::vector<uint16_t> part1 = ramp(256, 0, 1423), part2 = ramp(128, 1423, 2046);
    std::vector<uint32_t> idac(256);
    // Runs from 133 at index 0 to exactly 65536 at index 255.
    for (size_t i = 0; i < idac.size(); ++i) idac[i] = uint32_t(133 + (65536ull - 133) * i / 255);
    // The lengths are the vectors' sizes in bytes: 256 * 2 = 512, 128 * 2 = 256 and 256 * 4 =
    // 1024. Change a table's element count and its length together, or the copy reads past the
    // vector.
    if (!drop || strcmp(drop, "milliAmps2DACTablePart1")) set_data(d, "milliAmps2DACTablePart1", part1.data(), 512);
    if (!drop || strcmp(drop, "milliAmps2DACTablePart2")) set_data(d, "milliAmps2DACTablePart2", part2.data(), 256);
    if (!drop || strcmp(drop, "iDAC2MilliAmpsTable")) set_data(d, "iDAC2MilliAmpsTable", idac.data(), 1024);
    return d;
}

// Takes over the caller's reference to `target` and releases it once the blob is made; a null
// target is replaced by an empty dictionary. The blob becomes the single entry of DisplayTargets,
// under `tag`.
QumbDictionary* expert_properties(QumbDictionary* target, const char* tag) {
    QumbDictionary* d = named("lyxexpert-service");
    d->setObject("register_local_power", QumbTrueValue());
    d->setObject("register_remote_power", QumbTrueValue());
    set_number(d, "power_state_msg_mask", 289);
    set_number(d, "remote_power_msg_mask", 257);
    QumbDictionary* timing = target ? target : QumbDictionary::create();
    QumbData* blob = blob_of(timing);
    timing->release();
    QumbDictionary* targets = QumbDictionary::create();
    targets->setObject(tag, blob);
    blob->release();
    d->setObject("DisplayTargets", targets);
    targets->release();
    return d;
}

void BacklightTest::SetUp() {
    PlatformTest::SetUp();
    // g_tree is global and build() skips part of it when `stack` or `smc` is false, so a pointer
    // from an earlier test would otherwise survive there.
    g_tree = {};
    smc_ = std::make_unique<sim::GlazonSmc>(h.board().intc(), h.soc().dram(), h.soc().dram().size() - 0x1000);
    smc_->set_clock(&h.soc().clock());
    smc_->set_key(fourcc("gP12"), {0, 0, 0, 0});  // the backlight starts off
    h.soc().bus().map(kSmcMailboxBase, sim::GlazonSmc::kWindowBytes, smc_.get());
    smb_ = std::make_unique<sim::SmbusController>(h.soc().clock(), h.board().intc(), kLyxBacklightSmbLine);
    smb_->attach(h.soc().bus(), kLyxBacklightSmbBase);
    chip_ = std::make_unique<sim::GlazonBacklightLp8549>(h.soc().clock());
    smb_->add_target(sim::GlazonBacklightLp8549::kAddress, chip_.get());
    spi_bus_ = std::make_unique<sim::SpiController>(h.soc().clock(), 100);
    spi_bus_->attach(h.soc().bus(), kLyxBacklightSpiBase);
    // The SPI and SPMI models report their interrupt level through a callback, while the SMBus
    // model was given the interrupt controller and its line when constructed.
    spi_bus_->set_line([this](bool level) { h.board().intc().set_line(kLyxBacklightSpiLine, level); });
    rt4541_ = std::make_unique<sim::GlazonBacklightRt4541>(h.soc().clock());
    // Each word sent on the SPI bus goes to the RT4541 model, whose return value is the reply.
    spi_bus_->set_peer([this](uint32_t word) { return rt4541_->word(word); });
    spmi_ = std::make_unique<sim::SpmiController>(h.soc().clock());
    spmi_->attach(h.soc().bus(), kLyxBacklightSpmiBase);
    spmi_->set_line([this](bool level) { h.board().intc().set_line(kLyxBacklightSpmiLine, level); });
    pmu_ = std::make_unique<sim::GlazonBacklightPmu>(h.soc().clock());
    spmi_->add_target(sim::GlazonBacklightPmu::kSlave, pmu_.get());
    board_regs_ = std::make_unique<sim::GlazonBoardRegisters>(h.soc().clock());
    h.soc().bus().map(sim::GlazonBoardRegisters::kBase, sim::GlazonBoardRegisters::kWindowBytes, board_regs_.get());
}

// The bus was given raw pointers, so the devices are unmapped while the fixture still owns them
// and before the base class tears the platform down.
void BacklightTest::TearDown() {
    h.soc().bus().unmap(smc_.get());
    h.soc().bus().unmap(smb_.get());
    h.soc().bus().unmap(spi_bus_.get());
    h.soc().bus().unmap(board_regs_.get());
    h.soc().bus().unmap(spmi_.get());
    PlatformTest::TearDown();
}

// Builds the chain from the root down: holder, mailbox endpoint, then the SMC service as the
// endpoint's client. The endpoint has to be attached before it is given a client.
void BacklightTest::publish_smc() {
    auto* holder = new Holder();
    holder->init(nullptr);
    auto* endpoint = new QumbMailboxEndpoint(named("qumbsmc-service-ep"), smc_endpoint_config());
    ASSERT_TRUE(holder->attachClient(endpoint, nullptr));
    g_tree.smc = new QumbSMCService(named("qumbsmc-service"));
    ASSERT_TRUE(endpoint->attachClient(g_tree.smc, nullptr));
}

void BacklightTest::build(const char* tag, bool stack, uint32_t role, QumbDictionary* target, bool smc) {
    Identity id;
    id.role = role;
    id.tag = tag;
    // The identity is patched before the expert is attached, so role and tag are in place when it
    // starts. The same tag keys the display target in the expert's properties.
    patch(id);
    auto* provider = new NotingChild();  // notes the expert's messages
    provider->init(nullptr);
    g_tree.expert = new LyxExpertZ5540(expert_properties(target, tag), lyx_comms_table());
    ASSERT_TRUE(provider->attachClient(g_tree.expert, nullptr));

    auto* holder = new Holder();
    holder->init(nullptr);
    QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "system-ep", 16384);
    holder->setWorkloop(workloop);
    // The holder keeps the workloop from here on; this drops the creation reference.
    workloop->release();
    g_tree.log = new QumbPowerLogService(named("powerlog-service"));
    ASSERT_TRUE(holder->attachClient(g_tree.log, nullptr));
    g_tree.sink = new EventSink();
    g_tree.sink->init(nullptr);
    ASSERT_TRUE(g_tree.log->open(g_tree.sink));
    // Sent after the sink has opened the log, so the client is in place when the connection comes
    // up.
    g_tree.log->message(kPowerLogConnection, nullptr, nullptr);

    // Comes before the controllers, because the LP8549 switches the backlight through an SMC key.
    if (smc) publish_smc();
    // Without the stack g_tree.brightness stays null too; such tests attach a model of their own.
    if (!stack) return;
    g_tree.spmi = new TransportSPMI(named("transport-spmi"));
    // A service that refuses the board makes attachClient return false. Its pointer is then
    // cleared, so a test can ask whether the part is present by comparing with null. Each
    // transport is attached before the controller that uses its bus.
    if (!g_tree.expert->attachClient(g_tree.spmi, nullptr)) g_tree.spmi = nullptr;
    QumbDictionary* pmu = named("controller-pmu");
    set_word(pmu, "pmu-controller", fourcc("tulm"));
    g_tree.pmu = new ControllerPMU(pmu);
    if (!g_tree.expert->attachClient(g_tree.pmu, nullptr)) g_tree.pmu = nullptr;
    g_tree.transport = new TransportI2C(named("transport-i2c"));
    if (!g_tree.expert->attachClient(g_tree.transport, nullptr)) g_tree.transport = nullptr;
    g_tree.controller = new ControllerLP8549(named("controller-lp8549"));
    if (!g_tree.expert->attachClient(g_tree.controller, nullptr)) g_tree.controller = nullptr;
    g_tree.spi = new TransportSPI(named("transport-spi"));
    if (!g_tree.expert->attachClient(g_tree.spi, nullptr)) g_tree.spi = nullptr;
    g_tree.rt4541 = new ControllerRT4541(named("controller-rt4541"));
    if (!g_tree.expert->attachClient(g_tree.rt4541, nullptr)) g_tree.rt4541 = nullptr;
    g_tree.brightness = new BrightnessLCD(brightness_properties());
    // The model comes last, when the controllers that accepted the board are in place. It has to
    // attach on whatever board the test chose, hence an assertion where the parts above may
    // refuse.
    ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
}

}  // namespace backlight_test
