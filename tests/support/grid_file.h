// Grids a test makes itself, brought into a graph by a GridIO node that
// reads them from a .vdb file in a folder of the test's own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {

class GridFileTest : public GraphTest {
 protected:
  GridFileTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("grids_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~GridFileTest() override { std::filesystem::remove_all(folder_); }

  // Writes the grids to the test's file, replacing what it held.
  void WriteGrids(const openvdb::GridPtrVec& grids) {
    openvdb::io::File file((folder_ / "grids.vdb").string());
    file.write(grids);
    file.close();
  }

  // A GridIO node `id` that reads the grid named `name` from the test's file.
  void AddReader(const std::string& id, const std::string& name) {
    Add(id, "VDB_GridIO");
    Set(id, "Mode", 1);
    Set(id, "FilePath", folder_.string());
    Set(id, "FileName", "grids");
    Set(id, "GridName", name);
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tessarine::testing
