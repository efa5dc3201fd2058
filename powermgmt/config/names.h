// Name tables the parts form report, histogram and property names from.
#pragma once
#include <stdint.h>

// Controller and parameter names: 0-1 the power monitor's controllers, 2-5
// their parameters, 6-14 the fast-die parameters, 15-17 the DRAM power states.
extern const char* const pm_param_names[18];
enum : uint32_t {
    kPmNamePeak = 0,
    kPmNameSustained = 1,
    kPmNameMonitorParams = 2,
    kPmNameFastDieParams = 6,
    kPmNameDramStates = 15
};

// Rails, then the 20 EHUB nodes, the EHUB histogram groups (two empty
// entries after them) and the threshold words.
extern const char* const pm_rail_node_names[38];
enum : uint32_t {
    kPmNameRails = 0,
    kPmNameNodes = 3,
    kPmNodeCount = 20,
    kPmNameEhubGroups = 23,
    kPmNameThresholds = 27
};

// Agents in table order.
extern const char* const pm_agent_names[22];
constexpr uint32_t kPmAgentCount = 22;

// Temperature sensors: the two lists.
extern const char* const pm_sensor_names_low[11];
extern const char* const pm_sensor_names_high[12];

// Other configured items, and the units of the bandwidth channels.
extern const char* const pm_item_names[21];
extern const char* const pm_unit_names[5];
