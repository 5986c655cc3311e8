/*
 * Turns the JSON values of a graph file into port data, and port data back into JSON. On the way
 * in, the concrete type is settled first, then whether the value is single or an array, and only
 * then are bytes written, because the layout depends on both. The writing helpers and the reading
 * helpers share one packed layout, so a change to one side needs the same change on the other.
 * Input that does not fit its port ends in a HostError. The rest builds port definitions for
 * callbacks and converts text between UTF-8 and the host's wide strings.
 */
#include "port_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include <openvdb/openvdb.h>
#include <xsi_vector3f.h>

#include "geometry_input.h"
#include "host_error.h"

namespace tessarine::host {

using XSIHost::Cell;
using XSIHost::PortData;
using XSIHost::PortDefinition;

namespace {

// The host's type codes as ULONG, so that they can serve as case labels and be tested against a
// port's declared mask with &.
constexpr ULONG kBool = XSI::siICENodeDataBool;
constexpr ULONG kLong = XSI::siICENodeDataLong;
constexpr ULONG kFloat = XSI::siICENodeDataFloat;
constexpr ULONG kVector3 = XSI::siICENodeDataVector3;
constexpr ULONG kVector4 = XSI::siICENodeDataVector4;
constexpr ULONG kMatrix33 = XSI::siICENodeDataMatrix33;
constexpr ULONG kGeometry = XSI::siICENodeDataGeometry;
constexpr ULONG kCustom = XSI::siICENodeDataCustomType;
constexpr ULONG kString = XSI::siICENodeDataString;

// The one concrete type of a port, or 0 when the port takes several.
ULONG SingleType(ULONG declared) {
  // A mask of several types equals none of these codes and falls to 0. A single code missing from
  // the list does the same, and is from then on treated like a mask.
  switch (declared) {
    case kBool:
    case kLong:
    case kFloat:
    case kVector3:
    case kVector4:
    case kMatrix33:
    case kGeometry:
    case kCustom:
    case kString: return declared;
    default: return 0;
  }
}

// At a port with one concrete type only equality counts. Otherwise every bit of the asked type
// must be in the mask: a port declared kFloat | kLong takes kLong but not kString.
bool TakesType(ULONG declared, ULONG type) { return declared == type || (SingleType(declared) == 0 && (declared & type) == type); }

std::string TypeName(ULONG type) {
  switch (type) {
    case kBool: return "bool";
    case kLong: return "long";
    case kFloat: return "float";
    case kVector3: return "vector3";
    case kVector4: return "vector4";
    case kMatrix33: return "matrix3";
    case kGeometry: return "geometry";
    case kCustom: return "grid";
    case kString: return "string";
    default: return "type " + std::to_string(type);
  }
}

// Values are packed back to back in native byte order. ValueAt finds a value by index times size,
// so each one must be appended whole.
void AppendBytes(std::vector<unsigned char>& bytes, const void* value, size_t size) {
  const auto* begin = static_cast<const unsigned char*>(value);
  bytes.insert(bytes.end(), begin, begin + size);
}

// Whole numbers pass too, so 2 becomes 2.0f, while true is refused because a JSON boolean is not a
// number. Doubles are rounded to float.
float NumberAsFloat(const Json& value) {
  if (!value.is_number()) throw HostError("expected a number");
  return value.get<float>();
}

// One value of a concrete type, appended to a byte block (or a string list)
// that already holds `index` values; bools are bits.
void AppendValue(ULONG type, const Json& value, std::vector<unsigned char>& bytes, std::vector<std::wstring>& strings,
                 size_t index) {
  switch (type) {
    case kBool: {
      if (!value.is_boolean()) throw HostError("expected true or false");
      // Bools are the one type placed by index. All others go at the end, so callers must append
      // in index order without gaps.
      XSIHost::SetBit(bytes, index, value.get<bool>());
      return;
    }
    case kLong: {
      // The parser keeps 1.0 as a floating-point number, so it is refused here although its value
      // is whole.
      if (!value.is_number_integer()) throw HostError("expected a whole number");
      // Numbers beyond the signed 64-bit range are kept unsigned by the parser.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<LONG>::max()))
        throw HostError("number out of the 32-bit range");
      // The check above has removed the unsigned values that would wrap in this conversion. It
      // catches 3000000000; -3000000000 is kept signed, passes it, and is caught by the lower
      // bound below.
      const auto wide = value.get<std::int64_t>();
      if (wide < std::numeric_limits<LONG>::min() || wide > std::numeric_limits<LONG>::max())
        throw HostError("number out of the 32-bit range");
      const LONG l = static_cast<LONG>(wide);
      AppendBytes(bytes, &l, sizeof l);
      return;
    }
    case kFloat: {
      const float f = NumberAsFloat(value);
      AppendBytes(bytes, &f, sizeof f);
      return;
    }
    case kVector3: {
      if (!value.is_array() || value.size() != 3) throw HostError("expected [x, y, z]");
      // Components become three consecutive floats, the stride of 3 that ValueAt reads with.
      for (const Json& component : value) {
        const float f = NumberAsFloat(component);
        AppendBytes(bytes, &f, sizeof f);
      }
      return;
    }
    case kVector4: {
      if (!value.is_array() || value.size() != 4) throw HostError("expected [x, y, z, w]");
      for (const Json& component : value) {
        const float f = NumberAsFloat(component);
        AppendBytes(bytes, &f, sizeof f);
      }
      return;
    }
    case kMatrix33: {
      if (!value.is_array() || value.size() != 3) throw HostError("expected three rows of three numbers");
      // Rows are stored one after the other, nine floats per matrix: the second row occupies
      // floats 3 to 5. A bad later row throws after earlier ones were appended, which does no harm
      // as the exception discards the whole block.
      for (const Json& row : value) {
        if (!row.is_array() || row.size() != 3) throw HostError("expected three rows of three numbers");
        for (const Json& entry : row) {
          const float f = NumberAsFloat(entry);
          AppendBytes(bytes, &f, sizeof f);
        }
      }
      return;
    }
    case kString: {
      if (!value.is_string()) throw HostError("expected a string");
      // Strings go to their own list, where a value's index is its position; the byte block stays
      // untouched.
      strings.push_back(Wide(value.get<std::string>()).GetWideString());
      return;
    }
    default: throw HostError("a " + TypeName(type) + " port takes no value in a graph file");
  }
}

// The data types a graph file names.
const std::pair<const char*, ULONG> kTypeNames[] = {{"bool", kBool},       {"long", kLong},       {"float", kFloat},
                                                    {"vector3", kVector3}, {"vector4", kVector4}, {"matrix3", kMatrix33},
                                                    {"string", kString}};

ULONG TypeNamed(const Json& name) {
  // A "type" that is not a string skips the loop and gets the same error as an unknown name.
  if (name.is_string())
    for (const auto& [text, code] : kTypeNames)
      if (name.get<std::string>() == text) return code;
  throw HostError("\"type\" must be one of bool, long, float, vector3, vector4, matrix3, string");
}

// A value written in its typed form, {"float": 1.5}: the type and the value.
bool TypedForm(const Json& value, ULONG& type, Json& inner) {
  // Exactly one key is required, so {"float": 1, "note": 2} is no typed form. When the result is
  // false, type and inner are left as they were.
  if (!value.is_object() || value.size() != 1) return false;
  for (const auto& [name, code] : kTypeNames) {
    if (value.contains(name)) {
      type = code;
      inner = value.at(name);
      return true;
    }
  }
  return false;
}

// The concrete type of a plain value at a port that takes several types.
ULONG InferType(ULONG declared, const Json& value) {
  // Only bools, strings and arrays of three are recognised. Three rows such as
  // [[1,0,0],[0,1,0],[0,0,1]] count as three vectors where the port takes vector3, so a matrix has
  // to be written as {"matrix3": ...}.
  if (value.is_boolean() && TakesType(declared, kBool)) return kBool;
  if (value.is_string() && TakesType(declared, kString)) return kString;
  if (value.is_array() && value.size() == 3 && TakesType(declared, kVector3)) return kVector3;
  if (value.is_number())
    throw HostError("this port takes several types: write the number as {\"float\": x} or {\"long\": n}");
  throw HostError("value of a type this port does not take");
}

// True when the JSON stands for an array of values rather than one value.
bool IsArrayValue(ULONG type, const Json& value) {
  // Only the first entries are looked at, to tell the nesting depth. A list that mixes depths is
  // refused later, when AppendValue checks each value.
  if (!value.is_array()) return false;
  // One vector is [x, y, z] and one matrix three such rows: an array of them
  // nests one level deeper.
  if (type == kVector3 || type == kVector4) return value.empty() || value.front().is_array();
  // In [[1,0,0],[0,1,0],[0,0,1]] the first entry of the first row is a number, so this is one
  // matrix. If that entry were itself a list, the value would be an array of matrices. An empty
  // list is an array of none.
  if (type == kMatrix33)
    return value.empty() || (value.front().is_array() && !value.front().empty() && value.front().front().is_array());
  return true;
}

// One element's value, or its list of values at an array port; `unwrap`
// takes each value out of its typed form.
template <class Unwrap>
void AppendItem(PortData& data, ULONG structure, const Json& value, size_t index, Unwrap unwrap) {
  // At an array port each element gets a cell with its own bytes, and the entry index restarts at
  // 0 for it. Single values of all elements share one block instead, placed by the element's
  // index.
  if (structure == XSI::siICENodeStructureArray) {
    if (!value.is_array()) throw HostError("expected a list of values");
    Cell cell;
    size_t entryIndex = 0;
    for (const Json& entry : value) AppendValue(data.type, unwrap(entry), cell.bytes, cell.strings, entryIndex++);
    cell.count = static_cast<ULONG>(value.size());
    // Marks the cell as holding an array even when its count is 0; ItemJson then shows [] and not
    // null.
    cell.resized = true;
    data.cells.push_back(std::move(cell));
  } else {
    AppendValue(data.type, unwrap(value), data.values, data.strings, index);
  }
}

PortDefinition CallbackPort(const Json& entry, bool input) {
  // Each contains() has to come before the [] on the same key, because [] on a const Json requires
  // the key to exist.
  if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_unsigned() || !entry.contains("name") ||
      !entry["name"].is_string() || !entry.contains("type"))
    throw HostError("a port is {\"id\": n, \"name\": \"...\", \"type\": ...} with an optional \"structure\", "
                    "\"context\" and \"constraints\"");
  // Unknown keys are refused so that a misspelt optional key is reported and does not silently
  // leave the default in force.
  for (const auto& [key, value] : entry.items()) {
    static const std::set<std::string> kKeys = {"id", "name", "type", "structure", "context", "constraints"};
    if (!kKeys.count(key)) throw HostError("unknown entry \"" + key + "\" of a port");
  }
  // Reads an optional entry. A negative number is kept signed by the parser, so it fails the
  // unsigned test.
  auto number = [&](const char* key, ULONG fallback) -> ULONG {
    if (!entry.contains(key)) return fallback;
    if (!entry[key].is_number_unsigned()) throw HostError(std::string("\"") + key + "\" must be a whole number");
    return entry[key].get<ULONG>();
  };
  PortDefinition port;
  port.input = input;
  port.id = entry["id"].get<ULONG>();
  // Inputs join group 100, the one group CallbackDefinition declares; the two numbers must stay
  // equal.
  port.group = input ? 100 : 0;
  port.scriptName = port.displayName = Wide(entry["name"].get<std::string>());
  const Json& type = entry["type"];
  // "grid" is accepted only here, since TypeNamed does not know it and values in a graph file
  // cannot be grids. A number is taken as the raw type code, which lets a port declare a mask of
  // several types.
  if (type == "grid") {
    port.dataType = kCustom;
    port.customTypes.push_back(L"VDBGridRef");
  } else {
    port.dataType = type.is_number_unsigned() ? type.get<ULONG>() : TypeNamed(type);
  }
  port.structure = number("structure", XSI::siICENodeStructureSingle);
  if (port.structure < 1 || port.structure > 3) throw HostError("\"structure\" is 1, 2 or 3");
  port.context = number("context", XSI::siICENodeContextSingleton);
  if (entry.contains("constraints")) {
    const Json& constraints = entry["constraints"];
    if (!constraints.is_object()) throw HostError("\"constraints\" is {\"type\": n, \"structure\": n, \"context\": n}");
    // Constraints that are not listed keep the values PortDefinition starts with.
    for (const auto& [key, value] : constraints.items()) {
      if (!value.is_number_unsigned()) throw HostError("a constraint group is a whole number");
      if (key == "type")
        port.typeConstraint = value.get<ULONG>();
      else if (key == "structure")
        port.structureConstraint = value.get<ULONG>();
      else if (key == "context")
        port.contextConstraint = value.get<ULONG>();
      else
        throw HostError("unknown constraint \"" + key + "\"");
    }
  }
  return port;
}

}  // namespace

