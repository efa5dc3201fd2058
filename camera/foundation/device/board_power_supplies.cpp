/*
 * Turns constant per-board tables into camera power control. Each sBoardPower row holds a board's
 * rail lists, power-up steps, lines to force off and bias DAC bus; CPowerSupplyBoard interprets
 * that row and branches on the board enum where the data is not enough. A connectivity table's
 * PowerDiscover builds the supply, CmdInit then runs the steps and brings up the DAC, and
 * CmdDeInit forces lines low. Steps and voltage settings reach a chip through the GPIO map of
 * CConnectivityTable::instance, so without that table they are refused. mDac is created by the
 * first CmdInit that finds its bus, and the adjustable outputs depend on it.
 */
#include "camera/foundation/device/board_power_supplies.h"

#include <stdio.h>
#include <initializer_list>

#include "camera/foundation/device/bias_dac.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/board_gpio_drivers.h"
#include "camera/foundation/device/board_tables.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

// ---- board data

enum class ePsBoard : uint8_t { Kaltro, K704, K86x, U6642, Y61A, Y62A, Y62B, Y63B, K71x, K81x, K9x, U227q, R500 };

// Maps one channel and a set of its rails to a descriptor list. GetPowerRail takes the first row
// that matches, so a channel and rail pair should appear in one row per board.
struct sRailList {
    uint8_t channel;
    uint8_t rails;  // bit r: the list of rail r
    // Ends with kEndMark, as no length is stored. GetPowerRail also compares this pointer to pick
    // revision variants, so a list that has a variant must stay a distinct array.
    const sPowerRailDescr* descr;
};

// The operation decides what index and value mean. kPause and kTiming use no GPIO entry, kEnd
// stops RunSteps, and the others name an entry in the GPIO map.
enum ePowerStepOp : uint8_t { kV, kClk, kSlot, kBuck, kAttr, kSet, kClear, kPause, kTiming, kRead, kEnd };
// One power-up action. The index is a position in the connectivity table's GPIO map, not a line
// number on a chip; EntryDriver translates it into a driver and a line.
struct sPowerStep {
    ePowerStepOp op;
    uint16_t index;
    // Millivolts for kV, 0 or 1 for kClk, the slot or mode for kSlot and kBuck, the raw
    // configuration word for kAttr, and the delay for kPause. The other operations ignore it.
    int32_t value;
};

// The board rows below fill this by position, so adding or moving a field means editing each row.
struct sBoardPower {
    ePsBoard board;
    // Passed to CLogger::Print by CmdInit with a string and a floating-point time, so it must hold
    // one %s followed by one %f.
    const char* initFormat;
    // Copied to mChannelCount and used as the upper bound for masks in ConvertPowerRailBitfields,
    // so it must not exceed the six mask bytes.
    uint32_t channels;
    // One byte per channel, with bit r set when the channel has rail r, for rails 0 to 4. For
    // example 0xd is binary 1101: rails 0, 2 and 3.
    uint8_t masks[6];
    const sRailList* rails;
    size_t railCount;
    // Run as they stand by the default case of BoardSteps. Y62B, Y63B and K9x have their own cases
    // there and never read this field.
    const sPowerStep* steps;
    // Entries that CmdDeInit drives low, in array order. Null is fine as long as the count is 0.
    const uint8_t* forcedOff;
    size_t forcedOffCount;
    int dacBus;    // -1: no bias DAC
    int actuator;  // GPIO entry of the focus-actuator supply, -1 none
    // Handed to ClockConfigure by each On or Off step of this board.
    uint32_t clockCode;
};

