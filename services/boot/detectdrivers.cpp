// Driver detection: finds the modules that drive the Ethernet adapters on
// the PCI bus and on USB by trying a fixed list of candidates and keeping
// those that make new "eth" interfaces.  The result is remembered in the
// store with a fingerprint of the bus, so that a boot with the same hardware
// loads only the remembered modules; the service detectdrivers forces a new
// probe.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board.h"
#include "boot/boot.h"
#include "services.h"

namespace {

const char* const kPciCandidates =
    "hv_netvsc vmxnet3 virtio_net 3c574_cs 3c589_cs 3c59x 8139cp 8139too 8390 acenic "
    "altera_tse alx amd8111e atl1 atl1c atl1e atl2 axnet_cs be2net bna bnx2x bnxt_en "
    "cassini cnic cpsw_ale de2104x de4x5 dl2k dmfe dnet e100 e1000 e1000e e1000gcu "
    "e1000gbe ec_bhf enc28j60 encx24j600-regmap encx24j600 enic epic100 et131x ethoc "
    "fealnx fm10k fmvj18x_cs forcedeth genet hamachi hp100 i40e i40evf igb igc igbvf "
    "ipg ixgb ixgbe jme ks8842 ks8851 ks8851_mll ksz884x macb mlx4_core mlx4_en "
    "myri10ge natsemi nb8800 ne2k-pci netxen_nic niu nmclan_cs ns83820 pcnet32 "
    "pcnet_cs qed qede qla3xxx qlcnic qlge r6040 r8169 r8125 s2io samsung-sxgbe "
    "sc92031 sfc sis190 sis900 skge sk98lin smc91c92_cs smsc911x smsc9420 starfire "
    "stmmac sundance sungem sunhme tehuti tg3 tlan tulip typhoon uli526x via-rhine "
    "via-velocity vxge w5100 w5300 winbond-840 xirc2ps_cs xircom_cb yellowfin";

const char* const kUsbCandidates =
    "asix ax88179_178a catc ch9200 cx82310_eth dm9601 gl620a int51x1 kalmia kaweth "
    "lan78xx lg-vl600 mcs7830 net1080 pegasus plusb r8152 rtl8150 sierra_net smsc75xx "
    "smsc95xx sr9700 sr9800 usbnet zaurus";

int detect_load(const std::string& module, bool use_insmod) {
    return use_insmod ? eval_va("insmod", module) : eval_va("modprobe", module);
}

void detect_unload(const std::string& module, bool use_insmod) {
    if (use_insmod) eval_va("rmmod", module);
    else eval_va("modprobe", "-r", module);
}

// The PCI fingerprint: the vendor and device word of every device line,
// each appended as " %x ", at most 511 characters.
std::string detect_pci_hash(const std::string& source) {
    std::string data;
    if (!sys_read_file(source, &data)) return "";
    std::string text;
    for (const auto& line : split_words(data, "\n")) {
        unsigned int devfn, id;
        if (sscanf(line.c_str(), "%x %x", &devfn, &id) != 2) continue;
        std::string item = kx_sprintf(" %x ", id);
        if (text.size() + item.size() > 511) break;
        text += item;
    }
    return hash_string(text);
}

}  // namespace

int detect_drivers(const char* source, const char* fingerprint_key, const char* list_key,
    const char* candidates, bool use_insmod) {
    const std::string hash = use_insmod ? hash_file_string(source) : detect_pci_hash(source);
    if (hash.empty()) return 0;
    const std::vector<std::string> known = split_words(candidates);
    auto is_candidate = [&known](const std::string& m) {
        for (const auto& k : known)
            if (k == m) return true;
        return false;
    };

    if (nvram_match(fingerprint_key, hash)) {
        // Same hardware as last time: the remembered modules only.  The list
        // is a store value, so only names of the candidate list are loaded.
        int loaded = 0;
        for (const auto& m : split_words(nvram_safe_get(list_key))) {
            if (!is_candidate(m)) {
                kx_loginfo("detectdrivers", "%s names \"%s\", which is no candidate module, left out",
                    list_key, log_safe(m).c_str());
                continue;
            }
            detect_load(m, use_insmod);
            loaded = 1;
        }
        return loaded;
    }

    const std::vector<std::string> before = split_words(nvram_safe_get(list_key));
    int n = getifcount("eth");
    nvram_set(list_key, "");
    std::string found_list;
    int found = 0;
    for (const auto& m : known) {
        // A module the system runs already (the NIC of a virtual machine,
        // or one this boot loaded from the list) is neither unloaded nor
        // counted; one that an earlier probe found stays in the list.
        if (module_loaded(m)) {
            if (std::find(before.begin(), before.end(), m) != before.end()) {
                strspcattach(&found_list, m);
                nvram_set(list_key, found_list);
                found = 1;
            }
            continue;
        }
        if (detect_load(m, use_insmod) != 0) {
            detect_unload(m, use_insmod);
            continue;
        }
        int now = getifcount("eth");
        if (now > n) {
            strspcattach(&found_list, m);
            nvram_set(list_key, found_list);
            n = now;
            found = 1;
        } else {
            detect_unload(m, use_insmod);
        }
    }
    nvram_set(fingerprint_key, hash);
    nvram_commit();
    return found;
}

int detect_ethernet_drivers() {
    int pci = detect_drivers("/proc/bus/pci/devices", "pci_detected", "pcidrivers", kPciCandidates, false);
    insmod("usb-common nls_base usbcore usbnet cdc_ether cdc_ncm dcd-wdm");
    int usb = detect_drivers("/proc/bus/usb/devices", "usb_detected", "usbdrivers", kUsbCandidates, true);
    return pci | usb;
}

int start_detectdrivers() {
    nvram_set("usb_detected", "0");
    nvram_set("pci_detected", "0");
    detect_ethernet_drivers();
    return 0;
}
