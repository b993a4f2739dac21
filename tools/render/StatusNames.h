#pragma once

#include "plugin/OfxApi.h"

#include <string>

namespace rendertool {

// "kOfxStatErrValue (11)" and the like; a code the standard does not name
// is shown as a number.
std::string statusName(OfxStatus status);

}  // namespace rendertool