namespace {
// Kinds that T() turns into rail tokens. The numbering has gaps (6 and 8 have no name here), so
// the values must not be treated as a dense index.
constexpr uint32_t kClock = 1, kShutdown = 2, kAnalog = 3, kAnalog2 = 4, kDigital = 5, kIo = 7, kActuator = 9,
                   kDacEnable = 10;
// Bit masks for sRailList::rails, not rail numbers: 0x03 covers rails 0 and 1, 0x04 is rail 2 and
// 0x20 is rail 5.
constexpr uint8_t kSensorRails = 0x03, kFocusRail = 0x04, kRail5 = 0x20;

// Builds one descriptor from a kind and a GPIO map entry, which is the same numbering the power
// steps use.
constexpr sPowerRailDescr T(uint32_t kind, uint32_t index) { return {RailToken(kind), index}; }
constexpr sPowerRailDescr kEndMark = {kRailEnd, 0};

// These shorthands keep the step tables readable. Being constexpr, they let the tables be
// constant-initialised, so no step is built at start-up.
constexpr sPowerStep V(uint16_t i, int mV) { return {kV, i, mV}; }
// On and Off configure a clock output, while S and C below set a plain GPIO level. They are not
// interchangeable, even for the same entry.
constexpr sPowerStep On(uint16_t i) { return {kClk, i, 1}; }
constexpr sPowerStep Off(uint16_t i) { return {kClk, i, 0}; }
constexpr sPowerStep Slot(uint16_t i, int n) { return {kSlot, i, n}; }
constexpr sPowerStep Buck(uint16_t i, int n) { return {kBuck, i, n}; }
constexpr sPowerStep Attr(uint16_t i, int x) { return {kAttr, i, x}; }
constexpr sPowerStep S(uint16_t i) { return {kSet, i, 0}; }
constexpr sPowerStep C(uint16_t i) { return {kClear, i, 0}; }
constexpr sPowerStep Pause(int us) { return {kPause, 0, us}; }
constexpr sPowerStep Read(uint16_t i) { return {kRead, i, 0}; }
// Must come before the Slot steps of a sequence if slots are to be assigned with the timings
// already configured; the Y62B and Y63B head lists start with it.
constexpr sPowerStep kTimingStep = {kTiming, 0, 0};
constexpr sPowerStep E = {kEnd, 0, 0};

// ---- rail lists
const sPowerRailDescr kEmpty[] = {kEndMark};
const sPowerRailDescr kK704Ch0[] = {T(kClock, 13),  T(kShutdown, 12), T(kAnalog, 9),
                                    T(kDigital, 8), T(kIo, 10),       kEndMark};
const sPowerRailDescr kK86xCh0[] = {T(kClock, 11), T(kShutdown, 4), T(kIo, 8), T(kDigital, 9), kEndMark};
const sPowerRailDescr kU6642Ch0[] = {T(kClock, 11),  T(kShutdown, 4), T(kIo, 8),
                                     T(kDigital, 9), T(kAnalog, 12),  kEndMark};
const sPowerRailDescr kY6xACh0[] = {T(kClock, 7), T(kShutdown, 13), T(kAnalog, 14), T(kAnalog2, 28), kEndMark};
// Entry 32 is also the actuator field of kY61A and kY62A. The rail list switches the supply and
// the field sets its voltage, so both must name the same entry.
const sPowerRailDescr kY6xAAct[] = {T(kActuator, 32), kEndMark};
const sPowerRailDescr kY6xACh2[] = {T(kClock, 5), T(kShutdown, 9), T(kAnalog, 25), T(kDigital, 29), kEndMark};
const sPowerRailDescr kY6xACh3[] = {T(kClock, 6), T(kShutdown, 10), T(kDigital, 30), kEndMark};
// Channel 3 has its analog supply on rail 5, apart from the clock, shutdown and digital entries on
// rails 0 and 1, so it needs a list of its own.
const sPowerRailDescr kY6xACh3R5[] = {T(kAnalog, 23), kEndMark};
const sPowerRailDescr kY6xACh4[] = {T(kClock, 8), T(kShutdown, 17), T(kAnalog, 18), T(kAnalog2, 26), kEndMark};
// Takes the place of kY6xACh4 on a Y62A of revision 0x10. It differs by the extra digital entry
// 33.
const sPowerRailDescr kY62ACh4Rev10[] = {T(kClock, 8),    T(kShutdown, 17), T(kAnalog, 18),
                                         T(kAnalog2, 26), T(kDigital, 33),  kEndMark};
const sPowerRailDescr kY62BCh0[] = {T(kClock, 9), T(kShutdown, 15), T(kDigital, 16), T(kAnalog2, 30), kEndMark};
// Takes the place of kY62BCh0 at revisions 0x20 and 0x30, adding the analog entry 46.
const sPowerRailDescr kY62BCh0Rev20[] = {T(kClock, 9),   T(kShutdown, 15), T(kDigital, 16),
                                         T(kAnalog, 46), T(kAnalog2, 30),  kEndMark};
// Entry 51 must stay equal to the actuator field of kY62B.
const sPowerRailDescr kY62BAct[] = {T(kActuator, 51), kEndMark};
const sPowerRailDescr kY62BCh1[] = {T(kClock, 10),   T(kShutdown, 19), T(kAnalog, 20),
                                    T(kAnalog2, 28), T(kDigital, 37),  kEndMark};
const sPowerRailDescr kY62BCh2[] = {T(kClock, 7), T(kShutdown, 11), T(kAnalog, 27), T(kDigital, 31), kEndMark};
const sPowerRailDescr kY62BCh3[] = {T(kClock, 8), T(kShutdown, 12), T(kDigital, 32), kEndMark};
const sPowerRailDescr kY62BCh3R5[] = {T(kAnalog, 25), kEndMark};
const sPowerRailDescr kY62BCh4[] = {T(kClock, 34),   T(kShutdown, 36), T(kAnalog, 37),
                                    T(kAnalog2, 47), T(kDigital, 48),  kEndMark};
// Channel 5 carries a kDacEnable entry on Y62B, Y63B and K9x, which are the boards with a bias DAC
// bus in their row.
const sPowerRailDescr kY62BCh5[] = {T(kClock, 35),     T(kShutdown, 38), T(kAnalog, 44), T(kDigital, 49),
                                    T(kDacEnable, 41), T(kAnalog2, 45),  kEndMark};
const sPowerRailDescr kY63BCh0[] = {T(kClock, 33),   T(kShutdown, 13), T(kAnalog, 47),
                                    T(kAnalog2, 28), T(kDigital, 42),  kEndMark};
// Entry 52 must stay equal to the actuator field of kY63B.
const sPowerRailDescr kY63BAct[] = {T(kActuator, 52), kEndMark};
const sPowerRailDescr kY63BCh1[] = {T(kClock, 32),   T(kShutdown, 35), T(kAnalog, 36),
                                    T(kAnalog2, 48), T(kDigital, 49),  kEndMark};
const sPowerRailDescr kY63BCh2[] = {T(kClock, 6), T(kShutdown, 9), T(kAnalog, 25), T(kDigital, 29), kEndMark};
const sPowerRailDescr kY63BCh3[] = {T(kClock, 7), T(kShutdown, 10), T(kDigital, 30), kEndMark};
const sPowerRailDescr kY63BCh3R5[] = {T(kAnalog, 23), kEndMark};
const sPowerRailDescr kY63BCh4[] = {T(kClock, 34), T(kShutdown, 17), T(kAnalog, 18), T(kAnalog2, 26), kEndMark};
const sPowerRailDescr kY63BCh5[] = {T(kClock, 8),      T(kShutdown, 37), T(kAnalog, 45), T(kDigital, 50),
                                    T(kDacEnable, 40), T(kAnalog2, 46),  kEndMark};
// Shared by K71x and K81x. Clock and shutdown are the whole list: these boards describe no supply
// entries here.
const sPowerRailDescr kK7xCh0[] = {T(kClock, 1), T(kShutdown, 3), kEndMark};
const sPowerRailDescr kK7xCh2[] = {T(kClock, 0), T(kShutdown, 2), kEndMark};
const sPowerRailDescr kK9xCh0[] = {T(kClock, 26), T(kShutdown, 34), T(kDigital, 48), T(kAnalog2, 45), kEndMark};
const sPowerRailDescr kK9xCh2[] = {T(kClock, 5), T(kShutdown, 10), T(kAnalog, 22), T(kDigital, 23), kEndMark};
const sPowerRailDescr kK9xCh3[] = {T(kClock, 6), T(kShutdown, 8), T(kDigital, 19), kEndMark};
const sPowerRailDescr kK9xCh4[] = {T(kClock, 27), T(kShutdown, 35), T(kAnalog, 46), T(kDigital, 47), kEndMark};
const sPowerRailDescr kK9xCh5[] = {T(kClock, 28),     T(kShutdown, 32), T(kAnalog, 41), T(kDigital, 33),
                                   T(kDacEnable, 30), T(kAnalog2, 43),  kEndMark};

// kEmpty is not the same as having no row. GetPowerRail succeeds for these channels and returns a
// list holding just the end mark, while channels 3 and 5 have no row and make it return 0.
const sRailList kKaltroRails[] = {
    {0, kSensorRails, kEmpty}, {1, kSensorRails, kEmpty}, {2, kSensorRails, kEmpty}, {4, kSensorRails, kEmpty}};
const sRailList kK704Rails[] = {{0, kSensorRails, kK704Ch0}};
const sRailList kK86xRails[] = {{0, kSensorRails, kK86xCh0}};
const sRailList kU6642Rails[] = {{0, kSensorRails, kU6642Ch0}};
// Serves both Y61A and Y62A. The revision variant of channel 4 is chosen in GetPowerRail, so this
// table names just the base list.
const sRailList kY6xARails[] = {{0, kSensorRails, kY6xACh0}, {0, kFocusRail, kY6xAAct}, {2, kSensorRails, kY6xACh2},
                                {3, kSensorRails, kY6xACh3}, {3, kRail5, kY6xACh3R5},   {4, kSensorRails, kY6xACh4}};
// Channels 0 and 1 point at the same actuator list, since both focus rails are fed from entry 51.
const sRailList kY62BRails[] = {{0, kSensorRails, kY62BCh0}, {0, kFocusRail, kY62BAct},   {1, kFocusRail, kY62BAct},
                                {1, kSensorRails, kY62BCh1}, {2, kSensorRails, kY62BCh2}, {3, kSensorRails, kY62BCh3},
                                {3, kRail5, kY62BCh3R5},     {4, kSensorRails, kY62BCh4}, {5, kSensorRails, kY62BCh5}};
// Laid out like the Y62B table, with channels 0 and 1 sharing the actuator supply on entry 52.
const sRailList kY63BRails[] = {{0, kSensorRails, kY63BCh0}, {0, kFocusRail, kY63BAct},   {1, kFocusRail, kY63BAct},
                                {1, kSensorRails, kY63BCh1}, {2, kSensorRails, kY63BCh2}, {3, kSensorRails, kY63BCh3},
                                {3, kRail5, kY63BCh3R5},     {4, kSensorRails, kY63BCh4}, {5, kSensorRails, kY63BCh5}};
const sRailList kK7xRails[] = {{0, kSensorRails, kK7xCh0}, {2, kSensorRails, kK7xCh2}};
// Has no rows for rail 2 or rail 5, so GetPowerRail returns 0 for those rails on each channel of
// this board.
const sRailList kK9xRails[] = {{0, kSensorRails, kK9xCh0},
                               {2, kSensorRails, kK9xCh2},
                               {3, kSensorRails, kK9xCh3},
                               {4, kSensorRails, kK9xCh4},
                               {5, kSensorRails, kK9xCh5}};

// ---- power-up steps (the conditional parts of Y62B, Y63B and K9x are in code)
const sPowerStep kKaltroSteps[] = {V(27, 2850),
                                   V(28, 1900),
                                   V(29, 2850),
                                   V(30, 1950),
                                   V(31, 1150),
                                   V(42, 3300),
                                   V(43, 2850),
                                   V(44, 3300),
                                   V(45, 2850),
                                   V(46, 1900),
                                   V(47, 1150),
                                   Off(6),
                                   Off(7),
                                   On(8),
                                   Off(34),
                                   On(35),
                                   Off(9),
                                   S(23),
                                   S(39),
                                   S(33),
                                   S(49),
                                   S(42),
                                   S(2),
                                   S(5),
                                   S(27),
                                   S(31),
                                   S(44),
                                   S(30),
                                   S(14),
                                   Pause(25000),
                                   S(6),
                                   Pause(25000),
                                   C(15),
                                   Read(15),
                                   Pause(25000),
                                   S(15),
                                   Pause(25000),
                                   Read(15),
                                   S(29),
                                   S(28),
                                   S(17),
                                   S(7),
                                   S(16),
                                   S(45),
                                   S(46),
                                   S(47),
                                   S(34),
                                   S(36),
                                   S(27),
                                   S(31),
                                   S(8),
                                   S(10),
                                   E};
// Programs the levels of the supplies that kK704Ch0 lists (entries 9, 10 and 8) and leaves its
// clock, entry 13, off. The shutdown entry 12 is not touched here.
const sPowerStep kK704Steps[] = {V(9, 2800), V(10, 1800), V(8, 1200), Off(13), E};
// Used by both K86x and U6642, so a change here affects two boards.
const sPowerStep kK86xSteps[] = {V(8, 1800), On(11), E};
// Y61A and Y62A share this sequence and differ in the level of entry 29, the digital supply of
// channel 2: 1150 mV against 1200 mV. Entries 11 and 27 are raised last, after a pause that
// follows the other lines. The macro already ends with E.
#define Y6XA_STEPS(V29)                                                                                         \
    Buck(21, 4), V(21, 1300), V(22, 2850), V(23, 3300), V(24, 1800), V(25, 2925), V(26, 1950), V(27, 3000),     \
        V(28, 1950), V(29, V29), V(30, 1200), Slot(10, 1), Slot(14, 0), Slot(17, 1), Slot(18, 0), On(5), On(6), \
        Off(7), Off(8), S(0), S(6), S(16), S(19), S(21), S(23), S(31), Pause(1000), S(11), S(27), E
const sPowerStep kY61ASteps[] = {Y6XA_STEPS(1150)};
const sPowerStep kY62ASteps[] = {Y6XA_STEPS(1200)};
#undef Y6XA_STEPS
// The sequence is cut in two because BoardSteps inserts the revision-dependent settings of entries
// 39 and 40 between head and tail. The slot timings come first, ahead of the slot assignments in
// the tail.
const sPowerStep kY62BStepsHead[] = {
    kTimingStep, Buck(23, 4), V(23, 1300), V(24, 2850), V(25, 3300), V(26, 1800),   V(27, 2925),
    V(28, 1950), V(29, 3000), V(30, 1950), V(31, 1200), V(32, 1200), V(43, 3000),   V(44, 3000),
    V(45, 3300), V(46, 2925), V(47, 1950), V(48, 1200), V(49, 1200), Attr(41, 0x4), E};
// Runs after the revision-dependent steps. Voltages are programmed by then, so the lines are
// raised with their levels already chosen; entries 13 and 29 follow after the pause.
const sPowerStep kY62BStepsTail[] = {Slot(12, 1),
                                     Slot(16, 0),
                                     Slot(19, 1),
                                     Slot(20, 0),
                                     Slot(37, 0),
                                     Slot(38, 1),
                                     Slot(41, 2),
                                     Slot(43, 1),
                                     Slot(49, 1),
                                     On(7),
                                     On(8),
                                     Off(9),
                                     Off(10),
                                     Off(34),
                                     On(35),
                                     S(0),
                                     S(1),
                                     S(8),
                                     S(43),
                                     S(18),
                                     S(21),
                                     S(23),
                                     S(25),
                                     S(33),
                                     S(50),
                                     Pause(1000),
                                     S(13),
                                     S(29),
                                     E};
// Entries 28 and 42 get no voltage here because BoardSteps derives them from the trim code and the
// board revision. Entry 21 gets a first value that BoardSteps writes again.
const sPowerStep kY63BStepsHead[] = {kTimingStep,
                                     V(21, 1630),
                                     V(22, 2850),
                                     V(23, 3300),
                                     V(24, 1800),
                                     V(25, 2925),
                                     V(26, 1950),
                                     V(27, 3000),
                                     V(29, 1150),
                                     V(30, 1200),
                                     V(43, 3000),
                                     V(44, 1800),
                                     V(45, 3000),
                                     V(46, 3300),
                                     V(47, 3250),
                                     V(48, 1350),
                                     V(49, 950),
                                     V(50, 1200),
                                     E};
// Runs after BoardSteps has set the two buck voltages and raised one of entries 21 and 42. Entries
// 11 and 27 wait for the pause, like in the other Y boards' sequences.
const sPowerStep kY63BStepsTail[] = {Buck(21, 4),
                                     Buck(42, 4),
                                     Attr(14, 0x0),
                                     Slot(10, 1),
                                     Slot(17, 1),
                                     Slot(18, 0),
                                     Slot(36, 0),
                                     Slot(37, 1),
                                     Slot(40, 2),
                                     Slot(43, 1),
                                     Slot(50, 1),
                                     On(6),
                                     On(7),
                                     On(8),
                                     Off(32),
                                     Off(34),
                                     Off(33),
                                     S(0),
                                     S(1),
                                     S(7),
                                     S(16),
                                     S(19),
                                     S(23),
                                     S(31),
                                     S(51),
                                     Pause(1000),
                                     S(11),
                                     S(27),
                                     E};
// Applied by BoardSteps when the first PMU reports trim code 4 or lower. It touches entries 4 to
// 24, while the second PMU's list starts at 26.
const sPowerStep kK9xPmu1Overwrite[] = {Off(4),          Off(5),
                                        Off(6),          Off(7),
                                        Attr(8, 0x2),    Attr(9, 0x2),
                                        Attr(10, 0x2),   Attr(11, 0x2),
                                        Attr(12, 0x440), Attr(13, 0x400),
                                        Attr(14, 0x410), Attr(15, 0x140),
                                        V(16, 1400),     V(17, 3100),
                                        V(18, 1800),     V(19, 1220),
                                        V(20, 2850),     V(21, 2850),
                                        V(22, 2850),     V(23, 1215),
                                        V(24, 1215),     E};
// Applied when the second PMU reports trim code 2 or lower. Entries 31, 33, 34 and 35 are
// configured twice with different values, so the order is part of the data and sorting the list
// would change which value is written last.
const sPowerStep kK9xPmu2Overwrite[] = {
    Off(26),         Off(27),         Off(28),         Attr(31, 0x820), Attr(33, 0x4), Attr(34, 0x4), Attr(35, 0x4),
    Attr(29, 0x2),   Attr(30, 0x2),   Attr(31, 0x800), Attr(32, 0x2),   Attr(33, 0x2), Attr(34, 0x2), Attr(35, 0x2),
    Attr(36, 0x400), Attr(37, 0x410), Attr(38, 0x140), V(39, 1400),     V(40, 3300),   V(41, 3000),   V(42, 3000),
    V(43, 3300),     V(44, 3300),     V(45, 2850),     V(46, 2850),     V(47, 1215),   V(48, 1215),   E};
// Runs on K9x whatever the trim codes are, after any overwrite lists.
const sPowerStep kK9xStepsTail[] = {S(16), S(39), S(40), S(0),  S(1),  S(7), Pause(1000),
                                    S(11), S(17), S(29), S(42), S(44), E};
// A valid list that ends at once, for boards without steps and for those whose sequence BoardSteps
// assembles itself.
const sPowerStep kNoSteps[] = {E};

// Names the same seven entries as kY62AOff but in a different order. CmdDeInit follows the array
// order, so the two lists cannot be merged without changing one board's shutdown sequence.
const uint8_t kY61AOff[] = {11, 6, 16, 19, 27, 23, 21};
const uint8_t kY62AOff[] = {11, 6, 27, 16, 23, 19, 21};
// Each of these entries is raised during power-up by kY62BStepsTail. An entry that is raised there
// but not listed here, such as 0 or 33, is left alone by CmdDeInit.
const uint8_t kY62BOff[] = {13, 8, 43, 18, 21, 29, 25, 23};
const uint8_t kY63BOff[] = {11, 7, 16, 19, 23, 27, 43, 42};

// Takes the array by reference, so the count always follows the table and a plain pointer does not
// compile. Rows without a table write nullptr and 0 by hand.
template <size_t N>
constexpr size_t n(const sRailList (&)[N]) {
    return N;
}
template <size_t N>
constexpr size_t n(const uint8_t (&)[N]) {
    return N;
}

#define MASK_NONE \
    { 0, 0, 0, 0, 0, 0 }
// The steps program voltages and clocks first, then raise lines. Entry 15 is driven low, read,
// paused, driven high, paused and read again, so the log shows it at both levels. Device power for
// this board goes through KaltroDevicePower instead of the base class.
const sBoardPower kKaltro = {ePsBoard::Kaltro,
                             "%s: TS: %f \n",
                             6,
                             {0xd, 0xd, 0x1, 0x9, 0x9, 0},
                             kKaltroRails,
                             n(kKaltroRails),
                             kKaltroSteps,
                             nullptr,
                             0,
                             -1,
                             -1,
                             8};
// One channel with rail 0. K704, K86x and U6642 also share a fixed wait in WaitTaskReady and pass
// adjustable outputs and conversions to the base class.
const sBoardPower kK704 = {ePsBoard::K704,
                           "%s: TS: %f \n",
                           1,
                           {0x1, 0, 0, 0, 0, 0},
                           kK704Rails,
                           n(kK704Rails),
                           kK704Steps,
                           nullptr,
                           0,
                           -1,
                           -1,
                           0};
const sBoardPower kK86x = {ePsBoard::K86x,
                           "%s: TS: %f \n",
                           1,
                           {0x1, 0, 0, 0, 0, 0},
                           kK86xRails,
                           n(kK86xRails),
                           kK86xSteps,
                           nullptr,
                           0,
                           -1,
                           -1,
                           0};
// Borrows the K86x steps but has its own rail list, which adds the analog supply on entry 12. The
// steps set no voltage for that entry.
const sBoardPower kU6642 = {ePsBoard::U6642,
                            "%s: TS: %f \n",
                            1,
                            {0x1, 0, 0, 0, 0, 0},
                            kU6642Rails,
                            n(kU6642Rails),
                            kK86xSteps,
                            nullptr,
                            0,
                            -1,
                            -1,
                            0};
// Channels 1 and 5 have a zero mask: they count as valid channels, but ConvertPowerRailBitfields
// gives them no rail bits.
const sBoardPower kY61A = {ePsBoard::Y61A,
                           "%s: TS: %f \n",
                           6,
                           {0xd, 0, 0x1, 0x1, 0x9, 0},
                           kY6xARails,
                           n(kY6xARails),
                           kY61ASteps,
                           kY61AOff,
                           n(kY61AOff),
                           -1,
                           32,
                           8};
const sBoardPower kY62A = {ePsBoard::Y62A,
                           "%s: TS: %f \n",
                           6,
                           {0xd, 0, 0x1, 0x1, 0x9, 0},
                           kY6xARails,
                           n(kY6xARails),
                           kY62ASteps,
                           kY62AOff,
                           n(kY62AOff),
                           -1,
                           32,
                           8};
// kNoSteps is deliberate: the Y62B case of BoardSteps runs the head and tail lists with revision
// checks between them. Editing this field would have no effect.
const sBoardPower kY62B = {ePsBoard::Y62B,
                           "Y62B %s: TS: %f \n",
                           6,
                           {0xd, 0xd, 0x1, 0x1, 0x9, 0x9},
                           kY62BRails,
                           n(kY62BRails),
                           kNoSteps,
                           kY62BOff,
                           n(kY62BOff),
                           9,
                           51,
                           8};
// Also assembled in BoardSteps, where both the revision and the trim code matter.
const sBoardPower kY63B = {ePsBoard::Y63B,
                           "%s: TS: %f \n",
                           6,
                           {0xd, 0xd, 0x1, 0x1, 0x9, 0x9},
                           kY63BRails,
                           n(kY63BRails),
                           kNoSteps,
                           kY63BOff,
                           n(kY63BOff),
                           9,
                           52,
                           8};
const sBoardPower kK71x = {ePsBoard::K71x,
                           "%s: TS: %f \n",
                           6,
                           {0x1, 0, 0x1, 0, 0, 0},
                           kK7xRails,
                           n(kK7xRails),
                           kNoSteps,
                           nullptr,
                           0,
                           -1,
                           -1,
                           8};
// Same data as kK71x. The separate enum value is what lets NotSupportedLine print the right board
// name.
const sBoardPower kK81x = {ePsBoard::K81x,
                           "%s: TS: %f \n",
                           6,
                           {0x1, 0, 0x1, 0, 0, 0},
                           kK7xRails,
                           n(kK7xRails),
                           kNoSteps,
                           nullptr,
                           0,
                           -1,
                           -1,
                           8};
// Has a DAC bus but no actuator entry, so a request for an actuator voltage falls through to the
// final "not supported" message in MiscOutputSet.
const sBoardPower kK9x = {ePsBoard::K9x,
                          "K9x %s: TS: %f \n",
                          6,
                          {0xd, 0xd, 0x1, 0x1, 0x9, 0x9},
                          kK9xRails,
                          n(kK9xRails),
                          kNoSteps,
                          nullptr,
                          0,
                          10,
                          -1,
                          8};
// With no rail rows GetPowerRail never enters its loop, so the null table is not read. With zero
// masks ConvertPowerRailBitfields returns just the channel number in its top byte.
const sBoardPower kU227q = {
    ePsBoard::U227q, "U227q %s: TS: %f \n", 6, MASK_NONE, nullptr, 0, kNoSteps, nullptr, 0, -1, -1, 8};
const sBoardPower kR500 = {
    ePsBoard::R500, "R500 %s: TS: %f \n", 6, MASK_NONE, nullptr, 0, kNoSteps, nullptr, 0, -1, -1, 8};
#undef MASK_NONE

// Gives 0 when no connectivity table exists, which matches none of the revisions tested below, so
// callers take their general branch.
uint32_t boardRevision() { return CConnectivityTable::instance ? CConnectivityTable::instance->boardRevision : 0; }

// Probes the per-board driver singletons in a fixed order and returns the first that exists, which
// frees callers from knowing the board. The final fallback can be null too, so the result must be
// checked.
CGPIODriverVorod* firstBridge() {
    if (CGPIODriverVorod* d = CGPIODriverY63BVorodPMU1::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverK9xVorodPMU1::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverY62BVorodPMU1::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverY62AVorodPMU1::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverY61AVorodPMU1::Instance()) return d;
    return CGPIODriverVorodPMUKaltro1::Instance();
}

// Works like firstBridge for the second PMU. Y61A has no probe here, so on that board the search
// ends at the Kaltro fallback.
CGPIODriverVorod* secondBridge() {
    if (CGPIODriverVorod* d = CGPIODriverY63BVorodPMU2::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverK9xVorodPMU2::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverY62BVorodPMU2::Instance()) return d;
    if (CGPIODriverVorod* d = CGPIODriverY62AVorodPMU2::Instance()) return d;
    return CGPIODriverVorodPMUKaltro2::Instance();
}

// True for trim codes 1, 2 and 3. A missing driver counts as code 0 and gives false. BoardSteps
// and MiscOutputSet both use this to choose Y63B levels, which keeps their choices consistent.
bool trimOneToThree() {
    CGPIODriverVorod* d = firstBridge();
    const uint8_t t = d ? d->TrimCodeGet() : 0;
    return t >= 1 && t <= 3;
}

}  // namespace

