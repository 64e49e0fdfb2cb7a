// Diag text messages of the platform.
//
// Each message has a constant descriptor (line, subsystem id, level mask,
// format, file) that lives as long as the program; the arguments are 32-bit
// words (msg_v2_send_*) or printf arguments (msg_sprintf). A message below the
// enabled level returns at once. Otherwise the stand-in records the
// descriptor's address, the arguments and the tick counter into a fixed ring,
// as a device's trace buffer does, and makes the text only when it is read
// (sim_core.h), or at once on stderr when the environment variable
// WLAN_SIM_DIAG=1 is set. A string argument of msg_sprintf is copied into the
// record when the message is sent (all strings of one message share 256
// bytes; the rest is cut off), so it may point to a buffer that is gone after
// the call.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint16_t line;
  uint16_t ss_id;
  uint32_t ss_mask;
} msg_desc_type;

typedef struct {
  msg_desc_type desc;
  const char* fmt;
  const char* fname;
} msg_const_type;

// Diag subsystem id of the WLAN firmware's text messages.
enum { MSG_SSID_WLAN = 41 };

enum {
  MSG_LEGACY_LOW = 0x01,
  MSG_LEGACY_MED = 0x02,
  MSG_LEGACY_HIGH = 0x04,
  MSG_LEGACY_ERROR = 0x08,
  MSG_LEGACY_FATAL = 0x10,
};

void msg_v2_send(const msg_const_type* c);
void msg_v2_send_1(const msg_const_type* c, uint32_t a1);
void msg_v2_send_2(const msg_const_type* c, uint32_t a1, uint32_t a2);
void msg_v2_send_3(const msg_const_type* c, uint32_t a1, uint32_t a2, uint32_t a3);
void msg_v2_send_var(const msg_const_type* c, uint32_t num_args, ...);
// printf-style message whose arguments may include strings.
void msg_sprintf(const msg_const_type* c, ...);
// 1 when messages of this subsystem id and level mask are recorded.
int msg_status(uint16_t ss_id, uint32_t ss_mask);

// The lowest level recorded (MSG_LEGACY_*), as the platform's run-time mask.
extern uint32_t msg_enabled_level;

#ifdef __cplusplus
}
#endif

// The check every message makes first: with a constant descriptor it is one
// load and one compare at the call site.
static inline int msg_wanted(const msg_const_type* c) {
  return c->desc.ss_mask >= __atomic_load_n(&msg_enabled_level, __ATOMIC_RELAXED);
}

// Callers of msg_sprintf check the level before the call (a variadic call
// saves every argument register first).
#define MSG_FIRST_ARG_(a, ...) a
#define msg_sprintf(...) (msg_wanted(MSG_FIRST_ARG_(__VA_ARGS__)) ? msg_sprintf(__VA_ARGS__) : (void)0)

// Convenience macros that build the descriptor in place.
#define MSG_DESC_(ssid, mask, fmt_)                                        \
  static const msg_const_type msg_const_ = {{(uint16_t)__LINE__, (uint16_t)(ssid), (uint32_t)(mask)}, fmt_, __FILE__}
#define MSG(ssid, mask, fmt_)                           \
  do {                                                  \
    MSG_DESC_(ssid, mask, fmt_);                        \
    if (msg_wanted(&msg_const_)) msg_v2_send(&msg_const_); \
  } while (0)
#define MSG_1(ssid, mask, fmt_, a)                                             \
  do {                                                                         \
    MSG_DESC_(ssid, mask, fmt_);                                               \
    if (msg_wanted(&msg_const_)) msg_v2_send_1(&msg_const_, (uint32_t)(a)); \
  } while (0)
#define MSG_2(ssid, mask, fmt_, a, b)                                                          \
  do {                                                                                         \
    MSG_DESC_(ssid, mask, fmt_);                                                               \
    if (msg_wanted(&msg_const_)) msg_v2_send_2(&msg_const_, (uint32_t)(a), (uint32_t)(b)); \
  } while (0)
#define MSG_3(ssid, mask, fmt_, a, b, c)                                                                       \
  do {                                                                                                         \
    MSG_DESC_(ssid, mask, fmt_);                                                                               \
    if (msg_wanted(&msg_const_)) msg_v2_send_3(&msg_const_, (uint32_t)(a), (uint32_t)(b), (uint32_t)(c)); \
  } while (0)
#define MSG_SPRINTF(ssid, mask, fmt_, ...) do { MSG_DESC_(ssid, mask, fmt_); msg_sprintf(&msg_const_, __VA_ARGS__); } while (0)
