/*
 * Thin adapters from the SellerSprite scenario registry to JSON for a front end. Each function
 * looks the scenario up by id and returns either its public dictionary or the request it would
 * make.
 */
#include "app/scenario_requests.h"

#include <optional>

#include "ravik/seller_sprite/api/scenarios.h"

namespace ravik::app {

using seller_sprite::api::get_scenario;
using seller_sprite::api::SellerSpriteScenario;

std::vector<Json> scenario_list() { return seller_sprite::api::list_scenarios(); }

Json scenario_details(const std::string& scenario_id) { return get_scenario(scenario_id).to_public_dict(); }

Json scenario_request(const std::string& scenario_id, const ScenarioRequestArgs& args) {
  const SellerSpriteScenario& scenario = get_scenario(scenario_id);
  const Json body = scenario.build_payload(
      {.params = args.params, .site = args.site, .period = args.period, .page_size = args.page_size});
  // The endpoint, high-frequency endpoint and referer are all derived from the built payload. When
  // args are left as they are, they reflect site "us", period "30d" and page size 50.
  const std::optional<std::string> high_frequency = scenario.high_frequency_endpoint_for(body);
  return Json{
      {"scenario_id", scenario.scenario_id()},
      {"endpoint", scenario.endpoint_for(body)},
      {"high_frequency_endpoint", high_frequency ? Json(*high_frequency) : Json()},
      {"referer", scenario.build_referer(body)},
      {"payload", body},
  };
}

}  // namespace ravik::app