// ---- construction

CPowerSupplyBoard::CPowerSupplyBoard(const char* name, CObject* parent, const sBoardPower& board)
    : CPowerSupply(name, parent, 0xffff), mBoard(board), mDac(nullptr), mVneg(kVnegDefault), mVpos(kVposDefault) {
    // Set before Run(), so that whatever Run() sets going already sees this board's channel count.
    mChannelCount = board.channels;
    Run();
    // The supply built last becomes the current one; building a second supply redirects users of
    // instance to it.
    instance = this;
}

CPowerSupplyBoard::~CPowerSupplyBoard() {
    // The task may still be using the DAC: stop it first (the base destructor
    // would do so only after this one has run).
    if (TaskRunning()) WaitHWReady();
    // mDac is still null on boards without a DAC bus, or if no CmdInit ever found the bus;
    // deleting null does nothing.
    delete mDac;
    mDac = nullptr;
}

// A concrete class does nothing but bind its data row. Board differences belong in the row or in a
// branch on the board enum, not in these classes.
#define ZIV_POWER_BOARD_DEFINE(NAME, DATA) \
    NAME::NAME(const char* name, CObject* parent) : CPowerSupplyBoard(name, parent, DATA) {}
ZIV_POWER_BOARD_DEFINE(CPowerSupplyKaltro, kKaltro)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyK704, kK704)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyK86x, kK86x)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyU6642, kU6642)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyY61A, kY61A)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyY62A, kY62A)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyY62B, kY62B)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyY63B, kY63B)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyK71x, kK71x)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyK81x, kK81x)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyK9x, kK9x)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyU227q, kU227q)
ZIV_POWER_BOARD_DEFINE(CPowerSupplyR500, kR500)
#undef ZIV_POWER_BOARD_DEFINE

