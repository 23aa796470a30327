/*
 * Checks the pieces around the main window as plain calls, without opening one: icon, window
 * options, SDL input, resize edges, background pixel, first placement and the key that tells drawn
 * frames apart. Inputs are structs built by hand, and checks with many cases run over tables of
 * input and expected result. Only the icon and options tests use the same data, the embedded PNG;
 * otherwise each test stands alone.
 */
#include "desktop/app.hpp"
#include "desktop/native_options.hpp"
#include "desktop/sdl_input.hpp"
#include "desktop/window_icon.hpp"
#include "desktop/window_loop.hpp"
#include "desktop/window_move.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <utility>

#include <string>
#include <vector>

namespace tv::desktop {
namespace {

TEST(DesktopWindowIcon, TheEmbeddedPngIsA256SquareOf9880BytesAndBadBytesGiveNone) {
    ASSERT_EQ(window_icon_png().size(), 9880u);
    const std::optional<WindowIcon> icon = decode_window_icon(window_icon_png());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    // A drawing, not a blank: the corner is clear, the knob's middle opaque amber.
    const auto at = [&](int x, int y) { return &icon->rgba[(static_cast<std::size_t>(y) * 256 + x) * 4]; };
    // Pixels are four bytes in the order red, green, blue, alpha, so index 3 is the alpha and
    // index 0 the red.
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_EQ(at(128, 134)[3], 255);
    EXPECT_GT(at(128, 134)[0], 150);

    // A copy of the first 200 bytes, so the embedded icon stays whole. Byte 1 is the P of the PNG
    // signature; changing it makes the data no PNG at all, besides being cut short.
    std::vector<unsigned char> broken(window_icon_png().begin(), window_icon_png().begin() + 200);
    broken[1] = 'Q';
    EXPECT_FALSE(decode_window_icon(broken));
    EXPECT_FALSE(decode_window_icon({}));
}

TEST(DesktopNativeOptions, TitleIdSizesDecorationsAndTheSharedIcon) {
    NativeOptions with = build_native_options(decode_window_icon(window_icon_png()));
    EXPECT_EQ(with.window.title, "Tessarvolind");
    const std::string suffix = ".tessarvolind";
    // Guards the subtraction below: for an id shorter than the suffix the unsigned difference
    // would wrap around and substr would throw.
    ASSERT_GE(with.window.app_id.size(), suffix.size());
    EXPECT_EQ(with.window.app_id.substr(with.window.app_id.size() - suffix.size()), suffix);
    EXPECT_EQ(with.window.inner_size, (kit::Vec2{1180.0f, 760.0f}));
    EXPECT_EQ(with.window.min_inner_size, (kit::Vec2{940.0f, 620.0f}));
    EXPECT_TRUE(with.window.transparent);
    EXPECT_FALSE(with.window.decorations);
    ASSERT_TRUE(with.icon);
    EXPECT_EQ(with.icon->width, 256);
    // A missing icon is no failure: the options are still built, just without one.
    EXPECT_FALSE(build_native_options(std::nullopt).icon);
}

TEST(DesktopApp, ClearColourIsPremultipliedGreyAtAlpha180AndTheFixedAnswers) {
    // Overrides just logic and ui, so the colour and the other answers checked below come from App
    // itself.
    struct Bare : App {
        void logic(kit::Context&) override {}
        void ui(kit::Context&) override {}
    } app;
    const std::array<float, 4> c = app.clear_color();
    // The channels already contain the alpha: 8 at alpha 180 stands for a plain grey of about 11
    // (11 x 180 / 255 is roughly 8). Multiplying by alpha again would darken it.
    EXPECT_FLOAT_EQ(c[0], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 180.0f / 255.0f);
    EXPECT_EQ(app.auto_save_interval(), std::chrono::seconds(30));
    EXPECT_FALSE(app.persist_interface_memory());
}

TEST(DesktopWindowLoop, OnlyX11AndWaylandCountAsADisplay) {
    EXPECT_TRUE(usable_video_driver("x11"));
    EXPECT_TRUE(usable_video_driver("wayland"));
    // The comparison is exact, case included: "X11" is turned down although "x11" passes.
    for (const char* other : {"offscreen", "dummy", "KMSDRM", "evdev", "", "X11"}) EXPECT_FALSE(usable_video_driver(other)) << other;
}

TEST(DesktopInput, KeysModifiersButtonsAndWheel) {
    struct Case {
        SDL_Keycode sym;
        std::optional<kit::Key> key;
    } keys[] = {{SDLK_z, kit::Key::Z},        {SDLK_a, kit::Key::A},         {SDLK_COMMA, kit::Key::Comma},
                {SDLK_SPACE, kit::Key::Space}, {SDLK_ESCAPE, kit::Key::Escape}, {SDLK_KP_ENTER, kit::Key::Enter},
                {SDLK_9, kit::Key::Num9},     {SDLK_F12, kit::Key::F12},     {SDLK_CAPSLOCK, std::nullopt}};
    // Keypad Enter arrives as the ordinary Enter, and a key without a counterpart, such as Caps
    // Lock, gives nullopt.
    for (const Case& c : keys) EXPECT_EQ(kit_key(c.sym), c.key) << c.sym;

    const kit::Modifiers ctrl = kit_modifiers(KMOD_LCTRL);
    EXPECT_TRUE(ctrl.ctrl);
    EXPECT_TRUE(ctrl.command) << "Command is Ctrl on Linux";
    EXPECT_FALSE(ctrl.shift);
    // The right Shift counts like any Shift, and a second modifier held with it does not hide it.
    EXPECT_TRUE(kit_modifiers(KMOD_RSHIFT | KMOD_LALT).shift);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_z;
    key.key.keysym.mod = KMOD_LCTRL;
    const auto pressed = kit_event(key);
    ASSERT_TRUE(pressed);
    // get_if gives null when the variant holds another kind of event, so a wrong kind fails the
    // assertion below instead of throwing.
    const auto* k = std::get_if<kit::KeyEvent>(&*pressed);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key, kit::Key::Z);
    EXPECT_TRUE(k->pressed);
    EXPECT_TRUE(k->modifiers.command);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Only the precise field is filled and the whole-number y stays 0, so the scroll distance has
    // to come from preciseY.
    wheel.wheel.preciseY = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    const auto scrolled = kit_event(wheel);
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(std::get<kit::ScrollEvent>(*scrolled).delta.y, points_per_wheel_notch) << "wheel up shows what lies above";

