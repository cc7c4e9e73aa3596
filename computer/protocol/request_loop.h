#pragma once
// The helper's life: a reading thread cuts standard input into lines, parses
// each as one JSON object and hands it to `handle`; every answer goes out
// through the response writer. At the end of input the helper finishes the
// requests it accepted, then `serve` returns.
// Thread contract: call `serve` on the main thread; it runs the main queue's
// tasks there. `handle` is called on the reading thread in arrival order, must
// not block, and must see to it that `reply` is called exactly once, from any
// thread.

#include <functional>

#include <nlohmann/json.hpp>

#include "computer/protocol/response_writer.h"
#include "computer/protocol/task_queue.h"

namespace kelvo {

using Reply = std::function<void(nlohmann::json response)>;
using Handle = std::function<void(nlohmann::json request, Reply reply)>;

// Returns once input has ended and every accepted request is answered. A line
// longer than the protocol allows ends the process at once with status 2.
void serve(int input, ResponseWriter& out, const Handle& handle, TaskQueue& mainQueue);

}  // namespace kelvo
