// `ravik seller-sprite export` through the built command, on run
// directories written by the tests: the CSV files byte for byte, the
// workbook as unzip and its sheet XML show it, the refusals, and what stands
// where the files go (only regular files are replaced, a CSV set whole).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/terminal/exit_codes.h"
#include "ravik/shared/file_io.h"
#include "tests/support/cli_test_support.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using process::ProcessRequest;
using process::ProcessResult;
using process::run_process;
using shared::read_file;
using shared::write_file_atomically;
using testing_support::ravik_request;
using testing_support::run_ravik;
using testing_support::TempDir;

// The UTF-8 byte order mark every CSV file starts with; expected texts prepend it, and the line
// splitter below skips its three bytes.
constexpr const char* kBom = "\xEF\xBB\xBF";

// The parts of a result that every collection has beside its sections.
Json with_common_entries(Json result) {
  // These entries are not record lists. With --verbose they appear as skipped parts ("files" has
  // no data item, "errors" is not an object), which the first test checks.
  result["files"] = {{"collect_html", "collect/page.html"}};
  result["captcha_required"] = false;
  result["missing_sections"] = Json::array();
  result["errors"] = Json::array();
  return result;
}

// Builds a payload with the list under data.items. total is the item count, e.g. 2 for two items;
// as a plain number it never becomes a table.
Json keyword_mining_payload(Json items) {
  return {{"code", "OK"}, {"data", {{"total", items.size()}, {"items", std::move(items)}}}};
}

// Names of the files in `dir`, sorted.
std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Sorted so that comparisons do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary directory. It serves as both the configuration root and the
// command's working directory, so a relative --out lands inside it.
class ExportTest : public testing::Test {
 protected:
  // Prepends the subcommand words. It is kept apart from ravik() so that a test can wrap argv
  // before running, as the file-size-limit test does.
  ProcessRequest request(std::vector<std::string> args) {
    args.insert(args.begin(), {"seller-sprite", "export"});
    return ravik_request(args, temp_.path() / "config", temp_.path());
  }
  // Runs the built command and waits for it, capturing exit code, standard output and standard
  // error.
  ProcessResult ravik(std::vector<std::string> args) { return run_process(request(std::move(args))); }

  // A run directory under the test's directory holding `file` with `text`.
  fs::path run_with(const std::string& name, const std::string& file, const std::string& text) {
    const fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    write_file_atomically(dir / file, text);
    return dir;
  }

  TempDir temp_;
};