// Grid and geometry count as single concrete types here, so such a port depends on its data only
// when its structure is open.
bool ResolvedByData(const PortDefinition& port) {
  return port.structure == XSI::siICENodeStructureAny || SingleType(port.dataType) == 0;
}

std::shared_ptr<XSIHost::NodeDefinition> CallbackDefinition(const std::string& callback, const Json& node) {
  auto definition = std::make_shared<XSIHost::NodeDefinition>();
  definition->name = Wide(callback);
  definition->displayName = Wide(callback);
  definition->threadingModel = 1;
  definition->portGroups.push_back({100, 1, 1, XSI::CString()});
  for (const char* key : {"inputs", "outputs"}) {
    // Both lists are optional; a node with neither yields a definition without ports.
    if (!node.contains(key)) continue;
    if (!node[key].is_array()) throw HostError(std::string("\"") + key + "\" must be an array of ports");
    const bool input = std::string(key) == "inputs";
    for (const Json& entry : node[key]) {
      PortDefinition port = CallbackPort(entry, input);
      // Each port is compared with those already added, before it joins them. The direction is
      // part of the lookup, so an input and an output may use the same id.
      if (definition->FindPort(port.id, input) || definition->FindPortByName(port.scriptName, input))
        throw HostError("two " + std::string(key) + " share the id " + std::to_string(port.id) + " or the name \"" +
                        Narrow(port.scriptName) + "\"");
      definition->ports.push_back(std::move(port));
    }
  }
  return definition;
}


