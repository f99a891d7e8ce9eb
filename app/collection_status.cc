/*
 * Classifies a collector's JSON result as blocked, partial or completed by reading a few of its
 * keys. collection_status asks is_blocked first, so a blocked result stays blocked even when
 * sections are also missing. Only after that does has_missing_sections choose partial over
 * completed. Absent keys read as JSON null through entry_or_null, and null fails every type test
 * below.
 */
#include "app/collection_status.h"

#include <algorithm>
#include <string>

#include "ravik/seller_sprite_legacy/domain/exceptions.h"

namespace ravik::app {
namespace {

using ravik::seller_sprite_legacy::domain::SellerSpriteCaptchaRequiredError;
using ravik::seller_sprite_legacy::domain::SellerSpriteLoginRequiredError;

// An error record counts only when it is an object whose "code" is a string equal to one of the
// two exception codes. Other records, and codes of other types, are ignored.
bool is_access_error(const Json& record) {
  if (!record.is_object()) return false;
  const auto code = record.find("code");
  if (code == record.end() || !code->is_string()) return false;
  const std::string& text = code->get_ref<const std::string&>();
  return text == SellerSpriteCaptchaRequiredError::code || text == SellerSpriteLoginRequiredError::code;
}

const Json& entry_or_null(const Json& result, const char* key) {
  static const Json null_value;
  const auto found = result.find(key);
  return found == result.end() ? null_value : *found;
}

}  // namespace

bool is_blocked(const Json& result) {
  if (!result.is_object()) return false;
  if (!is_empty_entry(result, "captcha_required")) return true;
  const Json& logged_in = entry_or_null(result, "logged_in");
  // Only an explicit false blocks; a missing or non-boolean "logged_in" leaves the result
  // unblocked.
  if (logged_in.is_boolean() && !logged_in.get<bool>()) return true;
  const Json& errors = entry_or_null(result, "errors");
  return errors.is_array() && std::any_of(errors.begin(), errors.end(), is_access_error);
}

bool has_missing_sections(const Json& result) {
  const Json& missing = entry_or_null(result, "missing_sections");
  return missing.is_array() && !missing.empty();
}

OutcomeStatus collection_status(const Json& result) {
  if (is_blocked(result)) return OutcomeStatus::blocked;
  return has_missing_sections(result) ? OutcomeStatus::partial : OutcomeStatus::completed;
}

}  // namespace ravik::app
