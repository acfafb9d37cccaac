// The module's table of live filters. Every filter of the module enters
// itself while it lives, without a reference, so that the filters still alive
// when the module is unloaded can be deleted then (through the base filter's
// virtual destructor).
#pragma once

#include <windows.h>

class CBaseFilter;

constexpr int kSourceFilterSlots = 10;

class SourceFilterTable {
  public:
    // The lock lives as long as the module: made at its start-up, before
    // DllMain's attach, and deleted at its shutdown, after the detach.
    SourceFilterTable();
    ~SourceFilterTable();
    SourceFilterTable(const SourceFilterTable&) = delete;
    SourceFilterTable& operator=(const SourceFilterTable&) = delete;

    // Frees every slot.
    void Clear();
    // The lowest free slot takes the filter; a full table only logs.
    void Add(CBaseFilter* pFilter);
    // The first slot holding the filter is freed.
    void Remove(CBaseFilter* pFilter);
    // Deletes every filter still recorded, in slot order; no lock, since it
    // runs in the detach notification and each destructor takes the lock
    // for its own removal.
    void CleanUp();
    // The filter in the slot, or null.
    CBaseFilter* Slot(int index) const { return m_pSlots[index]; }

  private:
    CBaseFilter* m_pSlots[kSourceFilterSlots];
    CRITICAL_SECTION m_csLock;
};

extern SourceFilterTable g_SourceFilterTable;

void AddSourceFilterRecord(CBaseFilter* pFilter);
void RemoveSourceFilterRecord(CBaseFilter* pFilter);
void CleanUpSourceFilterRecord();
