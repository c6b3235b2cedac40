// The station's wpa_supplicant file, in process (filled in below).
#include <gtest/gtest.h>

#include "files_kit.h"
