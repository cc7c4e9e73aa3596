// Hostile bytes from the browser (frames) and from the app (handshake and
// relay lines) through the bridge's readers and writer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "native-host/framing.h"
#include "native-host/handshake.h"
#include "native-host/line_reader.h"

namespace {

// A pipe holding the bytes, its writing end closed: a stream that ends after them.
int streamOf(std::string_view bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(ends[1], bytes.data() + written, bytes.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  ::close(ends[1]);
  return ends[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static int nowhere = ::open("/dev/null", O_WRONLY);

  int frames = streamOf(bytes);
  kelvo::bridge::FrameReader browser(frames);
  kelvo::bridge::FrameWriter toBrowser(nowhere);
  while (browser.readFrame().ok()) toBrowser.writeRaw(browser.body());
  ::close(frames);

  int lines = streamOf(bytes);
  kelvo::bridge::LineReader app(lines);
  kelvo::bridge::AppReply reply;
  kelvo::bridge::readLine(app, reply);
  while (app.readLine(kelvo::bridge::lineBufferBytes * 4).ok()) toBrowser.writeRaw(app.line());
  ::close(lines);
  return 0;
}
