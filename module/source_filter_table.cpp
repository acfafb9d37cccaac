/*
 * Keeps unowned pointers to live filters in a fixed array, so that those left at unload can be
 * deleted. `Add` and `Remove` search and change the slots under one lock, while `Clear` and
 * `CleanUp` take none. The free functions at the end pass their calls to the single global table.
 */
#include "source_filter_table.h"

#include <streams.h>
#include <widetext.h>

#include "log_message.h"

namespace {

constexpr int kRecordLineChars = 100;

// RAII for the table's lock, held on every path of an add or remove.
class TableLock {
  public:
    explicit TableLock(CRITICAL_SECTION* pLock) : m_pLock(pLock) { EnterCriticalSection(m_pLock); }
    ~TableLock() { LeaveCriticalSection(m_pLock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    CRITICAL_SECTION* const m_pLock;
};

// The cast keeps the low 32 bits of the address, which is what %X prints; on a 64-bit system the
// line shows only part of the pointer.
void LogRecordLine(LPCWSTR format, const CBaseFilter* pFilter) {
    WCHAR line[kRecordLineChars];
    wsprintfW(line, format, static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pFilter)));
    LogMessage(line);
}

}  // namespace

SourceFilterTable g_SourceFilterTable;

SourceFilterTable::SourceFilterTable() : m_pSlots{} {
    InitializeCriticalSection(&m_csLock);
}

SourceFilterTable::~SourceFilterTable() {
    DeleteCriticalSection(&m_csLock);
}

void SourceFilterTable::Clear() {
    for (CBaseFilter*& pSlot : m_pSlots) {
        pSlot = nullptr;
    }
}

void SourceFilterTable::Add(CBaseFilter* pFilter) {
    TableLock lock(&m_csLock);
    for (CBaseFilter*& pSlot : m_pSlots) {
        if (pSlot == nullptr) {
            pSlot = pFilter;
            return;
        }
    }
    // A filter that finds all ten slots taken stays unrecorded: `CleanUp` won't delete it, and
    // removing it later logs "Record not found".
    LogRecordLine(W("Record is full, pSrcFlt = 0x%X"), pFilter);
}

void SourceFilterTable::Remove(CBaseFilter* pFilter) {
    TableLock lock(&m_csLock);
    for (CBaseFilter*& pSlot : m_pSlots) {
        if (pSlot == pFilter) {
            pSlot = nullptr;
            return;
        }
    }
    LogRecordLine(W("Record not found, pSrcFlt = 0x%X"), pFilter);
}

void SourceFilterTable::CleanUp() {
    // The reference makes each use of `pSlot` read the array itself, so a removal made meanwhile
    // is seen. Removal only nulls a slot and never shifts the others, so the loop stays valid
    // while filters go.
    for (CBaseFilter* const& pSlot : m_pSlots) {
        if (pSlot == nullptr) {
            continue;
        }
        LogRecordLine(W("CleanUpSourceFilterRecord() delete SrcFlt = 0x%X"), pSlot);
        // Read again: the filter may have gone while the line was written.
        if (CBaseFilter* pFilter = pSlot) {
            delete pFilter;
        }
    }
}

void AddSourceFilterRecord(CBaseFilter* pFilter) {
    g_SourceFilterTable.Add(pFilter);
}

void RemoveSourceFilterRecord(CBaseFilter* pFilter) {
    g_SourceFilterTable.Remove(pFilter);
}

void CleanUpSourceFilterRecord() {
    g_SourceFilterTable.CleanUp();
}
