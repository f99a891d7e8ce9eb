/*
 * Each *_argument reader takes the arguments object and a name, and returns nothing when the name
 * is absent or null. Otherwise it checks the JSON type here and hands the value's text to the
 * shared app checks, throwing ArgumentError through refuse with the argument's name in front.
 * check_argument_names deals with unknown and missing names on its own, and the *_schema builders
 * produce the matching listings.
 */
#include "mcp/tool_arguments.h"

#include "app/text_checks.h"

namespace ravik::mcp {
namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& problem) {
  throw ArgumentError("参数 " + name + "：" + problem);
}

std::string listed_names(const Json& properties) {
  std::string names;
  // Joins the property names with a separator for the unknown-argument message, using a
  // placeholder when the schema has none.
  for (const auto& [name, schema] : properties.items()) names += (names.empty() ? "" : "、") + name;
  return names.empty() ? "（无）" : names;
}

// A null value counts as absent, so {"limit": null} is treated as no limit at all; arguments that
// are not an object find nothing.
const Json* found(const Json& arguments, const char* name) {
  if (!arguments.is_object()) return nullptr;
  const auto entry = arguments.find(name);
  return entry == arguments.end() || entry->is_null() ? nullptr : &*entry;
}

}  // namespace

void check_argument_names(const Json& arguments, const Json& schema) {
  if (!arguments.is_null() && !arguments.is_object()) throw ArgumentError("参数须为 JSON 对象");
  // at() throws when the schema has no properties, so every schema passed here must list them.
  const Json& properties = schema.at("properties");
  if (arguments.is_object()) {
    for (const auto& [name, value] : arguments.items()) {
      if (!properties.contains(name))
        throw ArgumentError("未知参数 " + name + "；可用的参数：" + listed_names(properties));
    }
  }
  for (const Json& name : schema.value("required", Json::array())) {
    // A required argument given as null fails the same way as a missing one.
    if (found(arguments, name.get_ref<const std::string&>().c_str()) == nullptr) {
      throw ArgumentError("缺少参数 " + name.get<std::string>());
    }
  }
}

std::optional<std::string> text_argument(const Json& arguments, const char* name,
                                         std::string (*problem)(std::string& value)) {
  const Json* value = found(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) refuse(name, "须为文本，收到 " + value->dump());
  std::string text = value->get<std::string>();
  // UTF-8 is checked before the caller's problem runs; that check receives the text by reference
  // and may rewrite it, and the rewritten text is what gets returned.
  if (std::string fault = app::utf8_problem(text); !fault.empty()) refuse(name, fault);
  if (std::string fault = problem(text); !fault.empty()) refuse(name, fault);
  return text;
}

std::string visible_line_check(std::string& value) { return app::visible_line_problem(value); }

std::optional<std::int64_t> integer_argument(const Json& arguments, const char* name, std::int64_t min,
                                             std::int64_t max) {
  const Json* value = found(arguments, name);
  if (value == nullptr) return std::nullopt;
  // The JSON text of the value is checked as the flag's text would be: a
  // fraction, a text or a number outside are refused with the range.
  const std::string written = value->is_string() ? value->get<std::string>() : value->dump();
  // A number written as a string, such as "5", is refused here even though its text would pass.
  if (!value->is_number()) refuse(name, "须为" + app::integer_range_text(min, max) + "，收到 " + value->dump());
  if (std::string fault = app::integer_problem(written, min, max); !fault.empty()) refuse(name, fault);
  return std::stoll(written);
}

std::optional<std::vector<std::string>> text_list_argument(const Json& arguments, const char* name,
                                                           std::string (*problem)(std::string& value),
                                                           std::size_t max_items) {
  const Json* value = found(arguments, name);
  if (value == nullptr) return std::nullopt;
  // Non-arrays, empty arrays and overlong arrays are all refused, so a list that is given always
  // holds 1 to max_items texts.
  if (!value->is_array() || value->empty() || value->size() > max_items) {
    refuse(name, "须为 1 到 " + std::to_string(max_items) + " 项文本的列表");
  }
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < value->size(); ++i) {
    // Each item is wrapped as a one-key object under a name like name[2], so text_argument checks
    // it and its errors name the item by index.
    const std::string item_name = std::string(name) + "[" + std::to_string(i) + "]";
    const Json single{{item_name, (*value)[i]}};
    texts.push_back(*text_argument(single, item_name.c_str(), problem));
  }
  return texts;
}

std::optional<double> seconds_argument(const Json& arguments, const char* name, double max_seconds) {
  const Json* value = found(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) refuse(name, "须为" + app::seconds_range_text(max_seconds) + "，收到 " + value->dump());
  // The number's JSON text is what gets checked, so 1.5 is checked as "1.5" against 0 to
  // max_seconds.
  if (std::string fault = app::seconds_problem(value->dump(), max_seconds); !fault.empty()) refuse(name, fault);
  return value->get<double>();
}

std::optional<bool> boolean_argument(const Json& arguments, const char* name) {
  const Json* value = found(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) refuse(name, "须为 true 或 false，收到 " + value->dump());
  return value->get<bool>();
}

Json text_schema(const std::string& description) { return Json{{"type", "string"}, {"description", description}}; }

// integer_schema states a minimum but no maximum, even though integer_argument also checks a max.
Json integer_schema(const std::string& description, std::int64_t min) {
  return Json{{"type", "integer"}, {"minimum", min}, {"description", description}};
}

Json text_list_schema(const std::string& description, std::size_t max_items) {
  return Json{{"type", "array"},
              {"items", {{"type", "string"}}},
              {"minItems", 1},
              {"maxItems", max_items},
              {"description", description}};
}

Json seconds_schema(const std::string& description, double max_seconds) {
  return Json{{"type", "number"}, {"minimum", 0}, {"maximum", max_seconds}, {"description", description}};
}

Json boolean_schema(const std::string& description, bool default_value) {
  return Json{{"type", "boolean"}, {"default", default_value}, {"description", description}};
}

}  // namespace ravik::mcp