// The columns are the union of all records' keys in the order first met: extra, tags and meta
// occur only in the second record and so come last. Fields holding a comma, quote, LF or CR are
// quoted, with inner quotes doubled. Arrays and objects are written as compact JSON, null and
// absent fields are empty, and each line ends in CR LF.
TEST_F(ExportTest, CsvQuotesFieldsAndJoinsTheRecordsColumnsInFirstSeenOrder) {
  const Json result = with_common_entries({
      {"keyword_mining", keyword_mining_payload({
                             {{"keyword", "yoga mat, thick"},
                              {"note", "say \"hi\""},
                              {"rank", 1},
                              {"ratio", 0.25},
                              {"amazonChoice", true}},
                             {{"keyword", "瑜伽垫\n加厚"},
                              {"rank", 2},
                              {"extra", nullptr},
                              {"note", "a\rb"},
                              {"tags", {"a", "b"}},
                              {"meta", {{"x", 1}, {"名", "值"}}}},
                         })},
  });
  // dump(2) writes indented JSON; the command reads it the same as the compact form used
  // elsewhere.
  const fs::path run = run_with("run", "result.json", result.dump(2));

  // With no flags the format is csv and the table goes under RUN_DIR/export, named after its
  // entry.
  const ProcessResult exported = ravik({run.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  const fs::path csv = run / "export" / "keyword_mining.csv";
  EXPECT_EQ(read_file(csv),
            std::string(kBom) +
                "keyword,note,rank,ratio,amazonChoice,extra,tags,meta\r\n"
                "\"yoga mat, thick\",\"say \"\"hi\"\"\",1,0.25,true,,,\r\n"
                "\"瑜伽垫\n加厚\",\"a\rb\",2,,,,\"[\"\"a\"\",\"\"b\"\"]\",\"{\"\"x\"\":1,\"\"名\"\":\"\"值\"\"}\"\r\n");
  // Standard output holds just the written path followed by a newline.
  EXPECT_EQ(exported.out, csv.string() + "\n");
  EXPECT_NE(exported.err.find("已导出 keyword_mining：2 行 → " + csv.string() + "\n"), std::string::npos)
      << exported.err;
  EXPECT_EQ(exported.err.find("已跳过"), std::string::npos) << "the parts without records only with --verbose\n"
                                                            << exported.err;

  // The same run again with --verbose writes the same table and adds the skipped lines.
  const ProcessResult verbose = ravik({run.string(), "--verbose"});
  ASSERT_EQ(verbose.exit_code, kExitCompleted) << verbose.err;
  EXPECT_NE(verbose.err.find("已导出 keyword_mining：2 行 → " + csv.string() + "\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("已跳过 files：没有 data 项\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("已跳过 errors：不是对象\n"), std::string::npos) << verbose.err;
}

// Under frequency.data, items and groups are lists of objects and become frequency_items and
// frequency_groups. tags (strings) and pending (empty) are passed over. The single list under
// "../escape" is named by its entry with the leading dot and the slash replaced, giving
// _._escape.csv.
TEST_F(ExportTest, EveryListOfObjectsUnderDataIsOneTableAndNothingElse) {
  const Json frequency = {{"code", "OK"},
                          {"data",
                           {{"phraseCount", 1},
                            {"items", {{{"keyword", "mat"}, {"frequency", 3}}}},
                            {"groups", {{{"group", "yoga"}}}},
                            {"tags", {"a", "b"}},
                            {"pending", Json::array()}}}};
  // An entry's name never leads a file out of the export directory.
  const Json result = with_common_entries(
      {{"frequency", frequency}, {"keyword_mining", nullptr}, {"../escape", keyword_mining_payload({{{"x", 1}}})}});
  // Compact dump: no indentation.
  const fs::path run = run_with("run", "result.json", result.dump());
  const fs::path out = temp_.path() / "tables";

  // --out names a directory that does not exist yet; it is created and receives the CSV set.
  const ProcessResult exported = ravik({run.string(), "--format", "csv", "--out", out.string(), "--verbose"});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  // Exactly three files: keyword_mining is null and yields nothing.
  EXPECT_EQ(file_names(out),
            (std::vector<std::string>{"_._escape.csv", "frequency_groups.csv", "frequency_items.csv"}));
  EXPECT_EQ(read_file(out / "frequency_groups.csv"), std::string(kBom) + "group\r\nyoga\r\n");
  for (const char* line : {"已跳过 frequency.data.tags：不是对象列表\n", "已跳过 frequency.data.pending：空列表\n",
                           "已跳过 keyword_mining：值为 null\n"}) {
    EXPECT_NE(exported.err.find(line), std::string::npos) << line << "\n" << exported.err;
  }
}

TEST_F(ExportTest, BatchRowsLeadWithTheItemAndLinesWithoutAResultArePassedOver) {
  const std::string lines =
      R"({"index": 1, "item": {"keyword": "yoga mat", "site": "us", "period": "30d"}, "status": "completed", )"
      R"("result": {"keyword_mining": {"data": {"items": [{"keyword": "yoga mat", "rank": 1}]}}}, "duration_s": 3.5})"
      "\n"
      R"({"index": 2, "item": {"keyword": "瑜伽垫", "site": "jp"}, "status": "failed", "error": {"message": "超时"}, "duration_s": 1})"
      "\n"
      R"({"index": 3, "item": {"keyword": "pilates", "site": "us"}, "status": "incomplete", "result": {"frequency": null, )"
      R"("keyword_mining": {"data": {"items": [{"keyword": "pilates ring", "bid": 0.5, "rank": 1}]}}}, "duration_s": 2})"
      "\n"
      R"({"index": 4, "item": {"keyword": "cork", "site": "us"}, "status": "comp)";
  // The text has no final newline, so the cut-off fourth line is also the last one.
  const fs::path run = run_with("batch", "results.jsonl", lines);

  const ProcessResult exported = ravik({run.string(), "--verbose"});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  // bid occurs only in the pilates record, so it is the last column and empty in the yoga mat row.
  EXPECT_EQ(read_file(run / "export" / "keyword_mining.csv"), std::string(kBom) +
                                                                  "item.keyword,item.site,keyword,rank,bid\r\n"
                                                                  "yoga mat,us,yoga mat,1,\r\n"
                                                                  "pilates,us,pilates ring,1,0.5\r\n");
  for (const char* line : {"results.jsonl 第 2 行（瑜伽垫，failed）没有结果，已跳过\n",
                           "results.jsonl 第 4 行（最后一行）不完整", "已跳过 frequency：值为 null（1 个结果）\n"}) {
    EXPECT_NE(exported.err.find(line), std::string::npos) << line << "\n" << exported.err;
  }
}

// Index 1 appears twice, and the later line replaces the earlier, so "old row" is dropped.
// Surviving rows follow the file order of their lines (2, then 3), so cork comes before yoga mat
// although its index is higher.
TEST_F(ExportTest, ItemRunAgainByAResumedBatchGivesOnlyItsLatestRows) {
  const std::string lines =
      R"({"index": 1, "item": {"keyword": "yoga mat", "site": "us"}, "status": "incomplete", )"
      R"("result": {"keyword_mining": {"data": {"items": [{"keyword": "old row"}]}}}, "duration_s": 3})"
      "\n"
      R"({"index": 2, "item": {"keyword": "cork", "site": "us"}, "status": "completed", )"
      R"("result": {"keyword_mining": {"data": {"items": [{"keyword": "cork block"}]}}}, "duration_s": 3})"
      "\n"
      R"({"index": 1, "item": {"keyword": "yoga mat", "site": "us"}, "status": "completed", )"
      R"("result": {"keyword_mining": {"data": {"items": [{"keyword": "new row"}]}}}, "duration_s": 3})"
      "\n";
  const fs::path run = run_with("resumed", "results.jsonl", lines);
  // No --verbose, yet the superseded-line notice still appears: notices are printed
  // unconditionally.
  const ProcessResult exported = ravik({run.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  EXPECT_EQ(read_file(run / "export" / "keyword_mining.csv"),
            std::string(kBom) + "item.keyword,item.site,keyword\r\ncork,us,cork block\r\nyoga mat,us,new row\r\n");
  EXPECT_NE(
      exported.err.find(
          "results.jsonl 第 1 行（yoga mat，incomplete）已由同一项后来的结果（results.jsonl 第 3 行）取代，已跳过"),
      std::string::npos)
      << exported.err;
}

// A workbook's contents as unzip shows them.
class Workbook {
 public:
  // Reads an .xlsx archive through the unzip program rather than a library.
  explicit Workbook(fs::path path) : path_(std::move(path)) {}

  // Fails the test unless `unzip -t` accepts the archive.
  void expect_sound() const {
    // `unzip -t` tests every member's checksum; both the exit code and the summary text must
    // agree.
    const ProcessResult test = unzip({"-t", path_.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
  }

  // `unzip -p` writes the member's bytes to standard output. A missing member fails the test
  // through the nonzero exit code, and whatever was printed is returned.
  std::string member(const std::string& name) const {
    const ProcessResult read = unzip({"-p", path_.string(), name});
    EXPECT_EQ(read.exit_code, 0) << name << ": " << read.err;
    return read.out;
  }

  // Each cell of a sheet by its reference ("B2"): its type attribute ("s"
  // text, "b" boolean, "" number), its value with shared strings resolved,
  // and whether it carries a style.
  struct Cell {
    std::string type;
    std::string value;
    bool styled = false;
  };
  // Parses with plain string search, not an XML parser. It relies on the writer's layout: shared
  // strings as <si> items in index order, and each cell as <c r="..."> with a <v>. Values are
  // returned raw, so XML entities stay escaped.
  std::map<std::string, Cell> cells(const std::string& sheet_member) const {
    std::vector<std::string> strings;
    for (const std::string& item : elements(member("xl/sharedStrings.xml"), "<si>", "</si>")) {
      // The text of an <si> is taken after its first '>', the end of its <t> tag; at(0) throws if
      // an item has no </t>.
      strings.push_back(elements(item, ">", "</t>").at(0));  // <t> or <t xml:space="preserve">
    }
    std::map<std::string, Cell> found;
    for (const std::string& element : elements(member(sheet_member), "<c r=\"", "</c>")) {
      // e.g. A2" s="1" t="s"><v>14</v>
      const std::string reference = element.substr(0, element.find('"'));
      const std::string attributes = element.substr(0, element.find('>'));
      Cell cell;
      // The leading space in " t=\"" keeps the match from starting inside a longer attribute name;
      // with no t attribute the type stays "", meaning a number.
      const std::vector<std::string> type = elements(attributes, " t=\"", "\"");
      if (!type.empty()) cell.type = type.front();
      // at(0) requires every cell to hold a <v>. Cells for missing fields are left out rather than
      // written empty, as the C3 check shows.
      cell.value = elements(element, "<v>", "</v>").at(0);
      cell.styled = attributes.find(" s=\"") != std::string::npos;
      // A shared-string cell's <v> is an index into strings, e.g. <v>14</v> becomes
      // strings.at(14).
      if (cell.type == "s") cell.value = strings.at(std::stoul(cell.value));
      found[reference] = cell;
    }
    return found;
  }

 private:
  // The texts between each `open` and the `close` after it, in order.
  static std::vector<std::string> elements(const std::string& xml, const std::string& open, const std::string& close) {
    std::vector<std::string> found;
    // After each match the search resumes past the close, so matches never overlap. An open with
    // no close after it ends the search.
    for (std::size_t start = xml.find(open); start != std::string::npos; start = xml.find(open, start)) {
      start += open.size();
      const std::size_t end = xml.find(close, start);
      if (end == std::string::npos) break;
      found.push_back(xml.substr(start, end - start));
      start = end + close.size();
    }
    return found;
  }

  // The fixed /usr/bin/unzip path means these tests need unzip installed there.
  static ProcessResult unzip(const std::vector<std::string>& args) {
    ProcessRequest request;
    request.argv = {"/usr/bin/unzip"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    return run_process(request);
  }

  fs::path path_;
};

// Numbers and booleans stay typed: a number has no t attribute, and true is t="b" with value 1.
// Text goes through shared strings, and & < > show as entities because cells() does not unescape.
// Only the header row is styled.
TEST_F(ExportTest, WorkbookKeepsNumbersAsNumbersUnderABoldFrozenHeader) {
  const Json result = with_common_entries({
      {"keyword_mining", keyword_mining_payload({
                             {{"keyword", "瑜伽垫, 加厚 & <厚>"},
                              {"rank", 1},
                              {"ratio", 0.25},
                              {"amazonChoice", true},
                              {"tags", {"a"}},
                              {"id", 12345678901234567}},
                             {{"keyword", "mat"}, {"rank", 2}},
                         })},
      {"Keyword_Mining", keyword_mining_payload({{{"x", 1}}})},
      {"reverse:[stats]/*?\\' of a very long entry name", keyword_mining_payload({{{"x", 1}}})},
      {"关键词关键词关键词关键词关键词关键词关键词关键词关键词关键词关键词", keyword_mining_payload({{{"x", 1}}})},
  });
  // The run directory's name, run-42, becomes the default workbook name.
  const fs::path run = run_with("run-42", "result.json", result.dump());

  // The default workbook is named after the run directory, also when it is
  // given with a trailing slash.
  const ProcessResult exported = ravik({run.string() + "/", "--format", "xlsx"});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  // A single workbook holds all four lists as sheets; no CSV file is made.
  EXPECT_EQ(file_names(run / "export"), std::vector<std::string>{"run-42.xlsx"});
  const Workbook book(run / "export" / "run-42.xlsx");
  book.expect_sound();

  // sheet1 is the first list, keyword_mining.
  const std::map<std::string, Workbook::Cell> cells = book.cells("xl/worksheets/sheet1.xml");
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"A1", "s", "keyword"},
      {"B1", "s", "rank"},
      {"F1", "s", "id"},
      {"A2", "s", "瑜伽垫, 加厚 &amp; &lt;厚&gt;"},
      {"B2", "", "1"},
      {"C2", "", "0.25"},
      {"D2", "b", "1"},
      {"E2", "s", R"(["a"])"},
      // More digits than Excel keeps: text, so that none is lost.
      {"F2", "s", "12345678901234567"},
      {"A3", "s", "mat"},
      {"B3", "", "2"},
  };
  for (const auto& [reference, type, value] : expected) {
    SCOPED_TRACE(reference);
    ASSERT_TRUE(cells.contains(reference));
    EXPECT_EQ(cells.at(reference).type, type);
    EXPECT_EQ(cells.at(reference).value, value);
    EXPECT_EQ(cells.at(reference).styled, reference.ends_with('1')) << "only the header row is styled (bold)";
  }
  EXPECT_FALSE(cells.contains("C3")) << "a field the record lacks is an empty cell";
  EXPECT_NE(book.member("xl/styles.xml").find("<b/>"), std::string::npos);
  const std::string sheet = book.member("xl/worksheets/sheet1.xml");
  // The frozen pane splits after row 1, so the header stays in view when scrolling.
  EXPECT_NE(sheet.find(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
            std::string::npos)
      << sheet;

  const std::string workbook = book.member("xl/workbook.xml");
  for (const char* name : {R"(<sheet name="keyword_mining")", R"(<sheet name="Keyword_Mining_2")",
                           R"(<sheet name="reverse__stats______ of a very ")",
                           // Cut after 31 characters, not bytes.
                           R"(<sheet name="关键词关键词关键词关键词关键词关键词关键词关键词关键词关键词关")"}) {
    EXPECT_NE(workbook.find(name), std::string::npos) << name << "\n" << workbook;
  }
}

// The parent directories of --out do not exist yet and are created; standard output lists the
// workbook path.
TEST_F(ExportTest, WorkbookGoesWhereOutSays) {
  const fs::path run = run_with(
      "run", "result.json", with_common_entries({{"keyword_mining", keyword_mining_payload({{{"rank", 1}}})}}).dump());
  const fs::path book = temp_.path() / "out" / "new" / "book.xlsx";
  const ProcessResult exported = ravik({run.string(), "--format", "xlsx", "--out", book.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  EXPECT_EQ(exported.out, book.string() + "\n");
  EXPECT_EQ(file_names(book.parent_path()), std::vector<std::string>{"book.xlsx"});
  Workbook(book).expect_sound();
}

// Text starting with =, +, @, -, tab or CR gets a leading apostrophe, unless it reads as a plain
// number (-5, +2.5e-3); JSON numbers are never changed. When the field also needs quoting, the
// apostrophe goes inside the quotes, as with the comma in @SUM(1,1) or the CR.
TEST_F(ExportTest, CsvTextThatASpreadsheetWouldTakeForAFormulaGetsAnApostrophe) {
  struct Case {
    const char* name;
    Json value;
    std::string field;  // as the CSV line holds it
  };
  const std::vector<Case> cases = {
      {"command", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"link", R"(=HYPERLINK("http://x","y"))", R"csv("'=HYPERLINK(""http://x"",""y"")")csv"},
      {"plus", "+1+1", "'+1+1"},
      {"at", "@SUM(1,1)", R"csv("'@SUM(1,1)")csv"},
      {"minus", "-2+3", "'-2+3"},
      {"tab", "\t=1", "'\t=1"},
      {"carriage return", "\r=1", "\"'\r=1\""},
      {"a lone sign", "-", "'-"},
      {"text that parses as a plain number", "-5", "-5"},
      {"signed decimal with exponent", "+2.5e-3", "+2.5e-3"},
      {"JSON number", -5, "-5"},
      {"JSON decimal", -0.25, "-0.25"},
      {"sign inside", "a=b", "a=b"},
      {"space first", " =1", " =1"},
      {"empty", "", ""},
  };
  Json items = Json::array();
  for (const Case& test : cases) items.push_back({{"v", test.value}});
  // A last record whose only key looks like a formula checks the header too. It adds a second
  // column, which is why every case line ends in an empty field after a comma.
  items.push_back({{"=1+1", "header"}});
  const fs::path run =
      run_with("run", "result.json", with_common_entries({{"keyword_mining", keyword_mining_payload(items)}}).dump());

  const ProcessResult exported = ravik({run.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  const std::string text = read_file(run / "export" / "keyword_mining.csv");
  std::vector<std::string> lines;
  // Splits on CR LF after the BOM; a line without its CR LF terminator fails the assertion.
  for (std::size_t start = std::string(kBom).size(), end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << text;
    // A quoted field may hold CR LF of its own; these cases hold none.
    lines.push_back(text.substr(start, end - start));
  }
  // One header line, one line per case and the line of the extra record.
  ASSERT_EQ(lines.size(), cases.size() + 2) << text;
  EXPECT_EQ(lines.front(), "v,'=1+1") << "a field name is a text cell too";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(lines[i + 1], cases[i].field + ",");
  }
}

// `text` as a spreadsheet program reads a stored text: each _xHHHH_, taken
// from left to right without overlap, is the character HHHH.
std::string decode_stored_text(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size();) {
    // An escape needs _x, four hex digits and a closing _ six places on, and at + 6 < size keeps
    // that index in range. For example, _x0041_ gives A, and the scan then moves 7 characters on.
    const bool escape = text.compare(at, 2, "_x") == 0 && at + 6 < text.size() && text[at + 6] == '_' &&
                        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                                    text.begin() + static_cast<std::ptrdiff_t>(at) + 6,
                                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!escape) {
      decoded += text[at++];
      continue;
    }
    const unsigned long code = std::stoul(text.substr(at + 2, 4), nullptr, 16);
    // Only ASCII codes are expected here; the char cast below would not hold a larger code.
    EXPECT_LT(code, 0x80u) << "the test decodes ASCII escapes only";
    decoded += static_cast<char>(code);
    at += 7;
  }
  return decoded;
}

// Every text must come back as written after storing and decoding. A literal _xHHHH_ is stored
// with its opening underscore escaped as _x005F_, so decoding leaves the literal. Lookalikes that
// are not valid escapes (capital X, three digits, a G) decode to themselves.
TEST_F(ExportTest, WorkbookTextThatLooksLikeAnEscapeReadsBackAsWritten) {
  const std::vector<std::string> texts = {
      "_x0041_",
      "_x0041_x0042_",
      "SKU_x0041\x01rest",
      "a\x01\x1f"
      "b",
      "x_x005F_y",
      "_X0041_",
      "_x004_",
      "_x00G1_",
      "__x0041__",
  };
  Json items = Json::array();
  for (const std::string& text : texts) items.push_back({{"v", text}});
  // A key that looks like an escape checks the header row as well; it lands in B1 because v is the
  // first column.
  items.push_back({{"_x0041_", 1}});
  const fs::path run =
      run_with("run", "result.json", with_common_entries({{"keyword_mining", keyword_mining_payload(items)}}).dump());
  const fs::path book = temp_.path() / "book.xlsx";

  const ProcessResult exported = ravik({run.string(), "--format", "xlsx", "--out", book.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  const std::map<std::string, Workbook::Cell> cells = Workbook(book).cells("xl/worksheets/sheet1.xml");
  ASSERT_TRUE(cells.contains("A2"));
  EXPECT_EQ(cells.at("A2").value, "_x005F_x0041_") << "the underscore that opens a literal escape is itself escaped";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Case i is on row i + 2, below the header.
    const std::string reference = "A" + std::to_string(i + 2);
    ASSERT_TRUE(cells.contains(reference));
    EXPECT_EQ(decode_stored_text(cells.at(reference).value), texts[i]) << cells.at(reference).value;
  }
  ASSERT_TRUE(cells.contains("B1"));
  EXPECT_EQ(decode_stored_text(cells.at("B1").value), "_x0041_") << "in a header too";
}

// After every refusal there is no export directory, nothing in a_dir, a_file still reads "keep"
// and standard output is empty.
TEST_F(ExportTest, RefusalsSayWhyAndWriteNothing) {
  const std::string no_lists = with_common_entries({{"frequency", nullptr}, {"keyword_mining", nullptr}}).dump();
  const std::string records = with_common_entries({{"keyword_mining", keyword_mining_payload({{{"rank", 1}}})}}).dump();
  // 32768 characters, one more than the 32767 limit the expected message names.
  const std::string oversized =
      with_common_entries({{"keyword_mining", keyword_mining_payload({{{"text", std::string(32768, 'x')}}})}}).dump();
  struct Case {
    const char* name;
    std::string file;  // written into the run directory unless empty
    std::string text;
    std::vector<std::string> flags;
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no run directory", "", "", {}, kExitError, "错误：运行目录不存在："},
      {"no result file", "notes.txt", "", {}, kExitError, "中没有 result.json 或 results.jsonl"},
      {"result.json not JSON", "result.json", "{\"frequency\": ", {}, kExitError, "result.json 不是有效的 JSON"},
      {"result.json not an object", "result.json", "[1, 2]", {}, kExitError, "result.json 不是 JSON 对象"},
      {"a whole line not JSON",
       "results.jsonl",
       "{\"item\": \n{}\n",
       {},
       kExitError,
       "results.jsonl 第 1 行：不是有效的 JSON，已跳过\nresults.jsonl 第 2 行：index 须为正整数，收到 （无），已跳过\n"},
      {"no record lists", "result.json", no_lists, {}, kExitError, "的结果中没有可导出的记录列表"},
      {"csv out is a file",
       "result.json",
       records,
       {"--out", "a_file"},
       kExitError,
       "导出位置 a_file 已存在且不是目录"},
      {"out's extension names no format",
       "result.json",
       records,
       {"--out", "a_dir/book.txt"},
       kExitUsage,
       "无法从 a_dir/book.txt 的扩展名判断导出格式"},
      {"cell over Excel's limit",
       "result.json",
       oversized,
       {"--format", "xlsx", "--out", "a_dir/book.xlsx"},
       kExitError,
       "工作表 keyword_mining 第 2 行 text 列：文本超过 Excel 单元格 32767 个字符的上限"},
      {"unknown format", "result.json", records, {"--format", "pdf"}, kExitUsage, "--format"},
  };
  // a_file lies in the command's working directory, so --out a_file names an existing plain file.
  write_file_atomically(temp_.path() / "a_file", "keep");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path run = temp_.path() / "run";
    // Each case starts without a run directory, and the first case leaves it absent.
    fs::remove_all(run);
    if (!test.file.empty()) run_with("run", test.file, test.text);
    fs::remove_all(temp_.path() / "a_dir");
    // a_dir is recreated empty for each case, so a file left by one case cannot hide another
    // case's write.
    fs::create_directories(temp_.path() / "a_dir");

    std::vector<std::string> args{run.string()};
    args.insert(args.end(), test.flags.begin(), test.flags.end());
    const ProcessResult exported = ravik(args);
    EXPECT_EQ(exported.exit_code, test.exit_code) << exported.err;
    EXPECT_NE(exported.err.find(test.message), std::string::npos) << exported.err;
    EXPECT_EQ(exported.out, "");
    EXPECT_FALSE(fs::exists(run / "export"));
    EXPECT_TRUE(file_names(temp_.path() / "a_dir").empty());
    EXPECT_EQ(read_file(temp_.path() / "a_file"), "keep");
  }
}

// A result with two record lists: "frequency" (one short row) and
// "keyword_mining" (`mining_rows` rows of about 100 bytes each).
std::string two_table_result(int mining_rows) {
  // Each keyword is 90 characters, so 100 rows clearly exceed the 4 KiB write limit below while
  // one row does not. The result has no common entries, so these two lists are its only parts.
  Json items = Json::array();
  for (int row = 0; row < mining_rows; ++row) items.push_back({{"keyword", std::string(90, 'k')}, {"rank", row}});
  return Json{{"frequency", keyword_mining_payload({{{"word", "mat"}}})},
              {"keyword_mining", keyword_mining_payload(items)}}
      .dump();
}

// What stands at `path`, without following a symlink there.
fs::file_type kind_at(const fs::path& path) { return fs::symlink_status(path).type(); }

// Things other than a regular file, placed where an output file goes.
enum class Obstacle { fifo, symlink, dangling_symlink, directory, device };

struct ObstacleCase {
  const char* name;
  bool workbook;  // else the CSV set, in whose directory frequency.csv is in the way
  Obstacle obstacle;
  // The file type expected at the obstacle after the command: the same kind that was put there.
  fs::file_type kind;
};

class ExportObstacleTest : public ExportTest {
 protected:
  // Exports a run of two tables with `test`'s obstacle in the way (`device`
  // for Obstacle::device) and checks that the command refuses it, writes
  // nothing and leaves the obstacle and what a symlink points to as they were.
  void expect_refused_and_left_as_it_was(const ObstacleCase& test, const fs::path& device = {}) {
    SCOPED_TRACE(test.name);
    const fs::path run = run_with("run", "result.json", two_table_result(1));
    const fs::path dir = temp_.path() / "out";
    const fs::path target = temp_.path() / "target.txt";
    write_file_atomically(target, "keep");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // For the CSV set the obstacle is frequency.csv, the first of the two tables by name. For the
    // workbook it is the --out path itself. A device uses the path passed in, which lies outside
    // dir.
    const fs::path obstacle = test.obstacle == Obstacle::device ? device
                              : test.workbook                   ? dir / "book.xlsx"
                                                                : dir / "frequency.csv";
    switch (test.obstacle) {
      // Opening a FIFO for writing blocks until a reader appears; the test expects a refusal, not
      // a write.
      case Obstacle::fifo: ASSERT_EQ(::mkfifo(obstacle.c_str(), 0600), 0); break;
      // The link points to target.txt, whose "keep" text is checked afterwards to show nothing was
      // written through the link.
      case Obstacle::symlink: fs::create_symlink(target, obstacle); break;
      case Obstacle::dangling_symlink: fs::create_symlink(temp_.path() / "nowhere", obstacle); break;
      case Obstacle::directory: fs::create_directories(obstacle); break;
      case Obstacle::device: break;
    }

    // The workbook case names the obstacle with --out. The CSV case names the directory, so the
    // obstacle is met as one of the set's files.
    const ProcessResult exported =
        ravik(test.workbook ? std::vector<std::string>{run.string(), "--format", "xlsx", "--out", obstacle}
                            : std::vector<std::string>{run.string(), "--out", dir.string()});
    EXPECT_EQ(exported.exit_code, kExitError) << exported.err;
    EXPECT_NE(exported.err.find(obstacle.string() + " 已存在且不是普通文件"), std::string::npos) << exported.err;
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(kind_at(obstacle), test.kind);
    // No sibling named after the obstacle plus a dot may remain, so nothing was begun beside it.
    for (const std::string& name : file_names(obstacle.parent_path())) {
      EXPECT_FALSE(name.starts_with(obstacle.filename().string() + ".")) << "written beside it: " << name;
    }
    std::vector<std::string> left_in_dir;
    // dir must hold only the obstacle when the obstacle is in dir, and nothing at all for a device
    // elsewhere.
    if (obstacle.parent_path() == dir) left_in_dir.push_back(obstacle.filename().string());
    EXPECT_EQ(file_names(dir), left_in_dir) << "nothing else was written";
    EXPECT_EQ(read_file(target), "keep");
  }
};

TEST_F(ExportObstacleTest, AnythingButARegularFileInTheWayIsRefusedAndLeftAsItWas) {
  for (const ObstacleCase& test : {
           ObstacleCase{"workbook onto a FIFO", true, Obstacle::fifo, fs::file_type::fifo},
           ObstacleCase{"workbook onto a symlink", true, Obstacle::symlink, fs::file_type::symlink},
           ObstacleCase{"workbook onto a dangling symlink", true, Obstacle::dangling_symlink, fs::file_type::symlink},
           ObstacleCase{"CSV table onto a FIFO", false, Obstacle::fifo, fs::file_type::fifo},
           ObstacleCase{"CSV table onto a symlink", false, Obstacle::symlink, fs::file_type::symlink},
           ObstacleCase{"CSV table onto a directory", false, Obstacle::directory, fs::file_type::directory},
       }) {
    expect_refused_and_left_as_it_was(test);
  }
}

TEST_F(ExportObstacleTest, ADeviceInTheWayOfTheWorkbookIsRefusedAndLeftAsItWas) {
  // A character device of the test's own, so that a command that wrongly
  // replaced it harms nothing else; where the test may not make one (not
  // root), the system's /dev/null, which such a user cannot replace.
  const fs::path own_device = temp_.path() / "null-device";
  fs::path device = "/dev/null";
  // Making a character device needs privilege; an ordinary user falls back to /dev/null.
  if (::mknod(own_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    device = own_device;
  } else if (::geteuid() == 0) {
    GTEST_SKIP() << "no character device to try: root without the right to make one";
  }
  expect_refused_and_left_as_it_was({"workbook onto a device", true, Obstacle::device, fs::file_type::character},
                                    device);
}

// The first table would fit under the limit and the second would not. Both old files must keep
// their contents, so a failure on the second table leaves the first one unreplaced too.
TEST_F(ExportTest, CsvSetThatCannotBeWrittenWholeLeavesTheOldSetUntouched) {
  const fs::path dir = temp_.path() / "out";
  fs::create_directories(dir);
  write_file_atomically(dir / "frequency.csv", "old frequency");
  write_file_atomically(dir / "keyword_mining.csv", "old keyword mining");
  // The first table fits under the file size limit below, the second does
  // not: the command's writes beyond 4 KiB fail (EFBIG, the signal ignored).
  const fs::path run = run_with("run", "result.json", two_table_result(100));
  ProcessRequest limited = request({run.string(), "--out", dir.string()});
  // bash wraps the command. trap '' XFSZ ignores the signal, so an oversized write fails with an
  // error instead of killing the process. ulimit -f 4 sets the limit in 1 KiB blocks. exec
  // replaces the shell with the command, whose path is $0.
  limited.argv.insert(limited.argv.begin(), {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""});

  const ProcessResult exported = run_process(limited);
  EXPECT_EQ(exported.exit_code, kExitError) << exported.err;
  EXPECT_NE(exported.err.find("无法写入 " + (dir / "keyword_mining.csv").string()), std::string::npos) << exported.err;
  EXPECT_NE(exported.err.find("原有的文件都未改动"), std::string::npos) << exported.err;
  EXPECT_EQ(exported.out, "");
  // Exactly the two old files remain; no temporary file is left in dir.
  EXPECT_EQ(file_names(dir), (std::vector<std::string>{"frequency.csv", "keyword_mining.csv"}));
  EXPECT_EQ(read_file(dir / "frequency.csv"), "old frequency");
  EXPECT_EQ(read_file(dir / "keyword_mining.csv"), "old keyword mining");
}

// Without --format, .xlsx in any case gives a workbook, and a path without extension becomes a
// directory of CSV files. A .csv path is used as is for one table, or as a prefix for several
// (set.csv gives set_frequency.csv). With --format xlsx and an existing directory, the workbook is
// named after the run directory.
TEST_F(ExportTest, FormatAndPlaceFollowOutWhenNoFormatIsGiven) {
  const fs::path one_table =
      run_with("one-table", "result.json",
               with_common_entries({{"keyword_mining", keyword_mining_payload({{{"rank", 1}}})}}).dump());
  const fs::path two_tables = run_with("two-tables", "result.json", two_table_result(1));
  fs::create_directories(temp_.path() / "existing");
  struct Case {
    const char* name;
    fs::path run;
    std::vector<std::string> flags;
    std::vector<std::string> written;  // relative to the test's directory, as listed on standard output
  };
  const std::vector<Case> cases = {
      {"workbook by its extension", two_tables, {"--out", "book.xlsx"}, {"book.xlsx"}},
      {"extension in any case", two_tables, {"--out", "BOOK2.XLSX"}, {"BOOK2.XLSX"}},
      {"a new folder takes a CSV set",
       two_tables,
       {"--out", "tables"},
       {"tables/frequency.csv", "tables/keyword_mining.csv"}},
      {"one table as the CSV file named", one_table, {"--out", "mining.csv"}, {"mining.csv"}},
      {"several tables beside the CSV file named",
       two_tables,
       {"--out", "set.csv"},
       {"set_frequency.csv", "set_keyword_mining.csv"}},
      {"workbook into an existing folder, named after the run",
       two_tables,
       {"--format", "xlsx", "--out", "existing"},
       {"existing/two-tables.xlsx"}},
  };
  // The cases share the test directory, and each one writes different names, so none overwrites
  // another.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> args{test.run.string()};
    args.insert(args.end(), test.flags.begin(), test.flags.end());
    const ProcessResult exported = ravik(args);
    ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
    std::string listing;
    for (const std::string& file : test.written) {
      listing += file + "\n";
      const fs::path path = temp_.path() / file;
      ASSERT_TRUE(fs::is_regular_file(path)) << path;
      if (file.ends_with(".csv")) {
        // rfind(kBom, 0) == 0 holds exactly when the file starts with the BOM.
        EXPECT_EQ(read_file(path).rfind(kBom, 0), 0u) << "a CSV file";
      } else {
        Workbook(path).expect_sound();
      }
    }
    EXPECT_EQ(exported.out, listing);
  }
  EXPECT_FALSE(fs::exists(one_table / "export")) << "nothing went to the default place";
  EXPECT_FALSE(fs::exists(two_tables / "export")) << "nothing went to the default place";
}

// A run.json that parses adds item columns from its keyword or asin and its site; period, command
// and the other fields do not become columns. A missing or damaged run.json leaves only the
// record's own columns, and the export still succeeds.
TEST_F(ExportTest, SingleRunRowsLeadWithTheKeywordOrAsinAndSiteItsRecordNames) {
  const std::string result = with_common_entries({{"keyword_mining", keyword_mining_payload({{{"rank", 1}}})}}).dump();
  struct Case {
    const char* name;
    std::string record;  // run.json, none when empty
    std::string csv;
  };
  const std::vector<Case> cases = {
      {"keyword",
       R"({"command": "collect", "keyword": "瑜伽垫", "site": "jp", "period": "30d",)"
       R"( "started_at": "2026-12-01T08:00:00Z", "status": "completed"})",
       "item.keyword,item.site,rank\r\n瑜伽垫,jp,1\r\n"},
      {"asin",
       R"({"command": "keyword-reverse", "asin": "B0TEST0001", "site": "us",)"
       R"( "started_at": "2026-12-01T08:00:00Z", "status": "completed"})",
       "item.asin,item.site,rank\r\nB0TEST0001,us,1\r\n"},
      {"made by an older version: no record", "", "rank\r\n1\r\n"},
      {"a damaged record", "{\"keyword\": ", "rank\r\n1\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Removed first so that a run.json or export from the previous case cannot carry over.
    fs::remove_all(temp_.path() / "run");
    const fs::path run = run_with("run", "result.json", result);
    if (!test.record.empty()) write_file_atomically(run / "run.json", test.record);
    const ProcessResult exported = ravik({run.string()});
    ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
    EXPECT_EQ(read_file(run / "export" / "keyword_mining.csv"), std::string(kBom) + test.csv);
  }
}

// The width of each column of a sheet, by its number from 1, as the sheet's
// <col min="N" max="N" width="W" .../> elements give them.
std::map<int, double> column_widths(const std::string& sheet) {
  std::map<int, double> widths;
  // Each <col .../> element is cut at its own '/>'. The lambda finds ' name="' and skips
  // name.size() + 3 characters (the space, '=' and the quote) to reach the value. min serves as
  // the key, since each element covers one column.
  for (std::size_t at = sheet.find("<col "); at != std::string::npos; at = sheet.find("<col ", at + 1)) {
    const std::string element = sheet.substr(at, sheet.find("/>", at) - at);
    const auto attribute = [&element](const std::string& name) {
      const std::size_t start = element.find(" " + name + "=\"") + name.size() + 3;
      return element.substr(start, element.find('"', start) - start);
    };
    widths[std::stoi(attribute("min"))] = std::stod(attribute("width"));
  }
  return widths;
}

// Widths follow the longest text in each column, header included. A column that holds only a short
// value keeps the default width, and a very long text is capped so the other columns stay visible.
TEST_F(ExportTest, WorkbookColumnsAreAsWideAsTheirTextUpToACap) {
  const Json result = with_common_entries({{"keyword_mining", keyword_mining_payload({
                                                                  {{"keyword", "瑜伽垫瑜伽垫瑜伽垫"},
                                                                   {"n", 1},
                                                                   {"averageMonthlySearchVolume", 5},
                                                                   {"note", std::string(300, 'x')}},
                                                              })}});
  const fs::path run = run_with("run", "result.json", result.dump());
  // The path is relative, so the workbook lands in the test directory; its extension alone picks
  // xlsx.
  const ProcessResult exported = ravik({run.string(), "--out", "book.xlsx"});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  const std::map<int, double> widths =
      column_widths(Workbook(temp_.path() / "book.xlsx").member("xl/worksheets/sheet1.xml"));
  // One <col> element per column, four in all.
  ASSERT_EQ(widths.size(), 4u);
  // Nine Chinese characters take two columns each.
  EXPECT_GE(widths.at(1), 18.0);
  EXPECT_LT(widths.at(1), 30.0);
  // A short column keeps Excel's default width, a long header is shown whole.
  EXPECT_GE(widths.at(2), 8.0);
  EXPECT_LT(widths.at(2), 10.0);
  EXPECT_GE(widths.at(3), 26.0);
  // A long text does not push the other columns off the screen.
  EXPECT_GE(widths.at(4), 50.0);
  EXPECT_LT(widths.at(4), 52.0);
}

// The failure must surface as the command's own message naming the path, with no line tagged
// [ERROR] on standard error and nothing on standard output.
TEST_F(ExportTest, WorkbookThatCannotBeWrittenIsReportedInOurWordsAlone) {
  const fs::path run = run_with("run", "result.json", two_table_result(1));
  // Nothing can be created in /proc, not even by root.
  const ProcessResult exported = ravik({run.string(), "--out", "/proc/ravik-export-test.xlsx"});
  EXPECT_EQ(exported.exit_code, kExitError);
  EXPECT_NE(exported.err.find("无法写入 /proc/ravik-export-test.xlsx"), std::string::npos) << exported.err;
  EXPECT_EQ(exported.err.find("[ERROR]"), std::string::npos) << "the library's own message reached the user\n"
                                                             << exported.err;
  EXPECT_EQ(exported.out, "");
}

}  // namespace
}  // namespace ravik::cli
