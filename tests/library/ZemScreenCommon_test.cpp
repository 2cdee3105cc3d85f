// Screens on a private X server: names from identification data injected on the output,
// sizes and DPI at two scales, a second monitor, the debounced change notices, and the
// list without a server. The naming and XSETTINGS rules are checked on their own too.
#include "library/ZemScreenCommon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemScreenCommon_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "support/ZemXServerFixture.h"
#include "type/list/ZemList_ZemScreen.h"

// Last: the X headers define macros (None, Status, ...) that clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using Clock = std::chrono::steady_clock;

/// A 128-byte EDID base block: maker id, serial, week, year byte, and a display-name
/// descriptor when `product` is given.
std::vector<uint8_t> makeEdid(uint16_t maker, uint32_t serial, uint8_t week, uint8_t yearByte, const char *product)
{
    // Zero-filled at first, so a field that is not set below reads as zero and adds nothing to the
    // checksum.
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(e.data(), header, 8);
    // The maker id is stored high byte first, while the product code and serial after it are
    // stored low byte first. 0x10AC becomes 0x10, 0xAC, and serial 0x12345678 becomes 78 56 34 12.
    e[8] = maker >> 8;
    e[9] = maker & 0xFF;
    e[10] = 0x34;
    e[11] = 0x12;
    e[12] = serial & 0xFF;
    e[13] = (serial >> 8) & 0xFF;
    e[14] = (serial >> 16) & 0xFF;
    e[15] = serial >> 24;
    e[16] = week;
    e[17] = yearByte;
    e[18] = 1;
    e[19] = 4;
    e[20] = 0x80;  // digital input
    // Descriptor 1: a dummy descriptor (tag 0x10).
    e[54 + 3] = 0x10;
    if (product) {
        // The four descriptors are 18 bytes each and start at 54, 72, 90 and 108. The second
        // carries the name: tag 0xFC at byte 3, then 13 text bytes from byte 5.
        uint8_t *d = &e[72];
        d[3] = 0xFC;
        size_t n = strlen(product);
        // A name shorter than 13 characters ends with 0x0A and is filled up with spaces: "TESTMON"
        // takes bytes 0 to 6, the newline byte 7 and spaces bytes 8 to 12. A 13-letter name fills
        // the field and has no terminator.
        for (size_t i = 0; i < 13; ++i)
            d[5 + i] = i < n ? product[i] : (i == n ? 0x0A : 0x20);
    } else {
        // Tag 0x10 marks the slot as a dummy, so that no name is found and the form without a
        // product can be tested.
        e[72 + 3] = 0x10;
    }
    e[90 + 3] = 0x10;
    e[108 + 3] = 0x10;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += e[i];
    // The last byte makes the sum of all 128 bytes a multiple of 256. The outer modulo turns 256
    // into 0 when the other bytes already add up to such a multiple.
    e[127] = (256 - sum % 256) % 256;
    return e;
}

// ---- the naming rule ----

