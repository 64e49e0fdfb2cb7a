// Diag text messages of the platform code (subsystem WLAN, printf-style).
#pragma once
#include "msg.h"

#define PLAT_LOG(fmt_, ...)                                                \
  do {                                                                     \
    MSG_DESC_(MSG_SSID_WLAN, MSG_LEGACY_HIGH, fmt_);                       \
    msg_sprintf(&msg_const_ __VA_OPT__(, ) __VA_ARGS__);                   \
  } while (0)
#define PLAT_ERR(fmt_, ...)                                                \
  do {                                                                     \
    MSG_DESC_(MSG_SSID_WLAN, MSG_LEGACY_ERROR, fmt_);                      \
    msg_sprintf(&msg_const_ __VA_OPT__(, ) __VA_ARGS__);                   \
  } while (0)
