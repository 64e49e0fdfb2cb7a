// A reference interpreter of the packet-filter byte code, written from the
// byte code's description and apart from the firmware's, for differential
// tests and the fuzz target. Returns 1 (pass) or 0 (drop) and the memory
// after the run (the data area may be written).
#pragma once
#include <cstdint>
#include <vector>

namespace bpf_ref {

// The program occupies mem[0, P) and the data area mem[P, M). Reaching pc == P passes the packet
// and P + 1 drops it, so a drop needs a jump one past the end. Malformed code and out-of-range
// accesses end in a pass. Stores change mem in place.
inline uint32_t run(std::vector<uint8_t>& mem, uint32_t P, const std::vector<uint8_t>& pkt, uint32_t age,
                    uint64_t* executed = nullptr) {
  const int64_t M = (int64_t)mem.size();
  const int64_t L = (int64_t)pkt.size();
  if (executed) *executed = 0;
  if (L <= 14) return 1;
  if ((int64_t)P > M) return 1;
  auto be = [](const uint8_t* p, int n) -> uint64_t {
    uint64_t x = 0;
    for (int i = 0; i < n; ++i) x = x * 256 + p[i];
    return x;
  };
  uint32_t R[2] = {0, 0};
  uint32_t slot[16] = {0};
  slot[11] = P;
  slot[12] = (uint32_t)M;
  // Byte 14 exists because frames of 14 bytes or fewer have already passed. For 0x45 the high
  // nibble is 4 and the slot gets 5 * 4 = 20; another version leaves 0.
  slot[13] = (pkt[14] / 16 == 4) ? (pkt[14] % 16) * 4 : 0;
  slot[14] = (uint32_t)L;
  slot[15] = age;
  // the packet bytes [o, o+n) as an in-range test done in wide arithmetic
  auto pkt_ok = [&](uint64_t o, uint64_t n) { return n >= 1 && o < (uint64_t)L && o + n - 1 < (uint64_t)L && o + n - 1 <= 0xFFFFFFFFull; };
  int64_t pc = 0;
  // Jumps can go backwards, so this budget ends loops: at most P + 1 instructions run, and the
  // last one passes whatever its target.
  int64_t left = P;
  for (;;) {
    if (pc == (int64_t)P) return 1;
    if (pc == (int64_t)P + 1) return 0;
    if (pc > (int64_t)P + 1) return 1;
    const uint8_t ob = mem[pc];
    // Example: 0x6B gives code 13, size code 1 and register 1, so a one-byte immediate follows.
    const int code = ob >> 3, sc = (ob >> 1) & 3, rs = ob & 1;
    const int nb = sc == 0 ? 0 : sc == 1 ? 1 : sc == 2 ? 2 : 4;
    if (pc + 1 + nb > (int64_t)P) return 1;
    const uint64_t uimm = be(&mem[pc + 1], nb);
    int64_t simm = (int64_t)uimm;
    // Sign extension: the one-byte immediate 0xFE becomes 254 - 256 = -2.
    if (nb > 0 && (uimm >> (8 * nb - 1)) & 1) simm -= (int64_t)1 << (8 * nb);
    int64_t after = pc + 1 + nb;
    if (code < 1 || code > 23) return 1;
    if (executed) ++*executed;
    int64_t target = after;
    if (code >= 1 && code <= 6) {
      static const int sizes[3] = {1, 2, 4};
      const int n = sizes[(code - 1) % 3];
      uint64_t o = uimm;
      // The indexed offset wraps at 32 bits before the range test.
      if (code >= 4) o = (uint32_t)(R[1] + (uint32_t)uimm);
      if (!pkt_ok(o, n)) return 1;
      R[rs] = (uint32_t)be(&pkt[o], n);
    } else if (code >= 7 && code <= 11) {
      const uint64_t x = rs ? R[1] : uimm;
      uint64_t a = R[0];
      switch (code) {
        case 7: a = a + x; break;
        case 8: a = a * x; break;
        case 9: if (x == 0) return 1; a = a / x; break;
        case 10: a = a & x; break;
        default: a = a | x; break;
      }
      R[0] = (uint32_t)a;
    } else if (code == 12) {
      // The count is signed: 3 shifts left by 3, -3 shifts right by 3, and magnitudes above 31
      // give 0.
      const int64_t c = rs ? (int64_t)(int32_t)R[1] : simm;
      if (c >= 1 && c <= 31) R[0] = (uint32_t)((uint64_t)R[0] << c);
      else if (c <= 0 && c >= -31) R[0] = R[0] >> (-c);
      else R[0] = 0;
    } else if (code == 13) {
      R[rs] = (uint32_t)simm;
    } else if (code == 14) {
      // The sum wraps at 32 bits: from 10, an offset of 0xFFFFFFFC lands on 6.
      target = (int64_t)(uint32_t)(after + (int64_t)uimm);
    } else if (code >= 15 && code <= 20) {
      uint64_t cmp;
      if (rs) {
        cmp = R[1];
      } else {
        // The comparand follows the jump offset in the same width, so both must lie inside the
        // program.
        if (after + nb > (int64_t)P) return 1;
        cmp = be(&mem[after], nb);
        after += nb;
      }
      bool jump = false;
      if (code == 20) {
        // Here cmp is the length of a byte string stored inline; execution resumes behind it, and
        // a mismatch jumps.
        if (after + (int64_t)cmp > (int64_t)P) return 1;
        const uint64_t off = R[rs];
        if (!pkt_ok(off, cmp)) return 1;
        for (uint64_t i = 0; i < cmp; ++i)
          if (mem[after + i] != pkt[off + i]) jump = true;
        after += (int64_t)cmp;
      } else if (code == 15) jump = R[0] == cmp;
      else if (code == 16) jump = R[0] != cmp;
      else if (code == 17) jump = R[0] > cmp;
      else if (code == 18) jump = R[0] < cmp;
      else jump = (R[0] & cmp) != 0;
      target = jump ? (int64_t)(uint32_t)(after + (int64_t)uimm) : after;
    } else if (code == 21) {
      if (uimm <= 15) R[rs] = slot[uimm];
      else if (uimm <= 31) slot[uimm - 16] = R[rs];
      else if (uimm == 32) R[rs] = ~R[rs];
      else if (uimm == 33) R[rs] = (uint32_t)(-(int64_t)R[rs]);
      else if (uimm == 34) { const uint32_t t = R[0]; R[0] = R[1]; R[1] = t; }
      else if (uimm == 35) R[rs] = R[1 - rs];
      else return 1;
    } else {
      // data word: the other register plus the signed immediate, negative
      // addresses from the end of the memory
      int64_t a = (int32_t)(uint32_t)((int64_t)R[1 - rs] + simm);
      // With M = 256, address -4 becomes 252, the last word. The next test keeps stores out of the
      // program.
      if (a < 0) a = (uint32_t)(a + M);
      if (a > 0xFFFFFFFBll || a < (int64_t)P || a + 4 > M) return 1;
      if (code == 22) {
        R[rs] = (uint32_t)be(&mem[a], 4);
      } else {
        for (int i = 0; i < 4; ++i) mem[a + i] = (uint8_t)(R[rs] >> (24 - 8 * i));
      }
    }
    pc = target;
    if (left == 0) return 1;
    --left;
  }
}

}  // namespace bpf_ref
