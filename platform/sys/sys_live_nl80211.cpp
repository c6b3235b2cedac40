// The radios on the running system, over nl80211 (libnl's generic netlink):
// what a radio can do (a split GET_WIPHY dump for that radio) and the dumps
// of an interface (the scan results, the channel survey), each reply copied
// whole for the callers' parsers.
#include "sys_backend.h"
#include "sys_nl80211.h"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace sysimpl {

namespace {

// ---------------------------------------------------------------- reading
// A reply copied where its header is aligned; null when it is no whole
// message of a family (too short, its length past the bytes, a control
// message).  Replies are far below the cap.
nlmsghdr* aligned_message(const std::string& r, std::vector<uint32_t>* buf) {
    constexpr size_t kCap = 1 << 20;
    if (r.size() < NLMSG_HDRLEN + GENL_HDRLEN || r.size() > kCap) return nullptr;
    // The vector of 32-bit words gives the alignment a netlink header needs. Rounding up makes
    // room for all bytes: 21 bytes take 6 words, which is 24 bytes. The returned pointer points
    // into buf, so buf must outlive its use.
    buf->assign(r.size() / 4 + 1, 0);
    memcpy(buf->data(), r.data(), r.size());
    auto* h = reinterpret_cast<nlmsghdr*>(buf->data());
    // nlmsg_len comes from the reply's own bytes and steers the attribute walk, so a length past
    // the copied bytes would lead reads out of the buffer. The lower bound guarantees both
    // headers, 16 and 4 bytes. Types below NLMSG_MIN_TYPE are netlink's own control messages.
    if (h->nlmsg_len > r.size() || h->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN ||
        h->nlmsg_type < NLMSG_MIN_TYPE)
        return nullptr;
    return h;
}

// False for a missing or too short attribute, and then v keeps its old value; callers use v after
// true.
bool u16_of(nlattr* a, unsigned* v) {
    if (!a || nla_len(a) < 2) return false;
    *v = nla_get_u16(a);
    return true;
}
bool u32_of(nlattr* a, unsigned* v) {
    if (!a || nla_len(a) < 4) return false;
    *v = nla_get_u32(a);
    return true;
}

// The kernel's band values are enumerators, not frequencies, so they are mapped to GHz numbers. 0
// means an unknown band, which read_bands skips.
int band_number(int nl_band) {
    switch (nl_band) {
    case NL80211_BAND_2GHZ:
        return 2;
    case NL80211_BAND_5GHZ:
        return 5;
    case NL80211_BAND_60GHZ:
        return 60;
    case NL80211_BAND_6GHZ:
        return 6;
    default:
        return 0;
    }
}

// Adds one channel to the band, or nothing when the entry does not parse or has no usable
// frequency. The three flags carry no value: their presence alone means true.
void read_channel(nlattr* freq, WifiBand* band) {
    nlattr* tb[NL80211_FREQUENCY_ATTR_MAX + 1];
    if (nla_parse_nested(tb, NL80211_FREQUENCY_ATTR_MAX, freq, nullptr) < 0) return;
    WifiChannel ch;
    unsigned v = 0;
    // The frequency is in MHz; the upper bound also keeps the cast to int in range.
    if (!u32_of(tb[NL80211_FREQUENCY_ATTR_FREQ], &v) || v == 0 || v > 100000) return;
    ch.freq = static_cast<int>(v);
    ch.disabled = tb[NL80211_FREQUENCY_ATTR_DISABLED] != nullptr;
    ch.no_ir = tb[NL80211_FREQUENCY_ATTR_NO_IR] != nullptr;
    ch.radar = tb[NL80211_FREQUENCY_ATTR_RADAR] != nullptr;
    // The unit is hundredths of a dBm, so 2000 means 20 dBm.
    if (u32_of(tb[NL80211_FREQUENCY_ATTR_MAX_TX_POWER], &v)) ch.max_power_mbm = static_cast<int>(v);
    band->channels.push_back(ch);
}

// One message's bands, merged into those of earlier messages (a split dump
// sends a band's capabilities and its channels apart).
void read_bands(nlattr* bands, WiphyInfo* out, std::map<int, size_t>* seen) {
    nlattr* b;
    int rem;
    nla_for_each_nested(b, bands, rem) {
        int number = band_number(nla_type(b));
        if (!number) continue;
        nlattr* tb[NL80211_BAND_ATTR_MAX + 1];
        if (nla_parse_nested(tb, NL80211_BAND_ATTR_MAX, b, nullptr) < 0) continue;
        // seen maps a band number to an index in out->bands, not to a pointer, because push_back
        // may move the elements. If 5 GHz arrives first it gets index 0, and a later message about
        // 5 GHz finds that entry again.
        auto it = seen->find(number);
        if (it == seen->end()) {
            WifiBand nb;
            nb.band = number;
            out->bands.push_back(nb);
            it = seen->emplace(number, out->bands.size() - 1).first;
        }
        WifiBand& band = out->bands[it->second];
        unsigned v = 0;
        // A message without this attribute leaves the values of an earlier message in place.
        if (u16_of(tb[NL80211_BAND_ATTR_HT_CAPA], &v)) {
            band.ht = true;
            band.ht_capa = v;
        }
        if (u32_of(tb[NL80211_BAND_ATTR_VHT_CAPA], &v)) {
            band.vht = true;
            band.vht_capa = v;
        }
        if (tb[NL80211_BAND_ATTR_FREQS]) {
            nlattr* f;
            int frem;
            nla_for_each_nested(f, tb[NL80211_BAND_ATTR_FREQS], frem) read_channel(f, &band);
        }
    }
}

// Keeps the largest minimum found over the combinations: with values 50 and 100 the result is 100.
// NUM_NL80211_IFACE_COMB is a count, so the highest attribute index is one less.
void read_combinations(nlattr* combs, WiphyInfo* out) {
    nlattr* c;
    int rem;
    nla_for_each_nested(c, combs, rem) {
        nlattr* tb[NUM_NL80211_IFACE_COMB];
        if (nla_parse_nested(tb, NUM_NL80211_IFACE_COMB - 1, c, nullptr) < 0) continue;
        unsigned gcd = 0;
        if (u32_of(tb[NL80211_IFACE_COMB_BI_MIN_GCD], &gcd) && gcd > out->beacon_int_min_gcd)
            out->beacon_int_min_gcd = gcd;
    }
}

// ---------------------------------------------------------------- asking
int nl_errno(int nlerr) {
    switch (-nlerr) {
    case NLE_NOMEM:
        return ENOMEM;
    case NLE_PERM:
        return EPERM;
    case NLE_NODEV:
        return ENODEV;
    case NLE_OBJ_NOTFOUND:
        return ENOENT;
    case NLE_DUMP_INTR:
        return EAGAIN;
    case NLE_OPNOTSUPP:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

// Shared by the three callbacks and the receive loop in dump, which reach it through the void
// pointer given to libnl.
struct DumpState {
    std::vector<std::string>* replies;
    bool done = false;
    int error = 0;  // errno the kernel answered with
};

// Copies the message with its header, since libnl releases its own after the callback returns.
// NL_OK goes on to the next message.
int on_valid(nl_msg* msg, void* arg) {
    auto* st = static_cast<DumpState*>(arg);
    nlmsghdr* h = nlmsg_hdr(msg);
    st->replies->push_back(std::string(reinterpret_cast<const char*>(h), h->nlmsg_len));
    return NL_OK;
}
int on_finish(nl_msg*, void* arg) {
    static_cast<DumpState*>(arg)->done = true;
    return NL_STOP;
}
// The kernel sends a negative errno. EIO stands in for other values so that error is nonzero after
// a failure, which the loop in dump relies on.
int on_error(sockaddr_nl*, nlmsgerr* err, void* arg) {
    auto* st = static_cast<DumpState*>(arg);
    st->error = err->error < 0 ? -err->error : EIO;
    st->done = true;
    return NL_STOP;
}

// One nl80211 dump of cmd; fill adds the request's attributes (false when
// one could not be added).  0, or -1 with errno.
int dump(int cmd, const std::function<bool(nl_msg*)>& fill, std::vector<std::string>* replies) {
    std::unique_ptr<nl_sock, void (*)(nl_sock*)> sock(nl_socket_alloc(), nl_socket_free);
    if (!sock) {
        errno = ENOMEM;
        return -1;
    }
    int r = genl_connect(sock.get());
    if (r < 0) {
        errno = nl_errno(r);
        return -1;
    }
    // The kernel hands out the family number at run time, so it is looked up by name for the
    // request.
    int family = genl_ctrl_resolve(sock.get(), "nl80211");
    if (family < 0) {
        errno = ENOENT;  // no wireless in this kernel
        return -1;
    }
    std::unique_ptr<nl_msg, void (*)(nl_msg*)> msg(nlmsg_alloc(), nlmsg_free);
    if (!msg ||
        !genlmsg_put(
            msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, static_cast<uint8_t>(cmd), 0) ||
        !fill(msg.get())) {
        errno = ENOMEM;
        return -1;
    }
    std::unique_ptr<nl_cb, void (*)(nl_cb*)> cb(nl_cb_alloc(NL_CB_DEFAULT), nl_cb_put);
    if (!cb) {
        errno = ENOMEM;
        return -1;
    }
    // Replies collect here and reach the caller's vector after the dump has ended well, so a
    // failure halfway leaves that vector unchanged.
    std::vector<std::string> got;
    DumpState st{&got};
    nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, on_valid, &st);
    nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &st);
    nl_cb_err(cb.get(), NL_CB_CUSTOM, on_error, &st);
    r = nl_send_auto(sock.get(), msg.get());
    if (r < 0) {
        errno = nl_errno(r);
        return -1;
    }
    // One receive may bring just part of the dump, so this repeats until on_finish or on_error
    // sets done. The error field is checked before r because it holds the kernel's own errno,
    // where r would go through the coarser mapping of nl_errno.
    while (!st.done) {
        r = nl_recvmsgs(sock.get(), cb.get());
        if (st.error) break;
        if (r < 0) {
            errno = nl_errno(r);
            return -1;
        }
    }
    if (st.error) {
        errno = st.error;
        return -1;
    }
    replies->insert(replies->end(), got.begin(), got.end());
    return 0;
}

// The name becomes part of a /sys path. Without slashes and without a leading dot it cannot lead
// out of the ieee80211 folder.
bool plausible_phy(const std::string& phy) {
    if (phy.empty() || phy.size() > 15 || phy[0] == '.' || phy[0] == '-') return false;
    for (char c : phy)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

// A split dump spreads one radio over several messages, so a field is set when its attribute is
// present and the bands map lives across the whole loop. Results are added to out, so pass a fresh
// WiphyInfo. False means that no message named a radio.
bool wiphy_info_from_replies(const std::vector<std::string>& replies, WiphyInfo* out) {
    bool any = false;
    std::map<int, size_t> bands;
    for (const auto& r : replies) {
        std::vector<uint32_t> buf;
        nlmsghdr* h = aligned_message(r, &buf);
        if (!h) continue;
        nlattr* tb[NL80211_ATTR_MAX + 1];
        if (genlmsg_parse(h, 0, tb, NL80211_ATTR_MAX, nullptr) < 0) continue;
        if (!tb[NL80211_ATTR_WIPHY]) continue;
        any = true;
        unsigned v = 0;
        if (u32_of(tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX], &v)) out->avail_tx_antennas = v;
        if (u32_of(tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX], &v)) out->avail_rx_antennas = v;
        if (u32_of(tb[NL80211_ATTR_FEATURE_FLAGS], &v)) {
            out->static_smps = (v & NL80211_FEATURE_STATIC_SMPS) != 0;
            out->dynamic_smps = (v & NL80211_FEATURE_DYNAMIC_SMPS) != 0;
        }
        if (tb[NL80211_ATTR_SUPPORT_AP_UAPSD]) out->ap_uapsd = true;
        if (nlattr* ext = tb[NL80211_ATTR_EXT_FEATURES]) {
            // The attribute is a bitmap, lowest bit first: bit 10 would be bit 2 of byte 1. A
            // kernel may send fewer bytes than this header knows of, so the length is checked
            // before the byte is read.
            int bit = NL80211_EXT_FEATURE_AIRTIME_FAIRNESS;
            if (nla_len(ext) > bit / 8)
                out->airtime_fairness =
                    (static_cast<const uint8_t*>(nla_data(ext))[bit / 8] >> (bit % 8)) & 1;
        }
        if (tb[NL80211_ATTR_WIPHY_BANDS]) read_bands(tb[NL80211_ATTR_WIPHY_BANDS], out, &bands);
        if (tb[NL80211_ATTR_INTERFACE_COMBINATIONS])
            read_combinations(tb[NL80211_ATTR_INTERFACE_COMBINATIONS], out);
    }
    return any;
}