// Graph files, results and the log are UTF-8; host strings are wide.
std::string DataTypeName(ULONG type) { return TypeName(type); }

std::string Narrow(const XSI::CString& text) {
  std::string out;
  // A null pointer gives an empty result, and the text ends at its first zero character.
  for (const wchar_t* at = text.GetWideString(); at && *at; ++at) {
    std::uint32_t c = static_cast<std::uint32_t>(*at);
    // With 2-byte wchar_t a character beyond 0xFFFF is a surrogate pair: 0xD83D 0xDE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. At the end of the text at[1] is the terminating zero,
    // which fails the range test.
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(at[1]) - 0xDC00);
      ++at;
    }
    // Catches a surrogate without its partner, and a negative wchar_t, which the cast has turned
    // into a very large number.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // no character: the replacement character
    // The size of c picks one to four bytes. The lead byte carries the top bits and each following
    // byte six more: 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// JSON text is well-formed UTF-8 (the parser checks it); a malformed byte
// becomes the replacement character.
XSI::CString Wide(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the sequence length. 0 stands for a byte that cannot
    // start a character, such as a stray continuation byte.
    std::size_t length = lead < 0x80            ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    std::uint32_t c = length == 1   ? lead
                      : length == 2 ? (lead & 0x1Fu)
                      : length == 3 ? (lead & 0x0Fu)
                                    : (lead & 0x07u);
    // A sequence cut off by the end of the text is invalid, and the loop then does not run, so no
    // byte past the end is read.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3Fu);
    }
    // Only one byte is consumed after an error, which also keeps the loop moving when length is 0.
    // The bytes E2 28 A1 give a replacement character, "(" and another replacement character.
    if (!valid) {
      c = 0xFFFD;
      length = 1;
    }
    // The reverse of the pairing in Narrow: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
    // 0xD83D and lower ten bits 0xDE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
    i += length;
  }
  return XSI::CString(out.c_str());
}

