#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include <immintrin.h>

#include "render/SimdPath.h"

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

  // The same for four points, on the fast path alone: bit i of the result is
  // set where lane i is clear.
  ORRELUX_AVX2 int clear(__m256d wx, __m256d wy, __m256d wz, __m128i k0) const;

  // Whether reads with lower layer k are worth testing: in a layer whose
  // cells are mostly occupied the test costs more than the few reads it
  // would spare, and the reads it leaves are exact anyway. An empty layer
  // needs no test.
  bool tested(int k) const { return k >= 64 || ((testedLayers_ >> k) & 1) != 0; }

  // Whether every cell of layer k is clear, so that every read with lower
  // layer k is +0 wherever it lies.
  bool empty(int k) const { return k < 64 && ((emptyLayers_ >> k) & 1) != 0; }

  // tested and empty for the four lower layers of k0 (not negative) as lane
  // masks, on the fast path.
  ORRELUX_AVX2 int testedLanes(__m128i k0) const {
    return layerLanes(testedLayers_, k0) | _mm256_movemask_pd(_mm256_castsi256_pd(
                                              _mm256_cmpgt_epi64(_mm256_cvtepi32_epi64(k0),
                                                                 _mm256_set1_epi64x(63))));
  }
  ORRELUX_AVX2 int emptyLanes(__m128i k0) const { return layerLanes(emptyLayers_, k0); }

  // The bytes held.
  std::uint64_t memory() const { return 8 * static_cast<std::uint64_t>(bits_.capacity()); }

 private:
  // Whether the cell of lower layer k0 at the estimated column and row, each
  // given plus 2 (so that an estimate a little below 0 truncates as its
  // floor), is clear.
  bool clearCell(int k0, int columnAbove, int rowAbove) const {
    const int c = (columnAbove - 2) & (columns_ - 1);
    const int a = std::clamp(rowAbove - 2, 0, rows_ - 2);
    const std::size_t row = static_cast<std::size_t>(k0) * (rows_ - 1) + a;
    return ((bits_[row * wordsPerRow_ + (c >> 6)] >> (c & 63)) & 1) == 0;
  }

  // The lanes whose bit k0 of the layer set is set (none from 64 up).
  ORRELUX_AVX2 static int layerLanes(std::uint64_t layerSet, __m128i k0) {
    const __m256i bits = _mm256_srlv_epi64(_mm256_set1_epi64x(static_cast<long long>(layerSet)),
                                           _mm256_cvtepi32_epi64(k0));
    return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_slli_epi64(bits, 63)));
  }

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

// The coefficients of Abramowitz and Stegun 4.4.49: atan t on [0, 1] within
// 1e-5, as t (a0 + s (a1 + s (a2 + s (a3 + s a4)))) with s = t^2.
inline constexpr double atanCoefficients[5] = {0.9998660, -0.3302995, 0.1801410, -0.0851330,
                                               0.0208351};

// About 1/x (x a lane), within 4e-4 of it relatively: the processor's float
// reciprocal estimate, for the estimates below, which need no more.
inline __m128d approximateReciprocal(__m128d x) {
  return _mm_cvtps_pd(_mm_rcp_ps(_mm_cvtpd_ps(x)));
}

// atan2(y, x) within 4e-4 radians for two pairs at once (finite y and x,
// not both zero and not both below 1e-30): enough to find a grid index of
// up to 2048 columns to within 0.2, at a fraction of the library's cost.
// The ratio t comes from the reciprocal estimate, and atan's slope is at
// most 1. Pairs the estimate cannot serve come back as NaN or infinite.
inline __m128d approximateAtan2(__m128d y, __m128d x) {
  const __m128d signBit = _mm_set1_pd(-0.0);
  const __m128d ax = _mm_andnot_pd(signBit, x);
  const __m128d ay = _mm_andnot_pd(signBit, y);
  const __m128d t =
      _mm_mul_pd(_mm_min_pd(ax, ay), approximateReciprocal(_mm_max_pd(ax, ay)));
  const __m128d s = _mm_mul_pd(t, t);
  __m128d a = _mm_set1_pd(atanCoefficients[4]);
  for (int i = 3; i >= 0; --i) a = _mm_add_pd(_mm_set1_pd(atanCoefficients[i]), _mm_mul_pd(s, a));
  a = _mm_mul_pd(t, a);
  const auto select = [](__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  };
  a = select(_mm_cmpgt_pd(ay, ax), _mm_sub_pd(_mm_set1_pd(std::numbers::pi / 2), a), a);
  a = select(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_sub_pd(_mm_set1_pd(std::numbers::pi), a), a);
  return _mm_or_pd(a, _mm_and_pd(signBit, y));
}

