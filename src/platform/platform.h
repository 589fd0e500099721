// The set of OS services one library instance runs on.
#pragma once

#include "platform/display.h"
#include "platform/imaging.h"
#include "platform/system.h"

namespace vx {

struct Platform {
    Display& display;
    SystemServices& system;
    Imaging& imaging;
};

}  // namespace vx
