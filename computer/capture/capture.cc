/*
 * Turns a request into a JPEG file of one display or one window and describes it in the answer.
 * The request is first resolved to a Subject: a capture filter, a frame and the app's details. The
 * capture then waits for its share of a process-wide memory budget, asks the asynchronous screen
 * service for the picture and blocks until an answer or the deadline. Fitting and writing follow
 * while the share is still held, and each failed check leaves by an exception.
 */
#include "computer/capture/capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "common/atomic_file.h"
#include "common/failure.h"
#include "common/json_members.h"
#include "computer/capture/jpeg.h"
#include "computer/capture/windows.h"
#include "computer/platform/platform.h"
#include "computer/protocol/identity.h"
#include "computer/protocol/permissions.h"
#include "computer/protocol/refusal.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;

// Used when the request names no maxSide; other values are held between the two bounds below, so
// 100 becomes 640 and 5000 becomes 1568.
constexpr int defaultMaxSide = 1280;
constexpr int smallestMaxSide = 640;
constexpr int largestMaxSide = 1568;
// How long the screen-capture service has to deliver a picture.
constexpr auto pictureTimeLimit = std::chrono::seconds(10);
// The picture file is the user's screen: readable by its owner only.
constexpr mode_t pictureMode = 0600;

// What to picture, and what the answer says about it.
struct Subject {
  platform::ContentFilter filter;
  platform::Rect frame;
  // Stays empty for a display, which belongs to no single app, so the answer then carries no app
  // members.
  Json app = Json::object();
};

// Refused apps do not make the request fail here: they are handed to the filter as exclusions, so
// the rest of the display can still be pictured.
Subject displaySubject(const Json& request, const platform::ShareableContent& shared) {
  std::int64_t index = integerMember(request, "display").value_or(0);
  // Checked while still a signed 64-bit number, so neither a negative nor a huge index can reach
  // the conversion used for the lookup.
  if (index < 0 || index >= static_cast<std::int64_t>(shared.displays.size())) {
    throw Failure("NOT_FOUND", "no such display");
  }
  std::vector<platform::SCApplication> excluded;
  for (const platform::SCApplication& app : shared.applications) {
    if (refusedID(app.bundleIdentifier.value_or(""), app.processID)) excluded.push_back(app);
  }
  const platform::SCDisplay& display = shared.displays[static_cast<std::size_t>(index)];
  return {platform::current().screenCaptureKit().filterForDisplay(display, excluded), display.frame};
}

// Finds the window, then checks its owner: first against the refusal rules, then against the app
// and signer the request names. Either name may be left out, and its check is then skipped.
Subject windowSubject(const Json& request, const platform::ShareableContent& shared) {
  std::optional<std::int64_t> id = integerMember(request, "windowId");
  const platform::SCWindow* window = nullptr;
  for (const platform::SCWindow& candidate : shared.windows) {
    // cmp_equal compares by value across signed and unsigned types, so a negative id matches no
    // window. Without an id nothing matches, and the request ends as STALE.
    if (id && std::cmp_equal(candidate.windowID, *id)) {
      window = &candidate;
      break;
    }
  }
  if (window == nullptr || !window->owningApplication) throw Failure("STALE", "the window is gone; look again");
  const platform::SCApplication& owner = *window->owningApplication;
  if (refusedID(owner.bundleIdentifier.value_or(""), owner.processID)) {
    throw Failure("APP_REFUSED", "Kelvo does not look at this app");
  }
  AppIdentity who = identity(owner.processID, owner.bundleIdentifier, owner.applicationName);
  if (const std::string* app = textMember(request, "app"); app && *app != who.bundle) {
    throw Failure("STALE", "the window belongs to another app");
  }
  if (const std::string* signer = textMember(request, "signer"); signer && *signer != who.signer) {
    throw Failure("STALE", "the app's signature changed");
  }
  return {platform::current().screenCaptureKit().filterForWindow(*window), window->frame,
          {{"app", who.bundle}, {"signer", who.signer}, {"appName", who.name}}};
}

using Deadline = std::chrono::steady_clock::time_point;

// A picture is megabytes until it is fitted: captures take turns so that the
// pictures being taken and fitted at once stay within a memory budget (one
// always goes ahead, however large). Waiting for a turn counts against the
// capture's own time limit, so a burst on a hanging service times out
// together, not one turn after another.
class PictureTurn {
 public:
  // Blocks until the bytes fit or the deadline passes; the caller must ask held() which it was.
  PictureTurn(std::size_t bytes, Deadline deadline) : bytes_(bytes) {
    std::unique_lock guard(budget().lock);
    // The first condition lets a picture larger than the whole budget through when nothing else is
    // held: 5120 × 2880 needs 58,982,400 bytes against a budget of 33,554,432 and would otherwise
    // wait until its deadline.
    held_ = budget().freed.wait_until(guard, deadline, [&] {
      return budget().used == 0 || budget().used + bytes_ <= maxPictureBytes;
    });
    if (held_) budget().used += bytes_;
  }
  ~PictureTurn() {
    // A turn that timed out never added its bytes, so it must not subtract them.
    if (!held_) return;
    std::lock_guard guard(budget().lock);
    budget().used -= bytes_;
    // Wakes all waiters, because they need different amounts: a single one woken might still not
    // fit while another would.
    budget().freed.notify_all();
  }
  // A copy would give the same bytes back twice.
  PictureTurn(const PictureTurn&) = delete;
  PictureTurn& operator=(const PictureTurn&) = delete;
  bool held() const { return held_; }