    SDL_Event close{};
    // SDL reports closing as a window event with a second code inside; both must be set for the
    // event to mean a close.
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    const auto closing = kit_event(close);
    ASSERT_TRUE(closing);
    EXPECT_TRUE(std::holds_alternative<kit::CloseRequested>(*closing)) << "the close control goes into the quit flow";
    EXPECT_EQ(kit_button(SDL_BUTTON_RIGHT), kit::PointerButton::Secondary);
}

TEST(DesktopHitTest, EdgesResizeUnlessMaximizedOrOnTheWindowControls) {
    const kit::Vec2 size{1180.0f, 760.0f};
    EXPECT_EQ(hit_test_at({600.0f, 300.0f}, size, false, std::nullopt), SDL_HITTEST_NORMAL);
    EXPECT_EQ(hit_test_at({1.0f, 300.0f}, size, false, std::nullopt), SDL_HITTEST_RESIZE_LEFT);
    EXPECT_EQ(hit_test_at({600.0f, 759.0f}, size, false, std::nullopt), SDL_HITTEST_RESIZE_BOTTOM);
    // One point inside both the right and the bottom edge, so the corner wins over either single
    // edge.
    EXPECT_EQ(hit_test_at({1179.0f, 759.0f}, size, false, std::nullopt), SDL_HITTEST_RESIZE_BOTTOMRIGHT);
    EXPECT_EQ(hit_test_at({1.0f, 300.0f}, size, true, std::nullopt), SDL_HITTEST_NORMAL);
    const kit::Rect controls{{1110.0f, 0.0f}, {1180.0f, 30.0f}};
    // This point lies one point from the right and top edges but inside the controls' rectangle,
    // which takes precedence so that clicks there reach the controls.
    EXPECT_EQ(hit_test_at({1179.0f, 1.0f}, size, false, controls), SDL_HITTEST_NORMAL);
}

// The background the window system shows before the first frame: the theme's colour in
// the visual's own layout, a 32-bit visual's alpha opaque.
TEST(DesktopWindowBackground, PixelValuesFollowTheVisualsMasks) {
    // The colour 13, 14, 18 is 0D, 0E, 12 in hex; swapping the red and blue masks turns 0D0E12
    // into 120E0D. Narrow masks scale the channel down: in the 16-bit layout blue 128 becomes 16
    // of 31, so full red with it gives F800 + 10 = F810. At depth 32 the top byte, which no colour
    // mask covers, is filled with FF.
    struct Case {
        kit::Color color;
        unsigned long red, green, blue;
        int depth;
        unsigned long pixel;
    } cases[] = {
        {{13, 14, 18, 255}, 0xFF0000, 0x00FF00, 0x0000FF, 24, 0x0D0E12},
        {{13, 14, 18, 255}, 0xFF0000, 0x00FF00, 0x0000FF, 32, 0xFF0D0E12},
        {{13, 14, 18, 255}, 0x0000FF, 0x00FF00, 0xFF0000, 24, 0x120E0D},
        {{255, 255, 255, 255}, 0xF800, 0x07E0, 0x001F, 16, 0xFFFF},
        {{255, 0, 128, 255}, 0xF800, 0x07E0, 0x001F, 16, 0xF810},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x11_pixel(c.color, c.red, c.green, c.blue, c.depth), c.pixel)
            << std::hex << c.red << " " << c.depth;
    }
}

