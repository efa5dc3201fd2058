// Wakrel's static tables: the host endpoints (constructed in this order, so
// the start-up's walk runs from "smc" back to "gyro"), the service objects,
// the 31-row service table and the endpoint routes.
#include "alwayson/audio/app/audio_service.h"
#include "alwayson/audio/voicetrigger/vt_service.h"
#include "alwayson/hub/baseband/baseband_service.h"
#include "alwayson/hub/baseband/uart_dma_transport.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/serial/serial_transport.h"
#include "alwayson/hub/touch/touch_service.h"
#include "alwayson/hub/links/isp_service.h"
#include "alwayson/hub/endpoints/smc_link.h"
#include "alwayson/hub/buses/raw_i2c.h"
#include "alwayson/hub/buses/rivara.h"
#include "alwayson/sensors/compass/compass_hscdtd602a.h"
#include "alwayson/sensors/light/als_vd6286.h"
#include "alwayson/hub/wireless/wireless_service.h"
#include "alwayson/sensors/motion/bmi262.h"
#include "alwayson/sensors/pressure/bmp284_scm.h"
#include "alwayson/sensors/proximity/zovaro_service.h"
#include "alwayson/sensors/support/systick.h"
#include "alwayson/hub/service/app_service.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/hub/service/wakehint.h"
#include "alwayson/motion/devicemotion/dm_service.h"
#include "alwayson/motion/motion_objects.h"
#include "alwayson/motion/service/motion_service.h"
#include "images/wakrel/hub_tables.h"

