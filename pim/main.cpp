// kelvo-pim: lists and adds calendar events and reminders and searches
// contacts for the Kelvo desktop app; one JSON request on standard input, one
// response line on standard output, exit status 0. Requests to the desktop's
// own store are handed over to kelvo-pim-eds.

#include "pim/one_request.h"
#include "pim/store/file_store.h"
#include "pim/store/store_choice.h"

int main() {
  using namespace kelvo::pim;
  std::optional<std::filesystem::path> root = startRequest();
  if (!root) return 0;
  std::optional<StoreChoice> choice = requestedStore();
  if (!choice) return 0;
  if (mayUseDesktopStore(*choice, *root)) {
    std::string why = handOverToDesktopStore();
    if (*choice == StoreChoice::eds) {
      answerFailure("FAILED", why);
      return 0;
    }
  }
  LocalZone zone = LocalZone::system();
  FileStore files(*root, zone);
  answerRequest(files, files, zone);
  return 0;
}