// The tables' PowerDiscover: the board's supply under its fixed name.
CPowerSupply* CConnectivityTableKaltroBoard::PowerDiscover(const char*, CObject* parent) {
    // Constructing the object also calls Run() and replaces instance, so each call has side
    // effects beyond the allocation.
    return new CPowerSupplyKaltro("CPowerSupplyKaltroBoard", parent);
}
// The name given here is what Name() prints in the log messages, and on boards with a DAC it is
// also the prefix of the DAC's object name.
CPowerSupply* CConnectivityTableK704::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyK704("CPowerSupplyK704", parent);
}
CPowerSupply* CConnectivityTableK86x::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyK86x("CPowerSupplyK86x", parent);
}
CPowerSupply* CConnectivityTableU6642::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyU6642("CPowerSupplyU6642", parent);
}
CPowerSupply* CConnectivityTableY61A::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyY61A("CPowerSupplyY61A", parent);
}
CPowerSupply* CConnectivityTableY62A::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyY62A("CPowerSupplyY62A", parent);
}
CPowerSupply* CConnectivityTableY62B::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyY62B("CPowerSupplyY62B", parent);
}
CPowerSupply* CConnectivityTableY63B::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyY63B("CPowerSupplyY63B", parent);
}
CPowerSupply* CConnectivityTableK71x::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyK71x("CPowerSupplyK71x", parent);
}
CPowerSupply* CConnectivityTableK81x::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyK81x("CPowerSupplyK81x", parent);
}
CPowerSupply* CConnectivityTableK9x::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyK9x("CPowerSupplyK9x", parent);
}
CPowerSupply* CConnectivityTableU227q::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyU227q("CPowerSupplyU227q", parent);
}
CPowerSupply* CConnectivityTableR500::PowerDiscover(const char*, CObject* parent) {
    return new CPowerSupplyR500("CPowerSupplyR500", parent);
}

