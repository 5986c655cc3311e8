// The README's commands, its graph example and its frame-token table, run as
// the README writes them, show what the README says they show.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph_file.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Readme() { return ReadText(fs::path(TESSARINE_SOURCE_DIR) / "README.md"); }

// The text under a heading, up to the next heading of its level or above.
std::string Section(const std::string& readme, const std::string& heading) {
  const std::size_t begin = readme.find("\n" + heading + "\n");
  if (begin == std::string::npos) return "";
  const std::size_t level = heading.find(' ');
  std::size_t end = begin + heading.size() + 2;
  while ((end = readme.find("\n#", end)) != std::string::npos) {
    const std::size_t hashes = readme.find_first_not_of('#', end + 1) - (end + 1);
    if (hashes <= level) break;
    ++end;
  }
  return readme.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The first ```json block of a text.
std::string JsonBlock(const std::string& text) {
  const std::size_t begin = text.find("```json\n");
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find("\n```", begin);
  return text.substr(begin + 8, end - begin - 8);
}

// The first `name` in backticks that matches `pattern`.
std::string Named(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex("`(" + pattern + ")`")) ? match[1].str() : "";
}

// The lines of code blocks that run the host built in `build/`.
std::vector<std::string> HostCommands(const std::string& readme) {
  std::vector<std::string> commands;
  std::istringstream lines(readme);
  const std::string prefix = "    build/bin/tessarine-host ";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) commands.push_back(line.substr(prefix.size()));
  return commands;
}

// Log texts with the numbers after '=' left out: stamps and times differ
// from run to run.
std::string WithoutNumbers(const std::string& text) {
  return std::regex_replace(text, std::regex("=[-+0-9.e]+"), "=#");
}

// What the README shows is part of the actual result: objects may leave keys
// out, logs lines (kept in order); stamps are some whole number; everything
// else is equal.
void ExpectShown(const host::Json& shown, const host::Json& actual, const std::string& place) {
  if (shown.is_object()) {
    ASSERT_TRUE(actual.is_object()) << place << ": " << actual.dump();
    for (const auto& [key, value] : shown.items()) {
      ASSERT_TRUE(actual.contains(key)) << place << "." << key << " is not in " << actual.dump();
      if (key == "stamp") {
        EXPECT_TRUE(actual[key].is_number_integer()) << place << ".stamp";
      } else if (key == "log" || key == "init" || key == "term") {
        std::size_t at = 0;
        for (const host::Json& line : value) {
          while (at < actual[key].size() &&
                 !(actual[key][at][0] == line[0] &&
                   WithoutNumbers(actual[key][at][1].get<std::string>()) == WithoutNumbers(line[1].get<std::string>())))
            ++at;
          EXPECT_LT(at, actual[key].size()) << place << "." << key << ": " << line.dump() << " is not logged (in this order) in "
                                            << actual[key].dump(1);
          ++at;
        }
      } else {
        ExpectShown(value, actual[key], place + "." + key);
      }
    }
  } else if (shown.is_array()) {
    ASSERT_TRUE(actual.is_array()) << place << ": " << actual.dump();
    ASSERT_EQ(shown.size(), actual.size()) << place << ": " << actual.dump();
    for (std::size_t i = 0; i < shown.size(); ++i) ExpectShown(shown[i], actual[i], place + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(shown, actual) << place;
  }
}

// A fresh folder that holds a copy of the examples, as the clone's root does.
fs::path CloneLikeFolder(const std::string& name) {
  const fs::path folder = fs::path(::testing::TempDir()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(fs::path(TESSARINE_SOURCE_DIR) / "examples", folder / "examples", fs::copy_options::recursive);
  return folder;
}

TEST(ReadmeTest, TheGraphExampleIsTheFileItNames) {
  const std::string section = Section(Readme(), "### Graph files");
  const std::string file = Named(section, "examples/[^`]+\\.json");
  ASSERT_FALSE(file.empty()) << section;
  EXPECT_EQ(host::Json::parse(JsonBlock(section)), host::Json::parse(ReadText(fs::path(TESSARINE_SOURCE_DIR) / file)));
}

TEST(ReadmeTest, TheCommandsRunCleanlyAndGiveTheResultShown) {
  const std::string readme = Readme();
  const std::vector<std::string> commands = HostCommands(readme);
  ASSERT_GE(commands.size(), 1u) << "the README shows no command";
  const fs::path clone = CloneLikeFolder("readme_clone");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string line = "cd '" + clone.string() + "' && " + TESSARINE_HOST_PATH + " " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // No error or fatal line, no warning.
    EXPECT_FALSE(std::regex_search(output, std::regex("(^|\n)[124] "))) << output;
  }
  const std::string section = Section(readme, "### The result");
  const std::string resultFile = Named(section, "out/[^`]+\\.json");
  ASSERT_FALSE(resultFile.empty()) << section;
  ASSERT_TRUE(fs::exists(clone / resultFile)) << "no command of the README writes " << resultFile;
  ExpectShown(host::Json::parse(JsonBlock(section)), host::Json::parse(ReadText(clone / resultFile)), "result");
  // Everything the examples wrote is under out/.
  for (const auto& entry : fs::recursive_directory_iterator(clone)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), clone).string();
    const bool copied = fs::exists(fs::path(TESSARINE_SOURCE_DIR) / relative);
    EXPECT_TRUE(copied || relative.rfind("out/", 0) == 0) << relative << " was written outside out/";
  }
}

// Each row of the frame-token table names the file GridIO writes.
TEST(ReadmeTest, TheFrameTokenTableIsWhatGridIOWrites) {
  const std::string section = Section(Readme(), "## The frame token of file and grid names");
  const std::regex row("\n\\| `([^`]*)` \\| (-?[0-9]+) \\| `([^`]*)` \\|");
  int rows = 0;
  for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it, ++rows) {
    const std::string name = (*it)[1], expanded = (*it)[3];
    const int frame = std::stoi((*it)[2]);
    SCOPED_TRACE(name + " at frame " + std::to_string(frame));
    const fs::path folder = fs::path(::testing::TempDir()) / ("frame_token_" + std::to_string(rows));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const host::Json graph = {
        {"nodes",
         {{"grid", {{"type", "VDB_CreateGrid"}, {"ports", {{"BackgroundValue", {{"float", 0}}}}}}},
          {"writer",
           {{"type", "VDB_GridIO"},
            {"ports",
             {{"inVDBGrid", "@grid.outVDBGrid"}, {"Mode", 2}, {"FilePath", folder.string()}, {"FileName", name},
              {"Frame", frame}}}}}}},
        {"pull", {"writer.outVDBGrid"}}};
    host::RunOptions options;
    options.echoLog = false;
    host::RunGraph(TessarinePlugin(), graph, "graph.json", folder.string(), options);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder)) written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{expanded + ".vdb"});
  }
  EXPECT_GE(rows, 5) << section;
}

}  // namespace
}  // namespace tessarine::testing