// Works in a fixed order: shape of the input, sample value, type, structure, storage. For
// {"elements": [{"float": 1.5}, {"float": 2}]} at a per-element port of several types, the sample
// is {"float": 1.5}, the type kFloat, the structure single, and data.values ends up with two
// floats for two elements.
PortData DataFromJson(const PortDefinition& port, const Json& given, const std::string& baseFolder) {
  if (port.dataType == kCustom) throw HostError("a grid port takes only a wire (\"@node.port\")");

  PortData data;
  data.present = true;
  data.context = XSI::siICENodeContextSingleton;

  // Geometry has its own JSON form and skips the type and structure steps. It is the one case that
  // uses baseFolder.
  if (port.dataType == kGeometry) {
    data.type = kGeometry;
    data.constant = true;
    data.elementCount = 1;
    data.geometry = std::make_shared<XSIHost::GeometryData>(GeometryFromJson(given, baseFolder));
    return data;
  }

  // Per-element data: {"elements": [value, ...]} or {"arrays": [[value, ...], ...]},
  // with an optional "type" for a port that takes several.
  const char* perElementKey = nullptr;
  // With both keys present "elements" is chosen, and the loop below then refuses "arrays" as an
  // extra key.
  if (given.is_object() && (given.contains("elements") || given.contains("arrays"))) {
    perElementKey = given.contains("elements") ? "elements" : "arrays";
    for (const auto& [key, value] : given.items())
      if (key != perElementKey && key != "type")
        throw HostError("per-element data is {\"elements\": [...]} or {\"arrays\": [[...], ...]}, and an optional "
                        "\"type\"");
  }
  const bool perElement = perElementKey != nullptr;
  const bool perElementArrays = perElement && std::string(perElementKey) == "arrays";
  if (perElement && port.context == XSI::siICENodeContextSingleton)
    throw HostError("a singleton port takes one value, not per-element data");
  if (perElement && !given.at(perElementKey).is_array())
    throw HostError(std::string("\"") + perElementKey + "\" must be an array");
  if (perElementArrays && port.structure == XSI::siICENodeStructureSingle)
    throw HostError("a single-value port takes one value, not an array");
  // A reference into the caller's value, not a copy; sample points into the same value.
  const Json& items = perElement ? given.at(perElementKey) : given;

  // A value that shows the type: the first element, or the first entry of
  // the first list that holds one.
  const Json* sample = nullptr;
  if (!perElement) {
    sample = &items;
  } else if (!perElementArrays) {
    if (!items.empty()) sample = &items.front();
  } else {
    // The loop goes on after a sample is found because it also checks that each element is a list.
    for (const Json& list : items) {
      if (!list.is_array()) throw HostError("\"arrays\" holds one list of values per element");
      if (!list.empty() && !sample) sample = &list.front();
    }
  }

  // The concrete type, from the port, the "type" entry or the sample.
  Json typedInner;
  ULONG typedType = 0;
  data.type = SingleType(port.dataType);
  // Runs only at a port that takes several types. An explicit "type" wins over the sample, and the
  // typed form is tried before guessing from a plain value.
  if (data.type == 0) {
    if (perElement && given.contains("type")) {
      data.type = TypeNamed(given.at("type"));
      if (!TakesType(port.dataType, data.type)) throw HostError("this port does not take " + TypeName(data.type));
    } else if (!sample) {
      throw HostError("per-element data without values at a port that takes several types needs a \"type\"");
    } else if (TypedForm(*sample, typedType, typedInner)) {
      if (!TakesType(port.dataType, typedType)) throw HostError("this port does not take " + TypeName(typedType));
      data.type = typedType;
    } else {
      data.type = InferType(port.dataType, *sample);
    }
  }

  // Plain values pass through unchanged. It is applied to a whole item and again to each entry of
  // a list, so {"float": [1, 2]} and [{"float": 1}, {"float": 2}] give the same array.
  auto unwrap = [&](const Json& value) -> Json {
    ULONG type = 0;
    Json inner;
    if (TypedForm(value, type, inner)) {
      if (type != data.type) throw HostError("values of one port must share one type");
      return inner;
    }
    return value;
  };

  bool isArray = perElementArrays;
  // The sample decides where there is one: at a float port of open structure 1.5 is single and [1,
  // 2] an array. An empty "elements" list has no sample, so the port's own structure is used.
  if (!perElementArrays)
    isArray = sample ? IsArrayValue(data.type, unwrap(*sample)) : port.structure == XSI::siICENodeStructureArray;
  // The earlier check covered only "arrays"; for other input it is known only now whether the
  // value is a list.
  if (isArray && port.structure == XSI::siICENodeStructureSingle)
    throw HostError("a single-value port takes one value, not an array");
  data.structure = isArray ? XSI::siICENodeStructureArray : XSI::siICENodeStructureSingle;

  // The element count comes from the list, so an empty list gives data that is present but has no
  // elements. A plain value is stored once and marked constant.
  if (perElement) {
    data.constant = false;
    data.context = XSI::siICENodeContextComponent0D;
    data.elementCount = static_cast<ULONG>(items.size());
    size_t index = 0;
    for (const Json& item : items) AppendItem(data, data.structure, unwrap(item), index++, unwrap);
  } else {
    data.constant = true;
    data.elementCount = 1;
    AppendItem(data, data.structure, unwrap(items), 0, unwrap);
  }
  return data;
}

