// The Rufus question bank of an installed skill as data for a front end:
// its default question templates and how many questions they hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ravik/amazon_rufus/domain/models.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

struct QuestionBank {
  std::vector<amazon_rufus::domain::QuestionTemplate> templates;
  std::size_t question_count = 0;  // over all templates
};

// The templates of the skill under `skills_dir` (as AskpoolService finds
// it; absent: its default place). Throws as AskpoolService::load_templates.
[[nodiscard]] RAVIK_APP_EXPORT QuestionBank load_question_bank(const std::optional<std::string>& skills_dir);

// The template as a JSON object: "id", "description",
// "preferred_version_index", "questions" (each "id", "text", "position"),
// "created_at", "updated_at".
[[nodiscard]] RAVIK_APP_EXPORT Json template_to_json(const amazon_rufus::domain::QuestionTemplate& question_template);

}  // namespace ravik::app
