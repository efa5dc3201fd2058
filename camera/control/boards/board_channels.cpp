// The boards' channel and multi-camera records, one row per channel in the
// order of the record's fields: name; sensor, focus, strobe A and strobe B
// buses; SIF; MIPI; serial-link receiver and back end; side band in, side
// band and alternate; lanes; lane polarity swap; AUX lane; probe list; high-
// speed swing (mV); link rate (Mbit/s); the four PHY tuning words; power
// channel; input clock. `X` is "not present" (-1).
//
// The probe lists name the sensors each channel may carry, in the order
// they are tried.
#include <initializer_list>

#include "camera/foundation/device/board_records.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/hardware/sensors/imx248/image_sensor_imx248.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"
#include "camera/hardware/sensors/imx314_364/image_sensor_imx364.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx356a.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx372.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/ov7739/image_sensor_ov7739.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/tuning/sensor_tuning.h"

namespace {

// Builds constant tables describing how each board's camera channels are wired, and hands out one
// board's pair of tables on request. Rows are made by Ch from positional arguments, with L padding
// the lane lists and the probe lists naming the sensors to try. Production variants are derived
// from the development tables by Ff, so a wiring change in a development table reaches both.
// BoardRecordsGet picks the tables and R turns them into pointers with byte sizes. The pointers
// refer to objects of static storage, so they stay valid for the whole run and nothing is copied
// or freed.
constexpr int X = -1;
// A second negative value for the AUX place. Rows use both this and X there, so the two must stay
// distinct.
constexpr int kAuxNone = -2;
// These are codes stored in the input clock field, not frequencies. Rows that name no clock pass
// 0.
constexpr uint32_t k12MHz = 1, k24MHz = 2;

// The array sits in a struct so that L can return it by value and Ch can take it as one argument,
// which a bare array does not allow.
struct Lanes {
    int32_t v[12];
};
// Gives twelve places, the listed lanes first and -1 in the rest: L({2, 4, 3}) is 2, 4, 3 and nine
// times -1, and L({}) is all -1. A list may hold at most twelve entries.
constexpr Lanes L(std::initializer_list<int> lanes) {
    Lanes r{};
    // Needed because the initialiser above leaves zeros, and 0 is a real lane number. Without this
    // pass a short list would appear to use lane 0 in its unused places.
    for (auto& x : r.v) x = -1;
    int i = 0;
    for (int x : lanes) r.v[i++] = x;
    return r;
}
// Turns a channel number into a power channel above the table's base. The K71x and K81x rows for
// channels 0 and 2 use it; the other rows pass a plain 0.
constexpr uint32_t P(uint32_t channel) { return CConnectivityTable::kPowerChannelBase + channel; }

// Lets a row write its four words as one argument. In {{3, 3, 15, 0}} the outer braces are the
// struct and the inner ones the array.
struct Phy {
    uint32_t w[4];
};

// Many neighbouring parameters are plain ints, so two swapped values still compile. Check a
// changed row against this parameter list place by place.
constexpr sVirtualChannel Ch(int n, const char* name, int sensor, int focus, int strobeA, int strobeB, int sif,
                             int mipi, int rx, int backEnd, int sbIn, int sb, int sbAlt, Lanes lanes, uint32_t swap,
                             int aux, const sSensorProbe* list, uint32_t hsMv, uint64_t rateMbit, Phy phy,
                             uint32_t power, uint32_t clock) {
    sVirtualChannel vc{};
    vc.channel = n;
    // Each row starts without a group number here; the group tables further down name their
    // channels by number instead.
    vc.multiChannel = -1;
    sConnectivity& c = vc.connectivity;
    c.sensorBus = sensor;
    c.focusBus = focus;
    c.strobeABus = strobeA;
    c.strobeBBus = strobeB;
    c.sif = sif;
    c.mipi = mipi;
    // Receiver and back end are separate values because they can differ. Y61A's channel 5 has
    // receiver 4 with back end 3, and its channel 3 has no receiver but back end 1.
    c.lpdpRx = rx;
    c.lpdpBackEnd = backEnd;
    c.sideBandIn = sbIn;
    c.sideBand = sb;
    c.sideBandAlt = sbAlt;
    for (int i = 0; i < 12; ++i) c.lanes[i] = lanes.v[i];
    c.laneSwapPolarity = swap;
    c.AUX = aux;
    c.sensorList = list;
    c.hsOutputVoltage = hsMv;
    // The product has to be 64 bits wide: 5400 Mbit/s becomes 5,400,000,000, which is more than a
    // 32-bit value can hold.
    c.linkRate = rateMbit * 1000000ull;
    for (int i = 0; i < 4; ++i) c.phyTuning[i] = phy.w[i];
    // Copies at most 31 characters and stops at the end of the name. It writes no terminator
    // itself, but relies on the value-initialised record for the zero that follows.
    for (int i = 0; i < 31 && name[i]; ++i) c.name[i] = name[i];
    c.powerChannel = power;
    c.inputClock = clock;
    return vc;
}

// An array wrapped in a struct can be copied and returned by value, which is what lets Ff produce
// a whole changed table at compile time.
template <size_t N>
struct Table {
    sVirtualChannel v[N];
};

// The production variant: the development table with PHY words 1 and 2 of
// each channel replaced.
template <size_t N>
constexpr Table<N> Ff(const Table<N>& dev, const uint32_t (&words)[N][2]) {
    // Works on a copy, so the development table stays as it is and both variants exist side by
    // side. Buses, lanes, probe lists and clocks carry over unchanged.
    Table<N> t = dev;
    for (size_t i = 0; i < N; ++i) {
        // The pair's first value goes to word 1 and its second to word 2, while words 0 and 3 are
        // kept. Y61A's channel 0 goes from 3, 3, 15, 0 to 3, 15, 9, 0.
        t.v[i].connectivity.phyTuning[1] = words[i][0];
        t.v[i].connectivity.phyTuning[2] = words[i][1];
    }
    return t;
}

// ---- probe lists
// A row for a part the simulated board does not carry is the simulated
// sensor's probe, so such a row stands for the run of them and takes the tuning of the run's
// first sensor; the lists of the development boards end with the
// placeholder, which always answers.
CObject* baseTuning(const char* name, CObject* parent, int) { return CSensorTuningParam::Create(name, parent); }
// A record holds just a pointer to its probe list and no length, so this null pair is what marks
// the end. Each list must finish with it.
constexpr sSensorProbe kEnd = {nullptr, nullptr};
// Pairs the simulated sensor with the base tuning, unlike kStandInFor below, which takes the
// tuning class of a named part.
constexpr sSensorProbe kStandIn = {&CImageSensorSim::IsAttached, &baseTuning};
constexpr sSensorProbe kDummy = {&CImageSensorDummy::IsAttached, &baseTuning};
// A sensor's own tuning class.
template <typename T>
CObject* tuningOf(const char* name, CObject* parent, int) {
    // Each instance is an ordinary function with the signature a probe row expects. The unnamed
    // int is accepted to fit that signature and is not used.
    return T::Create(name, parent);
}
constexpr sSensorProbe kImx603 = {&CImageSensorIMX603::Probe, &tuningOf<CSensorTuningParamIMX603>};
constexpr sSensorProbe kImx414 = {&CImageSensorIMX414::Probe, &tuningOf<CSensorTuningParamIMX414>};
constexpr sSensorProbe kImx405 = {&CImageSensorIMX405::Probe, &tuningOf<CSensorTuningParamIMX405>};
constexpr sSensorProbe kImx505 = {&CImageSensorIMX505::Probe, &tuningOf<CSensorTuningParamIMX505>};
constexpr sSensorProbe kImx514 = {&CImageSensorIMX514::Probe, &tuningOf<CSensorTuningParamIMX514>};
constexpr sSensorProbe kImx613 = {&CImageSensorIMX613::Probe, &tuningOf<CSensorTuningParamIMX613>};
constexpr sSensorProbe kImx614 = {&CImageSensorIMX614::Probe, &tuningOf<CSensorTuningParamIMX614>};
constexpr sSensorProbe kImx356 = {&CImageSensorIMX356::Probe, &tuningOf<CSensorTuningParamIMX356>};
constexpr sSensorProbe kImx372 = {&CImageSensorIMX372::Probe, &tuningOf<CSensorTuningParamIMX372>};
// Has a probe of its own but shares the IMX356's tuning class, so a change to that class affects
// both parts.
constexpr sSensorProbe kImx356A = {&CImageSensorIMX356A::Probe, &tuningOf<CSensorTuningParamIMX356>};
constexpr sSensorProbe kImx503 = {&CImageSensorIMX503::Probe, &tuningOf<CSensorTuningParamIMX503>};
constexpr sSensorProbe kImx248 = {&CImageSensorIMX248::Probe, &tuningOf<CSensorTuningParamIMX248>};
constexpr sSensorProbe kImx303 = {&CImageSensorIMX303::Probe, &baseTuning};
constexpr sSensorProbe kImx314 = {&CImageSensorIMX314::Probe, &tuningOf<CSensorTuningParamIMX314>};
constexpr sSensorProbe kImx364 = {&CImageSensorIMX364::Probe, &tuningOf<CSensorTuningParamIMX364>};
constexpr sSensorProbe kVd56g0 = {&CImageSensorVD56G0::Probe, &tuningOf<CSensorTuningParamVD56G0>};
constexpr sSensorProbe kImx590 = {&CImageSensorIMX590::Probe, &tuningOf<CSensorTuningParamIMX590>};
constexpr sSensorProbe kOv7739 = {&CImageSensorOV7739::Probe, &baseTuning};
// Detection and tuning come from different places here: the simulated sensor's check decides
// whether the row matches, and T decides which tuning object is made for it.
template <typename T>
constexpr sSensorProbe kStandInFor = {&CImageSensorSim::IsAttached, &tuningOf<T>};
// The simulated sensor's row follows the real ones, so that a channel whose
// bus carries no part model keeps the stand-in's sessions.
// The IMX503 follows it too: its probe's power sequence on every channel
// whose bus carries the simulated sensor would hold the boot up.
const sSensorProbe y5xRealSensorArray[] = {kImx356, kImx314, kImx514, kStandInFor<CSensorTuningParamIMX503>,
                                           kImx503, kVd56g0, kImx372, kDummy,
                                           kEnd};  // IMX356; IMX314; IMX514; IMX503; VD56G0; IMX372
const sSensorProbe sensorArrayK704RGB[] = {kImx248, kEnd};
const sSensorProbe sensorArrayK86xRGB[] = {kImx364, kEnd};
const sSensorProbe sensorArrayU6642RGB[] = {kImx364, kEnd};
const sSensorProbe sensorArrayY6xWide[] = {kImx603, kImx503, kStandInFor<CSensorTuningParamIMX503>, kEnd};
const sSensorProbe sensorArrayY6xTele[] = {kImx356A, kImx613, kStandInFor<CSensorTuningParamIMX356>, kEnd};
const sSensorProbe sensorArrayY6xFront[] = {kImx514, kEnd};
const sSensorProbe sensorArrayY6xOmbrel[] = {kVd56g0, kStandInFor<CSensorTuningParamVD56G0>,
                                             kEnd};  // the stand-in while the board's bus carries no VD56G0
const sSensorProbe sensorArrayY6xSWide[] = {kImx372, kStandInFor<CSensorTuningParamIMX372>, kEnd};
const sSensorProbe sensorArrayY6xVavevo[] = {kImx590, kStandInFor<CSensorTuningParamIMX590>,
                                             kEnd};  // the stand-in while the board's bus carries no IMX590
const sSensorProbe sensorArrayK71xWide[] = {kImx405, kEnd};
const sSensorProbe sensorArrayK71xFront[] = {kImx414, kStandInFor<CSensorTuningParamIMX414>,
                                             kEnd};  // the stand-in until the board carries the part
// The IMX405 itself is not probed here, unlike in the K71x list. The simulated sensor is the sole
// candidate and brings the IMX405's tuning with it.
const sSensorProbe sensorArrayK81xWide[] = {kStandInFor<CSensorTuningParamIMX405>, kEnd};  // IMX405
const sSensorProbe sensorArrayK81xFront[] = {kImx614, kEnd};
const sSensorProbe sensorArrayK9xWide[] = {kStandInFor<CSensorTuningParamIMX405>, kEnd};  // IMX405
const sSensorProbe sensorArrayK9xFront[] = {kImx614, kEnd};
const sSensorProbe sensorArrayK9xOmbrel[] = {kVd56g0, kEnd};
const sSensorProbe sensorArrayK9xSWide[] = {kImx505, kEnd};
const sSensorProbe sensorArrayK9xVavevo[] = {kImx590, kEnd};
// Differs from kImx503 in the probe function alone; the tuning class is the same.
constexpr sSensorProbe kFakeImx503 = {&CImageSensorIMX503::FakeProbe, &tuningOf<CSensorTuningParamIMX503>};
const sSensorProbe y5xFakeSensorArray[] = {kFakeImx503, kDummy,
                                           kEnd};  // IMX503 (fake: the bring-up board's stream carries its frames)
// The placeholder has to be last before the end mark. It answers every time, so a row placed after
// it would not be reached.
const sSensorProbe y6xFPGARealSensorArray[] = {kImx303, kOv7739, kStandIn, kDummy, kEnd};  // IMX303; OV7739
const sSensorProbe dummySensorArray[] = {kDummy, kEnd};

// For rows that give no PHY tuning: all four words are zero.
constexpr Phy kPhy0 = {{0, 0, 0, 0}};

// Adapts a sensor class's IsFakeAttached to a plain function that can be stored in
// fakeSensorArray. The arguments and the result pass through unchanged.
template <typename T>
CImageSensor* fakeProbe(CSMBusController* bus, const char* name, CObject* parent, const void* module, uint8_t config,
                        uint32_t id) {
    return T::IsFakeAttached(bus, name, parent, module, config, id);
}

// ---- Kaltro
const auto* const kKaltroList = y5xRealSensorArray;
// Not the same as L({0, 1}): places 2 to 5 are absent, but the last six are given as 0 and stay 0,
// because L pads just the places left out.
constexpr Lanes kKaltroPair = L({0, 1, X, X, X, X, 0, 0, 0, 0, 0, 0});
// All six channels share one probe list, so the sensor on a channel is settled by probing and not
// by its row. Channels 3 to 5 have no receiver of their own and share back end 1.
const sVirtualChannel kKaltro[] = {
    Ch(0, "", 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, L({2, 4, 3}), 0, 9, kKaltroList, 450, 5400, kPhy0, 0, 0),
    Ch(1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, L({0, 1}), 0, X, kKaltroList, 300, 5400, kPhy0, 0, 0),
    Ch(2, "", 5, 5, 5, 5, 4, 0, 4, 4, 4, X, X, L({5, 6, 7}), 0, 2, kKaltroList, 0, 0, kPhy0, 0, 0),
    Ch(3, "", 1, 1, 1, 1, 0, 0, X, 1, 1, X, X, kKaltroPair, 0, X, kKaltroList, 0, 0, kPhy0, 0, 0),
    Ch(4, "", 5, 5, 5, 5, 0, 0, X, 1, 1, X, X, kKaltroPair, 0, 2, kKaltroList, 0, 0, kPhy0, 0, 0),
    Ch(5, "", 6, 6, 6, 6, 0, 0, X, 1, 1, X, X, kKaltroPair, 0, X, kKaltroList, 0, 0, kPhy0, 0, 0),
};

// ---- single-camera boards
#define FRONT_RGB(list) Ch(0, "FrontRGB", 2, 2, X, X, 0, 1, 0, 0, 0, X, X, L({}), 0, X, list, 300, 5400, kPhy0, 0, 0)
// The three single-camera boards share one wiring row and differ in the probe list. K86x and U6642
// have separate lists that both name the IMX364.
const sVirtualChannel kK704[] = {FRONT_RGB(sensorArrayK704RGB)};
const sVirtualChannel kK86x[] = {FRONT_RGB(sensorArrayK86xRGB)};
const sVirtualChannel kU6642[] = {FRONT_RGB(sensorArrayU6642RGB)};
#undef FRONT_RGB

// ---- Y6x (development variants; the production ones below)
constexpr Table<6> kY61ADev = {{
    Ch(0, "BackWide", 6, 6, 7, 7, 0, 0, 0, 0, 0, 0, X, L({9, 10, 11}), 0, kAuxNone, sensorArrayY6xWide, 300, 7900,
       {{3, 3, 15, 0}}, 0, k24MHz),
    Ch(1, "BackTele", X, X, X, X, 1, 0, 1, 1, 1, X, X, L({9, 10, 11}), 0, 5, nullptr, 400, 7900, {{3, 9, 15, 0}}, 0, 0),
    Ch(2, "FrontRGB", 4, X, X, X, 2, 0, 2, 2, 2, X, X, L({4, 5}), 2, kAuxNone, sensorArrayY6xFront, 300, 5400,
       {{3, 14, 15, 0}}, 0, k12MHz),
    Ch(3, "FrontIR", 5, X, 5, 5, 3, 0, X, 1, 1, X, X, L({}), 0, X, sensorArrayY6xOmbrel, 400, 5400, {{3, 15, 10, 0}}, 0,
       k12MHz),
    Ch(4, "BackSWide", 7, X, 7, 7, 4, 0, 4, 4, 4, X, X, L({6, 7, 8}), 0, 2, sensorArrayY6xSWide, 300, 5400,
       {{3, 14, 15, 0}}, 0, k24MHz),
    Ch(5, "BackVavevo", X, X, X, X, 3, 0, 4, 3, 3, X, X, L({8}), 1, 8, nullptr, 400, 5400, {{3, 14, 12, 0}}, 0, 0),
}};
// One pair per channel, in channel order, as Ff indexes both tables together. Channel 3's pair
// repeats its development values 15 and 10, so that row comes out unchanged.
constexpr uint32_t kY61AFfWords[6][2] = {{15, 9}, {15, 10}, {15, 12}, {15, 10}, {15, 9}, {15, 10}};

// Channels 1 and 5 have no buses and a null probe list, which differs from a list holding just the
// end mark: there is nothing to read. Channel 1 names the same lanes and AUX lane as channel 4,
// but of the two only channel 4 has a probe list.
constexpr Table<6> kY62ADev = {{
    Ch(0, "BackWide", 6, 6, 7, 7, 0, 0, 0, 0, 0, 0, X, L({4, 3, 2}), 3, kAuxNone, sensorArrayY6xWide, 300, 7900,
       {{3, 3, 15, 0}}, 0, k24MHz),
    Ch(1, "BackTele", X, X, X, X, 1, 0, 1, 1, 1, X, X, L({9, 10, 11}), 0, 5, nullptr, 400, 7900, {{3, 9, 15, 0}}, 0,
       k24MHz),
    Ch(2, "FrontRGB", 4, X, X, X, 2, 0, 2, 2, 2, X, X, L({1, 0}), 3, kAuxNone, sensorArrayY6xFront, 300, 5400,
       {{3, 14, 15, 0}}, 0, k12MHz),
    Ch(3, "FrontIR", 5, X, 5, 5, 3, 0, X, 1, 1, X, X, L({}), 0, X, sensorArrayY6xOmbrel, 400, 5400, {{3, 15, 10, 0}}, 0,
       k12MHz),
    Ch(4, "BackSWide", 7, X, 7, 7, 4, 0, 4, 4, 4, X, X, L({9, 10, 11}), 0, 5, sensorArrayY6xSWide, 300, 5400,
       {{3, 14, 15, 0}}, 0, k24MHz),
    Ch(5, "BackVavevo", X, X, X, X, 3, 0, 4, 3, 3, X, X, L({8}), 0, 8, nullptr, 400, 5400, {{3, 14, 12, 0}}, 0, k12MHz),
}};
// Channel 5 keeps 14 in word 1 and goes from 12 to 10 in word 2, and channel 3 stays as it was.
constexpr uint32_t kY62AFfWords[6][2] = {{15, 12}, {15, 12}, {15, 12}, {15, 10}, {15, 9}, {14, 10}};

// Unlike on Y62A, channels 1 and 5 have buses and probe lists here. Channel 5 has no SIF and no
// MIPI number, but names side band 3 and runs at 2700 Mbit/s instead of 5400.
constexpr Table<6> kY62BDev = {{
    Ch(0, "BackWide", 6, 6, 7, 7, 0, 0, 0, 0, 0, 0, X, L({4, 3, 2}), 3, kAuxNone, sensorArrayY6xWide, 300, 7900,
       {{3, 3, 15, 0}}, 0, k24MHz),
    Ch(1, "BackTele", 7, 7, 7, 7, 1, 0, 1, 1, 1, X, X, L({9, 10, 11}), 0, 5, sensorArrayY6xTele, 300, 7900,
       {{3, 9, 15, 0}}, 0, k24MHz),
    Ch(2, "FrontRGB", 4, X, X, X, 2, 0, 2, 2, 2, X, X, L({1, 0}), 3, kAuxNone, sensorArrayY6xFront, 300, 5400,
       {{3, 14, 15, 0}}, 0, k12MHz),
    Ch(3, "FrontIR", 5, X, 5, 5, 3, 0, X, 1, 1, X, X, L({}), 0, X, sensorArrayY6xOmbrel, 400, 5400, {{3, 15, 10, 0}}, 0,
       k12MHz),
    Ch(4, "BackSWide", 8, X, 7, 7, 4, 0, 4, 4, 4, X, X, L({6, 7, 5}), 6, 2, sensorArrayY6xSWide, 300, 5400,
       {{3, 14, 15, 0}}, 0, k24MHz),
    Ch(5, "BackVavevo", 9, X, 9, 9, X, X, 3, 3, 3, 3, X, L({8}), 0, kAuxNone, sensorArrayY6xVavevo, 400, 2700,
       {{3, 14, 12, 0}}, 0, k12MHz),
}};
// The values equal Y62A's, but the tables are independent, so a change to one does not reach the
// other.
constexpr uint32_t kY62BFfWords[6][2] = {{15, 12}, {15, 12}, {15, 12}, {15, 10}, {15, 9}, {14, 10}};

// Channels 1 and 4 have their sensor buses the other way round from Y62B, 8 and 7 instead of 7 and
// 8, so rows cannot be copied between the two boards unchanged. Lanes and polarity swaps differ as
// well.
constexpr Table<6> kY63BDev = {{
    Ch(0, "BackWide", 6, 6, 7, 7, 0, 0, 0, 0, 0, 0, X, L({0, 1, 2}), 7, kAuxNone, sensorArrayY6xWide, 300, 7900,
       {{3, 3, 15, 0}}, 0, k24MHz),
    Ch(1, "BackTele", 8, 8, 7, 7, 1, 0, 1, 1, 1, X, X, L({5, 6, 7}), 0, kAuxNone, sensorArrayY6xTele, 300, 7900,
       {{3, 9, 15, 0}}, 0, k24MHz),
    Ch(2, "FrontRGB", 4, X, X, X, 2, 0, 2, 2, 2, X, X, L({3, 4}), 3, kAuxNone, sensorArrayY6xFront, 300, 5400,
       {{3, 14, 15, 0}}, 0, k12MHz),
    Ch(3, "FrontIR", 5, X, 5, 5, 3, 0, X, 1, 1, X, X, L({}), 0, X, sensorArrayY6xOmbrel, 400, 5400, {{3, 15, 10, 0}}, 0,
       k12MHz),
    Ch(4, "BackSWide", 7, X, 7, 7, 4, 0, 4, 4, 4, X, X, L({9, 10, 8}), 6, 2, sensorArrayY6xSWide, 300, 5400,
       {{3, 14, 15, 0}}, 0, k24MHz),
    Ch(5, "BackVavevo", 9, X, 9, 9, X, X, 3, 3, 3, 3, X, L({11}), 0, kAuxNone, sensorArrayY6xVavevo, 400, 2700,
       {{3, 14, 12, 0}}, 0, k12MHz),
}};
// Differs from Y62B's table in one value: channel 0's second word is 14 instead of 12.
constexpr uint32_t kY63BFfWords[6][2] = {{15, 14}, {15, 12}, {15, 12}, {15, 10}, {15, 9}, {14, 10}};

constexpr Table<6> kY61AFf = Ff(kY61ADev, kY61AFfWords);
// This variant differs from its development table in more than PHY words, so a lambda, run once at
// compile time, adjusts the result of Ff.
constexpr Table<6> kY62AFf = [] {
    Table<6> t = Ff(kY62ADev, kY62AFfWords);
    // Ff copies the development table's 0 for this channel, so the 1 has to be set after that
    // call.
    t.v[5].connectivity.laneSwapPolarity = 1;
    return t;
}();
constexpr Table<6> kY62BFf = Ff(kY62BDev, kY62BFfWords);
constexpr Table<6> kY63BFf = Ff(kY63BDev, kY63BFfWords);

// ---- K71x, K81x: channels 1 and 3-5 are unwired receivers
#define UNWIRED(n, name, sif)                                                                                        \
    Ch(n, name, X, X, X, X, sif, 0, n == 5 ? 3 : n, n == 5 ? 3 : n, n == 5 ? 3 : n, X, X, L({}), 0, X, nullptr, 400, \
       5400, kPhy0, 0, 0)
// The unwired channels keep their rows so that row n still describes channel n. The macro maps
// channel 5 to receiver, back end and side band input 3, the same numbers as channel 3.
const sVirtualChannel kK71x[] = {
    Ch(0, "BackWide", 1, 1, X, X, 0, X, 0, 0, 0, X, X, L({2, 3}), 0, 2, sensorArrayK71xWide, 300, 7900,
       {{3, 15, 13, 0}}, P(0), k12MHz),
    UNWIRED(1, "BackTele", 1),
    Ch(2, "FrontRGB", 0, X, X, X, 2, X, 2, 2, 2, X, X, L({0, 1}), 0, 0, sensorArrayK71xFront, 300, 5400,
       {{3, 14, 14, 0}}, P(2), k12MHz),
    UNWIRED(3, "FrontIR", 3),
    UNWIRED(4, "BackSWide", 4),
    UNWIRED(5, "BackVavevo", 3),
};
// Follows the K71x layout with other lanes and link rates: channel 0 runs at 6270 Mbit/s and
// channel 2 at 6600, against 7900 and 5400 there.
const sVirtualChannel kK81x[] = {
    Ch(0, "BackWide", 1, 1, X, X, 0, X, 0, 0, 0, X, X, L({0, 1}), 0, 0, sensorArrayK81xWide, 300, 6270,
       {{3, 15, 11, 0}}, P(0), k12MHz),
    UNWIRED(1, "BackTele", 1),
    Ch(2, "FrontRGB", 0, X, X, X, 2, X, 2, 2, 2, X, X, L({9, 10}), 0, kAuxNone, sensorArrayK81xFront, 300, 6600,
       {{3, 14, 14, 0}}, P(2), k12MHz),
    UNWIRED(3, "FrontIR", 3),
    UNWIRED(4, "BackSWide", 4),
    UNWIRED(5, "BackVavevo", 3),
};
#undef UNWIRED

// ---- K9x
constexpr Table<6> kK9xDev = {{
    Ch(0, "BackWide", 8, 8, 8, 8, 0, X, 0, 0, 0, X, X, L({0, 1}), 0, 0, sensorArrayK9xWide, 450, 7900, {{3, 15, 12, 0}},
       0, k12MHz),
    Ch(1, "BackTele", X, X, X, X, 0, X, 0, 0, 0, X, X, L({}), 0, kAuxNone, nullptr, 0, 0, kPhy0, 0, 0),
    Ch(2, "FrontRGB", 5, X, X, X, 2, X, 2, 2, 2, X, X, L({9, 10}), 0, kAuxNone, sensorArrayK9xFront, 300, 5400,
       {{3, 15, 13, 0}}, 0, k12MHz),
    Ch(3, "FrontIR", 6, X, 7, 7, 3, 0, X, 1, 1, X, X, L({}), 0, X, sensorArrayK9xOmbrel, 400, 5400, kPhy0, 0, k12MHz),
    Ch(4, "BackSWide", 11, X, 8, 8, 1, X, 1, 1, 1, X, X, L({6, 7}), 0, 6, sensorArrayK9xSWide, 450, 7900,
       {{3, 15, 14, 0}}, 0, k12MHz),
    Ch(5, "BackVavevo", 9, X, 9, 9, X, X, 3, 3, 3, 3, X, L({2}), 0, 2, sensorArrayK9xVavevo, 350, 2700,
       {{3, 14, 15, 0}}, 0, k12MHz),
}};
// Ff overwrites each row and has no way to skip one. Channels 1 and 3 therefore need explicit
// zeros to keep their all-zero PHY tuning.
constexpr uint32_t kK9xFfWords[6][2] = {{15, 14}, {0, 0}, {15, 13}, {0, 0}, {14, 14}, {14, 15}};
constexpr Table<6> kK9xFf = Ff(kK9xDev, kK9xFfWords);

// ---- U227q, R500: five cameras, then nine "dummy" records
#define MIPI_CAM(n, name, lanes, aux) \
    Ch(n, name, X, X, X, X, n, 0, n, n, n, n, X, lanes, 0, aux, nullptr, 450, 5400, {{1, 12, 15, 7}}, 0, 0)
// These rows differ in number and lanes alone. They have no buses, no SIF and no probe list.
#define DUMMY(n, lanes) \
    Ch(n, "dummy", X, X, X, X, X, 0, 0, 0, 0, 0, X, lanes, 3, kAuxNone, nullptr, 300, 7900, {{3, 3, 15, 0}}, 0, 0)
// Covers channels 6 to 13, which have no lanes. Channel 5 is written separately because it names
// lane 11, so each of the two boards has 5 + 1 + 8 = 14 records.
#define DUMMIES                                                                                             \
    DUMMY(6, L({})), DUMMY(7, L({})), DUMMY(8, L({})), DUMMY(9, L({})), DUMMY(10, L({})), DUMMY(11, L({})), \
        DUMMY(12, L({})), DUMMY(13, L({}))
// For the five cameras the channel number doubles as SIF, receiver, back end and side band number.
// Together with the dummy row for channel 5, the rows name each of the lanes 0 to 11 once.
const sVirtualChannel kU227q[] = {
    MIPI_CAM(0, "MCAML", L({0, 1, 2, 3}), 0),
    MIPI_CAM(1, "MCAMLR", L({5, 6, 7, 8}), 1),
    MIPI_CAM(2, "ECAM", L({10}), 4),
    MIPI_CAM(3, "DSJCAM", L({4}), 5),
    MIPI_CAM(4, "PXCAM", L({9}), 2),
    DUMMY(5, L({11})),
    DUMMIES,
};
// Lane order is part of the data: channel 0 lists 2, 5, 4, and kR500LaneSets repeats that order,
// so the lists should not be sorted.
const sVirtualChannel kR500[] = {
    MIPI_CAM(0, "MCAML", L({2, 5, 4}), 5),
    MIPI_CAM(1, "MCAMLR", L({0, 8, 7, 6}), 1),
    MIPI_CAM(2, "ECAM", L({10, 11}), 3),
    MIPI_CAM(3, "DSJCAM", L({3}), 4),
    MIPI_CAM(4, "PXCAM", L({1, 9}), 2),
    DUMMY(5, L({11})),
    DUMMIES,
};
#undef DUMMIES
#undef DUMMY
#undef MIPI_CAM

// ---- bring-up platforms
#define BRINGUP_PAIR(n, list, aux) \
    Ch(n, "", X, X, X, X, 0, 0, 0, 0, 0, 0, 1, L({0, 1}), 0, aux, list, 300, 5400, kPhy0, 0, 0)
// Rows of this kind have no receiver, use back end 1 and side band input 1, and leave swing and
// link rate at 0.
#define BRINGUP_SIDE(n, name, list, lanes, aux) \
    Ch(n, name, X, X, X, X, 0, 0, X, 1, 1, X, X, lanes, 0, aux, list, 0, 0, kPhy0, 0, 0)
// Lanes 0 and 1, then eight absent places, then two explicit zeros that L keeps as given.
constexpr Lanes kBringupLanes = L({0, 1, X, X, X, X, X, X, X, X, 0, 0});
const sVirtualChannel kFakeSensors[] = {
    BRINGUP_PAIR(0, y5xFakeSensorArray, 0),
    BRINGUP_PAIR(1, y5xFakeSensorArray, 0),
    BRINGUP_SIDE(2, "FrontRGB", y5xFakeSensorArray, L({0, 1}), 0),
    BRINGUP_SIDE(3, "FrontIR", y5xFakeSensorArray, L({0, 1}), X),
    BRINGUP_SIDE(4, "backSuperWide", y5xFakeSensorArray, L({0, 1}), X),
    BRINGUP_SIDE(5, "", y5xFakeSensorArray, L({0, 1}), 5),
};
// Channel 0 spells out twelve zeros, which stores lane 0 in each place. L({}) would store -1
// instead, so the two are not interchangeable.
const sVirtualChannel kFpgaSensors[] = {
    Ch(0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, X, y6xFPGARealSensorArray, 0,
       0, kPhy0, 0, 0),
    Ch(1, "", 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, L({0, 1}), 0, 0, y6xFPGARealSensorArray, 300, 5400, kPhy0, 0, 0),
    BRINGUP_SIDE(2, "", y6xFPGARealSensorArray, kBringupLanes, 2),
    BRINGUP_SIDE(3, "", y6xFPGARealSensorArray, kBringupLanes, 3),
    BRINGUP_SIDE(4, "", y6xFPGARealSensorArray, kBringupLanes, 4),
    BRINGUP_SIDE(5, "", y6xFPGARealSensorArray, kBringupLanes, 5),
};
// The one probe row in this list is the placeholder, so no channel here depends on a real part or
// on the simulated sensor.
const sVirtualChannel kDummySensors[] = {
    BRINGUP_PAIR(0, dummySensorArray, 0),
    BRINGUP_PAIR(1, dummySensorArray, 1),
    BRINGUP_SIDE(2, "", dummySensorArray, kBringupLanes, 2),
    BRINGUP_SIDE(3, "", dummySensorArray, kBringupLanes, 3),
    BRINGUP_SIDE(4, "", dummySensorArray, kBringupLanes, 4),
    BRINGUP_SIDE(5, "", dummySensorArray, kBringupLanes, 5),
};
#undef BRINGUP_SIDE
#undef BRINGUP_PAIR

// ---- multi-camera groups
constexpr sMultiChannel G(uint64_t total, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    // Unused member places default to 0, which is also a channel number, so the total must say how
    // many count. G(2, 0, 4) stores 0, 4, 0 and the last 0 is not a member.
    return {-1, -1, total, {a, b, c}, 0};
}
const sMultiChannel kPair01[] = {G(2, 0, 1)};
// Written out because G would put -1 in the first two fields, where this group of one has 0.
const sMultiChannel kSingle[] = {{0, 0, 1, {0, 0, 0}, 0}};
// For Y61A, Y62A and K9x, whose channel 1 has no probe list and is therefore left out of the first
// group.
const sMultiChannel kY6xA[] = {G(2, 0, 4), G(2, 2, 3)};
// For Y62B and Y63B, where channel 1 has a probe list and joins channels 0 and 4 in a group of
// three.
const sMultiChannel kY6xB[] = {G(3, 0, 1, 4), G(2, 2, 3)};
const sMultiChannel kPair02[] = {G(2, 0, 2)};

// Sizes are in bytes, not rows. The parameters are references to arrays, so sizeof sees the whole
// table; with a pointer parameter it would give the size of the pointer.
template <size_t N, size_t M>
sBoardRecords R(const sVirtualChannel (&v)[N], const sMultiChannel (&g)[M]) {
    return {v, sizeof v, g, sizeof g};
}
// Keeps a pointer into the table it is given, so the argument must outlive the records. A
// temporary Table would leave that pointer dangling.
template <size_t M>
sBoardRecords R(const Table<6>& t, const sMultiChannel (&g)[M]) {
    return {t.v, sizeof t.v, g, sizeof g};
}

}  // namespace

