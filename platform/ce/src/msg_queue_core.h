// What a CE message queue is, whatever waits on it: the messages, the one
// alert slot, the limits and the peers, and the rules of reading and writing.
// Each platform's queue derives from it, supplying the lock it is used under,
// the wait for a change and what a change must wake.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <windows.h>

namespace pal::ce {

class MsgQueueCore {
  public:
    MsgQueueCore(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes);
    virtual ~MsgQueueCore() = default;
    MsgQueueCore(const MsgQueueCore&) = delete;
    MsgQueueCore& operator=(const MsgQueueCore&) = delete;

    // All with the platform's queue lock held.
    bool HasMessage() const { return m_alert.has_value() || !m_messages.empty(); }
    bool IsFull() const { return m_maxMessages != 0 && m_messages.size() >= m_maxMessages; }
    bool HasReader() const { return m_readers != 0; }

  protected:
    // Waits for a change with the lock released meanwhile; false once the
    // operation's deadline has passed.
    using Wait = std::function<bool()>;

    // Win32 error codes, ERROR_SUCCESS when done.
    DWORD ReadMessage(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout, DWORD* flags,
                      const Wait& wait);
    DWORD WriteMessage(const void* data, DWORD size, DWORD timeout, DWORD flags, const Wait& wait);
    void AddPeer(bool reader);
    // A peer blocked on the other side may now be broken: a change.
    void RemovePeer(bool reader);
    // Messages came or went, or a peer left.
    virtual void Changed() = 0;

  private:
    struct Message {
        std::vector<BYTE> data;
        DWORD flags = 0;
    };

    // No peer on the other side, and the queue was not made to allow that.
    bool IsBroken(bool reader) const;

    const DWORD m_flags;
    const DWORD m_maxMessages;
    const DWORD m_maxMessageBytes;
    std::optional<Message> m_alert;  // the one alert slot, read first
    std::deque<Message> m_messages;
    unsigned m_readers = 0;
    unsigned m_writers = 0;
};

}  // namespace pal::ce