TEST(ZemScreenName, FollowsTheRuleForEveryForm)
{
    // The maker id packs three letters of five bits each, with A as 1: 0x10AC is 4, 5, 12, or DEL,
    // and 0x6B59 is ZZY. Known codes are expected as full names and unknown ones as the bare
    // letters. 0x8421 is AAA with bit 15 set, which must be ignored. Years count from 1990, so
    // year byte 25 means 2015.
    struct Case {
        const char *id;
        uint16_t maker;
        uint32_t serial;
        uint8_t week, yearByte;
        const char *product;
        const char *expected;
    } cases[] = {
        {"all", 0x10AC, 0x12345678, 12, 25, "TESTMON", "Dell Inc.: TESTMON (305419896, 2015-W12)"},
        {"no serial", 0x10AC, 0, 12, 25, "TESTMON", "Dell Inc.: TESTMON (2015-W12)"},
        {"no product", 0x10AC, 7, 1, 0, nullptr, "Dell Inc. (7, 1990-W01)"},
        {"signed serial", 0x10AC, 0xFFFFFFFF, 3, 30, "X", "Dell Inc.: X (-1, 2020-W03)"},
        {"unknown maker", 0x6B59, 0, 5, 10, "P", "ZZY: P (2000-W05)"},
        {"bit 15", 0x8421, 0, 5, 10, nullptr, "Avolites Ltd (2000-W05)"},
        {"13-letter product", 0x0610, 1, 1, 1, "ABCDEFGHIJKLM", "Apple Computer Inc: ABCDEFGHIJKLM (1, 1991-W01)"},
    };
    // A serial of 0 counts as absent and is dropped from the expected name, and 0xFFFFFFFF is
    // printed as a signed number, -1. The id of the row is streamed so that a failure tells which
    // form broke.
    for (const Case &c : cases) {
        std::vector<uint8_t> e = makeEdid(c.maker, c.serial, c.week, c.yearByte, c.product);
        EXPECT_EQ(zem::internal::screenNameFromIdentification(e.data(), e.size(), "screen"), c.expected) << c.id;
    }
    // Without identification data (or with too little) the RandR name stands.
    EXPECT_EQ(zem::internal::screenNameFromIdentification(nullptr, 0, "HDMI-1"), "HDMI-1");
    std::vector<uint8_t> e = makeEdid(0x10AC, 1, 1, 1, nullptr);
    // One byte short of the date's end: byte 17 holds the year, so 18 bytes are the least from
    // which a name can be built.
    EXPECT_EQ(zem::internal::screenNameFromIdentification(e.data(), 17, "HDMI-1"), "HDMI-1");
    // Only the base block's first 18 bytes: maker, serial and date, no product.
    EXPECT_EQ(zem::internal::screenNameFromIdentification(e.data(), 18, "HDMI-1"), "Dell Inc. (1, 1991-W01)");
}

/// An XSETTINGS blob with a string setting, then the integer `name` = `value`.
std::vector<uint8_t> xsettings(bool bigEndian, const std::string &name, int32_t value)
{
    std::vector<uint8_t> b;
    // The byte order applies to every number in the blob, so both helpers follow the flag that is
    // written as its first byte.
    auto card16 = [&](uint32_t v) {
        if (bigEndian) {
            b.push_back(v >> 8);
            b.push_back(v & 0xFF);
        } else {
            b.push_back(v & 0xFF);
            b.push_back(v >> 8);
        }
    };
    auto card32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(bigEndian ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
    };
    // Pads to a multiple of four measured from the start of the blob. This equals padding the
    // string itself only because each string starts on such a boundary; a new field that breaks
    // the alignment would break the padding too.
    auto text = [&](const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        while (b.size() % 4)
            b.push_back(0);
    };
    // The header is 12 bytes: the byte order (1 for most significant first), three unused bytes,
    // the serial and the number of settings.
    b.push_back(bigEndian ? 1 : 0);
    b.insert(b.end(), 3, 0);
    card32(1);       // serial
    card32(2);       // settings
    // The string setting comes first so that a reader has to step over a value of variable length
    // to reach the integer. "Adwai" has 5 bytes and is padded to 8, so a reader that forgets the
    // padding loses its place.
    b.push_back(1);  // a string
    b.push_back(0);
    // The length must match the 12 characters of the name that follows; it is written by hand, so
    // the two have to change together.
    card16(12);
    text("Net/ThemeNam");
    card32(0);
    card32(5);
    text("Adwai");
    b.push_back(0);  // an integer
    b.push_back(0);
    // The length is the unpadded one: "Gdk/WindowScalingFactor" is written as 23 and then takes 24
    // bytes.
    card16(name.size());
    text(name);
    card32(0);
    card32((uint32_t)value);
    return b;
}

