// The names block at pm_buffer 0x4000: domain and agent labels, the
// request-register records, the host floors and windows.
#pragma once
#include <stdint.h>

constexpr uint32_t kNamesOffset = 0x4000;
constexpr uint32_t kNamesBytes = 1296;
constexpr uint32_t kNamesDomains = 4;
constexpr uint32_t kNamesDomainBytes = 44;
constexpr uint32_t kNamesAgentsAt = 176;
constexpr uint32_t kNamesAgents = 32;
constexpr uint32_t kNamesAgentBytes = 24;
constexpr uint32_t kNamesRequestsAt = 944;
constexpr uint32_t kNamesRequests = 8;
constexpr uint32_t kNamesRequestBytes = 40;
constexpr uint32_t kNamesFloorsAt = 1264;
constexpr uint32_t kNamesWindowsAt = 1280;

#pragma pack(push, 1)
struct pm_names_level {
    char label[8];
    uint32_t value;
};
struct pm_names_domain {
    char label[8];
    pm_names_level levels[3];
};
struct pm_names_agent {
    char name[8];
    uint32_t domain;
    uint32_t levels[3];
};
struct pm_names_request {
    char name[16];
    uint32_t type;
    uint64_t address;
    uint64_t doorbell;
    uint32_t bit;
};
#pragma pack(pop)
static_assert(sizeof(pm_names_domain) == kNamesDomainBytes);
static_assert(sizeof(pm_names_agent) == kNamesAgentBytes);
static_assert(sizeof(pm_names_request) == kNamesRequestBytes);
static_assert(kNamesAgentsAt == kNamesDomains * kNamesDomainBytes);
static_assert(kNamesRequestsAt == kNamesAgentsAt + kNamesAgents * kNamesAgentBytes);
static_assert(kNamesFloorsAt == kNamesRequestsAt + kNamesRequests * kNamesRequestBytes);
static_assert(kNamesWindowsAt + 4 * kNamesDomains == kNamesBytes);

// Writes the domain and agent labels (PM initialisation).
void pm_names_publish();
// The labels the property names use: empty for a domain above 3 or a level
// above 2.
const char* pm_names_domain_label(uint32_t domain);
const char* pm_names_level_label(uint32_t domain, uint32_t level);
// Publishes one request-register record; false when all 8 are taken.
bool pm_names_add_request(const pm_names_request& record);
void pm_names_host_limits(uint32_t domain);
// Forgets the published request records (tests start afresh).
void pm_names_reset();
