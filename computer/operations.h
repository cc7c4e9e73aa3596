#pragma once
// Every operation of the helper, with the thread it runs on.

#include "computer/dispatcher.h"

namespace kelvo {

OperationTable operations();

}  // namespace kelvo
