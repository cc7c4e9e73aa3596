// The simulated screen-capture service: the windows, displays and apps on
// screen, and pictures made of patterns from flat to noisy, delivered after
// the world's delays, with its errors, or never.

#include <atomic>
#include <random>
#include <thread>

#include "computer/platform/sim/sim_platform.h"

namespace kelvo::platform {
namespace {

// Runs `deliver` on a thread of the service after `delay` seconds, unless cancelled first.
Cancel later(double delay, std::function<void()> deliver) {
  // The flag is shared because the thread is detached and may outlive both this call and the
  // returned Cancel.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  std::thread([delay, cancelled, deliver = std::move(deliver)] {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    // `exchange` claims the delivery in one step: if the flag was still false, `deliver` runs and
    // a later cancel has no effect. A cancel that came first does not wake the thread, which
    // sleeps out its delay and then drops the call.
    if (!cancelled->exchange(true)) deliver();
  }).detach();
  return [cancelled] { cancelled->store(true); };
}

enum class Pattern { flat, gradient, noise, screen };

Pattern patternNamed(const std::string& content) {
  if (content == "flat") return Pattern::flat;
  if (content == "gradient") return Pattern::gradient;
  if (content == "noise") return Pattern::noise;
  // A name that is not known also ends up here, so a misspelt pattern draws a screen and raises no
  // error.
  return Pattern::screen;
}

