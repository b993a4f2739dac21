#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include <emmintrin.h>

namespace planets {

// Where a trilinear read of the cloud density volume can only meet voxels
// whose bits are all zero (+0.0), so the read is exactly +0 and need not be
// made. Cell (layer k, row a, column c), for k up to layers - 2 and a up to
// rows - 2, is clear when every voxel of layers k and k + 1, rows a - 1 to
// a + 2 and columns c - 1 to c + 2 (wrapped) is +0.0: the voxels that any
// read whose lower corner lies within one index of (k, a, c) may touch. So a
// cheap, slightly inexact estimate of the read's row and column, off by less
// than one, finds the right answer. A -0.0 or a NaN voxel counts as occupied.
// Immutable once built.
class DensityOccupancy {
 public:
  // The occupancy of a volume of `columns` (a power of two, 64 or more) x
  // `rows` x `layers` floats in the density volume's layout; progress as for
  // foundation::boundedParallel.
  static std::shared_ptr<const DensityOccupancy> build(const std::vector<float>& volume,
                                                       int columns, int rows, int layers,
                                                       const std::function<void()>& progress);

  // For two weather-frame points (x, y and z a lane, any length) whose reads
  // have the lower layers k0: whether each read can only meet +0.0 voxels.
  // False when the estimate cannot tell (a point on the polar axis, say),
  // which is always safe.
  void clear(__m128d wx, __m128d wy, __m128d wz, const int k0[2], bool result[2]) const;

  // Whether reads with lower layer k are worth testing: in a layer whose
  // cells are mostly occupied the test costs more than the few reads it
  // would spare, and the reads it leaves are exact anyway. An empty layer
  // needs no test.
  bool tested(int k) const { return k >= 64 || ((testedLayers_ >> k) & 1) != 0; }

  // Whether every cell of layer k is clear, so that every read with lower
  // layer k is +0 wherever it lies.
  bool empty(int k) const { return k < 64 && ((emptyLayers_ >> k) & 1) != 0; }

  // The bytes held.
  std::uint64_t memory() const { return 8 * static_cast<std::uint64_t>(bits_.capacity()); }

 private:
  int columns_ = 0;
  int rows_ = 0;
  int wordsPerRow_ = 0;
  // Bit c % 64 of word ((k (rows - 1) + a) wordsPerRow + c / 64) is set for an
  // occupied cell.
  std::vector<std::uint64_t> bits_;
  // Bit k is set where tested(k) holds (any layer from 64 up is tested).
  std::uint64_t testedLayers_ = 0;
  // Bit k is set where empty(k) holds.
  std::uint64_t emptyLayers_ = 0;
};

// About 1/x (x a lane), within 4e-4 of it relatively: the processor's float
// reciprocal estimate, for the estimates below, which need no more.
inline __m128d approximateReciprocal(__m128d x) {
  return _mm_cvtps_pd(_mm_rcp_ps(_mm_cvtpd_ps(x)));
}

// atan2(y, x) within 4e-4 radians for two pairs at once (finite y and x,
// not both zero and not both below 1e-30): enough to find a grid index of
// up to 2048 columns to within 0.2, at a fraction of the library's cost.
// The polynomial is Abramowitz and Stegun 4.4.49, atan t on [0, 1] within
// 1e-5; the ratio t comes from the reciprocal estimate, and atan's slope is
// at most 1. Pairs the estimate cannot serve come back as NaN or infinite.
inline __m128d approximateAtan2(__m128d y, __m128d x) {
  const __m128d signBit = _mm_set1_pd(-0.0);
  const __m128d ax = _mm_andnot_pd(signBit, x);
  const __m128d ay = _mm_andnot_pd(signBit, y);
  const __m128d t =
      _mm_mul_pd(_mm_min_pd(ax, ay), approximateReciprocal(_mm_max_pd(ax, ay)));
  const __m128d s = _mm_mul_pd(t, t);
  __m128d a = _mm_add_pd(_mm_set1_pd(-0.0851330), _mm_mul_pd(s, _mm_set1_pd(0.0208351)));
  a = _mm_add_pd(_mm_set1_pd(0.1801410), _mm_mul_pd(s, a));
  a = _mm_add_pd(_mm_set1_pd(-0.3302995), _mm_mul_pd(s, a));
  a = _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(0.9998660), _mm_mul_pd(s, a)));
  const auto select = [](__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  };
  a = select(_mm_cmpgt_pd(ay, ax), _mm_sub_pd(_mm_set1_pd(std::numbers::pi / 2), a), a);
  a = select(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_sub_pd(_mm_set1_pd(std::numbers::pi), a), a);
  return _mm_or_pd(a, _mm_and_pd(signBit, y));
}

inline void DensityOccupancy::clear(__m128d wx, __m128d wy, __m128d wz, const int k0[2],
                                    bool result[2]) const {
  constexpr double pi = std::numbers::pi;
  const __m128d across = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wz, wz));
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d x = _mm_mul_pd(
      _mm_add_pd(_mm_mul_pd(approximateAtan2(wx, wz), _mm_set1_pd(0.5 / pi)), half),
      _mm_set1_pd(columns_));
  // The distance from the polar axis, from the float square-root estimate.
  const __m128d axis = _mm_mul_pd(across, _mm_cvtps_pd(_mm_rsqrt_ps(_mm_cvtpd_ps(across))));
  const __m128d y = _mm_mul_pd(
      _mm_add_pd(_mm_mul_pd(approximateAtan2(wy, axis), _mm_set1_pd(1 / pi)), half),
      _mm_set1_pd(rows_ - 1));
  // Points near the polar axis are left to the exact read: the float
  // estimates lose their precision there.
  const __m128d known = _mm_and_pd(
      _mm_and_pd(_mm_cmpgt_pd(across, _mm_set1_pd(1e-12)),
                 _mm_and_pd(_mm_cmpgt_pd(x, _mm_set1_pd(-2)),
                            _mm_cmplt_pd(x, _mm_set1_pd(columns_ + 2.0)))),
      _mm_and_pd(_mm_cmpgt_pd(y, _mm_set1_pd(-2)), _mm_cmplt_pd(y, _mm_set1_pd(rows_ + 1.0))));
  const int knownLanes = _mm_movemask_pd(known);
  // Truncating a positive value is its floor; a lane not known reads 0.
  const __m128d two = _mm_set1_pd(2);
  const __m128i columnsAbove = _mm_cvttpd_epi32(_mm_add_pd(_mm_and_pd(known, x), two));
  const __m128i rowsAbove = _mm_cvttpd_epi32(_mm_add_pd(_mm_and_pd(known, y), two));
  const int columnAbove[2] = {_mm_cvtsi128_si32(columnsAbove),
                              _mm_cvtsi128_si32(_mm_srli_si128(columnsAbove, 4))};
  const int rowAbove[2] = {_mm_cvtsi128_si32(rowsAbove),
                           _mm_cvtsi128_si32(_mm_srli_si128(rowsAbove, 4))};
  for (int lane = 0; lane < 2; ++lane) {
    const int c = (columnAbove[lane] - 2) & (columns_ - 1);
    const int a = std::clamp(rowAbove[lane] - 2, 0, rows_ - 2);
    const std::size_t row = static_cast<std::size_t>(k0[lane]) * (rows_ - 1) + a;
    result[lane] = ((knownLanes >> lane) & 1) != 0 &&
                   ((bits_[row * wordsPerRow_ + (c >> 6)] >> (c & 63)) & 1) == 0;
  }
}

}  // namespace planets
