/*
 * Copies pixels from the X server through shared memory into pictures of four bytes a pixel.
 * window() climbs to the top-level frame and names its off-screen pixmap, area() takes the root
 * window, and both pass a drawable to read(). There reserve() finds or replaces the one segment,
 * the server fills it and converted() copies it out. The next picture overwrites the segment, so
 * the lock is held until that copy is made.
 */
#include "computer/platform/linux/x11/x_pictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>

namespace kelvo::platform {

struct XPictures::Segment {
  XShmSegmentInfo info{};
  std::size_t bytes = 0;
};

namespace {

// The window's top-level ancestor: the window manager's frame around a client, or the client itself.
Window frameOf(Display* display, Window client) {
  // Climbs until the next parent is the root: a client inside a border window inside a frame gives
  // the frame. A failed query gives 0, which window() turns into no picture.
  Window current = client;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
}

// Pixels of a 24- or 32-bit TrueColor image (blue, green, red in memory) as red, green, blue and a spare byte.
// Read as little-endian words, the swap is a byte reversal and a shift, which compilers turn into vector shuffles.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
Image converted(const XImage& source) {
  Image image{source.width, source.height, Pixels(static_cast<std::size_t>(source.width) * source.height * 4)};
  for (int y = 0; y < source.height; ++y) {
    const char* row = source.data + static_cast<std::size_t>(y) * source.bytes_per_line;
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(y) * source.width * 4];
    for (int x = 0; x < source.width; ++x) {
      std::uint32_t pixel;  // blue | green << 8 | red << 16
      std::memcpy(&pixel, row + x * 4, 4);
      // Bytes 11 22 33 00 read as 0x00332211, reverse to 0x11223300, shift to 0x00112233 and
      // become 0xff112233, stored as 33 22 11 ff. The shift drops whatever the spare byte held.
      pixel = (__builtin_bswap32(pixel) >> 8) | 0xff000000u;  // red | green << 8 | blue << 16 | 255 << 24
      std::memcpy(out + x * 4, &pixel, 4);
    }
  }
  return image;
}

}  // namespace

std::unique_ptr<XPictures> XPictures::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int event = 0, error = 0;
  if (!XCompositeQueryExtension(display, &event, &error) || !XShmQueryExtension(display)) {
    XCloseDisplay(display);
    return nullptr;
  }
  // Covers the root's present and future children, the level at which frameOf() stops. In
  // automatic mode the server still draws them to the screen.
  XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
  XSync(display, False);
  return std::unique_ptr<XPictures>(new XPictures(display));
}

XPictures::XPictures(Display* display) : display_(display) {}

XPictures::~XPictures() {
  release();
  XCloseDisplay(display_);
}

bool XPictures::reserve(std::size_t bytes) {
  // A larger segment serves a smaller picture: 800 by 600 needs 1920000 bytes and fits where 1920
  // by 1080 took 8294400.
  if (segment_ && segment_->bytes >= bytes) return true;
  release();
  auto segment = std::make_unique<Segment>();
  segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment->info.shmid < 0) return false;
  segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
  // Linux still lets the server attach a segment marked for removal while this process has it
  // attached. Marking it before the checks below means a failure there leaves nothing behind.
  shmctl(segment->info.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) return false;
  segment->info.readOnly = False;
  if (!XShmAttach(display_, &segment->info)) {
    shmdt(segment->info.shmaddr);
    return false;
  }
  segment->bytes = bytes;
  segment_ = std::move(segment);
  return true;
}

void XPictures::release() {
  if (!segment_) return;
  XShmDetach(display_, &segment_->info);
  XSync(display_, False);
  shmdt(segment_->info.shmaddr);
  segment_.reset();
}

std::optional<Image> XPictures::read(unsigned long drawable, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Made without data first, because the row length that decides the segment's size comes from the
  // image.
  XImage* image = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)),
                                  static_cast<unsigned int>(DefaultDepth(display_, DefaultScreen(display_))), ZPixmap,
                                  nullptr, nullptr, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
  if (image == nullptr) return std::nullopt;
  std::optional<Image> picture;
  if (reserve(static_cast<std::size_t>(image->bytes_per_line) * image->height)) {
    image->data = segment_->info.shmaddr;
    image->obdata = reinterpret_cast<char*>(&segment_->info);
    if (XShmGetImage(display_, drawable, image, x, y, AllPlanes) && image->bits_per_pixel == 32) picture = converted(*image);
  }
  // The pixels belong to the segment, which is kept for the next picture, so the image lets go of
  // them first.
  image->data = nullptr;
  XDestroyImage(image);
  return picture;
}

std::optional<Image> XPictures::window(XWindow client) {
  std::lock_guard guard(lock_);
  Window frame = frameOf(display_, client);
  XWindowAttributes attributes{};
  if (frame == 0 || !XGetWindowAttributes(display_, frame, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  // Named afresh for each picture: a resized window gets new storage, and an old name would keep
  // the old pixels. Naming needs a viewable window, hence the check above.
  Pixmap pixmap = XCompositeNameWindowPixmap(display_, frame);
  std::optional<Image> picture = read(pixmap, 0, 0, attributes.width, attributes.height);
  XFreePixmap(display_, pixmap);
  return picture;
}

std::optional<Image> XPictures::area(const Rect& shown) {
  std::lock_guard guard(lock_);
  return read(DefaultRootWindow(display_), static_cast<int>(shown.x), static_cast<int>(shown.y),
              static_cast<int>(shown.width), static_cast<int>(shown.height));
}

}  // namespace kelvo::platform