// All-zero bytes are false, 0 and 0.0 alike, so one fill serves the types kept as bytes. Text
// needs an entry in the string list instead.
PortData ZeroValue(ULONG type) {
  PortData data;
  data.present = true;
  data.type = type;
  data.constant = true;
  data.elementCount = 1;
  data.context = XSI::siICENodeContextSingleton;
  data.structure = XSI::siICENodeStructureSingle;
  if (type == kString)
    data.strings.emplace_back();
  else
    data.values.assign(PortData::StorageSize(type, 1), 0);
  return data;
}

PortData DataFromDefault(const PortDefinition& port) {
  PortData data;
  const XSI::CValue& value = port.defaultValue;
  const ULONG type = SingleType(port.dataType);
  // No data results when there is no default, when the port takes several types and none can be
  // picked, or when it carries a grid or geometry.
  if (value.IsEmpty() || type == 0 || type == kCustom || type == kGeometry) return data;
  data.present = true;
  data.type = type;
  data.constant = true;
  data.elementCount = 1;
  data.context = XSI::siICENodeContextSingleton;
  data.structure = XSI::siICENodeStructureSingle;
  switch (type) {
    case kBool: XSIHost::SetBit(data.values, 0, static_cast<bool>(value)); break;
    case kLong: {
      const LONG l = static_cast<LONG>(value);
      AppendBytes(data.values, &l, sizeof l);
      break;
    }
    case kFloat: {
      const float f = static_cast<float>(value);
      AppendBytes(data.values, &f, sizeof f);
      break;
    }
    case kVector3: {
      const XSI::MATH::CVector3f v = static_cast<XSI::MATH::CVector3f>(value);
      const float components[3] = {v.GetX(), v.GetY(), v.GetZ()};
      AppendBytes(data.values, components, sizeof components);
      break;
    }
    case kString: data.strings.push_back(static_cast<XSI::CString>(value).GetWideString()); break;
    // Vector4 and matrix3 defaults are not converted and deliver no data. Clearing present also
    // keeps them out of the array step below.
    default: data.present = false; break;
  }
  if (port.structure == XSI::siICENodeStructureArray && data.present) {
    // A default at an array port is an array of that one value.
    Cell cell;
    cell.bytes = std::move(data.values);
    cell.strings = std::move(data.strings);
    cell.count = 1;
    cell.resized = true;
    // A moved-from vector has no guaranteed content, so both are emptied explicitly; the value
    // must now exist only in the cell.
    data.values.clear();
    data.strings.clear();
    data.cells.push_back(std::move(cell));
    data.structure = XSI::siICENodeStructureArray;
  }
  return data;
}

