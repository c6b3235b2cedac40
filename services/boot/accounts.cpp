// Account files: /tmp/etc/passwd and /tmp/etc/group from the store's
// credential (mkfiles, setpasswd), the change of the credential from the
// command line (setuserpasswd), and the run-time folders of cron, locks and
// logs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "boot/boot.h"
#include "services.h"

namespace {

// False (with the cause in the log) when the folder is missing and cannot
// be made: the files that go into it would fail later with a mere "No such
// file or directory".
bool mkdir_if_missing(const char* path) {
    struct stat st;
    if (sys_stat(path, &st) == 0 || sys_mkdir(path, 0700) == 0 || errno == EEXIST) return true;
    kx_loginfo("mkfiles", "cannot create %s: %s", path, strerror(errno));
    return false;
}

}  // namespace

int start_mkfiles() {
    std::string passwd = nvram_safe_get("http_passwd");

    if (mkdir_if_missing("/tmp/root")) mkdir_if_missing("/tmp/root/.ssh");
    if (!mkdir_if_missing("/tmp/etc")) return -1;

    // The hash goes into the password field of uid-0 lines: anything but a
    // well-formed crypt hash (a ":" or a line break would make fields or
    // accounts of its own) locks the root and reboot logins instead ("!"
    // matches no password), so the files, the group file and the nobody
    // account are there all the same.  The value is a secret: only the key
    // is named.
    const bool hashed = valid_crypt_hash(passwd);
    if (!hashed) kx_loginfo("mkfiles", "http_passwd is not a password hash; root and reboot logins locked\n");
    const char* field = hashed ? passwd.c_str() : "!";
    std::string text = kx_sprintf(
        "root:%s:0:0:Root User,,,:/tmp/root:/bin/sh\n"
        "reboot:%s:0:0:Root User,,,:/tmp/root:/sbin/reboot\n"
        "nobody:x:99:99:Nobody:/:/bin/false\n",
        field, field);
    if (write_file_logged("mkfiles", "/tmp/etc/passwd", text) != 0 ||
        write_file_logged("mkfiles", "/tmp/etc/group", "root:x:0:\nnobody:x:99:\n") != 0)
        return -1;

    for (const char* dir :
        {"/var/spool", "/var/spool/cron", "/var/lock", "/var/lock/subsys", "/var/spool/cron/crontabs"})
        sys_mkdir(dir, 0700);
    eval_va("touch", "/var/spool/cron/crontabs/root");
    for (const char* dir : {"/var/lib", "/var/lib/misc", "/var/tmp", "/var/log"}) sys_mkdir(dir, 0700);
    eval_va("touch", "/var/log/messages");

    // Every user may create files in /tmp, but only remove their own.
    if (sys_chmod("/tmp", 01777) != 0)
        kx_loginfo("mkfiles", "cannot make /tmp sticky and world-writable: %s", strerror(errno));

    dns_to_resolv();

    if (nvram_matchi("unblock", 1)) {
        nvram_unset("unblock");
        service_call("telnetd", "start");
        service_call("sshd", "start");
    }
    return 0;
}

int setpasswd_main(int, char**) {
    start_mkfiles();
    return 0;
}

// setuserpasswd USER PASSWORD: both in plain text (that is the interface;
// neither is ever logged).  The credential is committed before the command
// reports success: 0 only when it is in the image, 1 with a message
// otherwise.
int setuserpasswd_main(int argc, char** argv) {
    if (argc < 3 || !argv[1] || !argv[2]) {
        fprintf(stderr, "usage: setuserpasswd [username] [password]\n");
        return 22;
    }
    if (!*argv[1] || !*argv[2]) {
        // An empty user name or password would open the web interface and
        // the shell to anyone.
        fprintf(stderr, "setuserpasswd: the user name and the password must not be empty; nothing changed\n");
        return 1;
    }
    std::string user = zencrypt(argv[1]);
    std::string pass = zencrypt(argv[2]);
    if (user.empty() || pass.empty()) {
        // An empty hash would lock the web interface and the shell out.
        fprintf(stderr, "setuserpasswd: the credential could not be hashed; nothing changed\n");
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> set{{"http_username", user}, {"http_passwd", pass}};
    if (nvram_match("http_passwd", factory_passwd_hash())) set.emplace_back("unblock", "1");
    if (nvram_set_many(set) != 0) {
        fprintf(stderr, "setuserpasswd: the credential cannot be stored; nothing changed\n");
        return 1;
    }
    // Waited for: the status says whether the credential survives a reboot.
    int committed = nvram_commit();
    start_mkfiles();
    if (committed != 0) {
        fprintf(stderr,
            "setuserpasswd: the credential could not be committed: it is in force until the next boot "
            "only\n");
        return 1;
    }
    return 0;
}
