/*
 * Declares the call that hands the image's main its tables.
 */
#pragma once
#include "alwayson/hub/service/service_table.h"

QelHubTables wakrel_hub_tables();
