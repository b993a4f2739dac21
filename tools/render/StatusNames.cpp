/*
 * Looks an OpenFX status code up in a fixed table, so that error messages show the constant's name
 * beside its number.
 */
#include "tools/render/StatusNames.h"

namespace rendertool {

std::string statusName(OfxStatus status) {
  struct Named {
    OfxStatus status;
    const char* name;
  };
  // Built once and kept between calls. The order does not affect the result as long as no two
  // entries share a code.
  static const Named names[] = {
      {kOfxStatOK, "kOfxStatOK"},
      {kOfxStatFailed, "kOfxStatFailed"},
      {kOfxStatErrFatal, "kOfxStatErrFatal"},
      {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
      {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
      {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
      {kOfxStatErrExists, "kOfxStatErrExists"},
      {kOfxStatErrFormat, "kOfxStatErrFormat"},
      {kOfxStatErrMemory, "kOfxStatErrMemory"},
      {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
      {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
      {kOfxStatErrValue, "kOfxStatErrValue"},
      {kOfxStatReplyYes, "kOfxStatReplyYes"},
      {kOfxStatReplyNo, "kOfxStatReplyNo"},
      {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
      {kOfxStatUnlicensed, "kOfxStatUnlicensed"},
      {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
  };
  for (const Named& named : names)
    if (named.status == status) return std::string(named.name) + " (" + std::to_string(status) + ")";
  // Reached when no entry matches, so an unlisted code such as 500 reads "status 500" and the
  // number is still reported.
  return "status " + std::to_string(status);
}

}  // namespace rendertool
