#pragma once
// `handle`: maps each request's `op` to its operation, runs the operation on
// the thread it belongs to, and answers with the envelope of its result.
// Thread contract: `handle` is called by the reading thread, in arrival order,
// and never blocks. Worker operations run on the pool; main-thread operations
// run on the main queue one at a time, in arrival order; operations that may
// wait on a system service run on a growing pool of their own, so they hold up
// nobody else.

#include <functional>
#include <map>
#include <string>

#include "computer/protocol/envelope.h"
#include "computer/protocol/growing_pool.h"
#include "computer/protocol/request_loop.h"
#include "computer/protocol/task_queue.h"
#include "computer/protocol/worker_pool.h"

namespace kelvo {

enum class Runs { worker, mainThread, servicePool };

struct Operation {
  Runs runs = Runs::worker;
  bool needsCaptureSystem = false;  // windows and screen pictures need a recent system
  std::function<Json(const Json& request)> run;
};

using OperationTable = std::map<std::string, Operation, std::less<>>;

class Dispatcher {
 public:
  Dispatcher(OperationTable operations, TaskQueue& mainQueue, WorkerPool& workers, GrowingPool& servicePool)
      : operations_(std::move(operations)), mainQueue_(mainQueue), workers_(workers), servicePool_(servicePool) {}

  void handle(Json request, const Reply& reply) const;

 private:
  OperationTable operations_;
  TaskQueue& mainQueue_;
  WorkerPool& workers_;
  GrowingPool& servicePool_;
};

}  // namespace kelvo
