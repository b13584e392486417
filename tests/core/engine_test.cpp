// The engine object: initialisation, class registry, settings it reads, fonts, sizes and
// the interface published in API.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/locale_lookup.h"
#include "engine_fixture.h"
#include "extra_monitor.h"
#include "probe_source.h"

namespace {

using Engine = EngineHome;

// A valid create procedure for the registration cases. They only register it and never create a
// scene through it, so it needs nothing from the element.
std::unique_ptr<Scene> MakeScene(XElement*) {
    return std::make_unique<Scene>();
}
// Stands for a class that is registered but whose procedure makes nothing, so the creation test
// can tell that null from the null of an unknown class.
std::unique_ptr<ImageSource> MakeNoSource(XElement*) {
    return nullptr;
}

TEST_F(Engine, InitialisationPublishesTheEngineAndRegistersTheBuiltInClasses) {
    // Mode is 0 in the profile and the read below falls back to -1, so the expected 1 can only
    // come from a write by the engine: neither an untouched file value nor an absent key would
    // pass.
    Zundra& zundra = Start("[Publish]\nMode=0\n", std::nullopt, {ProbeSource::ClassInfo()});
    EXPECT_EQ(App, &zundra);
    // An ASSERT, because the next line dereferences API and a null would crash the whole test
    // program instead of failing this test.
    ASSERT_NE(API, nullptr);
    EXPECT_EQ(API->bSSE2Available, zundra.SSE2Available());
    EXPECT_EQ(AppConfig().GetInt("Publish", "Mode", -1), 1) << "the engine sets mode 1";

    ASSERT_EQ(zundra.GetSceneClasses().size(), 1u);
    EXPECT_EQ(zundra.GetSceneClasses()[0].strClass, "Scene");
    EXPECT_EQ(zundra.GetSceneClasses()[0].strName, Str("Scene"));
    // "Scene" was registered by the engine itself, while "ProbeSource" is here because its class
    // info was handed to Start. The registration test passes none and finds the image-source
    // registry empty at first.
    ASSERT_EQ(zundra.GetImageSourceClasses().size(), 1u);
    EXPECT_EQ(zundra.GetImageSourceClasses()[0].strClass, "ProbeSource");

    // Stopping clears both globals. The reference from Start must not be used after this line.
    StopEngine();
    EXPECT_EQ(App, nullptr);
    EXPECT_EQ(API, nullptr);
}

// All rows run against one engine, so each sees the classes that the rows before it added. The
// scene registry goes from one entry ("Scene") to two, as just one row is accepted.
TEST_F(Engine, RegistrationRefusesEmptyNamesMissingProceduresAndDuplicates) {
    Zundra& zundra = Start();
    struct Case {
        const char* name;
        bool bProc;
        const char* warning; // null: accepted
    };
    // The order matters. "Other" without a procedure has to be refused while the name is still
    // free, otherwise the duplicate check could be what refuses it; only then is "Other" accepted,
    // which makes "other" a duplicate. The warnings quote the name as the caller wrote it, not as
    // it was first registered.
    const Case cases[] = {
        {"", true, "No class name specified"},
        {"Other", false, "No create procedure specified"},
        {"scene", true, "Tried to register 'scene', but it already exists"},
        {"SCENE", true, "Tried to register 'SCENE', but it already exists"},
        {"Other", true, nullptr},
        {"other", true, "Tried to register 'other', but it already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each row, since the accepted row raises the size for the rows after it.
        size_t before = zundra.GetSceneClasses().size();
        LogCapture log;
        bool ok =
            zundra.RegisterSceneClass(c.name, "display", c.bProc ? MakeScene : nullptr, nullptr);
        // The result and the warning go together: a refusal returns false and logs one line, an
        // acceptance returns true and logs nothing.
        EXPECT_EQ(ok, c.warning == nullptr);
        if (c.warning) {
            EXPECT_EQ(log.Count(std::string("Zundra::RegisterSceneClass: ") + c.warning), 1);
            EXPECT_EQ(zundra.GetSceneClasses().size(), before) << "nothing added";
        } else {
            EXPECT_TRUE(log.Lines().empty());
            EXPECT_EQ(zundra.GetSceneClasses().size(), before + 1);
        }
    }

    // The image-source registry has the same rules and its own name in the warnings.
    LogCapture log;
    // Only this first call succeeds, so the registry ends with one entry. The three after it fail
    // for a duplicate, an empty name and a null procedure, in that order.
    EXPECT_TRUE(zundra.RegisterImageSourceClass("Probe", "p", ProbeSource::Create, nullptr));
    EXPECT_FALSE(zundra.RegisterImageSourceClass("PROBE", "p", ProbeSource::Create, nullptr));
    EXPECT_FALSE(zundra.RegisterImageSourceClass("", "p", ProbeSource::Create, nullptr));
    EXPECT_FALSE(zundra.RegisterImageSourceClass("X", "p", nullptr, nullptr));
    EXPECT_EQ(log.Count("Zundra::RegisterImageSourceClass: Tried to register 'PROBE', but it "
                        "already exists"),
              1);
    EXPECT_EQ(log.Count("Zundra::RegisterImageSourceClass: No class name specified"), 1);
    EXPECT_EQ(log.Count("Zundra::RegisterImageSourceClass: No create procedure specified"), 1);
    EXPECT_EQ(zundra.GetImageSourceClasses().size(), 1u);
    EXPECT_EQ(zundra.GetSceneClasses().size(), 2u) << "\"Scene\" and \"Other\"";
}

// Lookup ignores case for both registries. An unknown name gives null and one warning that quotes
// the name.
TEST_F(Engine, CreationFindsClassesIgnoringCaseAndWarnsForUnknownOnes) {
    Zundra& zundra = Start("", std::nullopt, {ProbeSource::ClassInfo()});
    // The probe takes its size from this element, so the 40x30 read back below shows that
    // CreateImageSource passed the element on to the class's create procedure.
    XElement data("data");
    data.SetString("tag", "t");
    data.SetInt("width", 40);
    data.SetInt("height", 30);

    auto source = zundra.CreateImageSource("probesource", &data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetSize(), Vect2(40, 30));
    // The element may be null here: the built-in scene class is created without one.
    EXPECT_NE(zundra.CreateScene("SCENE", nullptr), nullptr);

    // Capturing starts after the successful creations, so the counts below belong to the two
    // unknown names.
    LogCapture log;
    EXPECT_EQ(zundra.CreateImageSource("Nothing", &data), nullptr);
    EXPECT_EQ(zundra.CreateScene("Nothing", nullptr), nullptr);
    EXPECT_EQ(log.Count("Zundra::CreateImageSource: Could not find image source class "
                        "'Nothing'"),
              1);
    EXPECT_EQ(log.Count("Zundra::CreateScene: Could not find scene class 'Nothing'"), 1);

    // A known class whose procedure makes nothing gives null without the engine's warning.
    zundra.RegisterImageSourceClass("Empty", "e", MakeNoSource, nullptr);
    // Drops the two warnings from above, so that an empty log now means that this creation wrote
    // none.
    log.Clear();
    EXPECT_EQ(zundra.CreateImageSource("Empty", &data), nullptr);
    EXPECT_TRUE(log.Lines().empty());
    // The probe is destroyed before the record is drained. In the other order its Destroy entry
    // would stay behind in the shared record for a later test to find.
    source.reset();
    Probes().Take();
}

// Globals, because a configure procedure is a plain function that cannot carry state of its own.
// The second flag starts as true, so finding it false proves that the procedure ran and was told
// so.
bool gConfigured = false;
bool gConfiguredCreating = true;
bool RecordConfigure(XElement*, bool bCreating) {
    gConfigured = true;
    gConfiguredCreating = bCreating;
    return true;
}

// ConfigureImageSource gets only an element and finds the class through its "class" value. It
// returns false for a null element, a missing class value, an unknown class and a class without a
// configure procedure; the last of these is not worth a warning.
TEST_F(Engine, ConfigurationTakesTheClassFromTheElement) {
    Zundra& zundra = Start("", std::nullopt, {ProbeSource::ClassInfo()});
    // Registered with a capital C while the last row asks for "configurable", so this lookup
    // ignores case too.
    zundra.RegisterImageSourceClass("Configurable", "c", ProbeSource::Create, RecordConfigure);

    XElement element("item");
    struct Case {
        const char* className; // null: no "class" value
        bool bNullElement;
        const char* warning; // null: none
        bool bResult;
    };
    // Only the last row reaches RecordConfigure. "Missing" checks just the quoted name in the log,
    // not the whole warning.
    const Case cases[] = {
        {nullptr, true, "Zundra::ConfigureImageSource: NULL element specified", false},
        {nullptr, false, "Zundra::ConfigureImageSource: No class specified for image source 'item'",
         false},
        {"Missing", false, "'Missing'", false},
        {"ProbeSource", false, nullptr, false}, // no configure procedure
        {"configurable", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className ? c.className : "(none)");
        // One element serves all rows, so the class of the row before has to go first. A row with
        // a null name would otherwise be run with a stale class.
        element.RemoveItem("class");
        if (c.className)
            element.SetString("class", c.className);
        // Reset for each row; the check below then shows that the procedure runs exactly when the
        // call reports success.
        gConfigured = false;
        LogCapture log;
        EXPECT_EQ(zundra.ConfigureImageSource(c.bNullElement ? nullptr : &element), c.bResult);
        EXPECT_EQ(gConfigured, c.bResult);
        if (c.warning)
            EXPECT_EQ(log.Count(c.warning), 1);
        else
            EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_FALSE(gConfiguredCreating) << "configuration of an existing item";

    LogCapture log;
    // Scenes follow the same two rules for a null element and a missing class, with their own
    // function name and the word "scene" in the warning.
    EXPECT_FALSE(zundra.ConfigureScene(nullptr));
    XElement scene("Scene7");
    EXPECT_FALSE(zundra.ConfigureScene(&scene));
    EXPECT_EQ(log.Count("Zundra::ConfigureScene: NULL element specified"), 1);
    EXPECT_EQ(log.Count("Zundra::ConfigureScene: No class specified for scene 'Scene7'"), 1);
}

// The value is read as unsigned and then limited, so "-1" turns into a huge number and ends at 20,
// not at 1. "0" is raised to 1, "35" is lowered to 20, and an absent key counts as 1.
TEST_F(Engine, MicBoostIsReadUnsignedAndLimitedToOneToTwenty) {
    struct Case {
        const char* profileValue; // null: key absent
        float boost;
    };
    const Case cases[] = {{nullptr, 1}, {"0", 1},   {"1", 1},  {"7", 7},
                          {"20", 20},   {"35", 20}, {"-1", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profileValue ? c.profileValue : "(absent)");
        std::string profile = "[Audio]\nDesktopVolume=0.25\nMicVolume=1.5\n";
        if (c.profileValue)
            profile += std::string("MicBoostMultiple=") + c.profileValue + "\n";
        // Every row needs a new engine with its own profile, which is why the engine is stopped
        // and the settings are closed at the end of each pass.
        Zundra& zundra = Start(profile);
        EXPECT_EQ(zundra.GetMicBoost(), c.boost);
        EXPECT_FLOAT_EQ(zundra.GetDesktopVolume(), 0.25f);
        // A volume of 1.5 comes back unchanged: unlike the boost, it is not limited, at least not
        // at 1.
        EXPECT_FLOAT_EQ(zundra.GetMicVolume(), 1.5f);
        StopEngine();
        CloseSettings();
    }
}

TEST_F(Engine, VolumesDefaultToOne) {
    // The profile has no Audio section at all, so both volumes have to come from their defaults.
    Zundra& zundra = Start("[Video]\nFPS=30\n");
    EXPECT_EQ(zundra.GetDesktopVolume(), 1.0f);
    EXPECT_EQ(zundra.GetMicVolume(), 1.0f);
}

// The checks compare pointers: the same address means a cache hit, a different one a separate
// entry. Face name without regard to case, height and weight together form the key.
TEST_F(Engine, FontsAreCachedByFaceIgnoringCaseHeightAndWeight) {
    Zundra& zundra = Start();
    const FontDescription* a = zundra.GetFont("Noto Sans", -24, 400);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->faceName, "Noto Sans");
    EXPECT_EQ(a->height, -24);
    EXPECT_EQ(a->weight, 400);
    EXPECT_TRUE(a->bAntialiased);
    // A hit keeps the face name as first requested, since this is the very same object.
    EXPECT_EQ(zundra.GetFont("NOTO SANS", -24, 400), a);
    EXPECT_NE(zundra.GetFont("Noto Sans", -25, 400), a);
    EXPECT_NE(zundra.GetFont("Noto Sans", -24, 700), a);
    EXPECT_EQ(API->GetFont("noto sans", -24, 400), a) << "the interface shares the cache";

    // Face names are cut to 31 bytes, and a cut never splits a UTF-8 character.
    std::string longName(40, 'x');
    const FontDescription* cut = zundra.GetFont(longName, 10, 400);
    EXPECT_EQ(cut->faceName, std::string(31, 'x'));
    // The name has to be cut before the lookup as well as before storing. A search for all 40
    // characters would never match the stored 31, and each call would add another entry.
    EXPECT_EQ(zundra.GetFont(longName, 10, 400), cut) << "the same long name finds it again";
    // The first of the two characters would fill bytes 30 to 32, one more than the 31 allowed. A
    // plain cut would keep two of its three bytes, so the whole character goes and 29 bytes
    // remain.
    std::string cjk = std::string(29, 'a') + "\xE5\xBE\xAE\xE8\xBD\xAF"; // 29 + two 3-byte
    EXPECT_EQ(zundra.GetFont(cjk, 10, 400)->faceName, std::string(29, 'a'));
}

// The engine and API work on one list of texts, so ids from either are valid in both. Ids run from
// 1 in order of adding: low 1, hidden 2, high 3, tie 4.
TEST_F(Engine, StatusTextsHaveRisingIdsAndTheTopOneIsOfHighestPriority) {
    Zundra& zundra = Start();
    EXPECT_EQ(zundra.GetTopStatusText(), "");
    uint32_t low = zundra.AddStatusText("low", 0);
    // A negative priority keeps a text from being shown, even when it is the only one left, yet it
    // takes up an id like any other.
    uint32_t hidden = zundra.AddStatusText("hidden", -5);
    EXPECT_EQ(low, 1u) << "ids start at 1";
    EXPECT_EQ(hidden, 2u);
    EXPECT_EQ(zundra.GetTopStatusText(), "low");

    uint32_t high = API->AddStatusText("high", 3);
    uint32_t tie = zundra.AddStatusText("tie", 3);
    EXPECT_EQ(zundra.GetTopStatusText(), "high") << "the first one on ties";
    // Raising the priority from 3 to 4 breaks the tie, so the later text now wins.
    zundra.SetStatusPriority(tie, 4);
    EXPECT_EQ(zundra.GetTopStatusText(), "tie");
    API->SetStatusText(tie, "tie renamed");
    EXPECT_EQ(zundra.GetTopStatusText(), "tie renamed");
    API->RemoveStatusText(tie);
    EXPECT_EQ(zundra.GetTopStatusText(), "high");
    zundra.RemoveStatusText(high);
    zundra.RemoveStatusText(low);
    EXPECT_EQ(zundra.GetTopStatusText(), "") << "only a negative priority is left";
    // Ids 1, 3 and 4 are free again by now, but the count goes on from 4, so a caller with an old
    // id cannot touch a newer text by mistake.
    EXPECT_EQ(zundra.AddStatusText("next", 0), 5u) << "ids are never reused";
    zundra.RemoveAllStatusTexts();
    EXPECT_EQ(zundra.GetTopStatusText(), "");
}

TEST_F(Engine, WithoutADisplayOneMonitorOfTheProfilesBaseSizeStandsIn) {
    Zundra& zundra = Start("[Video]\nBaseWidth=1280\nBaseHeight=720\n");
    ASSERT_EQ(zundra.GetMonitors().size(), 1u);
    EXPECT_EQ(zundra.GetMonitors()[0].rect.Width(), 1280);
    EXPECT_EQ(zundra.GetMonitors()[0].rect.Height(), 720);
    StopEngine();
    CloseSettings();

    Zundra& plain = Start("[Video]\nFPS=30\n");
    ASSERT_EQ(plain.GetMonitors().size(), 1u);
    EXPECT_EQ(plain.GetMonitors()[0].rect.Width(), 1920);
    EXPECT_EQ(plain.GetMonitors()[0].rect.Height(), 1080);
}

// One test, as the second part changes the server's monitors that the first part reads.
TEST_F(Engine, MonitorsComeFromTheXDisplayAndTheProfilePicksOne) {
    if (!Display())
        GTEST_SKIP() << "no X display (run under scripts/with-services)";
    WithDisplay();
    // A display that cannot be opened gives an empty list, not an error.
    EXPECT_TRUE(EnumerateX11Monitors(":4321").empty()) << "a display that is not there";
    List<MonitorInfo> single = EnumerateX11Monitors();
    ASSERT_EQ(single.size(), 1u);
    // The test server's screen is 1920x1080 (scripts/services).
    EXPECT_EQ(single[0].rect.Width(), 1920);
    EXPECT_EQ(single[0].rect.Height(), 1080);
    {
        // The engine's list must agree with a direct enumeration, down to the monitor handle. The
        // braces end the reference's scope together with its engine.
        Zundra& zundra = Start("[Video]\nFPS=30\n");
        ASSERT_EQ(zundra.GetMonitors().size(), 1u);
        EXPECT_EQ(zundra.GetMonitors()[0].rect.Width(), 1920);
        EXPECT_EQ(zundra.GetMonitors()[0].hMonitor, single[0].hMonitor);
        StopEngine();
        CloseSettings();
    }

    // The process id keeps the name unique when several test runs share one X server.
    std::string name = FormattedString("TIDRA-TEST-%d", int(getpid()));
    // Lives until the test ends, so the monitor stays on the server for all the engines started
    // below. It uses a connection of its own.
    ExtraMonitor extra(Display(), name, 100, 50, 640, 480);
    ASSERT_TRUE(extra.Added());
    List<MonitorInfo> monitors = EnumerateX11Monitors();
    ASSERT_EQ(monitors.size(), 2u);
    // The order in which the server lists monitors is not assumed: the added one is recognised by
    // its width of 640.
    size_t index = monitors[0].rect.Width() == 640 ? 0 : 1;
    EXPECT_EQ(monitors[index].rect.left, 100);
    EXPECT_EQ(monitors[index].rect.top, 50);
    EXPECT_EQ(monitors[index].rect.Height(), 480);
    EXPECT_EQ(monitors[index].name, name);

    // Numbers 0 and 1 are in the list of two, 2 is just past its end and falls back to monitor 0.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Zundra& zundra = Start(FormattedString("[Video]\nMonitor=%d\n", int(i)));
        size_t expected = i < monitors.size() ? i : 0; // a number beyond the list: monitor 0
        uint32_t w = 0, h = 0;
        zundra.GetBaseSize(w, h);
        EXPECT_EQ(int(w), monitors[expected].rect.Width());
        EXPECT_EQ(int(h), monitors[expected].rect.Height());
        StopEngine();
        CloseSettings();
    }
}

// With no stream running the base size is worked out from the profile, or from the chosen monitor
// if the profile names no size. Sizes are limited to 128 at the low end and 4096 at the high end,
// so 100x5000 becomes 128x4096.
TEST_F(Engine, BaseSizeComesFromTheProfileOrTheChosenMonitor) {
    struct Case {
        const char* video;
        uint32_t width, height;
    };
    // The stand-in monitor is 1920x1080 unless the profile names a base size.
    const Case cases[] = {
        {"", 1920, 1080},
        {"BaseWidth=1366\nBaseHeight=768\n", 1366, 768},
        {"BaseWidth=100\nBaseHeight=5000\n", 128, 4096},
        {"Monitor=3\n", 1920, 1080},  // beyond the list: monitor 0
        {"Monitor=-2\n", 1920, 1080}, // likewise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        Zundra& zundra = Start(std::string("[Video]\n") + c.video);
        uint32_t w = 0, h = 0;
        zundra.GetBaseSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        API->GetBaseSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(API->GetBaseSize(), Vect2(0, 0)) << "nothing fixed while no stream runs";
        StopEngine();
        CloseSettings();
    }
}

// Three sizes keep the sources apart: 1366x768 in the profile, 1280x720 fixed by the session, and
// a width of 800 written during the stream.
TEST_F(Engine, BaseSizeWhileStreamingIsTheOneFixedAtStart) {
    TestZundra& zundra = Start("[Video]\nBaseWidth=1366\nBaseHeight=768\nFPS=25\n");
    EXPECT_EQ(API->GetMaxFPS(), 25u);
    zundra.StartSceneSession(1280, 720);
    // Changed in the middle of the stream, this must not show until the session stops. After that
    // GetBaseSize reads the profile again and gives 800.
    AppConfig().SetInt("Video", "BaseWidth", 800);
    uint32_t w = 0, h = 0;
    zundra.GetBaseSize(w, h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    EXPECT_EQ(API->GetBaseSize(), Vect2(1280, 720));
    zundra.StopSceneSession();
    zundra.GetBaseSize(w, h);
    EXPECT_EQ(w, 800u);
}

TEST_F(Engine, ProcessorFeaturesMatchWhatTheCompilerSees) {
    Zundra& zundra = Start();
#if defined(__x86_64__)
    EXPECT_TRUE(zundra.SSE2Available()) << "every x86-64 processor has SSE2";
    // Compared with the compiler's own run-time check, as AVX2 differs between x86-64 processors
    // and no fixed answer would hold on all of them.
    EXPECT_EQ(zundra.AVX2Available(), bool(__builtin_cpu_supports("avx2")));
    EXPECT_NE(zundra.GetCPUFeatures().cpuInfo[0], 0u) << "leaf 1 gives the processor signature";
#else
    EXPECT_FALSE(zundra.AVX2Available());
#endif
}

TEST_F(Engine, InterfaceSetSceneChecksTheNameAndPostsACopyWhenAsked) {
    // No current scene is named, so the first one in the file, A, is taken.
    Start("", "scenes : { A : { class : Scene } B : { class : Scene } }\n");
    ASSERT_EQ(API->GetSceneName(), "A");

    // The empty name is refused whether or not posting was asked for, and in the posted case
    // before a message goes out.
    EXPECT_FALSE(API->SetScene("", false));
    EXPECT_FALSE(API->SetScene("", true));
    EXPECT_EQ(API->GetSceneName(), "A") << "an empty name changes nothing";
    EXPECT_TRUE(window.Messages().empty());

    EXPECT_TRUE(API->SetScene("B", true));
    EXPECT_EQ(API->GetSceneName(), "A") << "a posted switch is the main window's to make";
    auto posted = window.Messages(WindowMessage::SetSceneRequest);
    ASSERT_EQ(posted.size(), 1u);
    // Pins the numeric message id, so that renumbering the enum by accident fails here.
    EXPECT_EQ(ToMessageId(posted[0].id), 1028u);
    EXPECT_TRUE(posted[0].bPosted);
    // The message holds the scene name as text of its own, so the caller's string need not outlive
    // the call.
    EXPECT_EQ(posted[0].text, "B");

    window.bAccepting = false;
    EXPECT_FALSE(API->SetScene("B", true)) << "a post that the window refused is no success";

    EXPECT_TRUE(API->SetScene("B", false));
    EXPECT_EQ(API->GetSceneName(), "B");
    EXPECT_EQ(API->GetSceneElement(), engine->GetSceneElement());
    // C is not in the file, so a direct switch fails and B stays current.
    EXPECT_FALSE(API->SetScene("C", false));
    EXPECT_EQ(API->GetSceneName(), "B");
}

// Checks that each call on the interface gives what the engine, the settings or the window hold.
TEST_F(Engine, InterfaceForwardsPathsElementsAndTheWindow) {
    Start("[Video]\nFPS=60\n", "scenes : { A : { class : Scene } B : { class : Scene } }\n"
                               "\"global sources\" : { g : { class : X } }\n");
    EXPECT_EQ(API->GetAppPath(), lpAppPath);
    EXPECT_EQ(API->GetPluginDataPath(), Prog("plugin"));
    EXPECT_EQ(API->GetMainWindow(), &window);
    EXPECT_EQ(API->GetMaxFPS(), 60u);
    EXPECT_EQ(API->GetScene(), nullptr) << "no live scene while stopped";
    ASSERT_NE(API->GetSceneListElement(), nullptr);
    EXPECT_EQ(API->GetSceneListElement()->NumElements(), 2u);
    ASSERT_NE(API->GetGlobalSourceListElement(), nullptr);
    EXPECT_EQ(API->GetGlobalSourceListElement()->GetElementByID(0)->GetName(), "g");
    // The reserved slots ignore their arguments and give zero or an empty string.
    EXPECT_EQ(API->ReservedSlot12(1, 2, 3), 0u);
    EXPECT_EQ(API->ReservedSlot21(), "");
    API->EnterSceneMutex();
    // A second lock by the same thread would hang here if the mutex were not recursive. Each Enter
    // needs its own Leave.
    API->EnterSceneMutex(); // the lock is recursive, as engine code relies on
    API->LeaveSceneMutex();
    API->LeaveSceneMutex();
}

TEST_F(Engine, MissingGlobalSourcesGiveNull) {
    Start();
    // The getter must not create the missing element, so callers have to be ready for null.
    EXPECT_EQ(API->GetGlobalSourceListElement(), nullptr);
}

} // namespace
