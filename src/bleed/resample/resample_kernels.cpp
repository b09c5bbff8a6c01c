// Highway compiles this file once per instruction set (foreach_target) and the
// wrappers at the end pick the best one for the running CPU.
#include "bleed/resample/resample_kernels.hpp"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must follow
// the file if the file is renamed or moved.
#define HWY_TARGET_INCLUDE "bleed/resample/resample_kernels.cpp"
#include <hwy/foreach_target.h>  // must precede highway.h
#include <hwy/highway.h>

// Code from here to HWY_AFTER_NAMESPACE is compiled with the current target's instructions
// enabled; kernels that use Highway operations have to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace orlavo::bleed {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Float rows need no conversion. For a float pointer this overload is more specialised than the
// one below, so VerticalPassT can make the same call for all three sample types.
template <class D>
HWY_INLINE hn::Vec<D> LoadAsFloat(D d, const float* p) {
  return hn::LoadU(d, p);
}

template <class D, class T>
HWY_INLINE hn::Vec<D> LoadAsFloat(D d, const T* p) {
  // Rebind keeps the lane count of D, so with 8 float lanes just 8 samples are loaded, 8 bytes for
  // uint8_t, and nothing past them is read. The step through int32 loses nothing: 16-bit values
  // are exact in float.
  const hn::Rebind<std::int32_t, D> di;
  const hn::Rebind<T, D> dt;
  return hn::ConvertTo(d, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

// Sums down the columns in three stages that share i. With 8 lanes and count 45, the first loop
// covers samples 0 to 31, the second 32 to 39 and the last 40 to 44. No stage reads or writes
// beyond count, so these rows need no slack. Zero taps give zeros.
template <class T>
void VerticalPassT(const T* const* rows, const float* weights, std::size_t taps, std::size_t count, float* out) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t i = 0;
  // Four vectors at a time: enough independent sums to hide the FMA latency.
  for (; i + 4 * n <= count; i += 4 * n) {
    auto a0 = hn::Zero(d);
    auto a1 = a0;
    auto a2 = a0;
    auto a3 = a0;
    for (std::size_t k = 0; k < taps; ++k) {
      const auto w = hn::Set(d, weights[k]);
      const T* p = rows[k] + i;
      a0 = hn::MulAdd(w, LoadAsFloat(d, p), a0);
      a1 = hn::MulAdd(w, LoadAsFloat(d, p + n), a1);
      a2 = hn::MulAdd(w, LoadAsFloat(d, p + 2 * n), a2);
      a3 = hn::MulAdd(w, LoadAsFloat(d, p + 3 * n), a3);
    }
    hn::StoreU(a0, d, out + i);
    hn::StoreU(a1, d, out + i + n);
    hn::StoreU(a2, d, out + i + 2 * n);
    hn::StoreU(a3, d, out + i + 3 * n);
  }
  for (; i + n <= count; i += n) {
    auto a = hn::Zero(d);
    for (std::size_t k = 0; k < taps; ++k) {
      a = hn::MulAdd(hn::Set(d, weights[k]), LoadAsFloat(d, rows[k] + i), a);
    }
    hn::StoreU(a, d, out + i);
  }
  // The last samples one by one, with the same arithmetic as the full vectors.
  const hn::CappedTag<float, 1> d1;
  for (; i < count; ++i) {
    auto a = hn::Zero(d1);
    for (std::size_t k = 0; k < taps; ++k) {
      a = hn::MulAdd(hn::Set(d1, weights[k]), LoadAsFloat(d1, rows[k] + i), a);
    }
    hn::StoreU(a, d1, out + i);
  }
}

// HWY_EXPORT needs a plain function name, so each sample type gets its own non-template entry
// point.
void VerticalPassU8(const std::uint8_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                    float* out) {
  VerticalPassT(rows, weights, taps, count, out);
}
void VerticalPassU16(const std::uint16_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                     float* out) {
  VerticalPassT(rows, weights, taps, count, out);
}
void VerticalPassF32(const float* const* rows, const float* weights, std::size_t taps, std::size_t count, float* out) {
  VerticalPassT(rows, weights, taps, count, out);
}

// One pixel is one 4-float vector whatever the channel count: the lanes past
// the last channel read the next pixel (or the row's slack) and are then
// overwritten by the next pixel's store (or land in the slack).
template <std::size_t C>
void HorizontalPassC(const float* in, const std::uint32_t* first, const float* weights, std::size_t taps,
                     std::size_t count, float* out) {
#if HWY_TARGET == HWY_SCALAR
  // The scalar target has no 4-float vectors. These loops touch exactly C floats per pixel and
  // leave the slack alone.
  for (std::size_t x = 0; x < count; ++x) {
    // Widened before multiplying, so that a large pixel index times C cannot wrap at 32 bits.
    const float* src = in + std::size_t{first[x]} * C;
    const float* w = weights + x * taps;
    for (std::size_t c = 0; c < C; ++c) {
      float a = 0.0f;
      for (std::size_t k = 0; k < taps; ++k) {
        a += w[k] * src[k * C + c];
      }
      out[x * C + c] = a;
    }
  }
#else
  const hn::Full128<float> d;
  // Pixels must be stored left to right. With C = 3, pixel 0 writes out[0] to out[3], and pixel 1
  // then replaces out[3] with its own first channel. In reverse order the spare lane would destroy
  // a finished sample.
  for (std::size_t x = 0; x < count; ++x) {
    const float* src = in + std::size_t{first[x]} * C;
    const float* w = weights + x * taps;
    // Four independent sums, or the multiply-add latency would bound the loop.
    auto a0 = hn::Zero(d);
    auto a1 = a0;
    auto a2 = a0;
    auto a3 = a0;
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
      a0 = hn::MulAdd(hn::Set(d, w[k]), hn::LoadU(d, src + k * C), a0);
      a1 = hn::MulAdd(hn::Set(d, w[k + 1]), hn::LoadU(d, src + (k + 1) * C), a1);
      a2 = hn::MulAdd(hn::Set(d, w[k + 2]), hn::LoadU(d, src + (k + 2) * C), a2);
      a3 = hn::MulAdd(hn::Set(d, w[k + 3]), hn::LoadU(d, src + (k + 3) * C), a3);
    }
    // Taps left over after the groups of four all go into a0: with 6 taps, k = 4 and k = 5 land
    // here.
    for (; k < taps; ++k) {
      a0 = hn::MulAdd(hn::Set(d, w[k]), hn::LoadU(d, src + k * C), a0);
    }
    hn::StoreU(hn::Add(hn::Add(a0, a1), hn::Add(a2, a3)), d, out + x * C);
  }
#endif
}

