// libveskar.so through the ScreenCast portal on a headless GNOME of the tests' own
// (xdg-desktop-portal with its GNOME backend, started by the bus): a restore entry put in the
// permission store beforehand stands for the person's one-time choice in the dialog. A first process
// captures with VESKAR_BACKEND=portal and keeps the token the portal returns (mode 0600), a second
// process captures with it; without a token the call fails within its time limit with a reason that
// names the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "gnome/gnome_fixture.h"

namespace {

using gnometest::countOf;
using gnometest::GnomeStack;
using gnometest::inChild;
using gnometest::Outcome;
using gnometest::clientPattern;

std::string newUuid() {
    std::random_device rd;
    std::mt19937_64 rng(rd());
    char text[40];
    const uint64_t a = rng(), b = rng();
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%012llx", unsigned(a >> 32), unsigned(a >> 16 & 0xFFFF),
                  unsigned(a & 0xFFF), unsigned(b >> 48 & 0xFFF), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

TEST(GnomePortal, PreApprovedTokenKeptReusedAndNoTokenNamesTheDialog) {
    unsetenv("DISPLAY");
    GnomeStack stack(1);
    ASSERT_TRUE(stack.failure().empty()) << stack.failure();
    ASSERT_TRUE(stack.startClient()) << stack.failure();
    std::string vendor, product, serial;
    ASSERT_TRUE(stack.monitorTriple(&vendor, &product, &serial));

    // The entry a person's "Share" with "remember" leaves: table screencast, the empty app id of an
    // unsandboxed program, GNOME's restore data naming the monitor.
    const std::string uuid = newUuid();
    const long long now = static_cast<long long>(std::time(nullptr)) * 1000000;
    std::string out;
    ASSERT_TRUE(stack.run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                          "--object-path /org/freedesktop/impl/portal/PermissionStore --method "
                          "org.freedesktop.impl.portal.PermissionStore.Set screencast true " + uuid +
                              " \"{'': ['yes']}\" \"<('GNOME', uint32 1, <(int64 " + std::to_string(now) + ", int64 " +
                              std::to_string(now) + ", [(uint32 0, uint32 1, <'" + vendor + ":" + product + ":" +
                              serial + "'>)])>)>\" 2>&1",
                          &out))
        << out;
    const std::string state = stack.folder() + "/state";
    const std::string tokenFile = state + "/veskar/screencast.token";
    ASSERT_EQ(std::system(("mkdir -p '" + state + "/veskar' && echo " + uuid + " > '" + tokenFile + "' && chown -R " +
                           std::to_string(stack.uid()) + ":" + std::to_string(stack.gid()) + " '" + state + "'")
                              .c_str()),
              0);

    const std::vector<std::string> env = {"VESKAR_BACKEND=portal", "XDG_STATE_HOME=" + state,
                                          "VESKAR_PORTAL_WAIT_MS=10000"};
    const Outcome first = inChild(env, &stack);
    EXPECT_EQ(first.result, 1) << first.text;
    EXPECT_EQ(first.pixel, clientPattern(0, 0, 0)) << first.text;
    EXPECT_EQ(countOf(first.text, "desktop: portal (VESKAR_BACKEND=portal)"), 1u) << first.text;
    const std::string kept = readFile(tokenFile);
    EXPECT_FALSE(kept.empty());
    std::printf("restore token: %s before, %s after\n", uuid.c_str(), kept.c_str());
    struct stat st {};
    ASSERT_EQ(stat(tokenFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Outcome second = inChild(env, &stack);
    EXPECT_EQ(second.result, 1) << second.text;
    EXPECT_EQ(second.pixel, clientPattern(0, 0, 0)) << second.text;
    EXPECT_FALSE(readFile(tokenFile).empty());

    // No token: the dialog would wait for a person; the call gives up at its limit and says why.
    const auto started = std::chrono::steady_clock::now();
    const Outcome none = inChild({"VESKAR_BACKEND=portal", "XDG_STATE_HOME=" + stack.folder() + "/empty",
                                  "VESKAR_PORTAL_WAIT_MS=2000"},
                                 &stack);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(none.result, 0) << none.text;
    EXPECT_NE(none.text.find("screen-sharing dialog"), std::string::npos) << none.text;
    // Two captures in the child, each waiting at most its limit.
    EXPECT_LT(seconds, 2 * 2 + 8);
}

}  // namespace
