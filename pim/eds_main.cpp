// kelvo-pim-eds: kelvo-pim over the desktop's own store, Evolution Data
// Server; kelvo-pim hands requests over to it. Asked for either store, it
// takes the files when the desktop's registry is not running.

#include <exception>

#include "pim/one_request.h"
#include "pim/store/eds/eds_store.h"
#include "pim/store/file_store.h"
#include "pim/store/store_choice.h"

int main() {
  using namespace kelvo::pim;
  std::optional<std::filesystem::path> root = startRequest();
  if (!root) return 0;
  std::optional<StoreChoice> choice = requestedStore();
  if (!choice) return 0;
  LocalZone zone = LocalZone::system();
  if (*choice == StoreChoice::files || (*choice == StoreChoice::either && !edsRunning())) {
    FileStore files(*root, zone);
    answerRequest(files, files, zone);
    return 0;
  }
  std::unique_ptr<EdsStore> desktop;
  try {
    desktop = std::make_unique<EdsStore>(*root, zone);
  } catch (const std::exception& error) {
    answerFailure("FAILED", error.what());
    return 0;
  }
  answerRequest(*desktop, *desktop, zone);
  return 0;
}
