// The one process-wide library instance behind the exports; each build defines it.
#pragma once

#include "exports/library.h"

namespace vx {

Library& instance();

}  // namespace vx
