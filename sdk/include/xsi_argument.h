// Argument and ArgumentArray: the arguments of a command.
#pragma once

#include "xsi_siobject.h"
#include "xsi_value.h"

namespace XSI {

// Holds a reference to a host object, so the class works as a handle. Assigning a CRef points it
// at another object, while PutValue is the call for changing the argument's value.
class SICPPSDKDECL Argument : public SIObject {
 public:
  Argument();
  Argument(const CRef& ref);  // NOLINT: implicit, as in the SDK
  Argument(const Argument& other);
  ~Argument();
  Argument& operator=(const Argument& other);
  Argument& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CValue GetValue() const;
  CStatus PutValue(const CValue& value);
  siArgumentFlags GetFlags() const;

 private:
  // Private, so outside code cannot write &argument; pass an Argument by reference instead.
  Argument* operator&();
  const Argument* operator&() const;
};

class SICPPSDKDECL ArgumentArray : public CBase {
 public:
  ArgumentArray();
  ArgumentArray(const CRef& ref);  // NOLINT: implicit, as in the SDK
  ArgumentArray(const ArgumentArray& other);
  ~ArgumentArray();
  ArgumentArray& operator=(const ArgumentArray& other);
  ArgumentArray& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  // The default may be left out, and an empty CValue is then passed in its place.
  Argument Add(const CString& name, const CValue& defaultValue = CValue());
  LONG GetCount() const;
  Argument GetItem(LONG index) const;
  Argument GetItem(const CString& name) const;
  // Not const, so a const ArgumentArray has to be read through GetItem.
  Argument operator[](LONG index);

 private:
  ArgumentArray* operator&();
  const ArgumentArray* operator&() const;
};

}  // namespace XSI
