/*
 * Prepares the plug-in for benchmarks through the test host. loadAsFilter has to succeed first;
 * filterInstance then sets clips and parameters before the create action, so the plug-in finds
 * them in place.
 */
#include "bench/support/HostSupport.h"

#include <vector>

#include "scene/Controls.h"

namespace bench {

bool loadAsFilter(testhost::Host& host) {
  // The order matters, and the first action to fail keeps the later ones from running.
  return host.load() == kOfxStatOK && host.describe() == kOfxStatOK &&
         host.describeInContext(kOfxImageEffectContextFilter) == kOfxStatOK;
}

testhost::Instance* filterInstance(testhost::Host& host, const planets::Settings& scene,
                                   int width, int height) {
  testhost::Instance& effect = host.instantiate(kOfxImageEffectContextFilter);
  testhost::ImageLayout image;
  image.bounds = {0, 0, width, height};
  effect.clip("Source").setImage(image).fill({0.18f, 0.2f, 0.22f, 1.0f});
  effect.clip("Output").setImage(image);
  // Each table entry pairs a parameter name with a Settings member, so a control added there is
  // set here too.
  for (const planets::Control& c : planets::controls()) effect.setValue(c.name, scene.*c.member);
  for (const planets::ColorControl& c : planets::colors()) {
    const double* rgb = scene.*c.member;
    effect.setValue(c.name, std::vector<double>{rgb[0], rgb[1], rgb[2]});
  }
  return effect.create() == kOfxStatOK ? &effect : nullptr;
}

}  // namespace bench