// ---- rails

uint32_t CPowerSupplyBoard::ConvertPowerRailBitfields(unsigned long channel, ePowerRail rail) {
    // Packs the channel into the top byte and the rail bits below it, the layout KaltroDevicePower
    // unpacks. For Y61A channel 4 with mask 0x9, rail 3 gives 0x04000008, all rails give
    // 0x04000009, and rail 2, which is absent, gives 0x04000000. An invalid channel gives 0.
    if (channel >= mBoard.channels || channel >= kChannels) return 0;
    const uint32_t mask = mBoard.masks[channel];
    uint32_t bits = 0;
    // Rails 0 to 4 are filtered by the mask. Other rails, rail 5 among them, have no mask bit and
    // leave just the channel number unless ePowerRailAll was asked for.
    if (rail < 5) bits = (1u << rail) & mask;
    else if (rail == ePowerRailAll) bits = mask;
    return static_cast<uint32_t>(channel << 24) | bits;
}

// Finds the descriptor list for a channel and rail, then swaps in a revision variant if one
// applies. Returns 1 and writes *descr on a match; on 0 the caller's pointer is left unchanged.
uint32_t CPowerSupplyBoard::GetPowerRail(unsigned long channel, ePowerRail rail, void** descr) {
    // The range check on rail has to come before the loop, which shifts 1 by that number.
    if (!descr || rail >= kRails) return 0;
    const uint32_t rev = boardRevision();
    for (size_t i = 0; i < mBoard.railCount; ++i) {
        const sRailList& r = mBoard.rails[i];
        if (r.channel != channel || !(r.rails & (1u << rail))) continue;
        const sPowerRailDescr* d = r.descr;
        // The board must be tested as well as the list, because Y61A uses the same kY6xACh4 and
        // has no variant.
        if (d == kY6xACh4 && mBoard.board == ePsBoard::Y62A && rev == 0x10) d = kY62ACh4Rev10;
        // No board test is needed: kY62BCh0 appears in the Y62B table alone.
        if (d == kY62BCh0 && (rev == 0x20 || rev == 0x30)) d = kY62BCh0Rev20;
        *descr = const_cast<sPowerRailDescr*>(d);
        return 1;
    }
    return 0;
}

// On R500 the request is dropped without a message; the other boards use the base behaviour.
void CPowerSupplyBoard::ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descr) {
    if (mBoard.board == ePsBoard::R500) return;
    CPowerSupply::ForceTurnOnPowerRail(on, descr);
}

// The three single-channel boards wait a fixed time instead of using the base class's wait, so
// nothing here confirms that their task is ready.
void CPowerSupplyBoard::WaitTaskReady() {
    const ePsBoard b = mBoard.board;
    if (b == ePsBoard::K704 || b == ePsBoard::K86x || b == ePsBoard::U6642) ZIV_scheduler_pause(10000);
    else CPowerSupply::WaitTaskReady();
}

// ---- power-up

CGPIODriver* CPowerSupplyBoard::EntryDriver(uint32_t index, uint16_t* line) const {
    // Resolves a GPIO map entry to its driver and line. A missing table, an index past the end, a
    // missing entry, an entry without a driver function, or a driver function that returns null
    // all give null. *line is written on success alone, so callers start it at 0.
    CConnectivityTable* t = CConnectivityTable::instance;
    const sGpioMapEntry* e = t && index < t->gpioCount ? t->GpioEntryGet(index) : nullptr;
    CGPIODriver* d = e && e->driver ? e->driver() : nullptr;
    if (d) *line = e->line;
    return d;
}

// Carries out one step and returns false just when its entry has no driver. Pauses and slot
// timings are handled before the lookup because their index is a filler 0, which would otherwise
// resolve to entry 0.
bool CPowerSupplyBoard::Step(const sPowerStep& s) {
    if (s.op == kPause) {
        ZIV_scheduler_pause(s.value);
        return true;
    }
    if (s.op == kTiming) {
        // A missing second bridge is not an error: the timing is skipped and the step still counts
        // as done.
        if (CGPIODriverVorod* second = secondBridge()) {
            second->PowerOnOffSlotTimingConfigure(64, 0);
            second->PowerOnOffSlotTimingConfigure(5000, 1);
            second->PowerOnOffSlotTimingConfigure(5000, 2);
        }
        return true;
    }
    uint16_t line = 0;
    // Done for plain GPIO steps too. They do not use the line, but a missing driver is logged here
    // and the step is skipped.
    CGPIODriver* d = EntryDriver(s.index, &line);
    if (!d) {
        CLogger::Print("%s: %s Missing GPIO LUT or driver for GPIO %i\n", Name(), "CmdInit", s.index);
        return false;
    }
    switch (s.op) {
        // Driver calls take the line found by the lookup, while the BoardGpio functions below take
        // the map index. Mixing the two would address a different pin.
        case kV: d->SetVoltage(line, s.value); break;
        case kClk: d->ClockConfigure(line, s.value != 0, mBoard.clockCode); break;
        case kSlot: d->PowerOnOffSlotConfigure(line, static_cast<uint32_t>(s.value)); break;
        case kBuck: d->BuckConfigure(line, static_cast<uint32_t>(s.value), 0); break;
        case kAttr: d->Configure(line, static_cast<uint32_t>(s.value), 0); break;
        case kSet: BoardGpioSet(s.index, true); break;
        case kClear: BoardGpioSet(s.index, false); break;
        case kRead: CLogger::Print("print vorod1 GPIO 6 %d\n", BoardGpioRead(s.index)); break;
        default: break;
    }
    return true;
}

// A step that fails is logged by Step and the sequence goes on, so one missing driver does not
// stop the rest of the board from powering up. A null list is accepted, but a list without E would
// be read past its end.
void CPowerSupplyBoard::RunSteps(const sPowerStep* steps) {
    for (const sPowerStep* s = steps; s && s->op != kEnd; ++s) Step(*s);
}

