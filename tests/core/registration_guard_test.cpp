// One node's register function that throws keeps the next ones from nothing.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/node_definition.h"
#include "log_capture.h"
#include "nodes/sources/copy_grid.h"
#include "xsi_host.h"

namespace tessarine {
namespace {

// Runs a list of register functions through RegisterGuarded, two of which throw, and checks that
// the later ones still take effect. This counter shows that the harmless ones ran, the
// registration record shows which node was added, and the log capture holds one message for each
// throw.
int calls = 0;

XSI::CStatus CountCall(XSI::PluginRegistrar&) {
  ++calls;
  return XSI::CStatus::OK;
}
XSI::CStatus ThrowStandard(XSI::PluginRegistrar&) { throw std::runtime_error("definition failed"); }
// An int is not a std::exception and has no message, so it must be caught separately and logged
// with a fixed text.
XSI::CStatus ThrowOther(XSI::PluginRegistrar&) { throw 42; }

TEST(RegisterGuardedTest, AThrowingRegistrationIsLoggedAndTheNextOnesStillRegister) {
  XSIHost::PluginRegistration registration;
  XSI::PluginRegistrar registrar = XSIHost::MakeRegistrar(registration);
  calls = 0;
  testing::LogCapture log;
  // A real node comes after both throwing functions, so its entry shows that the registrar is
  // still usable.
  const RegisterFunction order[] = {CountCall, ThrowStandard, CountCall, ThrowOther, VDB_CopyGrid_Register};
  for (RegisterFunction registerNode : order) RegisterGuarded(registrar, registerNode);

  EXPECT_EQ(calls, 2);
  ASSERT_EQ(registration.nodes.size(), 1u);
  EXPECT_EQ(std::wstring(registration.nodes[0]->name.GetWideString()), L"VDB_CopyGrid");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].first, 2);
  EXPECT_EQ(log.lines[0].second, "[VDB]: definition failed");
  EXPECT_EQ(log.lines[1].first, 2);
  EXPECT_EQ(log.lines[1].second, "[VDB]: unknown exception while registering a node");
}

}  // namespace
}  // namespace tessarine