// A picture of the pattern. "screen" looks like an app: a light background,
// a title bar, blocks and lines of small dark strokes like text. The pattern
// is chosen once, not per pixel: sanitizer builds draw large displays too.
Image draw(const std::string& content, int width, int height, std::uint32_t seed) {
  // The width is widened before the multiplication so that large pictures do not overflow an int.
  // The fourth byte of each pixel keeps this zero.
  Image image{width, height, Pixels(static_cast<std::size_t>(width) * height * 4, 0)};
  Pattern pattern = patternNamed(content);
  // The generator is seeded by the caller, so the same window or display at the same size gives
  // the same noise every time.
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      switch (pattern) {
        case Pattern::flat:
          pixel[0] = 40, pixel[1] = 110, pixel[2] = 200;
          break;
        case Pattern::gradient:
          // Dividing by width - 1 lets the ramp reach 255 in the last column: a width of 5 gives
          // 0, 63, 127, 191, 255. The `max` avoids a division by zero for a single column.
          pixel[0] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
          pixel[1] = static_cast<std::uint8_t>(255 * y / std::max(1, height - 1));
          pixel[2] = 128;
          break;
        case Pattern::noise: {
          auto bits = static_cast<std::uint32_t>(random());
          pixel[0] = static_cast<std::uint8_t>(bits), pixel[1] = static_cast<std::uint8_t>(bits >> 8),
          pixel[2] = static_cast<std::uint8_t>(bits >> 16);
          break;
        }
        case Pattern::screen: {
          bool titleBar = y < height / 20;
          // Strokes fill every second band of 12 rows, in cells 7 pixels wide of which one in nine
          // stays blank like a gap between words. With seed 0 in row 12, column 0 gives remainder
          // 3 and stays light, while column 1 gives 2 and is dark.
          bool textLine = (y / 12) % 2 == 1 && (x / 7 + y / 12) % 9 != 0 &&
                          ((static_cast<std::uint32_t>(x * 7919 + y * 104729) + seed) % 5) < 3;
          int shade = titleBar ? 210 : textLine ? 40 : 245 - (x / 160 % 2) * 10;
          pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(shade);
          // Tiles are 160 by 120 pixels; columns 480 to 639 of the top row of tiles are coloured,
          // since 3 + 0 leaves 3. Green keeps the shade set before, so strokes remain visible
          // inside the block.
          if (!titleBar && (x / 160 + y / 120) % 7 == 3) pixel[2] = 230, pixel[0] = 90;  // a coloured block
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace

void SimPlatform::getShareableContent(
    std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) {
  ShareableContent content;
  SimCapture service;
  {
    // All that the answer needs is copied under the lock. The completion runs later on another
    // thread without the lock, so it may call back into the platform.
    std::lock_guard guard(lock_);
    service = current().capture;
    for (const SimApp& app : current().apps) {
      if (app.running.terminated) continue;
      content.applications.push_back(
          {app.running.processIdentifier, app.running.bundleIdentifier, app.running.localizedName.value_or("")});
    }
    for (const SimCapture::Display& display : service.displays) content.displays.push_back(display.display);
    for (const SimCapture::Window& window : service.windows) {
      if (!window.window.isOnScreen) continue;
      SCWindow listed = window.window;
      // The owner is sought among the apps listed just above, so that loop has to come first. A
      // window whose app has terminated is still listed, but without an owner.
      for (const SCApplication& app : content.applications) {
        if (window.pid && app.processID == *window.pid) listed.owningApplication = app;
      }
      content.windows.push_back(listed);
    }
  }
  if (service.contentNeverAnswers) {
    std::lock_guard guard(lock_);
    // Storing the completion keeps alive whatever it captured, as a service would that still holds
    // the request but never answers.
    neverAnswered_.push_back([completion] {});
    return;
  }
  later(service.contentDelay, [content = std::move(content), error = service.contentError, completion] {
    // A configured error wins over the content, so exactly one argument is set.
    error ? completion(std::nullopt, error) : completion(content, std::nullopt);
  });
}

ContentFilter SimPlatform::filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) {
  std::lock_guard guard(lock_);
  // A display the world does not know keeps the default scale of 1.
  ContentFilter filter{.display = display, .excludedApplications = excluding, .contentRect = display.frame};
  for (const SimCapture::Display& known : current().capture.displays) {
    if (known.display.displayID == display.displayID) filter.pointPixelScale = known.scale;
  }
  return filter;
}

ContentFilter SimPlatform::filterForWindow(const SCWindow& window) {
  std::lock_guard guard(lock_);
  ContentFilter filter{.window = window, .contentRect = {0, 0, window.frame.width, window.frame.height}};
  const auto& displays = current().capture.displays;
  // The first display's scale is the fallback for a window whose corner lies on no display, for
  // instance one dragged partly off the left edge.
  if (!displays.empty()) filter.pointPixelScale = displays.front().scale;
  for (const SimCapture::Display& display : displays) {  // the display the window's corner lies on
    const Rect& frame = display.display.frame;
    if (frame.contains(window.frame.x, window.frame.y)) {
      filter.pointPixelScale = display.scale;
      break;
    }
  }
  return filter;
}

Cancel SimPlatform::captureImage(const ContentFilter& filter, int width, int height,
                                 std::function<void(std::optional<Image>, std::optional<std::string>)> completion) {
  SimCapture service;
  std::string content = "screen";
  std::uint32_t seed = 0;
  {
    std::lock_guard guard(lock_);
    service = current().capture;
    nlohmann::json excluded = nlohmann::json::array();
    for (const SCApplication& app : filter.excludedApplications) excluded.push_back(app.processID);
    // Requests are recorded before the outcome is known and with the size as asked for, so
    // pictures that fail, never arrive or are cancelled appear as well.
    journal({{"kind", "capture"},
             {"window", filter.window ? nlohmann::json(filter.window->windowID) : nlohmann::json()},
             {"display", filter.display ? nlohmann::json(filter.display->displayID) : nlohmann::json()},
             {"excluding", excluded},
             {"size", {width, height}}});
  }
  if (filter.window) {
    seed = static_cast<std::uint32_t>(filter.window->windowID);  // the world names windows by 32-bit numbers
    for (const SimCapture::Window& window : service.windows) {
      if (window.window.windowID == filter.window->windowID) content = window.content;
    }
  } else if (filter.display) {
    seed = filter.display->displayID;
    for (const SimCapture::Display& display : service.displays) {
      if (display.display.displayID == filter.display->displayID) content = display.content;
    }
  }
  if (service.pictureNeverAnswers) {
    std::lock_guard guard(lock_);
    neverAnswered_.push_back([completion] {});
    // Nothing was scheduled, so there is nothing to cancel, but the caller still gets a function
    // it can call.
    return [] {};
  }
  // Everything is captured by copy because this call has returned by the time the thread runs.
  // Drawing happens there too, so its time comes on top of the delay.
  return later(service.pictureDelay, [=] {
    if (service.pictureError) return completion(std::nullopt, service.pictureError);
    // Sizes below 1 are raised to 1, so a request for 0 by 0 yields a picture of one pixel.
    completion(draw(content, std::max(width, 1), std::max(height, 1), seed), std::nullopt);
  });
}

}  // namespace kelvo::platform
