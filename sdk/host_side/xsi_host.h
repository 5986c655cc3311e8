// The host side behind the SDK headers: the objects a host keeps for a loaded
// plug-in (its registration, node and command definitions, node instances,
// the data of ports during an evaluation) and the log. The stand-in host
// drives plug-ins through these; plug-ins never include this header.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xsi_context.h"
#include "xsi_icenodecontext.h"
#include "xsi_pluginregistrar.h"
#include "xsi_value.h"

#include "xsi_icegeometry.h"

namespace XSIHost {

using XSI::CString;
using XSI::CValue;

// Every object a CRef can refer to. A reference holds the object's id; an id
// whose object went away refers to nothing.
class HostObject {
 public:
  HostObject();
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject();
  virtual CString Name() const { return CString(); }
  virtual bool PutName(const CString&) { return false; }
  // The categories of a registered item; null for objects that have none.
  virtual CString* Categories() { return nullptr; }
  XSI::CRef Ref() const;
  // The object a reference refers to, or null.
  static HostObject* From(const XSI::CRef& ref);

 private:
  ULLONG id_;
};

// ---------------------------------------------------------------- log

using LogSink = std::function<void(const CString& text, int severity)>;
// Where Application::LogMessage goes; without a sink, to standard error.
void SetLogSink(LogSink sink);
void Log(const CString& text, int severity);

// ---------------------------------------------------------------- paths and time

struct PathSettings {
  std::wstring projectPath;  // "[Project Path]"
  std::wstring sceneName;    // "[Scene]"
};
void SetPathSettings(const PathSettings& settings);
PathSettings GetPathSettings();
// The scene's current frame: what a default-made CTime holds.
void SetCurrentFrame(double frame);
double GetCurrentFrame();

// ---------------------------------------------------------------- registration

struct CustomTypeDefinition {
  CString name;
  CString displayName;
  CString description;
  LONG red = 0, green = 0, blue = 0;
};

struct PortGroupDefinition {
  ULONG id = 0;
  ULONG minInstances = 0;
  ULONG maxInstances = 0;
  CString name;
};

struct PortDefinition {
  bool input = true;
  ULONG id = 0;
  ULONG group = 0;                    // inputs only
  ULONG dataType = 0;                 // siICENodeDataCustomType for custom-type ports
  std::vector<CString> customTypes;   // the custom-type list, when given
  ULONG structure = 0;
  ULONG context = 0;
  CString displayName;
  CString scriptName;
  CValue defaultValue;                // empty: no default
  bool declaresRange = false;         // made with the call that takes a minimum and a maximum
  CValue minimum;
  CValue maximum;
  ULONG typeConstraint = ULONG(-1);
  ULONG structureConstraint = ULONG(-1);
  ULONG contextConstraint = ULONG(-1);
};

struct NodeDefinition : HostObject {
  CString Name() const override { return name; }
  CString* Categories() override { return &categories; }

  CString name;
  CString displayName;
  LONG color[3] = {0, 0, 0};
  LONG threadingModel = 0;
  std::vector<CustomTypeDefinition> customTypes;
  std::vector<PortGroupDefinition> portGroups;
  std::vector<PortDefinition> ports;
  CString categories;
  std::vector<CString> failedCalls;   // definition calls that returned failure

  const PortDefinition* FindPort(ULONG id, bool input) const;
  const PortDefinition* FindPortByName(const CString& scriptName, bool input) const;
};

struct ArgumentDefinition : HostObject {
  CString Name() const override { return name; }
  CString name;
  CValue defaultValue;
  CValue value;
};

struct CommandDefinition : HostObject {
  CString Name() const override { return name; }
  CString* Categories() override { return &categories; }

  CString name;
  CString scriptName;
  CString categories;
  CString description;
  std::map<LONG, bool> flags;
  bool returnsValue = false;
  std::vector<std::shared_ptr<ArgumentDefinition>> arguments;  // in the order they were added
};

// What an ArgumentArray refers to: the arguments of one command.
struct ArgumentList : HostObject {
  explicit ArgumentList(CommandDefinition& command) : command(command) {}
  CommandDefinition& command;
};

struct PluginRegistration : HostObject {
  CString Name() const override { return name; }
  bool PutName(const CString& value) override {
    name = value;
    return true;
  }

