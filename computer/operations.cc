#include "computer/operations.h"

#include "computer/capture/capture.h"
#include "computer/capture/windows.h"
#include "computer/input/act.h"
#include "computer/input/dictation.h"
#include "computer/input/release.h"
#include "computer/observe/hit.h"
#include "computer/observe/observe.h"
#include "computer/protocol/permissions.h"
#include "computer/protocol/refusal.h"

namespace kelvo {
namespace {

Operation onWorker(Json (*payload)()) {
  return {Runs::worker, false, [payload](const Json&) { return payload(); }};
}

}  // namespace

OperationTable operations() {
  return {
      {"status", onWorker(screenStatus)},
      {"request", onWorker(screenRequest)},
      {"ax-status", onWorker(accessibilityStatus)},
      {"ax-request", onWorker(accessibilityRequest)},
      {"refused", {Runs::worker, false, refusedRequest}},
      {"windows", {Runs::servicePool, true, windows}},
      {"capture", {Runs::servicePool, true, capture}},
      {"observe", {Runs::mainThread, false, observeApp}},
      {"act", {Runs::mainThread, false, act}},
      {"hit", {Runs::mainThread, false, hitFacts}},
      {"dictate-target", {Runs::mainThread, false, [](const Json&) { return dictateTarget(); }}},
      {"dictate-type", {Runs::mainThread, false, dictateType}},
      {"selection", {Runs::mainThread, false, [](const Json&) { return selectedText(); }}},
      {"release", {Runs::mainThread, false, [](const Json&) {
                     releaseAll();
                     return Json{{"released", true}};
                   }}},
  };
}

}  // namespace kelvo
