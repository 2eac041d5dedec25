#pragma once
// The conversion run's option snapshot, which the window is made of; it lives
// with its engines.

#include "convert/runoptions.h"
