// The grids a render keeps for the next render of its frame stay in the
// host's process only while an instance could use them: the last instance to
// go, or the unload, releases them.

#include "tests/plugin/RenderFixture.h"

#include <cstddef>
#include <cstdint>

#if ORRELUX_SANITIZED || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own count; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace plugintest {
namespace {

using testhost::Instance;

// Bytes the process holds allocated, the plug-in's included.
std::int64_t heapInUse() {
#if ORRELUX_SANITIZED || defined(__SANITIZE_THREAD__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
#endif
}

constexpr OfxRectI smallBox{0, 0, 16, 9};

// A clouded Fine frame this small keeps a cloud-sun grid of 64 x 33 x 28
// floats (and a compact edge mask beside it), far more than an instance's
// own record.
constexpr std::int64_t keptBytes = 64 * 33 * 28 * sizeof(float);

class KeptGridsTest : public RenderTest {
 protected:
  // An instance of the default clouded ocean world at Fine, without the
  // costly sky light and reflections.
  Instance& clouded() {
    Instance& effect = prepared(imageLayout(smallBox), imageLayout(smallBox));
    effect.setValue("quality", 1);
    effect.setValue("surfaceSkyLight", 0);
    effect.setValue("oceanReflections", 0);
    return effect;
  }
};

TEST_F(KeptGridsTest, TheLastInstanceToGoReleasesThem) {
  Instance& first = clouded();
  Instance& second = clouded();
  ASSERT_EQ(first.render(0, smallBox).status, kOfxStatOK);
  const std::int64_t rendered = heapInUse();
  ASSERT_EQ(second.destroy(), kOfxStatOK);
  const std::int64_t oneLeft = heapInUse();
  EXPECT_LT(rendered - oneLeft, keptBytes / 4) << "released while an instance remains";
  ASSERT_EQ(first.destroy(), kOfxStatOK);
  EXPECT_GE(oneLeft - heapInUse(), keptBytes);
}

TEST_F(KeptGridsTest, TheUnloadReleasesThem) {
  Instance& effect = clouded();
  ASSERT_EQ(effect.render(0, smallBox).status, kOfxStatOK);
  const std::int64_t rendered = heapInUse();
  ASSERT_EQ(host.unload(), kOfxStatOK);
  EXPECT_GE(rendered - heapInUse(), keptBytes);
}

}  // namespace
}  // namespace plugintest
