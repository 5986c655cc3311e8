// References, the host's object registry and the SDK's object classes.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "xsi_application.h"
#include "xsi_argument.h"
#include "xsi_base.h"
#include "xsi_command.h"
#include "xsi_context.h"
#include "xsi_factory.h"
#include "xsi_host.h"
#include "xsi_icenodecontext.h"
#include "xsi_icenodedef.h"
#include "xsi_pluginitem.h"
#include "xsi_pluginregistrar.h"
#include "xsi_siobject.h"

namespace XSIHost {
namespace {

// Ties the SDK's object classes to live host objects by number. A HostObject registers itself
// under a new id when built and removes itself when destroyed; a CRef stores just that id, and the
// text form "HostObject#" plus the id carries it between the two. Each use looks the id up again,
// so a reference does not keep its object alive and becomes invalid once the object is gone. The
// object classes hold a CRef through CBase and check the host object's kind when assigned from a
// reference. Ids start at 1, which leaves 0 for the empty reference.
struct Registry {
  std::mutex mutex;
  std::unordered_map<ULLONG, HostObject*> objects;
  ULLONG next = 1;
};

// The registry is made on first call, so host objects built during static initialization can
// already register.
Registry& Objects() {
  static Registry* registry = new Registry();  // outlives every object, also at exit
  return *registry;
}

// CRef::GetAsText and CRef::Set spell out the same prefix; change all three together, or
// references stop resolving.
const wchar_t kRefPrefix[] = L"HostObject#";

}  // namespace

HostObject::HostObject() {
  Registry& registry = Objects();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Ids count up and are not reused, so a stale reference cannot reach a newer object. Taking the
  // id and entering the object under one lock keeps ids unique across threads.
  id_ = registry.next++;
  registry.objects[id_] = this;
}

HostObject::~HostObject() {
  Registry& registry = Objects();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.objects.erase(id_);
}

XSI::CRef HostObject::Ref() const {
  wchar_t text[64];
  // The buffer has room to spare: 11 characters of prefix, at most 20 digits and the terminator.
  std::swprintf(text, 64, L"%ls%llu", kRefPrefix, id_);
  XSI::CRef ref;
  // The id goes in as text because m_id is private to CRef.
  ref.Set(text);
  return ref;
}

// Reads the id back from the reference's text and looks it up. Text without the prefix, or an id
// no longer registered, gives null.
HostObject* HostObject::From(const XSI::CRef& ref) {
  const XSI::CString text = ref.GetAsText();
  const wchar_t* chars = text.GetWideString();
  // The array size includes the terminating null, hence the minus 1: 12 elements, 11 characters to
  // compare.
  const size_t prefix = sizeof kRefPrefix / sizeof kRefPrefix[0] - 1;
  if (std::wcsncmp(chars, kRefPrefix, prefix) != 0) return nullptr;
  const ULLONG id = std::wcstoull(chars + prefix, nullptr, 10);
  Registry& registry = Objects();
  // The lock covers the lookup only. The caller must make sure that the object is not destroyed
  // while it uses the returned pointer.
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.objects.find(id);
  return found == registry.objects.end() ? nullptr : found->second;
}

}  // namespace XSIHost

