// Qt's thread pools (the raster painter's, the global one) run detached threads: deleting a pool
// waits for its work, not for its threads to be gone. A program that returns from main while one
// is still ending races its own exit, and a sanitizer's leak check at exit then finds the thread's
// Qt data owned by nobody. Waiting for them first makes every ending the same.
#pragma once

#include <chrono>

namespace halv {

// Waits, at most `bound`, until no thread of Qt's pools is left in this process; true if none is.
bool WaitForQtPoolThreadsToEnd(std::chrono::milliseconds bound);

}  // namespace halv