void HorizontalPass(const float* in, std::size_t channels, const std::uint32_t* first, const float* weights,
                    std::size_t taps, std::size_t count, float* out) {
  // The channel count becomes a template argument, so the stride is a constant inside the loops.
  // Anything other than 1, 2 or 3 is handled as 4.
  switch (channels) {
    case 1: return HorizontalPassC<1>(in, first, weights, taps, count, out);
    case 2: return HorizontalPassC<2>(in, first, weights, taps, count, out);
    case 3: return HorizontalPassC<3>(in, first, weights, taps, count, out);
    default: return HorizontalPassC<4>(in, first, weights, taps, count, out);
  }
}

// Values keep their scale: a sample of 200 becomes 200.0f, not a fraction of the maximum.
template <class T>
void WidenRowT(const T* in, std::size_t count, float* out) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + n <= count; i += n) {
    hn::StoreU(LoadAsFloat(d, in + i), d, out + i);
  }
  const hn::CappedTag<float, 1> d1;
  for (; i < count; ++i) {
    hn::StoreU(LoadAsFloat(d1, in + i), d1, out + i);
  }
}

void WidenRowU8(const std::uint8_t* in, std::size_t count, float* out) { WidenRowT(in, count, out); }
void WidenRowU16(const std::uint16_t* in, std::size_t count, float* out) { WidenRowT(in, count, out); }

