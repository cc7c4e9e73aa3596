/*
 * Routes a request by its op to the queue or pool that the operation table names for it. The work
 * and its reply travel together in one closure, so handle() returns once that is posted.
 */
#include "computer/dispatcher.h"

#include <system_error>

#include "common/failure.h"
#include "computer/platform/platform.h"

namespace kelvo {

void Dispatcher::handle(Json request, const Reply& reply) const {
  Json id = requestId(request);
  auto op = request.find("op");
  auto found = op != request.end() && op->is_string() ? operations_.find(op->get_ref<const std::string&>())
                                                      : operations_.end();
  if (found == operations_.end()) {
    // Even this error is answered from a worker, so the reading thread does not spend time in
    // reply.
    workers_.post([reply, id = std::move(id)] { reply(failureEnvelope(id, "BAD_PARAMS", "unknown op")); });
    return;
  }
  const Operation& operation = found->second;
  // The id is copied, not moved, because the catch below still needs it when the pool cannot take
  // the task.
  auto answer = [run = operation.run, gated = operation.needsCaptureSystem, request = std::move(request), id, reply] {
    reply(envelopeOf(id, [&] {
      std::optional<std::string> unavailable = gated ? platform::current().foundation().screenCaptureUnavailable()
                                                     : std::nullopt;
      if (unavailable) throw Failure("UNAVAILABLE", *unavailable);
      return run(request);
    }));
  };
  switch (operation.runs) {
    case Runs::worker:
      workers_.post(std::move(answer));
      break;
    case Runs::mainThread:
      mainQueue_.post(std::move(answer));
      break;
    case Runs::servicePool:
      try {
        servicePool_.post(std::move(answer));
      } catch (const std::system_error& error) {
        reply(failureEnvelope(id, "FAILED", error.what()));
      }
      break;
  }
}

}  // namespace kelvo