// Most boards run their table as it stands. Y62B, Y63B and K9x need steps that depend on the
// revision or a PMU's trim code, so their sequences are put together here from fixed lists and
// computed steps.
void CPowerSupplyBoard::BoardSteps() {
    const uint32_t rev = boardRevision();
    switch (mBoard.board) {
        case ePsBoard::Y62B:
            RunSteps(kY62BStepsHead);
            // Revision 0x10 gets this step and 0x820 for entry 40. Revision 0x11 gets this step
            // but 0x2820, and later revisions skip it and get 0x2820.
            if (rev == 0x10 || rev == 0x11) Step(Attr(39, 0x20));
            Step(Attr(40, rev == 0x10 ? 0x820 : 0x2820));
            RunSteps(kY62BStepsTail);
            break;
        case ePsBoard::Y63B: {
            RunSteps(kY63BStepsHead);
            // These two levels match the unraised ones that MiscOutputSet uses for Analog2 on
            // channel 0, so clearing the flag there returns entry 28 to its power-up voltage.
            // Change them together.
            Step(V(28, trimOneToThree() ? 2450 : 2460));
            if (rev == 0x10 || rev == 0x11) Step(Attr(38, 0x20));
            Step(Attr(39, rev == 0x10 ? 0x820 : 0x2820));
            // The two bucks trade voltages on the later revisions.
            const bool swapped = rev == 0x11 || rev == 0x20 || rev == 0x21;
            // The buck that gets 1630 mV is also the one configured with 2, and the other entry is
            // raised. At revision 0x20 that means Buck(21), 1630 mV on 21, 1300 mV on 42 and
            // S(42); at 0x10 it means Buck(42), 1300 mV on 21, 1630 mV on 42 and S(21).
            const sPowerStep bucks[] = {Buck(swapped ? 21 : 42, 2), V(21, swapped ? 1630 : 1300),
                                        V(42, swapped ? 1300 : 1630), S(swapped ? 42 : 21), E};
            RunSteps(bucks);
            RunSteps(kY63BStepsTail);
            break;
        }
        case ePsBoard::K9x: {
            CGPIODriverVorod* first = CGPIODriverK9xVorodPMU1::Instance();
            CGPIODriverVorod* second = CGPIODriverK9xVorodPMU2::Instance();
            // Codes 0 to 4 get the full set of values written over what the chip holds; from 5 up
            // they are left alone. A missing driver skips the list, which could not reach the chip
            // anyway.
            if (first && first->TrimCodeGet() <= 4) {
                CLogger::Print("Vorod PMU1 OTP Overwrite. trimcode %x\n", first->TrimCodeGet());
                RunSteps(kK9xPmu1Overwrite);
            }
            // The limit differs from the first PMU's: here code 3 is already left as it is.
            if (second && second->TrimCodeGet() <= 2) {
                CLogger::Print("Vorod PMU2 OTP Overwrite. trimcode %x\n", second->TrimCodeGet());
                RunSteps(kK9xPmu2Overwrite);
            }
            RunSteps(kK9xStepsTail);
            break;
        }
        default: RunSteps(mBoard.steps); break;
    }
}

// Brings the board up between two trace points. The board steps run in full whether or not this is
// a reinit; the flag matters to the DAC alone, which is handled after them.
void CPowerSupplyBoard::CmdInit(bool reinit) {
    IspTracePoint(ktrace::kPmuInitStart);
    CLogger::Print(mBoard.initFormat, "CmdInit", IspSeconds());
    BoardSteps();
    if (mBoard.dacBus >= 0) BiasDacStep(reinit);
    IspTracePoint(ktrace::kPmuInitDone);
}

// Creates the DAC when first needed, then writes both bias levels. If the bus is missing mDac
// stays null and the next CmdInit tries again; meanwhile the two MiscOutputSet calls are refused
// with a debug message.
void CPowerSupplyBoard::BiasDacStep(bool reinit) {
    CSMBusController* bus = BoardSmbController(static_cast<uint32_t>(mBoard.dacBus));
    if (!mDac && bus) {
        // The extra 8 bytes leave room for the "VSPAD" suffix, and snprintf cuts the name rather
        // than overrun the buffer.
        char name[kObjectNameBytes + 8];
        snprintf(name, sizeof name, "%sVSPAD", Name());
        mDac = new CCD3710(name, this, bus);
    }
    // The reset comes before the levels are written, so the writes below are what the DAC is left
    // with.
    if (reinit && mDac) mDac->Reset();
    // K9x goes back to the default levels at each init. Y62B and Y63B reapply the last ones set,
    // which MiscOutputSet keeps in mVneg and mVpos.
    const bool k9x = mBoard.board == ePsBoard::K9x;
    MiscOutputSet(ePowerOutputVneg, k9x ? kVnegDefault : mVneg, 0, 0);
    MiscOutputSet(ePowerOutputVpos, k9x ? kVposDefault : mVpos, 0, 0);
}

// Forces the listed lines low in order. Boards without a list do nothing here, and Y62B and Y63B
// pause afterwards before returning. The DAC object is kept for the next CmdInit.
void CPowerSupplyBoard::CmdDeInit() {
    for (size_t i = 0; i < mBoard.forcedOffCount; ++i) BoardGpioForceSet(mBoard.forcedOff[i], false);
    if (mBoard.board == ePsBoard::Y62B || mBoard.board == ePsBoard::Y63B) ZIV_scheduler_pause(2000);
}

// ---- device power (Kaltro drives its devices itself)

uint32_t CPowerSupplyBoard::CmdTurnOnDevicePower(unsigned int bits) {
    return mBoard.board == ePsBoard::Kaltro ? KaltroDevicePower(bits, true) : CPowerSupply::CmdTurnOnDevicePower(bits);
}

uint32_t CPowerSupplyBoard::CmdTurnOffDevicePower(unsigned int bits) {
    return mBoard.board == ePsBoard::Kaltro ? KaltroDevicePower(bits, false)
                                            : CPowerSupply::CmdTurnOffDevicePower(bits);
}

// Switches the devices of one channel. The top byte of bits is the channel and the rest are rail
// bits: 0x04000009 means channel 4, rails 0 and 3. It returns 1 even if the channel is out of
// range or has no device.
uint32_t CPowerSupplyBoard::KaltroDevicePower(unsigned int bits, bool on) {
    const unsigned long channel = bits >> 24;
    const uint32_t rails = bits & 0xFFFFFF;
    const char* op = on ? "CmdTurnOnDevicePower" : "CmdTurnOffDevicePower";
    if (on) IspTracePoint(ktrace::kPmuPoweronStart);
    CLogger::Print("%s: 0x:%x TS: %f \n", op, rails, IspSeconds());
    // A diagnostics image drives the rails directly and bypasses the device drivers, so the
    // shutdown read-backs below are not logged in that case.
    if (diagsImage) {
        EnablePowerRail(on, channel, rails);
    } else if (channel < kChannels) {
        // Pairs a channel with the GPIO entry whose level is logged after switching. The table
        // drives nothing; a channel that is not listed, such as 3, just logs no level.
        static constexpr struct {
            uint8_t channel;
            uint8_t entry;
            const char* format;
        } kShutdowns[] = {
            {2, 10, "%s: TS: %f %s FCAM CAM2_SHUTDOWN=%x\n"},
            {0, 15, "%s: TS: %f %s WIDE_SHUTDOWN=%x\n"},
            {4, 16, "%s: TS: %f %s SWIDE_SHUTDOWN=%x\n"},
            {1, 36, "%s: TS: %f %s TELE_SHUTDOWN=%x\n"},
        };
        // Rail 0 is handled before rail 3 both when turning on and when turning off. Rail 3 is
        // accepted for channels 0, 1 and 4, and other rail bits are ignored here.
        for (uint32_t rail : {0u, 3u}) {
            if (!(rails & (1u << rail)) || (rail == 3 && channel != 0 && channel != 1 && channel != 4)) continue;
            // A rail without a device is skipped and not marked, so the recorded rail state
            // changes only where a driver was called.
            if (CDeviceDriverPeripheral* d = Device(channel, rail)) {
                on ? d->PowerOn() : d->PowerOff();
                MarkRail(channel, rail, on);
            }
            // The read-back follows rail 0 alone and is logged even if that rail had no device.
            if (rail != 0) continue;
            for (const auto& s : kShutdowns)
                if (s.channel == channel)
                    CLogger::Print(s.format, op, IspSeconds(), on ? "Enable" : "Disable", BoardGpioRead(s.entry));
        }
    }
    // Turning on closes the trace interval opened above. Turning off records no trace points and
    // ends with a short delay instead.
    if (on) IspTracePoint(ktrace::kPmuPoweronDone);
    else ISP_delay(nullptr, 1);
    return 1;
}

