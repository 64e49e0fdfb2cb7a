#include "offload/bpf_asm.h"

#include <stdexcept>

namespace host_bpf {

uint8_t size_for(uint32_t u) {
  if (u == 0) return 0;
  if (u <= 0xFF) return 1;
  if (u <= 0xFFFF) return 2;
  return 3;
}

namespace {
void put_be(std::vector<uint8_t>& out, uint32_t v, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) out.push_back((uint8_t)(v >> (8 * i)));
}
}  // namespace

Asm& Asm::ins(uint8_t op, uint8_t reg, uint8_t s, uint32_t imm) {
  code_.push_back((uint8_t)(op << 3 | (s & 3) << 1 | (reg & 1)));
  put_be(code_, imm, imm_bytes(s));
  return *this;
}

Asm& Asm::jcmp(uint8_t op, uint32_t comparand, const std::string& label) {
  code_.push_back((uint8_t)(op << 3 | 2 << 1));
  const size_t at = code_.size();
  put_be(code_, 0, 2);
  put_be(code_, comparand, 2);
  if (comparand > 0xFFFF) throw std::invalid_argument("comparand above 16 bits");
  fixups_.push_back({at, code_.size(), label});
  return *this;
}

Asm& Asm::jr1(uint8_t op, const std::string& label) {
  code_.push_back((uint8_t)(op << 3 | 2 << 1 | 1));
  const size_t at = code_.size();
  put_be(code_, 0, 2);
  fixups_.push_back({at, code_.size(), label});
  return *this;
}

Asm& Asm::jmp(const std::string& label) { return jr1(JMP, label); }

Asm& Asm::jnebs(uint8_t reg, const std::vector<uint8_t>& bytes, const std::string& label) {
  // With reg 1 the length would be R1 itself; the assembler always encodes
  // it as an immediate, so the offset register is R0.
  if (reg != 0) throw std::invalid_argument("byte-string offset must be R0 with an immediate length");
  code_.push_back((uint8_t)(JNEBS << 3 | 2 << 1));
  const size_t at = code_.size();
  put_be(code_, 0, 2);
  put_be(code_, (uint32_t)bytes.size(), 2);
  code_.insert(code_.end(), bytes.begin(), bytes.end());
  fixups_.push_back({at, code_.size(), label});
  return *this;
}

Asm& Asm::label(const std::string& name) {
  labels_[name] = code_.size();
  return *this;
}

Asm& Asm::raw(const std::vector<uint8_t>& bytes) {
  code_.insert(code_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> Asm::finish() const {
  std::vector<uint8_t> out = code_;
  for (const Fixup& f : fixups_) {
    size_t target;
    if (f.label == "pass") target = out.size();
    else if (f.label == "drop") target = out.size() + 1;
    else {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) throw std::invalid_argument("unknown label " + f.label);
      target = it->second;
    }
    if (target < f.base || target - f.base > 0xFFFF) throw std::invalid_argument("jump out of reach: " + f.label);
    const size_t d = target - f.base;
    out[f.at] = (uint8_t)(d >> 8);
    out[f.at + 1] = (uint8_t)d;
  }
  return out;
}

}  // namespace host_bpf