// Runs the same setting through both byte orders. The answer 0 stands for "no such setting", which
// sets it apart from a real factor of 1.
TEST(ZemScreenScale, ReadsTheScalingFactorFromXSettings)
{
    for (bool big : {false, true}) {
        std::vector<uint8_t> b = xsettings(big, "Gdk/WindowScalingFactor", 2);
        EXPECT_EQ(zem::internal::scaleFromXSettings(b.data(), b.size()), 2) << big;
        // Cut anywhere inside, the blob reads as no setting rather than past its end.
        for (size_t n = 0; n + 1 < b.size(); ++n)
            EXPECT_EQ(zem::internal::scaleFromXSettings(b.data(), n), 0) << big << " cut at " << n;
    }
    // A well-formed blob with an integer of value 2 under another name must still give 0, so the
    // match has to be on the name and not on the type or value.
    std::vector<uint8_t> other = xsettings(false, "Gdk/UnscaledDPI", 2);
    EXPECT_EQ(zem::internal::scaleFromXSettings(other.data(), other.size()), 0);
}

// ---- on a private X server ----

class ZemScreenX : public testing::Test {
protected:
    void SetUp() override
    {
        ZEM_START_X_SERVER(x, {.width = 1024, .height = 768});
        x.useInThisProcess();
        // A GDK_SCALE inherited from the caller's environment would override the scale that the
        // tests expect, so it is cleared before each test.
        unsetenv("GDK_SCALE");
        display = XOpenDisplay(x.displayName().c_str());
        ASSERT_NE(display, nullptr);
        root = DefaultRootWindow(display);
        XRRScreenResources *r = XRRGetScreenResources(display, root);
        ASSERT_NE(r, nullptr);
        ASSERT_GE(r->noutput, 1);
        // The id is copied out before the resources are freed, because the array of outputs is
        // freed with them. The assertion above guards the access to the first element.
        output = r->outputs[0];
        XRRFreeScreenResources(r);
    }
    void TearDown() override
    {
        // The screens handed out by list() point to names held by these lists, so the lists are
        // released only here, when the test body is done with them.
        for (ZemList_ZemScreen l : kept)
            ZemList_ZemScreen_release(l);
        unsetenv("GDK_SCALE");
        // TearDown also runs when an assertion in SetUp failed, in which case the display may
        // still be null.
        if (display)
            XCloseDisplay(display);
    }

    void injectEdid(const std::vector<uint8_t> &edid)
    {
        Atom atom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
        XRRChangeOutputProperty(display, output, atom, XA_INTEGER, 8, PropModeReplace, edid.data(), (int)edid.size());
        // XSync returns only once the server has processed the request, so a later query over
        // another connection sees the new data. The other helpers that change the server end in
        // the same way.
        XSync(display, False);
    }

    /// Adds `name` as a mode of the output (for switching) and answers its id.
    RRMode addMode(const char *name, unsigned width, unsigned height, unsigned hTotal, unsigned vTotal, double hz)
    {
        // The sync pulses must lie between the visible size and the totals, so hTotal has to be at
        // least width + 16 and vTotal at least height + 4. For 800x600 with totals 1000 and 640
        // the pulses end at 816 and 604.
        XRRModeInfo info = {};
        info.width = width;
        info.height = height;
        info.hTotal = hTotal;
        info.vTotal = vTotal;
        info.hSyncStart = width + 8;
        info.hSyncEnd = width + 16;
        info.vSyncStart = height + 2;
        info.vSyncEnd = height + 4;
        // The rate is the pixel clock divided by the totals, so the clock is worked out backwards
        // from it: 75 Hz with totals of 1000 and 640 gives 48,000,000.
        info.dotClock = (unsigned long)(hz * hTotal * vTotal);
        info.name = const_cast<char *>(name);
        info.nameLength = strlen(name);
        RRMode mode = XRRCreateMode(display, root, &info);
        // Creating a mode only makes it known to the server. It has to be attached to the output
        // before a CRTC can drive that output with it.
        XRRAddOutputMode(display, output, mode);
        XSync(display, False);
        return mode;
    }