// ---- adjustable outputs

uint32_t CPowerSupplyBoard::NotSupportedLine(const char* op, int line) {
    // Returns the 0 that its callers pass on as their own result. They hand in __LINE__, so the
    // message points at the refusing call. It is meant for K71x and K81x: any board other than
    // K71x is printed as K81x.
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print(mBoard.board == ePsBoard::K71x ? "K71x Power: %s %s %d not supported\n"
                                                      : "K81x Power: %s %s %d not supported\n",
                       Name(), op, line);
    return 0;
}

// Returns 0 both when the entry has no driver and when the driver's call returns 0. The optional
// missing flag tells these cases apart, so the caller can log the right message.
uint32_t CPowerSupplyBoard::SetEntryVoltage(uint32_t index, int mV, const char*, bool* missing) {
    uint16_t line = 0;
    CGPIODriver* d = EntryDriver(index, &line);
    if (missing) *missing = d == nullptr;
    return d ? d->SetVoltage(line, mV) : 0;
}

// Sets an adjustable output. The switch first settles the boards that delegate, accept without
// acting (Kaltro) or refuse; Y61A, Y62A, Y62B, Y63B and K9x go on to the actuator, Analog2 and
// bias branches.
uint32_t CPowerSupplyBoard::MiscOutputSet(ePowerOutputSrc src, float value, int flag, unsigned long channel) {
    const ePsBoard b = mBoard.board;
    const bool dbg = mDbgLevel >= kDbgLevelError;
    switch (b) {
        case ePsBoard::K704:
        case ePsBoard::K86x:
        case ePsBoard::U6642: return CPowerSupply::MiscOutputSet(src, value, flag, channel);
        case ePsBoard::Kaltro: return 1;
        case ePsBoard::U227q:
        case ePsBoard::R500: return 0;
        case ePsBoard::K71x:
        case ePsBoard::K81x: return NotSupportedLine("MiscOutputSet", __LINE__);
        default: break;
    }
    if ((src == ePowerOutputActuator || src == ePowerOutputActuatorLevel) && mBoard.actuator >= 0) {
        // A level outside what a supply can give (NaN included) is a failed set.
        const bool inRange = value >= 0.0f && value <= 65535.0f;
        // For ePowerOutputActuator the value is millivolts with the fraction dropped, so 2800.7
        // becomes 2800. For the level variant the value is ignored and the flag picks 2900 or
        // 2400. The range is tested before the cast because converting NaN or an oversized float
        // to int is undefined.
        const int mV = src == ePowerOutputActuator ? (inRange ? static_cast<int>(value) : -1) : (flag ? 2900 : 2400);
        bool missing = false;
        // A level of -1 skips the driver call and leaves missing false, so an out-of-range value
        // is reported as a failed set and not as a missing driver.
        if (mV >= 0 && SetEntryVoltage(static_cast<uint32_t>(mBoard.actuator), mV, "MiscOutputSet", &missing)) return 1;
        if (missing) {
            if (dbg) CLogger::Print("%s: %s Missing GPIO LUT or driver for RCAM wide\n", Name(), "MiscOutputSet");
        } else if (dbg) {
            if (src == ePowerOutputActuator) CLogger::Print("%s: voltage set failed %f mV\n", Name(), value);
            else CLogger::Print("%s: voltage set failed %d mV\n", Name(), mV);
        }
        return 0;
    }
    if (src == ePowerOutputAnalog2 && b != ePsBoard::K9x) {
        // One row per board and channel that has this output. raised is the level with the flag
        // set; without it the level is 1950 mV. For example Y62B channel 1 with the flag puts 2550
        // mV on entry 28. The 0 for Y63B channel 0 is never used, as its level comes from the trim
        // code.
        struct {
            ePsBoard board;
            unsigned long channel;
            uint32_t entry;
            int raised;
        } static constexpr kAnalog2[] = {
            {ePsBoard::Y61A, 0, 28, 2400}, {ePsBoard::Y61A, 4, 26, 2550}, {ePsBoard::Y62A, 0, 28, 2400},
            {ePsBoard::Y62A, 4, 26, 2550}, {ePsBoard::Y62B, 0, 30, 2400}, {ePsBoard::Y62B, 1, 28, 2550},
            {ePsBoard::Y62B, 4, 47, 2550}, {ePsBoard::Y63B, 0, 28, 0},    {ePsBoard::Y63B, 4, 26, 2550},
        };
        for (const auto& a : kAnalog2) {
            if (a.board != b || a.channel != channel) continue;
            int mV = flag ? a.raised : 1950;
            if (b == ePsBoard::Y63B && channel == 0)
                mV = trimOneToThree() ? (flag ? 2750 : 2450) : (flag ? 2760 : 2460);
            bool missing = false;
            SetEntryVoltage(a.entry, mV, "MiscOutputSet", &missing);
            if (missing && dbg)
                CLogger::Print("%s: %s Missing GPIO LUT or driver for GPIO %i\n", Name(), "MiscOutputSet", a.entry);
            return 1;
        }
        // Reached when the board has no row for the channel, for example channel 2.
        if (dbg) CLogger::Print("%s: ch (%zu) not supported\n", Name(), static_cast<size_t>(channel));
        return 0;
    }
    if ((src == ePowerOutputVpos || src == ePowerOutputVneg) && mBoard.dacBus >= 0) {
        // Possible on a board with a DAC bus if no CmdInit has run yet or the bus was not found.
        // The requested level is then not remembered.
        if (!mDac) {
            if (dbg) CLogger::Print("%s: %s pVSPAD not initialized\n", Name(), "MiscOutputSet");
            return 0;
        }
        // The value is also stored after the write, because BiasDacStep needs it to restore the
        // outputs on Y62B and Y63B after a reset.
        mDac->SetVoutLevel(src, value);
        (src == ePowerOutputVpos ? mVpos : mVneg) = value;
        return 0;
    }
    if (dbg) CLogger::Print("%s %s: %x not supported\n", Name(), "MiscOutputSet", src);
    return 0;
}

// The first group answers from the DAC and gives 0 while there is none. U227q and R500 have no DAC
// bus, so mDac stays null and they always give 0.
uint32_t CPowerSupplyBoard::MiscOutputParamGet(ePowerOutputParam param, unsigned int* out) {
    switch (mBoard.board) {
        case ePsBoard::Y62B:
        case ePsBoard::Y63B:
        case ePsBoard::K9x:
        case ePsBoard::U227q:
        case ePsBoard::R500: return mDac && out ? (mDac->MiscOutputParamGet(param, out) ? 1 : 0) : 0;
        case ePsBoard::K71x:
        case ePsBoard::K81x: return NotSupportedLine("MiscOutputParamGet", __LINE__);
        default: return CPowerSupply::MiscOutputParamGet(param, out);
    }
}

// Passes the four arguments unchanged to the DAC on the boards that have one. A 0 can also mean
// that no DAC exists yet.
unsigned long long CPowerSupplyBoard::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                unsigned long long d) {
    const ePsBoard board = mBoard.board;
    if ((board == ePsBoard::Y62B || board == ePsBoard::Y63B || board == ePsBoard::K9x) && mDac)
        return mDac->SpecialFn(a, b, c, d);
    return 0;
}

// Serves one kind of request, a structure whose first field is -1. It then calls GpioInfo() on the
// connectivity table, if there is one, and returns 1; the structure itself is not filled in here.
uint32_t CPowerSupplyBoard::MeasurementsReadGet(sPowerSupplyMeasurements* m) {
    const ePsBoard b = mBoard.board;
    if (b == ePsBoard::Kaltro || b == ePsBoard::U227q || b == ePsBoard::R500) return 0;
    if (!m || m->first != -1) return 0;
    if (CConnectivityTable::instance) CConnectivityTable::instance->GpioInfo();
    return 1;
}

// ---- measurements

