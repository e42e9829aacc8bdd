// Short names such as chain ids: the standard string keeps up to 15 bytes
// inline, which covers every chain id the archive uses.
#pragma once
#include <string>

namespace tavik {
using InlineString = std::string;
}
