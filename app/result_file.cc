/*
 * Writes a result dictionary as indented JSON to the run directory's result file and reports
 * failure with the file's path.
 */
#include "app/result_file.h"

#include <exception>
#include <stdexcept>

#include "app/run_layout.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::filesystem::path save_result_file(const std::filesystem::path& run_dir, const Json& result) {
  const std::filesystem::path file = run_dir / run_layout::kResultFile;
  try {
    ravik::shared::write_file_atomically(file, to_pretty_json(result) + '\n');
  } catch (const std::exception&) {
    // The nested exception keeps the system's reason while the outer message names the file.
    std::throw_with_nested(std::runtime_error("无法保存结果文件 " + file.string()));
  }
  return file;
}

}  // namespace ravik::app
