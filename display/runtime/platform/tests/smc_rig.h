// The SMC service on its own mailbox pair under a provider of its own, as
// the display service makes it, for tests on the SMC model.
#pragma once
#include "display/runtime/endpoint/mailbox_endpoint.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/platform/smc_link.h"
#include "display/runtime/platform/tests/platform_fixture.h"

namespace smc_rig {

// Null when the endpoint or the service does not attach.
inline QumbSMCService* start() {
    auto* parent = new platform_test::Provider();
    parent->init(nullptr);
    auto* endpoint = new QumbMailboxEndpoint(platform_test::named("qumbsmc-service-ep"), smc_endpoint_config());
    if (!parent->attachClient(endpoint, nullptr)) return nullptr;
    auto* smc = new QumbSMCService(platform_test::named("qumbsmc-service"));
    return endpoint->attachClient(smc, nullptr) ? smc : nullptr;
}

}  // namespace smc_rig