namespace {

// Routes stays 1 for an endpoint that serves a single service. The three endpoints listed in
// s_routes, "misc", "aggregate1" and "aggregate2", ask for more.
template <uint8_t Routes = 1>
using Plain = EndpointWithAdapter<MailboxSharedMemoryEndpoint, Routes, NoHeldReports>;
// The endpoints built from this alias all take kHold as their options.
template <uint8_t Routes = 1>
using Queued = EndpointWithAdapter<MailboxSharedMemoryEndpoint, Routes, HistoricalQueueSink>;
// Used where the reports go to a buffer sink; its endpoints take kHoldThird, except "ttw" with
// kTouchOptions.
template <uint8_t Routes = 1>
using Historical = EndpointWithAdapter<MailboxSharedMemoryEndpoint, Routes, HistoricalBufferSink>;
using Camera = EndpointWithAdapter<InterruptSharedMemoryEndpoint, 1, NoHeldReports>;

constexpr uint32_t kHold = kEndpointOptionHoldAndWake;
// The same hold-and-wake option as kHold with the third buffer added, so a change to the first
// flag has to be made in both constants.
constexpr uint32_t kHoldThird = kEndpointOptionHoldAndWake | kEndpointOptionThirdBuffer;
// Bits 18, 1 and 0 are set. The value is written out here rather than built from the named option
// flags.
constexpr uint32_t kTouchOptions = 0x40003;
constexpr uint8_t kCameraKind = 2;
constexpr uint8_t kSmcKind = 4;

// Objects of one source file are constructed in the order they are declared, so moving a line in
// this list also moves that endpoint in the start-up's walk.
Plain<> s_gyro("gyro", 0);
Plain<> s_compass("compass", 0);
Plain<> s_pressure("pressure", 0);
Plain<> s_devmotion("devmotion", 0);
Plain<> s_devmotion6("devmotion6", 0);
Plain<> s_devmotion10("devmotion10", 0);
Plain<> s_profile("profile", 0);
Plain<> s_prox("prox", 0);
// Ten routes are reserved, of which s_routes fills indexes 0 to 4.
Queued<10> s_misc("misc", kHold);
Queued<6> s_aggregate1("aggregate1", kHold);
Queued<6> s_aggregate2("aggregate2", kHold);
Historical<> s_accel("accel", kHoldThird);
Historical<> s_zma("zma", kHoldThird);
Historical<> s_audio("radez-audio", kHoldThird);
Historical<> s_ttw("ttw", kTouchOptions);
Queued<> s_als("als", kHold);
Queued<> s_als2("als2", kHold);
Queued<> s_voicetrigger("radez-voicetrigger", kHold);
Queued<> s_wireless("wireless_chrg", kHold);
Camera s_vaskel_ep("vaskel", kCameraKind);
Camera s_vaskel_full_ep("vaskel_full_rate", kCameraKind);
Camera s_zuriri_ep("ispzuriri", kCameraKind);
Camera s_ispcontrol_ep("ispcontrol", kCameraKind);
Camera s_smc_ep("smc", kSmcKind);

RuvinApp s_app;
WakeHintService s_wakehint;
QelRawI2C s_i2c;
Bmp284Scm s_pressure_service;
// One chip object serves both the accelerometer and the gyroscope service, which keep its address;
// its own row in s_rows is marked kQelRowNotAttached.
Bmi262 s_motion_chip;
AccelSensor s_accel_service(&s_motion_chip);
GyroSensor s_gyro_service(&s_motion_chip);
CompassHscdtd602a s_compass_service;
SystickService s_systick;
ComponentCheck s_accel_check("accel"), s_gyro_check("gyro"), s_compass_check("compass"), s_pressure_check("pressure");
ZovaroService s_prox_service;
CorvaneWirelessChargingService s_wireless_service;
// The light sensors: instance 1 on "i2cm0" at 0x39, instance 2 on "i2cm1"
// at 0x29, each with register channel 6 and sample channel 7.
ALSVD6286 s_als2_service(1, "i2cm0", 0x39, 6, 7), s_als_service(2, "i2cm1", 0x29, 6, 7);
// The baseband on the second UART through the shim's serial channels, its
// handshake lines on always-on pins 6 and 5, in power domain 2; no
// presence pin on this board.
constexpr UartGpioTransport::Config kBasebandUart = {&ZIV_dev_uart_1.base, 6, 5, 8, 2, 0};
// The baseband is a chain of four objects, transport, channel, link and service, each given the
// address of the one before, so they are declared from the wire upwards.
UartDmaTransport s_baseband_uart(kBasebandUart, &ZIV_shim0, &ZIV_shim0_rx1, &ZIV_shim0_tx1);
MessageChannel s_baseband_channel(&s_baseband_uart, 1, 1500000, 1);
UartLink s_baseband_link(&s_baseband_channel, 0);
UartBasebandService s_baseband(&s_baseband_link, -1);
// The touch controller on the third UART at 1,000,000 baud through the
// serial byte channel; its line 0 is always-on pin 8 and its interrupt
// line pin 7 (board items 5 and 4).
constexpr UartGpioTransport::Config kTouchUart = {&ZIV_dev_uart_2.base, 8, 7, 8, 0, 0};
// This repeats the pin in the third field of kTouchUart: a board with another interrupt pin needs
// both changed.
constexpr uint16_t kTouchInterruptPin = 7;
// It names the same UART as kTouchUart, and the transport below is given both, so the two must
// stay on one device.
SerialByteChannel s_touch_serial(&ZIV_dev_uart_2.base);
SerialChannelTransport s_touch_transport(kTouchUart, &s_touch_serial);
MessageChannel s_touch_channel(&s_touch_transport, 2, 1000000, 1);
TouchLink s_touch_link(&s_touch_channel, kTouchInterruptPin);
RadezTouchService s_ttw_service(&s_touch_link);
CorvaneRadezVoiceTriggerQelService s_voicetrigger_service;
Cntl s_audio_service;
VaskelControl s_vaskelcontrol;
// Both objects carry the same name; the rows "vaskel" and "vaskel_full_rate" are what tell them
// apart in the table.
IspMotionService s_vaskel("IspMotion"), s_vaskel_full("IspMotion");
IspZuririService s_ispzuriri;
IspControlService s_ispcontrol;
RivaraService s_rivara;
SmcService s_smc;
// It works through s_smc, so the two rows "smc-control" and "smc" end at the same object.
SmcControlService s_smc_control(&s_smc);

constexpr uint32_t kFramework = kQelRowFramework;

// A row's name is what s_routes refers to, so renaming a service here means renaming it there too.
// The two light sensors are the only rows with a fourth argument, 5 for "als2" and 6 for "als".
QelServiceTableEntry s_rows[] = {
    qel_row("QelApp", kFramework, &s_app),
    qel_row("wakehint", 0, &s_wakehint),
    qel_row("accel", 0, &s_accel_service),
    qel_row("gyro", 0, &s_gyro_service),
    qel_row("systick", kFramework, &s_systick),
    qel_row("vaskelcontrol", kFramework, &s_vaskelcontrol),
    qel_row("vaskel", kFramework, &s_vaskel),
    qel_row("vaskel_full_rate", kFramework, &s_vaskel_full),
    qel_row("ispzuriri", kFramework, &s_ispzuriri),
    qel_row("ispcontrol", kFramework, &s_ispcontrol),
    qel_row("rivara", kFramework, &s_rivara),
    qel_row("smc-control", kFramework, &s_smc_control),
    qel_row("smc", kFramework, &s_smc),
    qel_row("i2c", kFramework, &s_i2c),
    qel_row("baseband", kFramework, &s_baseband),
    qel_row("bmi262", kQelRowNotAttached, &s_motion_chip),
    qel_row("compass", 0, &s_compass_service),
    qel_row("pressure", 0, &s_pressure_service),
    qel_row("devmotion6", 0, &mtq_devmotion6_service()),
    qel_row("zma", 0, &mtq_motion_service()),
    qel_row("gesture", 0, &mtq_gesture_service()),
    qel_row("orientation", 0, &mtq_orientation_service()),
    qel_row("devmotion", 0, &mtq_devmotion_service()),
    qel_row("devmotion10", 0, &mtq_devmotion10_service()),
    qel_row("radez-voicetrigger", kFramework, &s_voicetrigger_service),
    qel_row("radez-audio", kFramework, &s_audio_service),
    qel_row("prox", 0, &s_prox_service),
    qel_row("als2", 0, &s_als2_service, 5),
    qel_row("als", 0, &s_als_service, 6),
    qel_row("ttw", 0, &s_ttw_service),
    qel_row("wireless_chrg", 0, &s_wireless_service),
};
// The build stops when a row is added or dropped without this count being changed as well.
static_assert(sizeof s_rows / sizeof s_rows[0] == 31, "the service table has 31 rows");

// The third field counts up from 0 within each endpoint and picks the service: index 3 on "misc"
// is "baseband", index 2 on "aggregate1" is "wakehint". Reordering the numbers changes which
// service an index reaches. Every service named here has a row in s_rows, and the null row ends
// the list.
const QelEndpointRoute s_routes[] = {
    {"misc", 0, 0, "QelApp"},
    {"misc", 0, 1, "vaskelcontrol"},
    {"misc", 0, 2, "i2c"},
    {"misc", 0, 3, "baseband"},
    {"misc", 0, 4, "smc-control"},
    {"aggregate1", 0, 0, "gesture"},
    {"aggregate1", 0, 1, "orientation"},
    {"aggregate1", 0, 2, "wakehint"},
    {"aggregate2", 0, 0, "rivara"},
    {nullptr, 0, 0, nullptr},
};

}  // namespace

// The row count travels with s_rows because that table has no closing row, while s_routes ends
// itself. Both arrays have static storage, so they stay valid after the return.
QelHubTables wakrel_hub_tables() { return {s_rows, sizeof s_rows / sizeof s_rows[0], s_routes}; }
