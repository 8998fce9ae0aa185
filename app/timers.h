// Timer numbers of the main window.
#pragma once

#include <platform/event_loop.h>

namespace derur {

constexpr TimerId TIMER_SOCKET = 1;
constexpr TimerId TIMER_SENDCYCLE = 2;
constexpr TimerId TIMER_SENDNOW = 3;
constexpr TimerId TIMER_CHECKCYCLE = 4;
constexpr TimerId TIMER_EXECCYCLE = 5;
constexpr TimerId TIMER_AUTOCHECK = 6;
constexpr TimerId TIMER_TIMEOUT = 7;
constexpr TimerId TIMER_CMDLINE = 8;
constexpr TimerId TIMER_RASWAIT = 10;

// The timers of the runs over several accounts.
constexpr TimerId kRunTimers[] = {TIMER_SENDCYCLE, TIMER_SENDNOW, TIMER_CHECKCYCLE, TIMER_EXECCYCLE};

// The main window's id for timers.
constexpr WindowId kMainWindow = 1;

}  // namespace derur
