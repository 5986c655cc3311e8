// CIndexSet: the elements an evaluation processes, as indices into its data
// arrays. Walk it with `for (CIndexSet::Iterator it = set.Begin(); it.HasNext(); it.Next())`.
#pragma once

#include "xsi_icenodecontext.h"

namespace XSI {

class SICPPSDKDECL CIndexSet {
 public:
  enum StorageMode { Range, Bitset, Indices, Unknown };

  class SICPPSDKDECL Iterator {
   public:
    bool HasNext() const { return m_position < m_pSet->m_count; }
    void Next() { ++m_position; }
    // The index into this evaluation's data arrays.
    ULONG GetIndex() const { return m_position; }
    // The element's index in the whole evaluation.
    ULONG GetAbsoluteIndex() const { return m_position + m_pSet->m_offset; }
    operator ULONG() const { return GetIndex(); }
    // Removes the current index and moves on (not allowed on a port's set).
    void Remove() { m_pSet->RemoveIndex(*this); }

   private:
    friend class CIndexSet;
    explicit Iterator(CIndexSet* set) : m_pSet(set), m_position(0) {}
    CIndexSet* m_pSet;
    ULONG m_position;
  };

  // The evaluation's index set.
  CIndexSet(const ICENodeContext& context);  // NOLINT: implicit, as in the SDK
  // The index set of an input port: read only, valid with single-threading.
  CIndexSet(const ICENodeContext& context, ULONG portId, ULONG instance = 0);
  ~CIndexSet();

  Iterator Begin() { return Iterator(this); }
  ULONG GetFilteredCount() const { return m_count; }

 private:
  friend class ICENodeContext;
  void RemoveIndex(Iterator& it);

  ICENodeContext m_ctxt;
  ULONG m_handle;
  ULONG m_count;
  ULONG m_offset;
  bool m_portSet;
};

}  // namespace XSI