 private:
  // Two full-HD pictures at once, or one of a large high-resolution display.
  static constexpr std::size_t maxPictureBytes = 32 << 20;
  struct Budget {
    std::mutex lock;
    std::condition_variable freed;
    std::size_t used = 0;
  };
  // One budget for the whole process, created on first use; C++ makes that creation safe between
  // threads.
  static Budget& budget() {
    static Budget shared;
    return shared;
  }
  std::size_t bytes_;
  bool held_ = false;
};

Failure timedOut() { return Failure("TIMEOUT", "the screen did not answer in time"); }

// The picture, or the failure of whichever comes first: the service's answer or the time limit.
platform::Image picture(const platform::ContentFilter& filter, int width, int height, Deadline deadline) {
  // Shared by the waiting thread and the service's callback, with every field guarded by `lock`.
  // Whoever sets `done` first decides the outcome.
  struct Race {
    std::mutex lock;
    std::condition_variable settled;
    std::optional<platform::Image> image;
    std::optional<std::string> error;
    bool done = false;
  };
  auto race = std::make_shared<Race>();  // a late answer may arrive after this function returned
  platform::Cancel cancel = platform::current().screenCaptureKit().captureImage(
      filter, width, height, [race](std::optional<platform::Image> image, std::optional<std::string> error) {
        std::lock_guard guard(race->lock);
        if (race->done) return;  // too late: discarded
        race->image = std::move(image);
        race->error = std::move(error);
        race->done = true;
        race->settled.notify_all();
      });
  std::unique_lock guard(race->lock);
  if (!race->settled.wait_until(guard, deadline, [&] { return race->done; })) {
    // Set while the lock is still held, so that an answer arriving from now on is dropped at once
    // instead of storing a picture nobody collects.
    race->done = true;
    // Released before cancelling: should cancelling run the callback on this same thread, it would
    // otherwise wait for a lock that thread already holds.
    guard.unlock();
    cancel();
    throw timedOut();
  }
  // Reached only when the service answered; an answer with neither picture nor error text gets the
  // general message.
  if (!race->image) throw std::runtime_error(race->error.value_or("the screen could not be pictured"));
  // Moving the picture out is sound because `done` is set, and the callback touches nothing after
  // that.
  return std::move(*race->image);
}

}  // namespace

Json capture(const Json& request) {
  if (screenLocked()) throw Failure("LOCKED", "the screen is locked");
  const std::string* out = textMember(request, "out");
  if (out == nullptr || !out->starts_with('/')) throw Failure("BAD_PARAMS", "out");
  // Clamped in 64 bits before narrowing, so a huge number cannot wrap around into the permitted
  // range.
  int maxSide = static_cast<int>(std::clamp<std::int64_t>(integerMember(request, "maxSide").value_or(defaultMaxSide),
                                                          smallestMaxSide, largestMaxSide));
  platform::ShareableContent shared = content();
  const std::string* target = textMember(request, "target");
  // Any target other than "display", including a missing one, means a window.
  Subject subject = target && *target == "display" ? displaySubject(request, shared) : windowSubject(request, shared);

  // The filter measures in points, the capture in pixels: 1440 × 900 points at scale 2 make 2880 ×
  // 1800 pixels, or 20,736,000 bytes at four per pixel.
  double pixelsPerPoint = subject.filter.pointPixelScale;
  int width = static_cast<int>(subject.filter.contentRect.width * pixelsPerPoint);
  int height = static_cast<int>(subject.filter.contentRect.height * pixelsPerPoint);
  // Fixed once and passed to both waits: seconds spent waiting for a turn are no longer available
  // to the service.
  Deadline deadline = std::chrono::steady_clock::now() + pictureTimeLimit;
  // Held until the function returns, because the full-size image lives as long; releasing it
  // earlier would let others in while that memory is still in use.
  PictureTurn turn(static_cast<std::size_t>(width) * height * 4, deadline);
  if (!turn.held()) throw timedOut();
  platform::Image image = picture(subject.filter, width, height, deadline);
  std::optional<Jpeg> fitted = jpeg(image, maxSide);
  if (!fitted) throw Failure("FAILED", "the picture could not be made");
  // Comes after fitting has succeeded, so a failed capture leaves an earlier file at this path
  // alone.
  writeFileAtomically(*out, fitted->data, pictureMode, Durability::forReaders);

  // "scale" is the number of points per pixel of the fitted picture: 2880 pixels fitted to 1280 at
  // 2 pixels per point give 2880 / 1280 / 2 = 1.125. Multiplying a position in the picture by it
  // gives the offset within "frame".
  Json result = {{"width", fitted->width},
                 {"height", fitted->height},
                 {"size", fitted->data.size()},
                 {"scale", static_cast<double>(image.width) / fitted->width / pixelsPerPoint},
                 {"frame", {subject.frame.x, subject.frame.y, subject.frame.width, subject.frame.height}}};
  result.update(subject.app);
  return result;
}

}  // namespace kelvo
