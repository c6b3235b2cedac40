// The older (wireless-extensions) driver's private requests on the running
// system: an ioctl on an AF_INET datagram socket with a struct iwreq whose
// data points at a buffer the driver fills, setting the length it used.
#include "sys_backend.h"

#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sysimpl {

int LiveBackend::wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) {
    if (!plausible_ifname(ifname)) {
        errno = ENODEV;
        return -1;
    }
    // The request carries the buffer's length in 16 bits.
    if (size == 0 || size > 0xffff) {
        errno = EINVAL;
        return -1;
    }
    std::vector<unsigned char> buf(size, 0);
    iwreq req;
    memset(&req, 0, sizeof req);
    memcpy(req.ifr_name, ifname.c_str(), ifname.size());
    req.u.data.pointer = buf.data();
    req.u.data.length = static_cast<__u16>(size);
    req.u.data.flags = 0;
    UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return -1;
    if (ioctl(s.get(), request, &req) < 0) return -1;
    // A driver that claims more than the buffer holds is taken at the
    // buffer's size: nothing past it is ever read.
    size_t got = req.u.data.length;
    if (got > size) got = size;
    out->assign(reinterpret_cast<const char*>(buf.data()), got);
    return 0;
}

}  // namespace sysimpl