uint32_t CPowerSupplyBoard::ManualConversionRead(uint16_t regOffset, uint16_t index) {
    // Reads a conversion from the chip chosen by index: 0 is the first bridge, 1 the second and 16
    // the actuator supply's driver. 0xFFFF stands for no reading.
    const ePsBoard b = mBoard.board;
    switch (b) {
        case ePsBoard::K704:
        case ePsBoard::K86x:
        case ePsBoard::U6642: return CPowerSupply::ManualConversionRead(regOffset, index);
        case ePsBoard::K71x:
        case ePsBoard::K81x: return NotSupportedLine("ManualConversionRead", __LINE__);
        case ePsBoard::U227q:
        case ePsBoard::R500: return 0xFFFF;
        default: break;
    }
    CGPIODriver* d = nullptr;
    // Index 1 is refused on Y61A and Y62A, and index 16 on boards without an actuator entry. Both
    // then take the "not supported" branch.
    if (index == 0) d = firstBridge();
    else if (index == 1 && b != ePsBoard::Y61A && b != ePsBoard::Y62A) d = secondBridge();
    else if (index == 16 && mBoard.actuator >= 0) {
        // On Y63B the offset 0xFFFF is not a register: it asks for the computed actuator current
        // instead.
        if (b == ePsBoard::Y63B && regOffset == 0xFFFF) return Y63BCurrentSense();
        uint16_t line = 0;
        d = EntryDriver(static_cast<uint32_t>(mBoard.actuator), &line);
    } else {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s %s:index 0x%x/regOffset 0x%x not supported\n", Name(), "ManualConversionRead", index,
                           regOffset);
        // Kaltro reports an unsupported index as 0, so its callers cannot tell this from a real
        // reading of 0.
        return b == ePsBoard::Kaltro ? 0 : 0xFFFF;
    }
    return d ? static_cast<uint32_t>(d->GetOutputs(regOffset, false)) : 0xFFFF;
}

// The actuator supply's current: the bridge ADC across the sense path,
// with and without the expander's sense selected.
uint32_t CPowerSupplyBoard::Y63BCurrentSense() {
    // Takes one ADC sample with each sense setting and scales the difference, so an offset common
    // to both samples cancels out. With samples 100 and 200 the result is 100 * 1.22, or 122.
    CGPIODriverBrannik* exp = CGPIODriverBrannik::Instance();
    uint16_t line = 0;
    // The cast is unchecked: entry 14 of the Y63B map must belong to a Vorod driver. A null from
    // EntryDriver stays null and is caught below.
    auto* adc = static_cast<CGPIODriverVorod*>(EntryDriver(14, &line));
    if (!exp || !adc) return 0xFFFF;
    exp->ConfigureCurrentSense(true, true);
    const int a = static_cast<int>(adc->ManualConversionADC1(1));
    exp->ReadRevCode();
    exp->ConfigureCurrentSense(true, false);
    const int b = static_cast<int>(adc->ManualConversionADC1(1));
    // The fraction is dropped towards zero. Going through int keeps a negative difference well
    // defined: -10 gives -12, returned as 0xFFFFFFF4.
    return static_cast<uint32_t>(static_cast<int>(static_cast<float>(b - a) * 1.22f));
}

// ---- bias DAC health

uint32_t CPowerSupplyBoard::ValidateConfig() {
    // Checks the bias DAC on the three boards that have one. The others return 0, so 0 means
    // either no fault or nothing to check.
    switch (mBoard.board) {
        case ePsBoard::Y62B:
        case ePsBoard::Y63B:
        case ePsBoard::K9x: return DacCheck();
        case ePsBoard::K71x:
        case ePsBoard::K81x: return NotSupportedLine("ValidateConfig", __LINE__);
        default: return 0;
    }
}

// Reads the DAC's registers straight from the bus, so it works even before mDac exists. It
// collects fault bits, state machine bytes and configuration, and returns kDacFault if any of them
// is wrong.
uint32_t CPowerSupplyBoard::DacCheck() {
    CSMBusController* bus = BoardSmbController(static_cast<uint32_t>(mBoard.dacBus));
    if (!bus) {
        CLogger::Print("VOVO I2C Missing!\n");
        return kDacFault;
    }
    // The zero fill matters because just the last read's status is tested. If an earlier read
    // leaves its buffer untouched, the zeros fail the state machine or configuration check below.
    uint8_t fsm[3] = {}, cfg1f = 0, cfg[4] = {}, flt[3] = {};
    // Start registers of the four reads, which cover 0x53 to 0x55, 0x1F, 0x25 to 0x28, and 0x43 to
    // 0x45.
    const uint8_t regs[4] = {0x53, 0x1F, 0x25, 0x43};
    bus->Read(CCD3710::kAddress, &regs[0], 1, fsm, 3, kSMBDefaultTimeout);
    bus->Read(CCD3710::kAddress, &regs[1], 1, &cfg1f, 1, kSMBDefaultTimeout);
    bus->Read(CCD3710::kAddress, &regs[2], 1, cfg, 4, kSMBDefaultTimeout);
    const uint32_t st = bus->Read(CCD3710::kAddress, &regs[3], 1, flt, 3, kSMBDefaultTimeout);
    if (st != 0) {
        CLogger::Print("VOVO I2C error! (%x)\n", st);
        return kDacFault;
    }
    // Logged on each successful read, healthy or not. cfg[2], register 0x27, is read as part of
    // the block but neither printed nor checked.
    CLogger::Print(
        "VOVO (%x): FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x CFG 0x1F=0x%x 0x25=0x%x 0x26=0x%x 0x28=0x%x FSM "
        "0x53=0x%x 0x54=0x%x 0x55=0x%x\n",
        0u, flt[0], flt[1], flt[2], cfg1f, cfg[0], cfg[1], cfg[3], fsm[0], fsm[1], fsm[2]);
    // Indexed by register, counted from 0x43, and then by bit. A value of 0x10 in register 0x44 is
    // row 1, bit 4: "VPOS_UV (Under-voltage)".
    static const char* const kFaults[3][8] = {
        {"SIMO_NO_SVC", "SIMO_BAD_FCE", "Input (Dozire) - Expected on Dozire fault...", "OTP", "TSD (Thermal Shutdown)",
         "RST (Digital Core Reset)", "SIMO_BAD_STATE.", "Clock (Bad Oscillator)"},
        {"VPOS_PROG (VPOS_VAL > VPOS_MAX)", "S1_IMAX (S1 Inductor Over-Current)", "VPOS_FLT_SU (PreCheck)",
         "VNEG_UV (Under-voltage)", "VPOS_UV (Under-voltage)", "VIN_UV (Under-voltage)", "V3_UV (Under-voltage)",
         "VIO_UV (Under-voltage)"},
        {"VNEG_PROG (VNEG_VAL > VNEG_MAX)", "S4_IMAX (S4 Inductor Over-Current)", "VNEG_IAVG (Average Over-Current)",
         "VNEG_OV (Over-voltage)", "VPOS_OV (Over-voltage)", "VIN_OV (Over-voltage)", "V3_OV (Over-voltage)",
         "VIO_OV (Over-voltage)"},
    };
    uint32_t result = 0;
    // Goes through all 24 bits without stopping at the first hit, so the log names each fault that
    // is set. A single one is enough for a fault result.
    for (int r = 0; r < 3; ++r) {
        for (int bit = 0; bit < 8; ++bit) {
            if (!(flt[r] & (1u << bit))) continue;
            CLogger::Print("VOVO Fault Decode 0x%x bit %d: %s\n", 0x43 + r, bit, kFaults[r][bit]);
            result = kDacFault;
        }
    }
    // Tests registers 0x53 and 0x55. The middle byte, 0x54, appears in the log but does not affect
    // the result.
    if (fsm[0] != 0x44 || fsm[2] != 0x88) {
        CLogger::Print("VOVO FSM Fault!\n");
        result = kDacFault;
    }
    // The configuration passes when register 0x28 reads 0xFF and 0x1F, 0x25 and 0x26 are all
    // nonzero. Returning result here, not 0, keeps a fault found by the earlier checks.
    if (cfg[3] == 0xFF && cfg1f && cfg[0] && cfg[1]) return result;
    CLogger::Print("VOVO Config Fault!\n");
    return kDacFault;
}
