/*
 * Loads the skill's default question templates through AskpoolService and turns each one into a
 * JSON object for a front end. The question total is summed once while loading, so callers read
 * question_count instead of walking the templates again.
 */
#include "app/question_bank.h"

#include <utility>

#include "ravik/amazon_rufus/services/askpool_service.h"

namespace ravik::app {

using amazon_rufus::domain::Question;
using amazon_rufus::domain::QuestionTemplate;

QuestionBank load_question_bank(const std::optional<std::string>& skills_dir) {
  QuestionBank bank{.templates = amazon_rufus::services::AskpoolService(skills_dir).load_templates()};
  for (const QuestionTemplate& question_template : bank.templates) {
    // The sum covers every template, and an empty template list leaves the count at zero.
    bank.question_count += question_template.questions.size();
  }
  return bank;
}

Json template_to_json(const QuestionTemplate& question_template) {
  Json questions = Json::array();
  // The questions stay in the template's order, and each position is written as stored rather than
  // taken from its place in the array.
  for (const Question& question : question_template.questions) {
    questions.push_back({{"id", question.id}, {"text", question.text}, {"position", question.position}});
  }
  return {
      {"id", question_template.id},
      {"description", question_template.description},
      {"preferred_version_index", question_template.preferred_version_index},
      {"questions", std::move(questions)},
      {"created_at", question_template.created_at},
      {"updated_at", question_template.updated_at},
  };
}

}  // namespace ravik::app