int LiveBackend::wiphy_info(const std::string& phy, WiphyInfo* out) {
    std::string dir = "/sys/class/ieee80211/" + phy;
    std::string index;
    char* end = nullptr;
    if (!plausible_phy(phy) || !read_host_file(dir + "/index", &index)) {
        errno = ENODEV;
        return -1;
    }
    unsigned long idx = strtoul(index.c_str(), &end, 10);
    // Accepts "3" and "3" with a newline; an empty file or "3x" is refused.
    if (end == index.c_str() || (*end && *end != '\n')) {
        errno = ENODEV;
        return -1;
    }
    std::vector<std::string> replies;
    // The radio is asked for by its kernel index, not its name. The split flag asks for the form
    // in several messages that wiphy_info_from_replies puts together.
    int r = dump(
        NL80211_CMD_GET_WIPHY,
        [&](nl_msg* m) {
            return nla_put_u32(m, NL80211_ATTR_WIPHY, static_cast<uint32_t>(idx)) == 0 &&
                   nla_put_flag(m, NL80211_ATTR_SPLIT_WIPHY_DUMP) == 0;
        },
        &replies);
    if (r != 0) return -1;
    // The kernel answers for the radio asked; any other is left out.
    std::vector<std::string> mine;
    for (const auto& m : replies) {
        std::vector<uint32_t> buf;
        nlmsghdr* h = aligned_message(m, &buf);
        if (!h) continue;
        nlattr* a = nlmsg_find_attr(h, GENL_HDRLEN, NL80211_ATTR_WIPHY);
        if (a && nla_len(a) >= 4 && nla_get_u32(a) == idx) mine.push_back(m);
    }
    // Filled locally, so out changes on success alone.
    WiphyInfo info;
    if (!wiphy_info_from_replies(mine, &info)) {
        errno = ENODEV;
        return -1;
    }
    char target[256];
    // readlink adds no NUL, hence the byte held back for it. A radio without this link is still
    // reported, with driver left at its default.
    ssize_t n = readlink((dir + "/device/driver").c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        info.driver = base_name(target);
    }
    *out = info;
    return 0;
}

// The generic netlink header holds the command in 8 bits, hence the range of 0 to 255. Replies are
// appended to what the caller's vector already holds.
int LiveBackend::nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) {
    if (!plausible_ifname(ifname) || cmd < 0 || cmd > 255) {
        errno = EINVAL;
        return -1;
    }
    unsigned ifindex = if_nametoindex(ifname.c_str());
    if (ifindex == 0) {
        errno = ENODEV;
        return -1;
    }
    return dump(
        cmd, [&](nl_msg* m) { return nla_put_u32(m, NL80211_ATTR_IFINDEX, ifindex) == 0; }, replies);
}

}  // namespace sysimpl
