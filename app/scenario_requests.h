// The SellerSprite API scenarios as data for a front end: the registry's
// public listing, one scenario's description, and the request a scenario
// makes of given parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

// Every registered scenario's public dictionary (to_public_dict), in the
// registry's order.
[[nodiscard]] RAVIK_APP_EXPORT std::vector<Json> scenario_list();

// The public dictionary of the scenario `scenario_id`; throws
// std::invalid_argument (from the registry) for an unknown one.
[[nodiscard]] RAVIK_APP_EXPORT Json scenario_details(const std::string& scenario_id);

struct ScenarioRequestArgs {
  Json params = Json::object();  // the caller's parameters, a JSON object
  std::string site = "us";
  std::string period = "30d";
  std::int64_t page_size = 50;
};

// {"scenario_id", "endpoint", "high_frequency_endpoint" (null when the
// scenario has none for this payload), "referer", "payload"}: the request
// the scenario makes of `args`. Throws as the scenario's build_payload does
// for parameters it refuses.
[[nodiscard]] RAVIK_APP_EXPORT Json scenario_request(const std::string& scenario_id, const ScenarioRequestArgs& args);

}  // namespace ravik::app