namespace XSI {

using XSIHost::HostObject;

// ---------------------------------------------------------------- CRef

CRef::CRef() : m_id(0) {}
CRef::CRef(const CRef& other) : m_id(other.m_id) {}
CRef::~CRef() {}
CRef& CRef::operator=(const CRef& other) {
  m_id = other.m_id;
  return *this;
}
// Takes the registry lock through From, so it must not be called with that lock held. The test for
// 0 spares empty references the lookup.
bool CRef::IsValid() const { return m_id != 0 && HostObject::From(*this) != nullptr; }
CRef::operator bool() const { return IsValid(); }
// Comparisons use the id alone, so references to a destroyed object still compare equal to each
// other, and the order is that of creation.
bool CRef::operator==(const CRef& other) const { return m_id == other.m_id; }
bool CRef::operator!=(const CRef& other) const { return m_id != other.m_id; }
bool CRef::operator<(const CRef& other) const { return m_id < other.m_id; }
bool CRef::operator>(const CRef& other) const { return m_id > other.m_id; }
siClassID CRef::GetClassID() const { return siClassID(); }
bool CRef::IsA(siClassID id) const { return IsValid() && id == GetClassID(); }
CString CRef::GetClassIDName() const { return CString(); }

CString CRef::GetAsText() const {
  if (m_id == 0) return CString();
  wchar_t text[64];
  std::swprintf(text, 64, L"HostObject#%llu", m_id);
  return CString(text);
}

// Does not check that the object exists: "HostObject#7" succeeds and stores 7 even if nothing is
// registered under it. IsValid tells the difference.
CStatus CRef::Set(const CString& text) {
  const wchar_t* chars = text.GetWideString();
  const wchar_t prefix[] = L"HostObject#";
  const size_t length = sizeof prefix / sizeof prefix[0] - 1;
  if (std::wcsncmp(chars, prefix, length) != 0) {
    // A failed call empties the reference rather than keeping the former one.
    m_id = 0;
    return CStatus::Fail;
  }
  // Without digits the parse yields 0, which is the empty reference and is reported as Fail.
  m_id = std::wcstoull(chars + length, nullptr, 10);
  return m_id != 0 ? CStatus::OK : CStatus::Fail;
}

// The pointer was a HostObject* before it became void*, so cast it back to that type first and
// only then to a derived class.
void* CRef::GetPtr() const { return HostObject::From(*this); }

// ---------------------------------------------------------------- CRefArray

namespace {
std::vector<CRef>& Refs(void* impl) { return *static_cast<std::vector<CRef>*>(impl); }
}  // namespace

// A negative size counts as 0. Each array owns its vector: copies duplicate it and the destructor
// deletes it.
CRefArray::CRefArray(LONG size) : m_pImpl(new std::vector<CRef>(size > 0 ? size : 0)) {}
CRefArray::CRefArray(const CRefArray& other) : m_pImpl(new std::vector<CRef>(Refs(other.m_pImpl))) {}
CRefArray::~CRefArray() { delete &Refs(m_pImpl); }
CRefArray& CRefArray::operator=(const CRefArray& other) {
  Refs(m_pImpl) = Refs(other.m_pImpl);
  return *this;
}
LONG CRefArray::GetCount() const { return static_cast<LONG>(Refs(m_pImpl).size()); }
CStatus CRefArray::Add(const CRef& ref) {
  Refs(m_pImpl).push_back(ref);
  return CStatus::OK;
}
// The index is not checked; it must be from 0 to GetCount() - 1.
const CRef& CRefArray::operator[](LONG index) const { return Refs(m_pImpl)[index]; }
CRef& CRefArray::operator[](LONG index) { return Refs(m_pImpl)[index]; }

CommandArray::CommandArray(LONG size) : CRefArray(size) {}

// ---------------------------------------------------------------- CBase

CBase::CBase() {}
CBase::CBase(const CBase& other) : m_ref(other.m_ref) {}
CBase::~CBase() {}
bool CBase::IsValid() const { return m_ref.IsValid(); }
const CRef& CBase::GetRef() const { return m_ref; }
// Hands out the stored reference itself, so writing through it changes this object without the
// kind check made on assignment.
CBase::operator CRef&() { return m_ref; }
bool CBase::operator==(const CBase& other) const { return m_ref == other.m_ref; }
bool CBase::operator!=(const CBase& other) const { return m_ref != other.m_ref; }
// Asks whether both refer to the same object, unlike the overload that takes a class id.
bool CBase::IsA(const CRef& ref) const { return m_ref == ref; }
// Stores the reference as it is; the kind check lies in the assignment from CRef generated below.
CStatus CBase::SetObject(const CRef& ref) {
  m_ref = ref;
  return CStatus::OK;
}
void CBase::ResetObject() { m_ref = CRef(); }

// Each object class: its constructors, assignments and class id. A reference
// to an object of another kind leaves the object empty.
#define XSI_OBJECT_CLASS(Class, Base, HostKind)                                                \
  Class::Class() {}                                                                            \
  Class::Class(const CRef& ref) { *this = ref; }                                               \
  Class::Class(const Class& other) : Base(other) {}                                            \
  Class::~Class() {}                                                                           \
  Class& Class::operator=(const Class& other) {                                                \
    SetObject(other.GetRef());                                                                 \
    return *this;                                                                              \
  }                                                                                            \
  Class& Class::operator=(const CRef& ref) {                                                   \
    if (dynamic_cast<HostKind*>(HostObject::From(ref)) != nullptr) SetObject(ref);             \
    else ResetObject();                                                                        \
    return *this;                                                                              \
  }                                                                                            \
  bool Class::IsA(siClassID id) const { return IsValid() && id == GetClassID(); }              \
  siClassID Class::GetClassID() const { return siClassID(); }

// HostObject as the kind accepts any live object, while a derived kind narrows that. A reference
// to a destroyed object also leaves the target empty, as the lookup gives null.
XSI_OBJECT_CLASS(SIObject, CBase, HostObject)
XSI_OBJECT_CLASS(PluginItem, SIObject, HostObject)
XSI_OBJECT_CLASS(PluginRegistrar, SIObject, XSIHost::PluginRegistration)
XSI_OBJECT_CLASS(Application, SIObject, HostObject)
XSI_OBJECT_CLASS(Factory, SIObject, HostObject)
XSI_OBJECT_CLASS(Command, SIObject, XSIHost::CommandDefinition)
XSI_OBJECT_CLASS(Argument, SIObject, XSIHost::ArgumentDefinition)
XSI_OBJECT_CLASS(ArgumentArray, CBase, XSIHost::ArgumentList)
XSI_OBJECT_CLASS(ICENodeDef, CBase, XSIHost::NodeDefinition)
XSI_OBJECT_CLASS(Context, CBase, XSIHost::ContextObject)
XSI_OBJECT_CLASS(ICENodeContext, Context, XSIHost::Evaluation)

#undef XSI_OBJECT_CLASS

CString SIObject::GetName() const {
  // Looked up on each call, so a name asked for after the object is gone is empty.
  HostObject* object = HostObject::From(GetRef());
  return object ? object->Name() : CString();
}

CStatus SIObject::PutName(const CString& name) {
  HostObject* object = HostObject::From(GetRef());
  // Fail means either that the object is gone or that it refused the name.
  return object && object->PutName(name) ? CStatus::OK : CStatus::Fail;
}

// The cast selects the const overload; without it this function would call itself forever.
CStatus SIObject::PutName(CString& name) { return PutName(static_cast<const CString&>(name)); }

CStatus PluginItem::PutCategories(const CString& categories) {
  HostObject* object = HostObject::From(GetRef());
  // Points at the host object's own string, so the assignment below changes the object directly.
  // Null means that there is no object or that it offers no categories.
  CString* target = object ? object->Categories() : nullptr;
  if (!target) return CStatus::Fail;
  *target = categories;
  return CStatus::OK;
}

// The text is not stored; the status tells only whether the item still exists.
CStatus PluginItem::PutHelp(const CString&) { return IsValid() ? CStatus::OK : CStatus::Fail; }

}  // namespace XSI