// The same two estimates for four lanes, on the fast path.
ORRELUX_AVX2 inline __m256d approximateReciprocal(__m256d x) {
  return _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(x)));
}

ORRELUX_AVX2 inline __m256d approximateAtan2(__m256d y, __m256d x) {
  const __m256d signBit = _mm256_set1_pd(-0.0);
  const __m256d ax = _mm256_andnot_pd(signBit, x);
  const __m256d ay = _mm256_andnot_pd(signBit, y);
  const __m256d t =
      _mm256_mul_pd(_mm256_min_pd(ax, ay), approximateReciprocal(_mm256_max_pd(ax, ay)));
  const __m256d s = _mm256_mul_pd(t, t);
  __m256d a = _mm256_set1_pd(atanCoefficients[4]);
  for (int i = 3; i >= 0; --i) {
    a = _mm256_add_pd(_mm256_set1_pd(atanCoefficients[i]), _mm256_mul_pd(s, a));
  }
  a = _mm256_mul_pd(t, a);
  a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(std::numbers::pi / 2), a),
                       _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
  a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(std::numbers::pi), a),
                       _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ));
  return _mm256_or_pd(a, _mm256_and_pd(signBit, y));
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
  alignas(16) int columnAbove[4];
  alignas(16) int rowAbove[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(columnAbove),
                  _mm_cvttpd_epi32(_mm_add_pd(_mm_and_pd(known, x), two)));
  _mm_store_si128(reinterpret_cast<__m128i*>(rowAbove),
                  _mm_cvttpd_epi32(_mm_add_pd(_mm_and_pd(known, y), two)));
  for (int lane = 0; lane < 2; ++lane) {
    result[lane] = ((knownLanes >> lane) & 1) != 0 &&
                   clearCell(k0[lane], columnAbove[lane], rowAbove[lane]);
  }
}

ORRELUX_AVX2 inline int DensityOccupancy::clear(__m256d wx, __m256d wy, __m256d wz,
                                                __m128i k0) const {
  constexpr double pi = std::numbers::pi;
  const __m256d across = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wz, wz));
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d x = _mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(approximateAtan2(wx, wz), _mm256_set1_pd(0.5 / pi)), half),
      _mm256_set1_pd(columns_));
  const __m256d axis =
      _mm256_mul_pd(across, _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(across))));
  const __m256d y = _mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(approximateAtan2(wy, axis), _mm256_set1_pd(1 / pi)), half),
      _mm256_set1_pd(rows_ - 1));
  const __m256d known = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(across, _mm256_set1_pd(1e-12), _CMP_GT_OQ),
                    _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-2), _CMP_GT_OQ),
                                  _mm256_cmp_pd(x, _mm256_set1_pd(columns_ + 2.0), _CMP_LT_OQ))),
      _mm256_and_pd(_mm256_cmp_pd(y, _mm256_set1_pd(-2), _CMP_GT_OQ),
                    _mm256_cmp_pd(y, _mm256_set1_pd(rows_ + 1.0), _CMP_LT_OQ)));
  // clearCell's arithmetic a lane: the column wrapped, the row clamped, the
  // word gathered and its bit tested. Word indices fit 32 bits: a volume has
  // at most 40 layers of 1025 rows of 32 words.
  const __m256d two = _mm256_set1_pd(2);
  const __m128i twos = _mm_set1_epi32(2);
  const __m128i column = _mm_and_si128(
      _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_and_pd(known, x), two)), twos),
      _mm_set1_epi32(columns_ - 1));
  const __m128i row = _mm_min_epi32(
      _mm_max_epi32(
          _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_and_pd(known, y), two)), twos),
          _mm_setzero_si128()),
      _mm_set1_epi32(rows_ - 2));
  const __m128i cellRow = _mm_add_epi32(_mm_mullo_epi32(k0, _mm_set1_epi32(rows_ - 1)), row);
  const __m128i word = _mm_add_epi32(_mm_mullo_epi32(cellRow, _mm_set1_epi32(wordsPerRow_)),
                                     _mm_srli_epi32(column, 6));
  const __m256i words =
      _mm256_i32gather_epi64(reinterpret_cast<const long long*>(bits_.data()), word, 8);
  const __m256i bit = _mm256_srlv_epi64(
      words, _mm256_cvtepi32_epi64(_mm_and_si128(column, _mm_set1_epi32(63))));
  const __m256i occupied = _mm256_slli_epi64(bit, 63);
  return _mm256_movemask_pd(known) & ~_mm256_movemask_pd(_mm256_castsi256_pd(occupied));
}

}  // namespace planets
