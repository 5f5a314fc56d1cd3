#pragma once
#include <functional>

namespace platform {
// Progress callback: 1..100 sets the bar to that percentage, 0 advances it one step.
// An empty function means nobody is watching.
using ProgressFn = std::function<void(int)>;
}
