// Which of Highway's x86 targets this processor runs, in place of libhwy's
// own target detection. Linking libhwy.so costs every process start about
// 4 ms of CPU in that library's initialisation (measured: an empty program
// linked with it, 20.8 ms against 7.7 ms), and the command runner must start
// in 20 ms. Highway itself is headers; of its library the resampler needs only
// these three functions.
//
// A target counts as supported only when the processor has every feature
// Highway's code for it may use (the same groups as Highway's own detection),
// and the operating system saves the registers it needs (XCR0). Claiming less
// than the processor has is safe; more is not.

#include <hwy/targets.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdint>

namespace hwy {

namespace {

std::atomic<std::int64_t> g_targets_for_test{0};

#if HWY_ARCH_X86
struct CpuidRegisters {
  unsigned a = 0, b = 0, c = 0, d = 0;
};

CpuidRegisters cpuid(unsigned leaf, unsigned subleaf = 0) {
  CpuidRegisters r;
  if (__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d) == 0) {
    return {};
  }
  return r;
}

bool bit(unsigned value, int index) { return (value >> index) & 1u; }

// The register state the operating system saves on a context switch.
std::uint64_t saved_register_state() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}
#endif

std::int64_t detect_targets() {
#if HWY_ARCH_X86
  const CpuidRegisters leaf1 = cpuid(1);
  const CpuidRegisters leaf7 = cpuid(0, 0).a >= 7 ? cpuid(7, 0) : CpuidRegisters{};
  const CpuidRegisters extended = cpuid(0x80000000).a >= 0x80000001 ? cpuid(0x80000001) : CpuidRegisters{};
  const std::uint64_t state = bit(leaf1.c, 27) ? saved_register_state() : 0;  // OSXSAVE
  const bool ymm_saved = (state & 0x6) == 0x6;
  const bool zmm_saved = (state & 0xE6) == 0xE6;

  const bool ssse3 = bit(leaf1.c, 0) && bit(leaf1.c, 9);
  const bool sse4 = ssse3 && bit(leaf1.c, 19) && bit(leaf1.c, 20) && bit(leaf1.c, 1) && bit(leaf1.c, 25);
  const bool avx2 = sse4 && ymm_saved && bit(leaf1.c, 28) && bit(leaf7.b, 5) && bit(leaf7.b, 3) &&
                    bit(leaf7.b, 8) && bit(leaf1.c, 29) && bit(leaf1.c, 12) && bit(extended.c, 5) &&
                    bit(leaf1.c, 22);
  const bool avx3 = avx2 && zmm_saved && bit(leaf7.b, 16) && bit(leaf7.b, 31) && bit(leaf7.b, 17) &&
                    bit(leaf7.b, 30);
  std::int64_t targets = 0;
  if (ssse3) targets |= HWY_SSSE3;
  if (sse4) targets |= HWY_SSE4;
  if (avx2) targets |= HWY_AVX2;
  if (avx3) targets |= HWY_AVX3;
  // HWY_AVX3_DL is compiled only on request (HWY_WANT_AVX3_DL), which we do not make.
  return targets | HWY_STATIC_TARGET;
#else
  return HWY_STATIC_TARGET;
#endif
}

}  // namespace

HWY_DLLEXPORT std::int64_t SupportedTargets() {
  static const std::int64_t detected = detect_targets();
  std::int64_t targets = detected;
  if (const std::int64_t forced = g_targets_for_test.load(); forced != 0) {
    targets = forced;
  }
  // The fallback is always there.
  return targets | HWY_SCALAR | HWY_EMU128;
}

HWY_DLLEXPORT void SetSupportedTargetsForTest(std::int64_t targets) {
  g_targets_for_test.store(targets);
  GetChosenTarget().DeInit();
}

HWY_DLLEXPORT ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

}  // namespace hwy