const GridRecordView* RecordOfElement(const Cell& element) {
  // The element's bytes hold the address of a record. Too few bytes for a pointer means no record,
  // and the copy below never reads past the block.
  if (element.bytes.size() < sizeof(void*)) return nullptr;
  const GridRecordView* record = nullptr;
  std::memcpy(&record, element.bytes.data(), sizeof record);
  return record;
}

Json DescribeGridElement(const Cell& element) {
  const GridRecordView* record = RecordOfElement(element);
  // An empty element, or a record without a grid, becomes JSON null.
  if (!record || !record->grid) return nullptr;
  const openvdb::GridBase& grid = *record->grid;
  const openvdb::Vec3d voxelSize = grid.voxelSize();
  Json description;
  description["name"] = grid.getName();
  description["class"] = openvdb::GridBase::gridClassToString(grid.getGridClass());
  description["valueType"] = grid.valueType();
  description["voxelSize"] = {voxelSize.x(), voxelSize.y(), voxelSize.z()};
  description["activeVoxels"] = grid.activeVoxelCount();
  // Shown as a signed number, so a stamp of 4294967295 appears as -1.
  description["stamp"] = static_cast<std::int32_t>(record->stamp);
  return description;
}

namespace {

Json ValueAt(ULONG type, const std::vector<unsigned char>& block, const std::vector<std::wstring>& strings,
             size_t index) {
  // Mirrors the layout AppendValue writes. The index is not checked here, so callers must keep it
  // below the number of stored values.
  const unsigned char* bytes = block.data();
  switch (type) {
    case kBool: return XSIHost::GetBit(block, index);
    case kLong: return reinterpret_cast<const LONG*>(bytes)[index];
    case kFloat: return reinterpret_cast<const float*>(bytes)[index];
    case kVector3: {
      const float* v = reinterpret_cast<const float*>(bytes) + 3 * index;
      return Json::array({v[0], v[1], v[2]});
    }
    case kVector4: {
      const float* v = reinterpret_cast<const float*>(bytes) + 4 * index;
      return Json::array({v[0], v[1], v[2], v[3]});
    }
    case kMatrix33: {
      // The matrix at index 1 starts at float 9, and its floats 3 to 5 are the second row.
      const float* m = reinterpret_cast<const float*>(bytes) + 9 * index;
      return Json::array({Json::array({m[0], m[1], m[2]}), Json::array({m[3], m[4], m[5]}),
                          Json::array({m[6], m[7], m[8]})});
    }
    case kString: return Narrow(XSI::CString(strings[index].c_str()));
    default: return nullptr;
  }
}

Json ItemJson(const PortData& data, size_t item) {
  // Grids are tested before the structure because their addresses lie in cells even when the port
  // is single. An item without a cell becomes null.
  if (data.type == kCustom) return item < data.cells.size() ? DescribeGridElement(data.cells[item]) : Json(nullptr);
  if (data.structure == XSI::siICENodeStructureArray) {
    const Cell& cell = data.cells[item];
    if (!cell.resized) return nullptr;  // never resized
    Json values = Json::array();
    for (size_t i = 0; i < cell.count; ++i) values.push_back(ValueAt(data.type, cell.bytes, cell.strings, i));
    return values;
  }
  return ValueAt(data.type, data.values, data.strings, item);
}

}  // namespace

