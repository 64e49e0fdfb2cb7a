// Diag text messages: a trace ring of what a device's trace buffer records.
//
// A message below the enabled level costs a compare and a return. A recorded
// message takes the next slot of a fixed ring of kRingRecords records and
// stores the address of its constant descriptor (line, subsystem, level,
// format), its arguments and the tick counter; no text is made. Text is made
// from a record only when somebody reads it: the test readers of sim_core.h,
// and stderr when WLAN_SIM_DIAG=1 (then at once, by the sender).
//
// Arguments:
// - msg_v2_send_* carry 32-bit words; the reader formats them as the device's
//   decoder would (a 64-bit conversion takes two words, low first; a %s,
//   which a word cannot carry, prints as "(str)").
// - msg_sprintf carries printf arguments of any type. The sender walks the
//   format once to take each argument with the type its conversion names
//   (the va_list cannot outlive the call). Numbers and pointers are stored by
//   value. A string argument's pointer may not outlive the call (it may point
//   to a buffer on the sender's stack), so its bytes are copied into the
//   record: all strings of one message share kStrBytes bytes, and what does
//   not fit is cut off. A message with more than kMaxArgs arguments is
//   formatted at once into that area instead (cut off the same way).
//
// Concurrency: senders never block each other. A sender claims a record
// number with one atomic add and marks its slot odd (being written) and then
// even (complete) in a per-slot sequence word; a reader copies a slot and keeps
// the copy only when the sequence word was the complete value of the number
// it expected before and after the copy. The ring is touched in full when the
// process starts, so its memory is fixed from then on.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/sim_core.h"
#include "msg.h"
#include "plat_timer.h"

namespace {

constexpr uint32_t kRingRecords = 4096;  // a power of two
constexpr uint32_t kMaxArgs = 12;
constexpr uint32_t kStrBytes = 256;
constexpr uint64_t kNullString = ~0ull;  // a %s argument that was a null pointer

enum Kind : uint8_t {
  kWords,  // msg_v2_send_*: 32-bit words
  kTyped,  // msg_sprintf: printf arguments by type, strings copied into str
  kText,   // msg_sprintf with too many arguments: formatted text in str
};

// What a record holds; a reader copies it as one block.
struct Payload {
  const msg_const_type* c;
  uint64_t ticks;
  uint8_t kind;
  uint8_t nargs;
  uint16_t str_used;
  uint64_t args[kMaxArgs];
  char str[kStrBytes];
};

struct Rec {
  std::atomic<uint64_t> seq;  // 2n+1 while record n is written, 2n+2 once complete
  Payload p;
};

Rec g_ring[kRingRecords];
std::atomic<uint64_t> g_next{0};     // number of the next record
std::atomic<uint64_t> g_cleared{0};  // records before this number are not read

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}
const bool g_to_stderr = env_on("WLAN_SIM_DIAG");

// Touches every page of the ring once, at process start.
[[maybe_unused]] const bool g_ring_touched = [] {
  for (auto& r : g_ring) r.seq.store(0, std::memory_order_relaxed);
  return true;
}();

uint32_t level() { return __atomic_load_n(&msg_enabled_level, __ATOMIC_RELAXED); }
bool wanted(const msg_const_type* c) { return c && c->desc.ss_mask >= level(); }

