#pragma once

#include <cstddef>
#include <cstdint>

// The process-wide cache of the last render's light and shadow grids (cloud
// sun and its edge mask, cloud shadows, cloud light, sky, reflections and
// planetshine), so that the windows of one frame, and renders that change
// only what no preparation pass reads, skip those passes. The renderer side
// is Renderer::findPreparedGrids, attachPreparedGrids and keepPreparedGrids.
namespace planets {

// Drops the cached grids, so that their memory goes back to the process; a
// render that holds them keeps its own references. The next render builds
// afresh.
void releasePreparedGrids();

// What the cache holds, and how the renderers that could use it fared since
// the process started.
struct PreparedGridsCounts {
  std::size_t entries = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};
PreparedGridsCounts preparedGridsCounts();

}  // namespace planets