TEST(DesktopWindowPlacement, TheFirstWindowFitsTheUsableAreaAndKeepsItsMinimum) {
    const kit::Vec2 wanted{1180.0f, 760.0f};
    const kit::Vec2 minimum{940.0f, 620.0f};
    // Centring halves the room left over and adds the area's origin: (1920 - 1180) / 2 = 370, and
    // beside the dock 64 + (1216 - 1180) / 2 = 82. In the 800 x 600 area the same sum would give x
    // = (800 - 940) / 2 = -70, so the position is held at the area's origin and the window runs
    // over the right and bottom edges instead.
    const struct Case {
        UsableArea usable;
        WindowPlacement want;
    } cases[] = {
        // Room enough: the wanted size, centred.
        {{0, 0, 1920, 1080}, {370, 160, 1180, 760}},
        // 1280 x 720: the height is cut to the screen, the title bar at the top edge.
        {{0, 0, 1280, 720}, {50, 0, 1180, 720}},
        // A top panel of 27 and a dock on the left: inside what is left.
        {{64, 27, 1216, 693}, {82, 27, 1180, 693}},
        // Smaller than the minimum: the minimum, from the area's top left.
        {{0, 0, 800, 600}, {0, 0, 940, 620}},
        // A second monitor to the right.
        {{1920, 0, 1366, 768}, {1920 + 93, 4, 1180, 760}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.usable.width << "x" << c.usable.height);
        const WindowPlacement got = first_window_placement(wanted, minimum, c.usable);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
    // No minimum: the area's size.
    const WindowPlacement bare = first_window_placement(wanted, std::nullopt, {0, 0, 640, 480});
    // Without a minimum nothing holds the size up, so both sides shrink to the area.
    EXPECT_EQ(bare.width, 640);
    EXPECT_EQ(bare.height, 480);
}

// Two lists as a frame leaves them: a quad and a line of text with its own clip.
struct DrawnFrame {
    // The lists get no shared ImGui data, as their buffers are filled directly and no drawing call
    // is made. Both lists start with the same content.
    DrawnFrame() : panel(nullptr), text(nullptr) {
        for (ImDrawList* list : {&panel, &text}) {
            for (int i = 0; i < 4; ++i) {
                list->VtxBuffer.push_back(ImDrawVert{ImVec2(10.0f * i, 5.0f), ImVec2(0.5f, 0.5f), 0xff202020u});
            }
            // Two triangles over the four vertices; these six indices are what ElemCount below
            // refers to.
            for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list->IdxBuffer.push_back(i);
            ImDrawCmd cmd;
            cmd.ClipRect = ImVec4(0.0f, 0.0f, 100.0f, 50.0f);
            cmd.ElemCount = 6;
            list->CmdBuffer.push_back(cmd);
        }
        lists[0] = &panel;
        lists[1] = &text;
        data.Valid = true;
        // data points at the lists array in this same object, and that array at the two members. A
        // copy would still point into the original, which is why copying is deleted.
        data.CmdLists = lists;
        data.CmdListsCount = 2;
        data.DisplaySize = ImVec2(1180.0f, 760.0f);
        data.FramebufferScale = ImVec2(1.0f, 1.0f);
    }
    DrawnFrame(const DrawnFrame&) = delete;
    ImDrawList panel;
    ImDrawList text;
    ImDrawList* lists[2]{};
    ImDrawData data;
};

TEST(PictureKey, OnlyAChangeOnScreenChangesIt) {
    DrawnFrame first;
    DrawnFrame second;
    // The two frames keep their buffers at different addresses, so equal keys show that the key
    // follows the content and not the pointers.
    EXPECT_EQ(picture_key(first.data), picture_key(second.data));

    struct Case {
        const char* name;
        void (*change)(DrawnFrame&);
    };
    // Each entry changes one thing and leaves the rest alone. Fewer elements or one list less
    // changes just a count, with the buffers untouched, and the added vertex is used by no index;
    // the key must differ even so.
    const Case cases[] = {
        {"a vertex moves", [](DrawnFrame& f) { f.text.VtxBuffer[2].pos.x += 0.25f; }},
        {"a colour", [](DrawnFrame& f) { f.panel.VtxBuffer[0].col = 0xff202021u; }},
        {"a texture coordinate", [](DrawnFrame& f) { f.text.VtxBuffer[3].uv.y = 0.75f; }},
        {"the triangles' order", [](DrawnFrame& f) { std::swap(f.panel.IdxBuffer[1], f.panel.IdxBuffer[2]); }},
        {"a clip rectangle", [](DrawnFrame& f) { f.text.CmdBuffer[0].ClipRect.w = 49.0f; }},
        {"a texture", [](DrawnFrame& f) { f.text.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(7); }},
        {"fewer elements drawn", [](DrawnFrame& f) { f.panel.CmdBuffer[0].ElemCount = 3; }},
        {"one list less", [](DrawnFrame& f) { f.data.CmdListsCount = 1; }},
        {"a vertex more", [](DrawnFrame& f) { f.text.VtxBuffer.push_back(f.text.VtxBuffer[0]); }},
        {"the window's size", [](DrawnFrame& f) { f.data.DisplaySize.x = 1181.0f; }},
        {"the pixel scale", [](DrawnFrame& f) { f.data.FramebufferScale = ImVec2(2.0f, 2.0f); }},
    };
    const std::uint64_t base = picture_key(first.data);
    for (const Case& c : cases) {
        // A new frame for every case keeps the changes from adding up, so a failure points at the
        // one change it names.
        DrawnFrame changed;
        c.change(changed);
        EXPECT_NE(picture_key(changed.data), base) << c.name;
    }
}

}  // namespace
}  // namespace tv::desktop
