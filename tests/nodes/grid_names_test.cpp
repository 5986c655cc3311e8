// The names the grid sources give their grids: the UTF-8 of the host text,
// as every tool users exchange .vdb files with reads them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using host::Json;

// "dichte_ü_密度" as UTF-8 bytes.
constexpr const char* kUtf8Name = "dichte_\xC3\xBC_\xE5\xAF\x86\xE5\xBA\xA6";
// Host text with a lone surrogate: no character, so no UTF-8 form.
const std::wstring kNoUtf8Form = {L'd', static_cast<wchar_t>(0xD800), L'x'};

// A tetrahedron around the origin.
Json Tetrahedron() {
  return Json{{"points", Json::array({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})},
              {"triangles", Json::array({{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}})}};
}

struct Source {
  const char* type;
  const char* tag;
  std::vector<std::pair<std::string, Json>> ports;  // what it needs to make a grid
};

const Source kSources[] = {
    {"VDB_CreateGrid", "CREATEGRID", {{"BackgroundValue", Json::parse(R"({"float": 0.5})")}}},
    {"VDB_FillBoxGrid", "FILLBOX", {{"BackgroundValue", Json::parse(R"({"float": 0.5})")}, {"Fillbox", true}}},
    {"VDB_MeshToGrid", "MESHTOGRID", {{"geometry", Tetrahedron()}}},
    {"VDB_ParticlesToGrid", "PARTICLESTOGRID", {{"PointPosition", Json::array({0, 0, 0})}, {"PointRadius", 0.3}}},
};

class GridNamesTest : public GraphTest {
 protected:
  // One node of each source, its id the node type.
  void AddSource(const Source& source) {
    Add(source.type, source.type);
    for (const auto& [port, value] : source.ports) Set(source.type, port, value);
  }
  openvdb::GridBase::Ptr Made(const Source& source) {
    TakeLog();
    Evaluate({Output(source)});
    return Grid(Output(source));
  }
  static std::string Output(const Source& source) { return std::string(source.type) + ".outVDBGrid"; }
};

TEST_F(GridNamesTest, EachSourceNamesItsGridWithTheUtf8OfTheName) {
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.type);
    AddSource(source);
    for (const char* name : {kUtf8Name, "plain_ascii?"}) {
      Set(source.type, "gridName", name);
      const auto grid = Made(source);
      ASSERT_TRUE(grid);
      EXPECT_EQ(grid->getName(), name);
    }
  }
}

TEST_F(GridNamesTest, ANameWithoutUtf8FormIsRefusedAndThePreviousGridKept) {
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.type);
    AddSource(source);
    Set(source.type, "gridName", "first");
    const auto first = Made(source);
    ASSERT_TRUE(first);
    const std::uint32_t stamp = Record(Output(source))->stamp;

    graph().SetData(source.type, "gridName", StringElement(kNoUtf8Form));
    const auto kept = Made(source);
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4,
                         std::string("[VDB][") + source.tag +
                             "]: The grid name holds characters that have no UTF-8 form, kept the previous result"),
              1)
        << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, std::string("[VDB][") + source.tag + "]: Stamped at="), 0)
        << LogText(log);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(Record(Output(source))->stamp, stamp);
    EXPECT_EQ(first->getName(), "first");

    // A name that has a UTF-8 form is a change, and makes a grid again.
    Set(source.type, "gridName", "second");
    const auto second = Made(source);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getName(), "second");
  }
}

}  // namespace
}  // namespace tessarine::testing
