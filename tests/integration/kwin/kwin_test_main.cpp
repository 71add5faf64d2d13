// The tests run as the user KWin runs as, and not dumpable, as the host is.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* user = std::getenv("DESKLING_KWIN_USER");
    if (::geteuid() == 0 && user != nullptr && *user != '\0' && std::string(user) != "root") {
        const passwd* entry = ::getpwnam(user);
        if (entry == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 ||
            ::setuid(entry->pw_uid) != 0) {
            std::fprintf(stderr, "cannot become %s, whom KWin runs as\n", user);
            return 1;
        }
    }
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
