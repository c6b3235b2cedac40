// The radios on the running system, over nl80211.
#include "sys_backend.h"

#include <cerrno>

namespace sysimpl {

int LiveBackend::wiphy_info(const std::string& phy, WiphyInfo* out) {
    (void)phy;
    (void)out;
    errno = ENOSYS;
    return -1;
}

int LiveBackend::nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) {
    (void)cmd;
    (void)ifname;
    (void)replies;
    errno = ENOSYS;
    return -1;
}

}  // namespace sysimpl