    /// Sets the output's CRTC to `mode` (inside the 1024x768 screen).
    void setMode(RRMode mode)
    {
        XRRScreenResources *r = XRRGetScreenResources(display, root);
        XRROutputInfo *o = XRRGetOutputInfo(display, r, output);
        // An output that is switched off has no current CRTC, so the first one it can use is taken
        // instead.
        RRCrtc crtc = o->crtc ? o->crtc : o->crtcs[0];
        XRRSetCrtcConfig(display, r, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
        XSync(display, False);
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
    }

    std::vector<ZemScreen> list()
    {
        // The list is kept (and its names with it) until the test ends.
        ZemList_ZemScreen l = ZemScreen_getList();
        // Retained before anything is read from it and recorded in `kept`, which TearDown
        // releases.
        ZemList_ZemScreen_retain(l);
        kept.push_back(l);
        std::vector<ZemScreen> screens;
        // List positions start at 1, so the loop includes the count itself, while the returned
        // vector starts at 0.
        for (uint64_t i = 1; i <= ZemListGetCount_ZemScreen(l); ++i)
            screens.push_back(ZemListGetValue_ZemScreen(l, i));
        return screens;
    }

    ZemXServer x;
    std::vector<ZemList_ZemScreen> kept;
    Display *display = nullptr;
    Window root = None;
    RROutput output = None;
};

// Checks the injected data twice, first through independent tools and then through the library, so
// that a badly built block is not mistaken for a naming error.
TEST_F(ZemScreenX, TheNameComesFromTheInjectedIdentificationData)
{
    // Without identification data the display is named by its RandR output.
    std::vector<ZemScreen> before = list();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_STREQ(before[0].name, "screen");

    injectEdid(makeEdid(0x10AC, 0x12345678, 12, 25, "TESTMON"));
    // edid-decode reads the same data back from the server.
    std::string props;
    ASSERT_EQ(x.run({"xrandr", "--props"}, &props), 0);
    size_t at = props.find("EDID:");
    ASSERT_NE(at, std::string::npos) << props;
    std::string hex;
    // Collects hex digits from the line after the "EDID:" label and passes over tabs and line
    // breaks. It stops at 256 digits, which is 128 bytes, so that digits of the next property are
    // not taken in.
    for (size_t i = props.find('\n', at) + 1; i < props.size() && hex.size() < 256; ++i)
        if (isxdigit((unsigned char)props[i]))
            hex += props[i];
    ASSERT_EQ(hex.size(), 256u) << props;
    // The process id in the file name keeps test processes that run at the same time from
    // overwriting each other's file.
    std::string hexPath = testing::TempDir() + "/zem-edid-" + std::to_string(getpid()) + ".hex";
    FILE *f = fopen(hexPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(hex.c_str(), f);
    fclose(f);
    std::string decoded;
    // The exit status is deliberately left out of the checks; only the decoded text counts here.
    x.run({"edid-decode", hexPath}, &decoded);
    remove(hexPath.c_str());
    EXPECT_NE(decoded.find("Manufacturer: DEL"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("305419896"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("week 12"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("2015"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("TESTMON"), std::string::npos) << decoded;

    // A new list is fetched because the name has to reflect the data injected since the first one.
    // The id is expected to be the RandR output's own.
    std::vector<ZemScreen> after = list();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_STREQ(after[0].name, "Dell Inc.: TESTMON (305419896, 2015-W12)");
    EXPECT_EQ(after[0].type, ZemScreenType_MatchId);
    EXPECT_EQ(after[0].id, (ZemInteger)output);
    EXPECT_EQ(after[0].glDisplayMask, 1);
    EXPECT_TRUE(after[0].isRealized);
}

TEST_F(ZemScreenX, SizeAndDpiFollowTheBackingScale)
{
    // Sizes are divided by the scale and the DPI is multiplied by it, from a base of 72: at scale
    // 2, 1024x768 becomes 512x384 at 144. A null scale stands for the variable being unset, which
    // must give the same result as "1".
    struct Case {
        const char *scale;
        ZemInteger width, height, dpi;
    } cases[] = {{nullptr, 1024, 768, 72}, {"2", 512, 384, 144}, {"1", 1024, 768, 72}};
    for (const Case &c : cases) {
        if (c.scale)
            setenv("GDK_SCALE", c.scale, 1);
        else
            unsetenv("GDK_SCALE");
        ZemScreen s = ZemScreen_getPrimary();
        // Each screen fetched is retained and then released at the end of the round, so that the
        // name it carries is freed.
        ZemScreen_retain(s);
        EXPECT_TRUE(s.isRealized) << (c.scale ? c.scale : "unset");
        EXPECT_EQ(s.width, c.width) << (c.scale ? c.scale : "unset");
        EXPECT_EQ(s.height, c.height) << (c.scale ? c.scale : "unset");
        EXPECT_EQ(s.dpiHorizontal, c.dpi) << (c.scale ? c.scale : "unset");
        EXPECT_EQ(s.dpiVertical, c.dpi) << (c.scale ? c.scale : "unset");
        EXPECT_EQ(s.topLeft.x, 0.f);
        EXPECT_EQ(s.topLeft.y, 0.f);
        ZemScreen_release(s);
    }
}

// Goes through the order of precedence: no source at all gives 1, a published setting gives its
// value, and GDK_SCALE overrides that value.
TEST_F(ZemScreenX, TheScaleComesFromXSettingsWithoutGdkScale)
{
    EXPECT_EQ(ZemScreen_getBackingScaleFactor(), 1);
    // Own the settings selection and publish a scaling factor of 2, as a settings daemon does.
    Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(display, "_XSETTINGS_S0", False);
    Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    std::vector<uint8_t> blob = xsettings(false, "Gdk/WindowScalingFactor", 2);
    // The property is in place before the window takes the selection, so a client that finds an
    // owner also finds its settings.
    XChangeProperty(display, owner, settings, settings, 8, PropModeReplace, blob.data(), (int)blob.size());
    XSetSelectionOwner(display, selection, owner, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(ZemScreen_getBackingScaleFactor(), 2);
    ZemScreen s = ZemScreen_getPrimary();
    ZemScreen_retain(s);
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.dpiHorizontal, 144);
    ZemScreen_release(s);
    // GDK_SCALE wins over the settings.
    setenv("GDK_SCALE", "1", 1);
    EXPECT_EQ(ZemScreen_getBackingScaleFactor(), 1);
    // Destroying the owner window also gives up the selection, so the settings go with it.
    XDestroyWindow(display, owner);
    XSync(display, False);
}

TEST_F(ZemScreenX, ASecondMonitorIsSecondaryAndMatchesByNameAndId)
{
    // With one display the secondary screen is the unrealised placeholder, which still
    // realises (to itself).
    ZemScreen placeholder = ZemScreen_getSecondary();
    // The placeholder is recognised by isRealized being false, with id -1 and no name. Realising a
    // description of the secondary screen reports true even then, so callers have to look at
    // isRealized and not only at the result.
    EXPECT_FALSE(placeholder.isRealized);
    EXPECT_EQ(placeholder.type, ZemScreenType_MatchName);
    EXPECT_EQ(placeholder.id, -1);
    EXPECT_EQ(placeholder.name, nullptr);
    ZemScreen description = {};
    description.type = ZemScreenType_Secondary;
    ZemScreen realized = {};
    EXPECT_TRUE(ZemScreen_realize(description, &realized));
    EXPECT_FALSE(realized.isRealized);

    // The geometry reads as pixels/millimetres for width and height, then the offset. The monitor
    // is 640x480, starts at x 1024 just right of the first one, and has no output attached.
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "SECOND", "640/170x480/130+1024+0", "none"}), 0);
    std::vector<ZemScreen> screens = list();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_STREQ(screens[0].name, "screen");
    EXPECT_STREQ(screens[1].name, "SECOND");
    EXPECT_EQ(screens[1].width, 640);
    EXPECT_EQ(screens[1].height, 480);
    EXPECT_EQ(screens[1].topLeft.x, 1024.f);
    // The mask has one bit per list position: 1 for the first screen and 2 for the second.
    EXPECT_EQ(screens[1].glDisplayMask, 2);
    EXPECT_NE(screens[0].id, screens[1].id);

    ZemScreen secondary = ZemScreen_getSecondary();
    ZemScreen_retain(secondary);
    EXPECT_TRUE(ZemScreen_areEqual(secondary, screens[1]));

    ASSERT_TRUE(ZemScreen_realize(description, &realized));
    ZemScreen_retain(realized);
    EXPECT_TRUE(ZemScreen_areEqual(realized, screens[1]));
    ZemScreen_release(realized);

    // Name matching looks for a case-sensitive part of the name, so "SEC" finds "SECOND" but
    // "second" does not. An empty or null name fits every screen and thus gives the first. A type
    // outside the known ones finds nothing.
    struct Case {
        const char *id;
        ZemScreenType type;
        ZemInteger matchId;
        const char *name;
        bool found;
        size_t index;
    } cases[] = {
        {"name part", ZemScreenType_MatchName, -1, "SEC", true, 1},
        {"case matters", ZemScreenType_MatchName, -1, "second", false, 0},
        {"empty name", ZemScreenType_MatchName, -1, "", true, 0},
        {"null name", ZemScreenType_MatchName, -1, nullptr, true, 0},
        {"id", ZemScreenType_MatchId, screens[1].id, nullptr, true, 1},
        {"first id", ZemScreenType_MatchId, screens[0].id, nullptr, true, 0},
        {"unknown id", ZemScreenType_MatchId, -1, nullptr, false, 0},
        {"type 5", 5, -1, nullptr, false, 0},
    };
    for (const Case &c : cases) {
        ZemScreen d = {};
        d.type = c.type;
        d.id = c.matchId;
        d.name = c.name;
        ZemScreen r = {};
        // A marker value that no row expects back, so that a write to the result on failure shows
        // up.
        r.id = 12345;
        ASSERT_EQ(ZemScreen_realize(d, &r), c.found) << c.id;
        if (!c.found) {
            EXPECT_EQ(r.id, 12345) << c.id << ": not written on false";
            continue;
        }
        ZemScreen_retain(r);
        EXPECT_EQ(r.type, ZemScreenType_MatchId) << c.id;
        EXPECT_TRUE(ZemScreen_areEqual(r, screens[c.index])) << c.id;
        // Compares the two pointers and not the text: the result has its own copy of the name,
        // which is why it is released separately from the list.
        EXPECT_NE(r.name, screens[c.index].name) << c.id << ": the name is a copy";
        ZemScreen_release(r);
    }
    EXPECT_TRUE(ZemScreen_areEqual(ZemScreen_makeFromDisplayId(screens[1].id), screens[1]));
    // An id that matches no screen gives the placeholder with id -1, and does not hand back the id
    // that was asked for.
    ZemScreen unknown = ZemScreen_makeFromDisplayId(-5);
    EXPECT_FALSE(unknown.isRealized);
    EXPECT_EQ(unknown.id, -1);
    ZemScreen_release(secondary);

    // The active screen is the one under the centre of the window manager's active window;
    // without one it is the primary.
    ZemScreen active = ZemScreen_getActive();
    ZemScreen_retain(active);
    EXPECT_TRUE(ZemScreen_areEqual(active, screens[0]));
    ZemScreen_release(active);
    // The window covers x 1100 to 1200 and y 100 to 200, so its centre, 1150,150, lies in the
    // second monitor, which spans x 1024 to 1664.
    Window window = XCreateSimpleWindow(display, root, 1100, 100, 100, 100, 0, 0, 0);
    Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // Xlib takes the data of a format 32 property as an array of long, even where long has 64
    // bits, so a 32-bit variable would be too small here.
    unsigned long value = window;
    XChangeProperty(display, root, activeAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&value, 1);
    XSync(display, False);
    active = ZemScreen_getActive();
    ZemScreen_retain(active);
    EXPECT_TRUE(ZemScreen_areEqual(active, screens[1]));
    ZemScreen_release(active);
    // A window that is gone counts as none.
    XDestroyWindow(display, window);
    XSync(display, False);
    active = ZemScreen_getActive();
    ZemScreen_retain(active);
    EXPECT_TRUE(ZemScreen_areEqual(active, screens[0]));
    ZemScreen_release(active);
}

TEST_F(ZemScreenX, ScreensNotReturnedLeaveNothingOnTheHeap)
{
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "SECOND", "640/170x480/130+1024+0", "none"}), 0);
    const std::vector<ZemScreen> screens = list();
    ASSERT_EQ(screens.size(), 2u);
    // Each getter builds its result from the whole set of screens, so the test covers the ones it
    // does not return. Lambdas without captures convert to the plain function pointer, and the
    // ones that need no id ignore it.
    struct Case {
        const char *what;
        ZemScreen (*get)(ZemInteger id);
    } cases[] = {
        {"primary", [](ZemInteger) { return ZemScreen_getPrimary(); }},
        {"secondary", [](ZemInteger) { return ZemScreen_getSecondary(); }},
        {"by id", [](ZemInteger id) { return ZemScreen_makeFromDisplayId(id); }},
        {"unknown id", [](ZemInteger) { return ZemScreen_makeFromDisplayId(-5); }},
    };
    for (const Case &c : cases) {
        // Measured anew for each getter, with the kept list already counted in. A single object
        // lost per call would show as a difference of 5 after the loop.
        const size_t live = ZemHeap_getLiveCount();
        for (int i = 0; i < 5; ++i) {
            ZemScreen s = c.get(screens[1].id);
            ZemScreen_retain(s);
            ZemScreen_release(s);
        }
        EXPECT_EQ(ZemHeap_getLiveCount(), live) << c.what;
    }
}