template <class D, class T>
HWY_INLINE void NarrowVector(D d, const float* in, T* out) {
  const hn::Rebind<std::int32_t, D> di;
  const hn::Rebind<T, D> dt;
  // Lanczos weights can be negative, so sums may fall outside the sample range. Clamping comes
  // before the rounding: for uint8_t, -3.2 gives 0, 127.5 gives 128, and 255.4 is cut to 255,
  // becomes 255.5 and truncates to 255.
  const auto top = hn::Set(d, static_cast<float>(hwy::LimitsMax<T>()));
  const auto clamped = hn::Min(hn::Max(hn::LoadU(d, in), hn::Zero(d)), top);
  // Non-negative here, so truncating x + 0.5 rounds half up.
  hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, hn::Add(clamped, hn::Set(d, 0.5f)))), dt, out);
}

template <class T>
void NarrowRowT(const float* in, std::size_t count, T* out) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + n <= count; i += n) {
    NarrowVector(d, in + i, out + i);
  }
  // One lane at a time, so the tail writes no sample past count.
  const hn::CappedTag<float, 1> d1;
  for (; i < count; ++i) {
    NarrowVector(d1, in + i, out + i);
  }
}

void NarrowRowU8(const float* in, std::size_t count, std::uint8_t* out) { NarrowRowT(in, count, out); }
void NarrowRowU16(const float* in, std::size_t count, std::uint16_t* out) { NarrowRowT(in, count, out); }

// HWY_TARGET is fixed in each compilation pass, so the dispatched copy names the set it was itself
// compiled for.
const char* KernelTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace orlavo::bleed
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orlavo::bleed {

// Each export builds a table of one kernel's compiled versions, which HWY_DYNAMIC_DISPATCH indexes
// by the chosen target. A new kernel needs its own line here before a wrapper can call it.
HWY_EXPORT(VerticalPassU8);
HWY_EXPORT(VerticalPassU16);
HWY_EXPORT(VerticalPassF32);
HWY_EXPORT(HorizontalPass);
HWY_EXPORT(WidenRowU8);
HWY_EXPORT(WidenRowU16);
HWY_EXPORT(NarrowRowU8);
HWY_EXPORT(NarrowRowU16);
HWY_EXPORT(KernelTargetName);

void vertical_pass(const std::uint8_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                   float* out) {
  HWY_DYNAMIC_DISPATCH(VerticalPassU8)(rows, weights, taps, count, out);
}
void vertical_pass(const std::uint16_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                   float* out) {
  HWY_DYNAMIC_DISPATCH(VerticalPassU16)(rows, weights, taps, count, out);
}
void vertical_pass(const float* const* rows, const float* weights, std::size_t taps, std::size_t count, float* out) {
  HWY_DYNAMIC_DISPATCH(VerticalPassF32)(rows, weights, taps, count, out);
}

void horizontal_pass(const float* in, std::size_t channels, const std::uint32_t* first, const float* weights,
                     std::size_t taps, std::size_t count, float* out) {
  HWY_DYNAMIC_DISPATCH(HorizontalPass)(in, channels, first, weights, taps, count, out);
}

void widen_row(const std::uint8_t* in, std::size_t count, float* out) {
  HWY_DYNAMIC_DISPATCH(WidenRowU8)(in, count, out);
}
void widen_row(const std::uint16_t* in, std::size_t count, float* out) {
  HWY_DYNAMIC_DISPATCH(WidenRowU16)(in, count, out);
}

void narrow_row(const float* in, std::size_t count, std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(NarrowRowU8)(in, count, out);
}
void narrow_row(const float* in, std::size_t count, std::uint16_t* out) {
  HWY_DYNAMIC_DISPATCH(NarrowRowU16)(in, count, out);
}

const char* resample_kernel_target() { return HWY_DYNAMIC_DISPATCH(KernelTargetName)(); }

std::vector<std::int64_t> runnable_kernel_targets() { return hwy::SupportedAndGeneratedTargets(); }

// The override must be set first, because SupportedTargets() reads it. Update then selects the
// table entry at once, so the next dispatched call already uses the pinned set.
void pin_kernel_target(std::int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

// Just looks up the name; the target need not be one this CPU can run.
const char* kernel_target_name(std::int64_t target) { return hwy::TargetName(target); }

}  // namespace orlavo::bleed
#endif  // HWY_ONCE