// Row by row these are the lanes of Y62B's channels in ascending order: channel 0 has 4, 3, 2
// there and 2, 3, 4 here. Channel 3 has none in either table.
const sLaneSet kOpticalV1Lanes[6] = {
    {{2, 3, 4, X, X, X, X, X, X, X, X, X}}, {{9, 10, 11, X, X, X, X, X, X, X, X, X}},
    {{0, 1, X, X, X, X, X, X, X, X, X, X}}, {{X, X, X, X, X, X, X, X, X, X, X, X}},
    {{5, 6, 7, X, X, X, X, X, X, X, X, X}}, {{8, X, X, X, X, X, X, X, X, X, X, X}},
};
// The first set matches the rows of channels 0 to 2 in kU227q. The second cuts channels 0 and 1
// from four lanes to two and widens channel 2 from lane 10 to lanes 10 and 11.
const sLaneSet kU227qLaneSets[2][3] = {
    {{{0, 1, 2, 3, X, X, X, X, X, X, X, X}},
     {{5, 6, 7, 8, X, X, X, X, X, X, X, X}},
     {{10, X, X, X, X, X, X, X, X, X, X, X}}},
    {{{0, 1, X, X, X, X, X, X, X, X, X, X}},
     {{5, 6, X, X, X, X, X, X, X, X, X, X}},
     {{10, 11, X, X, X, X, X, X, X, X, X, X}}},
};
// The first set matches kR500's five camera rows. In the second, lane 4 moves from channel 0 to
// channel 3, channel 1 drops lanes 7 and 6, and channels 2 and 4 stay the same.
const sLaneSet kR500LaneSets[2][5] = {
    {{{2, 5, 4, X, X, X, X, X, X, X, X, X}},
     {{0, 8, 7, 6, X, X, X, X, X, X, X, X}},
     {{10, 11, X, X, X, X, X, X, X, X, X, X}},
     {{3, X, X, X, X, X, X, X, X, X, X, X}},
     {{1, 9, X, X, X, X, X, X, X, X, X, X}}},
    {{{2, 5, X, X, X, X, X, X, X, X, X, X}},
     {{0, 8, X, X, X, X, X, X, X, X, X, X}},
     {{10, 11, X, X, X, X, X, X, X, X, X, X}},
     {{3, 4, X, X, X, X, X, X, X, X, X, X}},
     {{1, 9, X, X, X, X, X, X, X, X, X, X}}},
};