TEST_F(ZemScreenX, TheRefreshRateIsTheModesDotClockOverItsTotals)
{
    // A mode without timings has no rate to work out, and the answer is then 0.
    EXPECT_EQ(ZemScreen_getPrimaryRefreshRate(), 0) << "Xvfb's own modes have no timings";
    RRMode mode = addMode("800x600_75", 800, 600, 1000, 640, 75);
    setMode(mode);
    EXPECT_NEAR(ZemScreen_getPrimaryRefreshRate(), 75, 1e-9);
}

// Change notices: each call records when it came.
std::mutex noticeLock;
// Shared by all tests in the process and read while a notice may arrive on another thread, so
// every access takes noticeLock. Entries from earlier tests remain unless cleared, so tests either
// clear it or compare with an earlier count.
std::vector<Clock::time_point> noticeTimes;
void recordNotice(ZemList_ZemScreen screens)
{
    std::lock_guard<std::mutex> g(noticeLock);
    noticeTimes.push_back(Clock::now());
}
size_t noticeCount()
{
    std::lock_guard<std::mutex> g(noticeLock);
    return noticeTimes.size();
}

// Switches modes faster than the quiet period and expects a single notice, timed from the last
// switch, and then checks that the heap is back at its starting level.
TEST_F(ZemScreenX, ABurstOfModeSwitchesFiresTheTriggersOnceAfterTheLast)
{
    RRMode small = addMode("800x600_60", 800, 600, 1000, 640, 60);
    XRRScreenResources *r = XRRGetScreenResources(display, root);
    XRROutputInfo *o = XRRGetOutputInfo(display, r, output);
    RRCrtc crtc = o->crtc;
    XRRCrtcInfo *c = XRRGetCrtcInfo(display, r, crtc);
    // The mode in force at the start is remembered so that the burst can alternate with it and
    // each step is a real change.
    RRMode large = c->mode;
    XRRFreeCrtcInfo(c);
    XRRFreeOutputInfo(o);
    XRRFreeScreenResources(r);

    // Warm up once, so that the library's own lasting objects exist before counting.
    ZemScreen_use();
    ZemScreen_disuse();
    {
        std::lock_guard<std::mutex> g(noticeLock);
        noticeTimes.clear();
    }
    const size_t liveAtStart = ZemHeap_getLiveCount();

    ZemScreen_use();
    // The immediate call becomes entry 0, so the notice for the burst is expected as entry 1.
    ZemScreen_addDevicesChangedTriggers(recordNotice);
    ASSERT_EQ(noticeCount(), 1u) << "adding calls the trigger at once";

    Clock::time_point lastStart;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        // Waiting for fixed points in time, 0 to 400 ms from the start, keeps the time spent in
        // setMode from adding to the gaps. Gaps of about 100 ms stay well below the 250 ms checked
        // later.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
        // Taken before the switch, so the change cannot be earlier than this and the measured
        // delay is never shorter than the real one.
        lastStart = Clock::now();
        setMode(i % 2 == 0 ? small : large);
    }
    ASSERT_TRUE(ZemXTest_waitFor([] { return noticeCount() >= 2; }, 20));
    // Give a wrong second firing every chance to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(noticeCount(), 2u) << "one firing for the burst";
    {
        std::lock_guard<std::mutex> g(noticeLock);
        EXPECT_GE(noticeTimes[1] - lastStart, std::chrono::milliseconds(250));
    }

    // The trigger and the use are both undone before the heap is compared, since either could keep
    // objects alive.
    ZemScreen_removeDevicesChangedTriggers(recordNotice);
    ZemScreen_disuse();
    // The fired lists nobody kept are gone, their names with them.
    EXPECT_EQ(ZemHeap_getLiveCount(), liveAtStart);

    // After the last disuse, changes fire nothing.
    ZemScreen_addDevicesChangedTriggers(recordNotice);
    ZemScreen_removeDevicesChangedTriggers(recordNotice);
    // Read after the trigger was added, because adding it calls it at once and that call must not
    // be taken for a change notice.
    const size_t count = noticeCount();
    setMode(small);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(noticeCount(), count);
}