  CString author;
  CString name;
  LONG versionMajor = 0;
  LONG versionMinor = 0;
  std::vector<std::shared_ptr<NodeDefinition>> nodes;        // in registration order
  std::vector<std::shared_ptr<CommandDefinition>> commands;  // in registration order
};

// The registrar handed to XSILoadPlugin and XSIUnloadPlugin.
inline XSI::PluginRegistrar MakeRegistrar(PluginRegistration& registration) {
  return XSI::PluginRegistrar(registration.Ref());
}

// ---------------------------------------------------------------- port data

// A geometry at a geometry port.
struct GeometryData {
  LONG type = XSI::CICEGeometry::siMeshSurfaceType;
  std::vector<double> points;         // x, y, z per point
  std::vector<LONG> triangles;        // three point indices per triangle
  float transformation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<GeometryData> subGeometries;
};

// Bool values are stored as bits, 32 to a word (bit i % 32 of word i / 32),
// as the SDK's bool arrays read them.
size_t BoolBytes(size_t count);
bool GetBit(const std::vector<unsigned char>& bytes, size_t index);
void SetBit(std::vector<unsigned char>& bytes, size_t index, bool value);

// One element of custom-type data, or one sub-array of a 2D array.
struct Cell {
  std::vector<unsigned char> bytes;   // custom-type bytes, or the sub-array's values
  std::vector<std::wstring> strings;  // the sub-array's values for strings
  ULONG count = 0;                    // values in the sub-array (bytes for custom types)
  bool resized = false;               // an output sub-array that was never resized stays false
  bool constant = false;              // one value stands for every entry of the sub-array
};

// The data delivered at an input port or produced at an output port for one
// evaluation.
struct PortData {
  ULONG type = 0;          // concrete data type
  ULONG structure = XSI::siICENodeStructureSingle;
  ULONG context = XSI::siICENodeContextSingleton;
  bool present = false;    // false: no data (null pointer, count 0)
  bool constant = false;   // one value stands for every element
  ULONG elementCount = 0;  // evaluated elements
  std::vector<unsigned char> values;  // single values of plain types, one after the other (bools as bits)
  std::vector<std::wstring> strings;  // single string values
  std::vector<Cell> cells;            // custom-type elements, or the sub-arrays of a 2D array
  std::shared_ptr<const GeometryData> geometry;

  // Storage of one value of a plain data type; 0 for bools (bits), strings,
  // custom types and geometry.
  static size_t ValueSize(ULONG type);
  // Bytes that `count` values of a plain type take (bools as bits).
  static size_t StorageSize(ULONG type, size_t count);
  // Items held: 1 for constant data, else the element count.
  ULONG ItemCount() const { return constant ? 1 : elementCount; }
  // A fresh output of a declared port: zero values, empty strings, custom
  // elements of size 0, sub-arrays never resized.
  static PortData FreshOutput(const PortDefinition& port, ULONG elementCount);
};

// ---------------------------------------------------------------- instances

// What a Context refers to.
class ContextObject : public HostObject {
 public:
  virtual CValue* UserData() { return nullptr; }
  virtual CValue Attribute(const CString&) const { return CValue(); }
  virtual bool PutAttribute(const CString&, const CValue&) { return false; }
  virtual XSI::CRef Source() const { return XSI::CRef(); }
};

class NodeInstance : public ContextObject {
 public:
  explicit NodeInstance(std::shared_ptr<const NodeDefinition> definition) : definition_(std::move(definition)) {}
  CValue* UserData() override { return &userData_; }
  const NodeDefinition& Definition() const { return *definition_; }

 private:
  std::shared_ptr<const NodeDefinition> definition_;
  CValue userData_;
};

// The context of a command's callbacks: the command as its source, and the
// attributes the host sets (the "Arguments" of an Execute).
class CommandContext : public ContextObject {
 public:
  explicit CommandContext(const CommandDefinition& command) : command_(command) {}
  CValue Attribute(const CString& name) const override;
  bool PutAttribute(const CString& name, const CValue& value) override;
  XSI::CRef Source() const override { return command_.Ref(); }

 private:
  const CommandDefinition& command_;
  std::map<std::wstring, CValue> attributes_;
};

// One call of a node's Evaluate for one output port.
class Evaluation : public ContextObject {
 public:
  Evaluation(NodeInstance& instance, ULONG outputPort, PortData& output, ULONG elementCount);
  ~Evaluation() override;

  // The data an input port delivers; unbound ports deliver no data.
  void BindInput(ULONG portID, const PortData* data) { inputs_[portID] = data; }
  XSI::ICENodeContext Context() const { return XSI::ICENodeContext(Ref()); }
  // Handles acquired and not released by the callback.
  size_t UnreleasedHandles() const;

  CValue* UserData() override { return instance_.UserData(); }

  // Used by the SDK calls.
  struct Handle {
    PortData* data = nullptr;  // null: the port has no data
    bool output = false;
    bool released = false;
  };
  NodeInstance& Instance() { return instance_; }
  ULONG OutputPort() const { return outputPort_; }
  PortData& Output() { return output_; }
  ULONG ElementCount() const { return elementCount_; }
  // The index of the first evaluated element in the whole evaluation.
  ULONG IndexOffset() const { return indexOffset_; }
  void SetIndexOffset(ULONG offset) { indexOffset_ = offset; }
  const PortData* Input(ULONG portID) const;
  ULONG NewHandle(PortData* data, bool output);
  Handle* HandleAt(ULONG handle);

 private:
  NodeInstance& instance_;
  ULONG outputPort_;
  PortData& output_;
  ULONG elementCount_;
  ULONG indexOffset_ = 0;
  std::map<ULONG, const PortData*> inputs_;
  std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace XSIHost