Rec* claim(const msg_const_type* c, uint64_t* n) {
  *n = g_next.fetch_add(1, std::memory_order_relaxed);
  Rec* r = &g_ring[*n & (kRingRecords - 1)];
  r->seq.store(2 * *n + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  r->p.c = c;
  r->p.ticks = timetick_get_ticks();
  return r;
}

std::string format_rec(const Payload& r);

// The watched format text (null: none) and the messages whose format held it.
std::atomic<const char*> g_watch{nullptr};
std::atomic<uint64_t> g_watch_count{0};

void commit(Rec* r, uint64_t n) {
  r->seq.store(2 * n + 2, std::memory_order_release);
  if (const char* w = g_watch.load(std::memory_order_acquire))
    if (r->p.c->fmt && std::strstr(r->p.c->fmt, w)) g_watch_count.fetch_add(1, std::memory_order_relaxed);
  if (g_to_stderr) std::fprintf(stderr, "[diag %04x] %s\n", r->p.c->desc.ss_id, format_rec(r->p).c_str());
}

void send_words(const msg_const_type* c, uint32_t n, const uint32_t* a) {
  uint64_t num;
  Rec* r = claim(c, &num);
  r->p.kind = kWords;
  r->p.nargs = (uint8_t)n;
  for (uint32_t i = 0; i < n; ++i) r->p.args[i] = a[i];
  commit(r, num);
}

// ---- the format walk shared by sender and reader -----------------------------

// One conversion of a printf format.
struct Conv {
  const char* start;  // the '%'
  const char* end;    // one past the conversion character
  bool star_width;
  bool star_prec;
  char length;        // 0, 'h' (h), 'H' (hh), 'l' (l), 'q' (ll, j, z, t), 'L'
  char conv;
};

// The next conversion at or after p; false at the end of the format. A "%%"
// is no conversion and is skipped.
bool next_conv(const char*& p, Conv* cv) {
  for (;;) {
    p = std::strchr(p, '%');
    if (!p) return false;
    cv->start = p++;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    cv->star_width = *p == '*';
    if (cv->star_width) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    cv->star_prec = false;
    if (*p == '.') {
      ++p;
      cv->star_prec = *p == '*';
      if (cv->star_prec) ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    cv->length = 0;
    if (*p == 'h') {
      cv->length = p[1] == 'h' ? 'H' : 'h';
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      cv->length = p[1] == 'l' ? 'q' : 'l';
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
      cv->length = 'q';
      ++p;
    } else if (*p == 'L') {
      cv->length = 'L';
      ++p;
    }
    if (!*p) return false;
    cv->conv = *p++;
    cv->end = p;
    return true;
  }
}

bool is_float(char conv) { return std::strchr("fFeEgGaA", conv) != nullptr; }

// ---- msg_sprintf: arguments by type -----------------------------------------

// How each argument of a format is taken from the va_list.
enum ArgKind : uint8_t { kArgInt, kArgLong, kArgDouble, kArgStr, kArgPtr, kArgIgnored };

struct Layout {
  bool eager;  // more arguments than a record holds, or a type it cannot store
  uint8_t n;
  uint8_t kind[kMaxArgs];
};

void parse_layout(const char* fmt, Layout* l) {
  l->eager = false;
  l->n = 0;
  const char* p = fmt;
  Conv cv;
  auto add = [l](ArgKind k) {
    if (l->n == kMaxArgs) {
      l->eager = true;
      return;
    }
    l->kind[l->n++] = k;
  };
  while (next_conv(p, &cv)) {
    if (cv.star_width) add(kArgInt);
    if (cv.star_prec) add(kArgInt);
    switch (cv.conv) {
      case 's': add(kArgStr); break;
      case 'p': add(kArgPtr); break;
      case 'n': add(kArgIgnored); break;  // nothing is written back
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        add(cv.length == 'l' || cv.length == 'q' ? kArgLong : kArgInt);
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (cv.length == 'L') l->eager = true;
        add(kArgDouble);
        break;
      default: break;  // not a conversion: printed as written, takes no argument
    }
  }
}

// The layouts of the formats seen so far, by descriptor address. A slot is
// filled once (a descriptor is constant); a descriptor whose slot another one
// holds has its format walked at each message.
constexpr uint32_t kLayoutSlots = 4096;
struct LayoutSlot {
  std::atomic<const msg_const_type*> key;
  Layout layout;
};
LayoutSlot g_layouts[kLayoutSlots];
const msg_const_type* const kSlotBusy = reinterpret_cast<const msg_const_type*>(uintptr_t{1});

const Layout* layout_of(const msg_const_type* c, Layout* scratch) {
  LayoutSlot& slot = g_layouts[((uintptr_t)c >> 3) % kLayoutSlots];
  const msg_const_type* key = slot.key.load(std::memory_order_acquire);
  if (key == c) return &slot.layout;
  parse_layout(c->fmt ? c->fmt : "", scratch);
  if (!key && slot.key.compare_exchange_strong(key, kSlotBusy, std::memory_order_acquire)) {
    slot.layout = *scratch;
    slot.key.store(c, std::memory_order_release);
  }
  return scratch;
}

// Takes the arguments from ap into r (kTyped); false when the message has to
// be formatted at once instead.
bool take_typed(Payload* r, const msg_const_type* c, va_list ap) {
  Layout scratch;
  const Layout* l = layout_of(c, &scratch);
  if (l->eager) return false;
  uint32_t used = 0;
  for (uint32_t i = 0; i < l->n; ++i) {
    uint64_t v = 0;
    switch (l->kind[i]) {
      case kArgInt: v = (uint64_t)(int64_t)va_arg(ap, int); break;
      case kArgLong: v = (uint64_t)va_arg(ap, long long); break;
      case kArgPtr: v = (uint64_t)(uintptr_t)va_arg(ap, void*); break;
      case kArgIgnored: (void)va_arg(ap, void*); break;
      case kArgDouble: {
        double d = va_arg(ap, double);
        std::memcpy(&v, &d, sizeof v);
        break;
      }
      case kArgStr: {
        const char* s = va_arg(ap, const char*);
        if (!s) {
          v = kNullString;
          break;
        }
        size_t room = kStrBytes - 1 - used;
        size_t len = strnlen(s, room);
        std::memcpy(r->str + used, s, len);
        r->str[used + len] = 0;
        v = used;
        used += (uint32_t)len + 1;
        if (used > kStrBytes - 1) used = kStrBytes - 1;  // later strings read as ""
        break;
      }
    }
    r->args[i] = v;
  }
  r->kind = kTyped;
  r->nargs = l->n;
  r->str_used = (uint16_t)used;
  return true;
}

// ---- readers -------------------------------------------------------------------

void append_spec(std::string& spec, const Conv& cv, const uint64_t* args, uint32_t& ai, uint32_t n) {
  // Flags, then width and precision with '*' replaced by the argument taken.
  const char* q = cv.start + 1;
  spec.assign("%");
  while (*q == '-' || *q == '+' || *q == ' ' || *q == '#' || *q == '0') spec += *q++;
  if (*q == '*') {
    spec += std::to_string((int)(ai < n ? args[ai] : 0));
    ++ai;
    ++q;
  }
  while (*q >= '0' && *q <= '9') spec += *q++;
  if (*q == '.') {
    spec += *q++;
    if (*q == '*') {
      int prec = (int)(ai < n ? args[ai] : 0);
      spec += std::to_string(prec < 0 ? 0 : prec);
      ++ai;
      ++q;
    }
    while (*q >= '0' && *q <= '9') spec += *q++;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void put(std::string& out, const std::string& spec, T v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, spec.c_str(), v);
  out += buf;
}
#pragma GCC diagnostic pop

std::string format_typed(const Payload& r) {
  std::string out;
  std::string spec;
  const char* fmt = r.c->fmt ? r.c->fmt : "";
  const char* p = fmt;
  const char* last = fmt;  // start of the text not yet copied
  uint32_t ai = 0;
  Conv cv;
  auto literal = [&](const char* from, const char* to) {
    for (const char* q = from; q < to; ++q) {
      out += *q;
      if (*q == '%' && q + 1 < to && q[1] == '%') ++q;  // "%%" prints one '%'
    }
  };
  while (next_conv(p, &cv)) {
    literal(last, cv.start);
    last = cv.end;
    append_spec(spec, cv, r.args, ai, r.nargs);
    uint64_t v = ai < r.nargs ? r.args[ai] : 0;
    if (cv.conv == 's') {
      ++ai;
      const char* s = v == kNullString ? "(null)" : v < kStrBytes ? r.str + v : "";
      put(out, spec + 's', s);
    } else if (cv.conv == 'p') {
      ++ai;
      put(out, spec + 'p', (void*)(uintptr_t)v);
    } else if (cv.conv == 'n') {
      ++ai;
    } else if (is_float(cv.conv)) {
      ++ai;
      double d;
      std::memcpy(&d, &v, sizeof d);
      put(out, spec + cv.conv, d);
    } else if (std::strchr("diouxXc", cv.conv)) {
      ++ai;
      if (cv.conv == 'c')
        put(out, spec + 'c', (int)v);
      else if (cv.length == 'l' || cv.length == 'q')
        put(out, spec + "ll" + cv.conv, (long long)v);
      else if (cv.length == 'h' || cv.length == 'H')
        put(out, spec + (cv.length == 'H' ? "hh" : "h") + cv.conv, (int)v);
      else
        put(out, spec + cv.conv, (int)v);
    } else {
      out.append(cv.start, cv.end);
    }
  }
  literal(last, last + std::strlen(last));
  return out;
}

// A word message: every conversion takes one 32-bit word (two for a 64-bit
// one); the device has no string arguments here.
std::string format_words(const Payload& r) {
  std::string out;
  std::string spec;
  const char* fmt = r.c->fmt ? r.c->fmt : "";
  const char* p = fmt;
  const char* last = fmt;
  uint32_t ai = 0;
  const uint32_t n = r.nargs;
  auto word = [&](uint32_t i) -> uint64_t { return i < n ? (uint32_t)r.args[i] : 0; };
  Conv cv;
  auto literal = [&](const char* from, const char* to) {
    for (const char* q = from; q < to; ++q) {
      out += *q;
      if (*q == '%' && q + 1 < to && q[1] == '%') ++q;
    }
  };
  while (next_conv(p, &cv)) {
    literal(last, cv.start);
    last = cv.end;
    uint64_t words[kMaxArgs];
    for (uint32_t i = 0; i < kMaxArgs; ++i) words[i] = word(i);
    append_spec(spec, cv, words, ai, n);
    if (cv.conv == 's') {
      out += "(str)";
      ++ai;
      continue;
    }
    uint64_t v = word(ai++);
    if (cv.length == 'q') v |= word(ai++) << 32;
    switch (cv.conv) {
      case 'd':
      case 'i':
        put(out, spec + "lld", cv.length == 'q' ? (long long)(int64_t)v : (long long)(int32_t)v);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        put(out, spec + "ll" + cv.conv, (unsigned long long)v);
        break;
      case 'c':
        put(out, std::string("%c"), (int)(char)v);
        break;
      case 'p':
        put(out, std::string("0x%llx"), (unsigned long long)v);
        break;
      default:
        out += '%';
        out += cv.conv;
        break;
    }
  }
  literal(last, last + std::strlen(last));
  return out;
}

std::string format_rec(const Payload& r) {
  switch (r.kind) {
    case kWords: return format_words(r);
    case kTyped: return format_typed(r);
    default: return std::string(r.str, strnlen(r.str, kStrBytes));
  }
}

// Calls fn(copy) for each complete record still in the ring since the last
// clear, oldest first; stops when fn returns false.
template <typename Fn>
void for_each_record(Fn fn) {
  const uint64_t end = g_next.load(std::memory_order_acquire);
  uint64_t from = g_cleared.load(std::memory_order_relaxed);
  if (end - from > kRingRecords) from = end - kRingRecords;
  for (uint64_t n = from; n < end; ++n) {
    const Rec& r = g_ring[n & (kRingRecords - 1)];
    const uint64_t want = 2 * n + 2;
    if (r.seq.load(std::memory_order_acquire) != want) continue;  // being written, or overwritten
    Payload copy;
    std::memcpy(static_cast<void*>(&copy), &r.p, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (r.seq.load(std::memory_order_relaxed) != want) continue;
    if (!fn(copy)) return;
  }
}

}  // namespace

// ---- the platform's calls --------------------------------------------------------

extern "C" void msg_v2_send(const msg_const_type* c) {
  if (!wanted(c)) return;
  send_words(c, 0, nullptr);
}

extern "C" void msg_v2_send_1(const msg_const_type* c, uint32_t a1) {
  if (!wanted(c)) return;
  uint32_t a[1] = {a1};
  send_words(c, 1, a);
}

extern "C" void msg_v2_send_2(const msg_const_type* c, uint32_t a1, uint32_t a2) {
  if (!wanted(c)) return;
  uint32_t a[2] = {a1, a2};
  send_words(c, 2, a);
}

extern "C" void msg_v2_send_3(const msg_const_type* c, uint32_t a1, uint32_t a2, uint32_t a3) {
  if (!wanted(c)) return;
  uint32_t a[3] = {a1, a2, a3};
  send_words(c, 3, a);
}

extern "C" void msg_v2_send_var(const msg_const_type* c, uint32_t num_args, ...) {
  if (!wanted(c)) return;
  uint32_t a[kMaxArgs] = {};
  if (num_args > kMaxArgs) num_args = kMaxArgs;
  va_list ap;
  va_start(ap, num_args);
  for (uint32_t i = 0; i < num_args; ++i) a[i] = va_arg(ap, uint32_t);
  va_end(ap);
  send_words(c, num_args, a);
}

uint32_t msg_enabled_level = sim::kDiagDefaultLevel;  // declared extern "C" in msg.h

#undef msg_sprintf
extern "C" void msg_sprintf(const msg_const_type* c, ...) {
  if (!wanted(c)) return;
  uint64_t num;
  Rec* r = claim(c, &num);
  va_list ap;
  va_start(ap, c);
  bool stored = take_typed(&r->p, c, ap);
  va_end(ap);
  if (!stored) {
    va_start(ap, c);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(r->p.str, kStrBytes, c->fmt ? c->fmt : "", ap);
#pragma GCC diagnostic pop
    va_end(ap);
    r->p.kind = kText;
    r->p.nargs = 0;
  }
  commit(r, num);
}

extern "C" int msg_status(uint16_t, uint32_t ss_mask) {
  return ss_mask >= level() ? 1 : 0;
}

// ---- test control ------------------------------------------------------------------

void sim::diag_set_level(uint32_t lowest) { __atomic_store_n(&msg_enabled_level, lowest, __ATOMIC_RELAXED); }
uint32_t sim::diag_level() { return level(); }

std::vector<sim::DiagLine> sim::diag_lines() {
  std::vector<DiagLine> out;
  for_each_record([&](const Payload& r) {
    out.push_back({r.c->desc.ss_id, r.c->desc.ss_mask, format_rec(r), r.ticks});
    return true;
  });
  return out;
}

bool sim::diag_contains(const std::string& needle) {
  bool found = false;
  for_each_record([&](const Payload& r) {
    found = format_rec(r).find(needle) != std::string::npos;
    return !found;
  });
  return found;
}

void sim::diag_reset() {
  diag_set_level(kDiagDefaultLevel);
  diag_clear();
  diag_watch(nullptr);
}

void sim::diag_watch(const char* needle) {
  g_watch.store(nullptr, std::memory_order_release);
  g_watch_count.store(0, std::memory_order_relaxed);
  g_watch.store(needle, std::memory_order_release);
}
uint64_t sim::diag_watch_count() { return g_watch_count.load(std::memory_order_relaxed); }

void sim::diag_clear() { g_cleared.store(g_next.load(std::memory_order_acquire), std::memory_order_relaxed); }

uint64_t sim::diag_recorded() { return g_next.load(std::memory_order_relaxed); }
