// Log lines of the firmware: the one family of macros every layer writes its
// text messages with, over the platform's diag calls (msg.h, subsystem WLAN)
// and its ULog calls (ULogFront.h).
//
//   WLAN_MSG(level, fmt, a, b, c)  up to four arguments, each taken as a
//                                  32-bit word. Only the constant descriptor
//                                  and the words are recorded; the text is
//                                  formatted when the log is read, so this is
//                                  the one to use on hot paths.
//   WLAN_PRINTF(level, fmt, ...)   printf-style, any number of arguments,
//                                  strings and pointers included.
//   WLAN_LOG(fmt, ...)             WLAN_PRINTF at MSG_LEGACY_HIGH.
//   WLAN_ERR(fmt, ...)             WLAN_PRINTF at MSG_LEGACY_ERROR.
//   WLAN_ULOG(handle, fmt, ...)    a printf-style line into a ULog; nothing
//                                  when the handle is null.
//
// Levels are the diag masks MSG_LEGACY_LOW, _MED, _HIGH, _ERROR and _FATAL.
// A module that wants short names of its own defines each once, in its own
// header, as an alias of one of these.
#pragma once
#include "ULogFront.h"
#include "msg.h"

#define WLAN_LOG_CAT_(a_, b_) WLAN_LOG_CAT2_(a_, b_)
#define WLAN_LOG_CAT2_(a_, b_) a_##b_
// The number of arguments after the format, 0 to 4.
#define WLAN_LOG_NARGS_(...) WLAN_LOG_NARGS2_(0 __VA_OPT__(, ) __VA_ARGS__, 4, 3, 2, 1, 0)
#define WLAN_LOG_NARGS2_(z_, a_, b_, c_, d_, n_, ...) n_

#define WLAN_MSG(level_, fmt_, ...) \
  WLAN_LOG_CAT_(WLAN_MSG_, WLAN_LOG_NARGS_(__VA_ARGS__))(level_, fmt_ __VA_OPT__(, ) __VA_ARGS__)
#define WLAN_MSG_0(level_, fmt_) MSG(MSG_SSID_WLAN, level_, fmt_)
#define WLAN_MSG_1(level_, fmt_, a_) MSG_1(MSG_SSID_WLAN, level_, fmt_, a_)
#define WLAN_MSG_2(level_, fmt_, a_, b_) MSG_2(MSG_SSID_WLAN, level_, fmt_, a_, b_)
#define WLAN_MSG_3(level_, fmt_, a_, b_, c_) MSG_3(MSG_SSID_WLAN, level_, fmt_, a_, b_, c_)
#define WLAN_MSG_4(level_, fmt_, a_, b_, c_, d_)                                                        \
  do {                                                                                                  \
    MSG_DESC_(MSG_SSID_WLAN, level_, fmt_);                                                             \
    if (msg_wanted(&msg_const_))                                                                        \
      msg_v2_send_var(&msg_const_, 4, (uint32_t)(a_), (uint32_t)(b_), (uint32_t)(c_), (uint32_t)(d_)); \
  } while (0)

#define WLAN_PRINTF(level_, fmt_, ...)                     \
  do {                                                     \
    MSG_DESC_(MSG_SSID_WLAN, level_, fmt_);                \
    msg_sprintf(&msg_const_ __VA_OPT__(, ) __VA_ARGS__);   \
  } while (0)
#define WLAN_LOG(fmt_, ...) WLAN_PRINTF(MSG_LEGACY_HIGH, fmt_ __VA_OPT__(, ) __VA_ARGS__)
#define WLAN_ERR(fmt_, ...) WLAN_PRINTF(MSG_LEGACY_ERROR, fmt_ __VA_OPT__(, ) __VA_ARGS__)

#define WLAN_ULOG(handle_, fmt_, ...)                                                  \
  do {                                                                                 \
    ULogHandle wlan_ulog_h_ = (handle_);                                               \
    if (wlan_ulog_h_) ULogFront_RealTimePrintf(wlan_ulog_h_, 0, fmt_ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