Json JsonFromData(const PortData& data) {
  if (!data.present) return nullptr;
  const size_t items = data.ItemCount();
  // An output of more values than a result can hold is summarised, not written.
  std::size_t valueCount = items;
  // For arrays the entries are counted, not the cells, since a single cell can hold millions:
  // arrays of 4, 0 and 2 values count as 6.
  if (data.structure == XSI::siICENodeStructureArray) {
    valueCount = 0;
    for (size_t i = 0; i < items && i < data.cells.size(); ++i) valueCount += data.cells[i].count;
  }
  if (valueCount > kMostValuesWritten)
    return Json{{"omitted", std::to_string(valueCount) + " values, more than the " +
                                std::to_string(kMostValuesWritten) + " a result holds"}};
  // Singleton outputs show their one value; 2D arrays one array per sub-array.
  if (data.structure == XSI::siICENodeStructureArray) {
    // Array data keeps its outer list even for one element, so a single array of 1 and 2 is
    // written [[1, 2]].
    Json subArrays = Json::array();
    for (size_t i = 0; i < items && i < data.cells.size(); ++i) subArrays.push_back(ItemJson(data, i));
    return subArrays;
  }
  // One item is written bare, without a list around it. Zero items fall through to the loop below
  // and give [].
  if (items == 1) return ItemJson(data, 0);
  Json values = Json::array();
  for (size_t i = 0; i < items; ++i) values.push_back(ItemJson(data, i));
  return values;
}

}  // namespace tessarine::host
