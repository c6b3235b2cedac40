// The nl80211 replies of a wiphy dump read into what a radio can do
// (sys_live_nl80211.cpp).  The live backend's wiphy_info asks the kernel
// for them; tests feed built replies.  Not for use above the seam.
#pragma once

#include <string>
#include <vector>

#include "sys.h"

namespace sysimpl {

// The GET_WIPHY replies of one radio, each message whole (netlink header
// included), as a split dump sends them: one radio's attributes spread
// over several messages, a band's channels too.  Fills everything of out
// but the driver's name (the kernel's file system has it).  A message or
// attribute that does not fit is passed over; a field shorter than its type
// counts as missing.  False when no message carried the radio.
bool wiphy_info_from_replies(const std::vector<std::string>& replies, WiphyInfo* out);

}  // namespace sysimpl