// Ends with a null pair like the probe lists, so new entries go before it.
const fakeSensorDetection fakeSensorArray[] = {
    {&fakeProbe<CImageSensorIMX303>, &baseTuning},
    {&fakeProbe<CImageSensorIMX314>, &tuningOf<CSensorTuningParamIMX314>},
    {nullptr, nullptr},
};

// The dev flag matters for Y61A, Y62A, Y62B, Y63B and K9x; the other boards have a single table
// and ignore it.
sBoardRecords BoardRecordsGet(eBoard board, bool dev) {
    switch (board) {
        case eBoard::Kaltro: return R(kKaltro, kPair01);
        case eBoard::K704: return R(kK704, kSingle);
        case eBoard::K86x: return R(kK86x, kSingle);
        case eBoard::U6642: return R(kU6642, kSingle);
        // Both tables are named objects of the same const type, so the conditional yields a
        // reference to one of them and not a copy. That is what keeps the pointer stored by R
        // valid after the return.
        case eBoard::Y61A: return R(dev ? kY61ADev : kY61AFf, kY6xA);
        case eBoard::Y62A: return R(dev ? kY62ADev : kY62AFf, kY6xA);
        case eBoard::Y62B: return R(dev ? kY62BDev : kY62BFf, kY6xB);
        case eBoard::Y63B: return R(dev ? kY63BDev : kY63BFf, kY6xB);
        case eBoard::K71x: return R(kK71x, kPair02);
        case eBoard::K81x: return R(kK81x, kPair02);
        case eBoard::K9x: return R(dev ? kK9xDev : kK9xFf, kY6xA);
        case eBoard::U227q: return R(kU227q, kPair01);
        case eBoard::R500: return R(kR500, kPair01);
        case eBoard::FakeSensors: return R(kFakeSensors, kPair01);
        case eBoard::FpgaSensors: return R(kFpgaSensors, kPair01);
        case eBoard::DummySensors: return R(kDummySensors, kPair01);
    }
    // Reached when the value matches no case above. Callers get null pointers with zero sizes, so
    // they should check for that before reading a first row.
    return {nullptr, 0, nullptr, 0};
}
