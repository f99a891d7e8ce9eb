// Reading a tool call's arguments, in the words the command uses for its
// flags: each value is checked for its JSON type here and for its content
// by the checks the command shares (app/text_checks.h); anything wrong is
// an ArgumentError whose message names the argument, for the agent to read
// in the tool's error result.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravik/json.h"

namespace ravik::mcp {

class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws unless `arguments` is an object (null counts as {}) whose keys are
// properties of `schema` and which holds every property `schema` requires.
void check_argument_names(const Json& arguments, const Json& schema);

// The text argument `name`, when given; throws when it is no string, or
// when `problem` (a check of app/text_checks.h; it may put the value in its
// usual form) finds fault with it.
std::optional<std::string> text_argument(const Json& arguments, const char* name,
                                         std::string (*problem)(std::string& value));

// app::visible_line_problem in the form text_argument takes.
std::string visible_line_check(std::string& value);

// The whole number `name` from `min` to `max`, when given.
std::optional<std::int64_t> integer_argument(const Json& arguments, const char* name, std::int64_t min,
                                             std::int64_t max);

// The list of texts `name`, when given: at least one and at most
// `max_items`, each checked by `problem` as text_argument does.
std::optional<std::vector<std::string>> text_list_argument(const Json& arguments, const char* name,
                                                           std::string (*problem)(std::string& value),
                                                           std::size_t max_items);

// The number of seconds `name` (a fraction allowed) from 0 to `max_seconds`,
// when given.
std::optional<double> seconds_argument(const Json& arguments, const char* name, double max_seconds);

// The true or false `name`, when given.
std::optional<bool> boolean_argument(const Json& arguments, const char* name);

// The JSON schema of a text / whole number / true-or-false argument,
// described by `description`.
Json text_schema(const std::string& description);
Json integer_schema(const std::string& description, std::int64_t min);
Json boolean_schema(const std::string& description, bool default_value);
Json text_list_schema(const std::string& description, std::size_t max_items);
Json seconds_schema(const std::string& description, double max_seconds);

}  // namespace ravik::mcp
