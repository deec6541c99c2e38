// Helpers shared by the core library's tests.
#pragma once

#include "Errorcodeof.h"
