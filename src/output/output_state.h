// The image output's process-wide state: the imaging session and what it keeps between calls.
#pragma once

namespace vx {

struct OutputState {};

}  // namespace vx
