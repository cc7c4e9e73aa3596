#pragma once
// The "release" request: lets go of every modifier key and both mouse
// buttons, whatever their state, and forgets every look at every app.
// Thread contract: main thread.

namespace kelvo {

void releaseAll();

}  // namespace kelvo
