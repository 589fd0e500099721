// The set of system services one library instance runs on.
#pragma once

#include "platform/pictures.h"
#include "platform/screen.h"
#include "platform/system.h"

namespace vx {

struct Platform {
    Screen& m_Screen;
    Pictures& m_Pictures;
    SystemServices& m_System;
};

}  // namespace vx
