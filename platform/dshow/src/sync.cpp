/*
 * Owns an unnamed event, initially unset; a null handle is not closed.
 */
#include <streams.h>

CAMEvent::CAMEvent(BOOL fManualReset) : m_hEvent(CreateEventW(NULL, fManualReset, FALSE, NULL)) {}

CAMEvent::~CAMEvent() {
    if (m_hEvent != NULL) {
        CloseHandle(m_hEvent);
    }
}
