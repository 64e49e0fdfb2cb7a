// Diag text messages: formatted into an in-memory ring that tests read, and
// to stderr when WLAN_SIM_DIAG=1.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "core/sim_core.h"
#include "msg.h"

namespace {
constexpr size_t kRingLines = 8192;
std::mutex g_diag_lock;
std::deque<sim::DiagLine>& ring() {
  static auto* d = new std::deque<sim::DiagLine>();
  return *d;
}
bool to_stderr() {
  static const bool on = [] {
    const char* v = std::getenv("WLAN_SIM_DIAG");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void emit(const msg_const_type* c, const std::string& text) {
  if (to_stderr()) std::fprintf(stderr, "[diag %04x] %s\n", c->desc.ss_id, text.c_str());
  std::lock_guard<std::mutex> g(g_diag_lock);
  ring().push_back({c->desc.ss_id, c->desc.ss_mask, text});
  if (ring().size() > kRingLines) ring().pop_front();
}

// Formats a message whose arguments are all 32-bit words. A %s, which such a
// message cannot carry, prints as "(str)"; a 64-bit length modifier takes two
// words (low first).
std::string format_words(const char* fmt, const uint32_t* args, uint32_t n) {
  std::string out;
  uint32_t ai = 0;
  for (const char* p = fmt ? fmt : ""; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p && ((*p >= '0' && *p <= '9') || *p == '.')) ++p;
    int longs = 0;
    while (*p == 'l' || *p == 'h' || *p == 'z') longs += (*p++ == 'l');
    if (!*p) break;
    std::string spec(start, p - start);
    spec.erase(std::remove_if(spec.begin(), spec.end(), [](char ch) { return ch == 'l' || ch == 'h' || ch == 'z'; }),
               spec.end());
    char conv = *p;
    char buf[64];
    if (conv == 's') {
      out += "(str)";
      ++ai;
      continue;
    }
    uint64_t v = ai < n ? args[ai] : 0;
    ++ai;
    if (longs >= 2) {
      v |= (uint64_t)(ai < n ? args[ai] : 0) << 32;
      ++ai;
    }
    switch (conv) {
      case 'd':
      case 'i':
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), longs >= 2 ? (long long)(int64_t)v : (long long)(int32_t)v);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), (unsigned long long)v);
        break;
      case 'c':
        std::snprintf(buf, sizeof buf, "%c", (char)v);
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
        break;
      default:
        std::snprintf(buf, sizeof buf, "%%%c", conv);
        break;
    }
    out += buf;
  }
  return out;
}
}  // namespace

#include <algorithm>

extern "C" void msg_v2_send(const msg_const_type* c) { emit(c, format_words(c->fmt, nullptr, 0)); }

extern "C" void msg_v2_send_1(const msg_const_type* c, uint32_t a1) {
  uint32_t a[1] = {a1};
  emit(c, format_words(c->fmt, a, 1));
}

extern "C" void msg_v2_send_2(const msg_const_type* c, uint32_t a1, uint32_t a2) {
  uint32_t a[2] = {a1, a2};
  emit(c, format_words(c->fmt, a, 2));
}

extern "C" void msg_v2_send_3(const msg_const_type* c, uint32_t a1, uint32_t a2, uint32_t a3) {
  uint32_t a[3] = {a1, a2, a3};
  emit(c, format_words(c->fmt, a, 3));
}

extern "C" void msg_v2_send_var(const msg_const_type* c, uint32_t num_args, ...) {
  uint32_t a[16] = {};
  if (num_args > 16) num_args = 16;
  va_list ap;
  va_start(ap, num_args);
  for (uint32_t i = 0; i < num_args; ++i) a[i] = va_arg(ap, uint32_t);
  va_end(ap);
  emit(c, format_words(c->fmt, a, num_args));
}

extern "C" void msg_sprintf(const msg_const_type* c, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, c);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buf, sizeof buf, c->fmt ? c->fmt : "", ap);
#pragma GCC diagnostic pop
  va_end(ap);
  emit(c, buf);
}

extern "C" int msg_status(uint16_t, uint32_t) { return 1; }

std::vector<sim::DiagLine> sim::diag_lines() {
  std::lock_guard<std::mutex> g(g_diag_lock);
  return {ring().begin(), ring().end()};
}

bool sim::diag_contains(const std::string& needle) {
  std::lock_guard<std::mutex> g(g_diag_lock);
  for (auto& l : ring())
    if (l.text.find(needle) != std::string::npos) return true;
  return false;
}

void sim::diag_clear() {
  std::lock_guard<std::mutex> g(g_diag_lock);
  ring().clear();
}
