#pragma once

namespace planets {

// Single scattering of sunlight by a thin ring slab of optical depth tau,
// seen and lit at the cosines muView and muSun against the ring normal (both
// at least 0). sameSide: the viewer looks at the sunlit face; otherwise the
// light seen has crossed the slab to its far face. Zero when tau, muView or
// muSun is 0 or less; finite and never negative otherwise.
double ringSingleScatter(double tau, double muView, double muSun, bool sameSide);

}  // namespace planets