TEST_F(ZemScreenX, DisuseCancelsANoticeAlreadyArmed)
{
    RRMode small = addMode("640x480_60", 640, 480, 800, 500, 60);
    ZemScreen_use();
    ZemScreen_addDevicesChangedTriggers(recordNotice);
    const size_t count = noticeCount();
    setMode(small);
    // Long enough for the change to arrive but far shorter than the 250 ms quiet period, so the
    // disuse falls between arming and firing. The 600 ms afterwards would let an uncancelled
    // notice come through.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZemScreen_disuse();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ZemScreen_removeDevicesChangedTriggers(recordNotice);
    EXPECT_EQ(noticeCount(), count);
}

TEST(ZemScreenNoServer, TheListIsEmptyWithOneLogLine)
{
    const char *saved = getenv("DISPLAY");
    // The value is copied before the variable is removed, because the pointer from getenv may not
    // outlive a change to the environment. After that, `saved` only tells whether there was a
    // value to restore.
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    ZemList_ZemScreen l = ZemScreen_getList();
    // The handler holds the address of a local object, so it is removed before an assertion can
    // leave the test early.
    ZemLog_setHandler(nullptr, nullptr);
    EXPECT_EQ(ZemListGetCount_ZemScreen(l), 0u);
    ZemList_ZemScreen_retain(l);
    ZemList_ZemScreen_release(l);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Error: Couldn't get display info: "), std::string::npos) << log.lines[0];

    // The role getters give placeholders; realising by id or name finds nothing.
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    EXPECT_FALSE(ZemScreen_getPrimary().isRealized);
    ZemScreen d = {};
    d.type = ZemScreenType_MatchName;
    ZemScreen r;
    EXPECT_FALSE(ZemScreen_realize(d, &r));
    // Without a server the fallbacks are a rate of 0, meaning unknown, and a scale of 1, which
    // leaves sizes unchanged.
    EXPECT_EQ(ZemScreen_getPrimaryRefreshRate(), 0);
    EXPECT_EQ(ZemScreen_getBackingScaleFactor(), 1);
    ZemLog_setHandler(nullptr, nullptr);
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
}

TEST(ZemScreenNoServer, AnUnbalancedDisuseIsLoggedAndChangesNothing)
{
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    ZemScreen_disuse();
    ZemLog_setHandler(nullptr, nullptr);
    EXPECT_TRUE(log.contains("Error: Unbalanced ZemScreen_use() / _disuse() calls."));
    // The count stayed 0: one use and one disuse balance.
    log.clear();
    // The log is emptied first, so a message found now can only come from the balanced pair. Had
    // the stray disuse taken the count to -1, this use would bring it only to 0 and the next
    // disuse would be reported as unbalanced.
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    ZemScreen_use();
    ZemScreen_disuse();
    ZemLog_setHandler(nullptr, nullptr);
    EXPECT_FALSE(log.contains("Unbalanced"));
}

}  // namespace
