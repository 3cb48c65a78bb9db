// How a file write ended.
#pragma once

namespace runtime {

enum class WriteResult { written, cannotCreate, cannotWrite };

}  // namespace runtime
