// libveskar.so links none of libwayland-client, libpipewire-0.3 and libdbus-1 (nor needs them installed)
// and loads each only when a desktop needs it: its dynamic section names none; on X11 a capture leaves
// them unmapped; with all three made unreadable in a mount namespace of the child's own, X11 still
// captures, and VESKAR_BACKEND=mutter and wayland fail with the loader's reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gnome/gnome_fixture.h"
#include "x11/x11_fixture.h"

namespace {

using gnometest::inChild;
using gnometest::Outcome;

TEST(GnomeLibraries, LoadedOnlyForScreenCasts) {
    FILE* p = popen("readelf -d " VX_LIBRARY " 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string needed;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) needed.append(buffer, n);
    pclose(p);
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libpipewire"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libdbus"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libwayland"), std::string::npos) << needed;

    x11test::PrivateServer xvfb;
    ASSERT_TRUE(xvfb.started());
    const std::vector<std::string> x11 = {"VESKAR_BACKEND=", "WAYLAND_DISPLAY=", "DISPLAY=" + xvfb.display()};
    const Outcome plain = inChild(x11);
    EXPECT_EQ(plain.result, 1) << plain.text;
    EXPECT_FALSE(plain.pipewireMapped);
    EXPECT_FALSE(plain.dbusMapped);

    const Outcome hidden = inChild(x11, nullptr, /*hideLibraries*/ true);
    EXPECT_EQ(hidden.result, 1) << hidden.text;

    const Outcome mutter = inChild({"VESKAR_BACKEND=mutter", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere"}, nullptr,
                                   /*hideLibraries*/ true);
    EXPECT_EQ(mutter.result, 0) << mutter.text;
    EXPECT_NE(mutter.text.find("libdbus-1.so.3 could not be loaded"), std::string::npos) << mutter.text;
    const Outcome wayland = inChild({"VESKAR_BACKEND=wayland", "WAYLAND_DISPLAY=wayland-nowhere"}, nullptr,
                                    /*hideLibraries*/ true);
    EXPECT_EQ(wayland.result, 0) << wayland.text;
    EXPECT_NE(wayland.text.find("libwayland-client.so.0 could not be loaded"), std::string::npos) << wayland.text;
}

}  // namespace
