#pragma once

#include "protocol/bytes.h"

namespace deskling::testing {

// A small JPEG of a colour gradient: baseline unless `progressive`.
Bytes makeJpeg(int width, int height, bool progressive = false);

}  // namespace deskling::testing
