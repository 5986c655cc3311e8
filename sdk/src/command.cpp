// Commands and their arguments.
#include <memory>

#include "xsi_argument.h"
#include "xsi_command.h"
#include "xsi_host.h"

namespace XSI {

using XSIHost::ArgumentDefinition;
using XSIHost::ArgumentList;
using XSIHost::CommandDefinition;
using XSIHost::HostObject;

namespace {

// dynamic_cast gives null when the ref leads to another kind of host object, so the methods below
// test the result and answer with a neutral value or a failure.
CommandDefinition* CommandOf(const CRef& ref) { return dynamic_cast<CommandDefinition*>(HostObject::From(ref)); }
ArgumentList* ListOf(const CRef& ref) { return dynamic_cast<ArgumentList*>(HostObject::From(ref)); }
ArgumentDefinition* ArgumentOf(const CRef& ref) { return dynamic_cast<ArgumentDefinition*>(HostObject::From(ref)); }

// Each command's argument list lives as long as the host does.
std::vector<std::unique_ptr<ArgumentList>>& Lists() {
  // unique_ptr keeps each list at its address when the vector grows, so pointers to a list stay
  // valid.
  static std::vector<std::unique_ptr<ArgumentList>> lists;
  return lists;
}

}  // namespace

CString Command::GetDescription() {
  CommandDefinition* command = CommandOf(GetRef());
  return command ? command->description : CString();
}

CStatus Command::PutDescription(const CString& description) {
  CommandDefinition* command = CommandOf(GetRef());
  if (!command) return CStatus::Fail;
  command->description = description;
  return CStatus::OK;
}

bool Command::GetFlag(LONG flag) {
  CommandDefinition* command = CommandOf(GetRef());
  if (!command) return false;
  // Looks the flag up with find, since operator[] would add an entry just by reading. A flag that
  // was never set reads as false.
  auto found = command->flags.find(flag);
  return found != command->flags.end() && found->second;
}

CStatus Command::SetFlag(LONG flag, bool value) {
  CommandDefinition* command = CommandOf(GetRef());
  if (!command) return CStatus::Fail;
  command->flags[flag] = value;
  return CStatus::OK;
}

CStatus Command::EnableReturnValue(bool enable) {
  CommandDefinition* command = CommandOf(GetRef());
  if (!command) return CStatus::Fail;
  command->returnsValue = enable;
  return CStatus::OK;
}

// The first call for a command makes its list and later calls find it by the command's address, so
// repeated calls share one list.
ArgumentArray Command::GetArguments() {
  CommandDefinition* command = CommandOf(GetRef());
  if (!command) return ArgumentArray();
  for (const auto& list : Lists())
    if (std::addressof(list->command) == command) return ArgumentArray(list->Ref());
  Lists().push_back(std::make_unique<ArgumentList>(*command));
  return ArgumentArray(Lists().back()->Ref());
}

CString Command::GetScriptingName() const {
  CommandDefinition* command = CommandOf(GetRef());
  return command ? command->scriptName : CString();
}

// An empty name, or one the command already has, gives an empty Argument and changes nothing,
// which keeps GetItem by name unambiguous. Adding the same name twice therefore leaves the first
// default in place.
Argument ArgumentArray::Add(const CString& name, const CValue& defaultValue) {
  ArgumentList* list = ListOf(GetRef());
  if (!list || name.IsEmpty()) return Argument();
  for (const auto& known : list->command.arguments)
    if (known->name == name) return Argument();
  auto argument = std::make_shared<ArgumentDefinition>();
  argument->name = name;
  argument->defaultValue = defaultValue;
  // The value starts as the default, so GetValue answers with it until PutValue stores another;
  // PutValue leaves defaultValue alone.
  argument->value = defaultValue;
  list->command.arguments.push_back(argument);
  return Argument(argument->Ref());
}

LONG ArgumentArray::GetCount() const {
  ArgumentList* list = ListOf(GetRef());
  return list ? static_cast<LONG>(list->command.arguments.size()) : 0;
}

Argument ArgumentArray::GetItem(LONG index) const {
  ArgumentList* list = ListOf(GetRef());
  // With 3 arguments, indexes 0 to 2 are accepted, and -1 or 3 gives an empty Argument.
  if (!list || index < 0 || static_cast<size_t>(index) >= list->command.arguments.size()) return Argument();
  return Argument(list->command.arguments[index]->Ref());
}

Argument ArgumentArray::GetItem(const CString& name) const {
  ArgumentList* list = ListOf(GetRef());
  if (!list) return Argument();
  for (const auto& argument : list->command.arguments)
    if (argument->name == name) return Argument(argument->Ref());
  return Argument();
}

Argument ArgumentArray::operator[](LONG index) { return GetItem(index); }

CValue Argument::GetValue() const {
  ArgumentDefinition* argument = ArgumentOf(GetRef());
  return argument ? argument->value : CValue();
}

CStatus Argument::PutValue(const CValue& value) {
  ArgumentDefinition* argument = ArgumentOf(GetRef());
  if (!argument) return CStatus::Fail;
  argument->value = value;
  return CStatus::OK;
}

// Every argument reports itself as input, whatever its ref leads to.
siArgumentFlags Argument::GetFlags() const { return siArgumentInput; }

}  // namespace XSI
