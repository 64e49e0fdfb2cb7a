// The packet-filter byte-code interpreter.
//
// A program is a byte string of instructions: an opcode byte (opcode in the
// high five bits, immediate size code in bits 2..1, register select in bit
// 0), then an optional big-endian immediate of 1, 2 or 4 bytes, then for the
// conditional jumps a comparand immediate of the same size (unless the
// comparand is R1), and for the byte-string compare the bytes to compare.
// The machine has two registers and sixteen scratch words; it reads the
// packet, reads and writes the data area behind the program and never the
// program itself. Reaching the offset one past the program's end drops the
// packet; anything else that ends the run - the program's end, a fault, the
// budget of P + 1 instructions - passes it, so a broken program can never
// stop traffic.
#include "wlan/offload/bpf_offload_int.h"

namespace {

enum : uint32_t {
  BPF_ETH_HDR_LEN = 14,
  BPF_MEM_SLOTS = 16,
  BPF_SLOT_PROG_LEN = 11,
  BPF_SLOT_MEM_LEN = 12,
  BPF_SLOT_IPV4_HLEN = 13,
  BPF_SLOT_PKT_LEN = 14,
  BPF_SLOT_AGE = 15,
  BPF_IPV4_VERSION = 4,
  BPF_DATA_WORD = 4,
  BPF_DATA_ADDR_MAX = 0xFFFFFFFBu,
  BPF_SHIFT_MAX = 31,
};

enum : uint32_t {
  BPF_OP_LDB = 1,
  BPF_OP_LDH = 2,
  BPF_OP_LDW = 3,
  BPF_OP_LDBX = 4,
  BPF_OP_LDHX = 5,
  BPF_OP_LDWX = 6,
  BPF_OP_ADD = 7,
  BPF_OP_MUL = 8,
  BPF_OP_DIV = 9,
  BPF_OP_AND = 10,
  BPF_OP_OR = 11,
  BPF_OP_SH = 12,
  BPF_OP_LI = 13,
  BPF_OP_JMP = 14,
  BPF_OP_JEQ = 15,
  BPF_OP_JNE = 16,
  BPF_OP_JGT = 17,
  BPF_OP_JLT = 18,
  BPF_OP_JSET = 19,
  BPF_OP_JNEBS = 20,
  BPF_OP_EXT = 21,
  BPF_OP_LDDW = 22,
  BPF_OP_STDW = 23,
};

enum : uint32_t {
  BPF_EXT_LDM_FIRST = 0,
  BPF_EXT_STM_FIRST = 16,
  BPF_EXT_NOT = 32,
  BPF_EXT_NEG = 33,
  BPF_EXT_SWAP = 34,
  BPF_EXT_MOV = 35,
};

inline uint32_t bpf_opcode(uint8_t b) { return b >> 3; }
inline uint32_t bpf_size_code(uint8_t b) { return (b >> 1) & 3u; }
inline uint32_t bpf_reg(uint8_t b) { return b & 1u; }

// Bytes of an immediate of size code s: none, 1, 2 or 4.
inline uint32_t bpf_imm_bytes(uint32_t s) { return s == 3 ? 4u : s; }

uint32_t bpf_get_be(const uint8_t* p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Sign-extends an n-byte big-endian value to 32 bits.
uint32_t bpf_sign_extend(uint32_t u, uint32_t n) {
  if (n == 0 || n == 4) return u;
  const uint32_t sign = 1u << (n * 8 - 1);
  return (u ^ sign) - sign;
}

// True when the n bytes at offset o all lie inside a buffer of len bytes
// (n >= 1, no 32-bit wrap).
inline bool bpf_in_range(uint32_t o, uint32_t n, uint32_t len) {
  return o < len && n != 0 && n - 1 <= len - 1 - o;
}

}  // namespace

uint32_t wlan_bpf_run_filter(uint8_t* memory, uint32_t prog_len, uint32_t mem_len, const uint8_t* packet,
                             uint32_t pkt_len, uint32_t age) {
  if (pkt_len <= BPF_ETH_HDR_LEN || !packet) return WLAN_BPF_RESULT_PASS;
  // The caller's memory must hold the program; anything else is refused
  // rather than read out of bounds.
  if (!memory || prog_len > mem_len) return WLAN_BPF_RESULT_PASS;

  const uint64_t P = prog_len;
  uint32_t reg[2] = {0, 0};
  uint32_t m[BPF_MEM_SLOTS] = {};
  m[BPF_SLOT_PROG_LEN] = prog_len;
  m[BPF_SLOT_MEM_LEN] = mem_len;
  const uint8_t ip = packet[BPF_ETH_HDR_LEN];
  m[BPF_SLOT_IPV4_HLEN] = (ip >> 4) == BPF_IPV4_VERSION ? (ip & 0x0Fu) * 4u : 0u;
  m[BPF_SLOT_PKT_LEN] = pkt_len;
  m[BPF_SLOT_AGE] = age;

  // The counter is a 32-bit byte offset: a jump adds its unsigned distance
  // modulo 2^32, which is how a program jumps backwards (the budget bounds
  // the loops this allows). Compared with P + 1 in 64 bits.
  uint64_t pc = 0;
  uint32_t budget = prog_len;
  for (;;) {
    if (pc == P) return WLAN_BPF_RESULT_PASS;
    if (pc == P + 1) return WLAN_BPF_RESULT_DROP;
    if (pc > P + 1) return WLAN_BPF_RESULT_PASS;

    const uint8_t b = memory[pc];
    const uint32_t op = bpf_opcode(b);
    const uint32_t r = bpf_reg(b);
    const uint32_t n = bpf_imm_bytes(bpf_size_code(b));
    uint64_t end = pc + 1;
    if (end + n > P) return WLAN_BPF_RESULT_PASS;
    const uint32_t u = bpf_get_be(memory + end, n);
    const uint32_t v = bpf_sign_extend(u, n);
    end += n;
    if (op == 0 || op > BPF_OP_STDW) return WLAN_BPF_RESULT_PASS;

    uint32_t& R = reg[r];
    uint32_t& other = reg[1 - r];
    uint64_t next = end;
    switch (op) {
      case BPF_OP_LDB:
      case BPF_OP_LDH:
      case BPF_OP_LDW:
      case BPF_OP_LDBX:
      case BPF_OP_LDHX:
      case BPF_OP_LDWX: {
        const uint32_t k = (op - BPF_OP_LDB) % 3;
        const uint32_t size = k == 2 ? 4u : k + 1;
        const uint32_t off = op >= BPF_OP_LDBX ? reg[1] + u : u;
        if (!bpf_in_range(off, size, pkt_len)) return WLAN_BPF_RESULT_PASS;
        R = bpf_get_be(packet + off, size);
        break;
      }
      case BPF_OP_ADD:
      case BPF_OP_MUL:
      case BPF_OP_DIV:
      case BPF_OP_AND:
      case BPF_OP_OR: {
        const uint32_t x = r ? reg[1] : u;
        if (op == BPF_OP_ADD) reg[0] += x;
        else if (op == BPF_OP_MUL) reg[0] *= x;
        else if (op == BPF_OP_AND) reg[0] &= x;
        else if (op == BPF_OP_OR) reg[0] |= x;
        else if (x == 0) return WLAN_BPF_RESULT_PASS;
        else reg[0] /= x;
        break;
      }
      case BPF_OP_SH: {
        const int32_t cnt = (int32_t)(r ? reg[1] : v);
        if (cnt > 0 && cnt <= (int32_t)BPF_SHIFT_MAX) reg[0] <<= cnt;
        else if (cnt <= 0 && cnt >= -(int32_t)BPF_SHIFT_MAX) reg[0] >>= -cnt;
        else reg[0] = 0;  // magnitude 32 or more shifts every bit out
        break;
      }
      case BPF_OP_LI:
        R = v;
        break;
      case BPF_OP_JMP:
        next = (uint32_t)(end + u);
        break;
      case BPF_OP_JEQ:
      case BPF_OP_JNE:
      case BPF_OP_JGT:
      case BPF_OP_JLT:
      case BPF_OP_JSET:
      case BPF_OP_JNEBS: {
        uint32_t cmp = reg[1];
        if (!r) {
          if (end + n > P) return WLAN_BPF_RESULT_PASS;
          cmp = bpf_get_be(memory + end, n);
          end += n;
        }
        bool take;
        if (op == BPF_OP_JNEBS) {
          // cmp bytes of the program, compared with the packet at register r
          if (end + cmp > P) return WLAN_BPF_RESULT_PASS;
          if (!bpf_in_range(R, cmp, pkt_len)) return WLAN_BPF_RESULT_PASS;
          const uint8_t* s = memory + end;
          const uint8_t* p = packet + R;
          take = false;
          for (uint32_t i = 0; i < cmp; ++i) {
            if (s[i] != p[i]) {
              take = true;
              break;
            }
          }
          end += cmp;
        } else if (op == BPF_OP_JEQ) {
          take = reg[0] == cmp;
        } else if (op == BPF_OP_JNE) {
          take = reg[0] != cmp;
        } else if (op == BPF_OP_JGT) {
          take = reg[0] > cmp;
        } else if (op == BPF_OP_JLT) {
          take = reg[0] < cmp;
        } else {
          take = (reg[0] & cmp) != 0;
        }
        next = take ? (uint32_t)(end + u) : end;
        break;
      }
      case BPF_OP_EXT:
        if (u < BPF_EXT_STM_FIRST) R = m[u - BPF_EXT_LDM_FIRST];
        else if (u < BPF_EXT_NOT) m[u - BPF_EXT_STM_FIRST] = R;
        else if (u == BPF_EXT_NOT) R = ~R;
        else if (u == BPF_EXT_NEG) R = 0u - R;
        else if (u == BPF_EXT_SWAP) {
          const uint32_t t = reg[0];
          reg[0] = reg[1];
          reg[1] = t;
        } else if (u == BPF_EXT_MOV) R = other;
        else return WLAN_BPF_RESULT_PASS;
        break;
      case BPF_OP_LDDW:
      case BPF_OP_STDW: {
        uint32_t a = other + v;
        if ((int32_t)a < 0) a += mem_len;  // negative addresses count from the end
        if (a > BPF_DATA_ADDR_MAX || a < prog_len || a + BPF_DATA_WORD > mem_len) return WLAN_BPF_RESULT_PASS;
        uint8_t* w = memory + a;
        if (op == BPF_OP_LDDW) {
          R = bpf_get_be(w, BPF_DATA_WORD);
        } else {
          w[0] = (uint8_t)(R >> 24);
          w[1] = (uint8_t)(R >> 16);
          w[2] = (uint8_t)(R >> 8);
          w[3] = (uint8_t)R;
        }
        break;
      }
      default:
        return WLAN_BPF_RESULT_PASS;
    }
    pc = next;
    if (budget == 0) return WLAN_BPF_RESULT_PASS;
    --budget;
  }
}
