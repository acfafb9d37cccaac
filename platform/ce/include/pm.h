// Windows CE power manager notifications: registered message queues receive a
// POWER_BROADCAST for each power event they asked for.
#pragma once

#include <windows.h>
#include <msgqueue.h>

// Notification codes (POWER_BROADCAST.Message), also the request flags.
#define PBT_TRANSITION 0x00000001u
#define PBT_RESUME 0x00000002u
#define PBT_POWERSTATUSCHANGE 0x00000004u
#define PBT_POWERINFOCHANGE 0x00000008u
#define POWER_NOTIFY_ALL 0xFFFFFFFFu

// System power state flags (POWER_BROADCAST.Flags).
#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_OFF 0x00020000u
#define POWER_STATE_CRITICAL 0x00040000u
#define POWER_STATE_BOOT 0x00080000u
#define POWER_STATE_IDLE 0x00100000u
#define POWER_STATE_SUSPEND 0x00200000u
#define POWER_STATE_UNATTENDED 0x00400000u
#define POWER_STATE_RESET 0x00800000u

// Options of the system power state requests: the state is given by name; forced.
#define POWER_NAME 0x00000001u
#define POWER_FORCE 0x00001000u

// One notification as it arrives in a queue: the name of the system power
// state follows the fixed fields, Length bytes of it with its terminator.
typedef struct _POWER_BROADCAST {
    DWORD Message;
    DWORD Flags;
    DWORD Length;
    WCHAR SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;

// Registers hMsgQ for the notifications in Flags (PBT_ codes or
// POWER_NOTIFY_ALL). The result, null on failure, is for StopPowerNotifications.
CEAPI HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags);
// After it returns no further notification reaches the queue. TRUE on success,
// as on Windows CE 5.0 (Windows Mobile documents a DWORD, ERROR_SUCCESS).
CEAPI BOOL WINAPI StopPowerNotifications(HANDLE h);
