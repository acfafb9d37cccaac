// The filter's LoadByRingTone setting (one frame per sample) switched on for
// one run: set before the filter loads a file, which is when its pin reads
// it, and put back as it was right after.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tavik::cli {

class RingToneSetting {
  public:
    // A failure, with the reason in words, when the registry refuses the value.
    HRESULT SwitchOn(std::string* error);
    // Puts back the earlier value, or none; the destructor does it too.
    void Restore();
    ~RingToneSetting() { Restore(); }

  private:
    bool m_switched = false;
    bool m_createdKey = false;
    bool m_hadValue = false;
    DWORD m_oldType = 0;
    std::vector<BYTE> m_oldData;
};

}  // namespace tavik::cli
