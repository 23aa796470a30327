#include "../controls_fixture.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

// A frame given a width spans it whatever its content takes, offers the content that
// width less the margins, and outlines itself when a stroke colour is given.
TEST(KitFramedRegion, WidthAndOutline) {
    struct Case {
        std::optional<float> width;
        Color stroke;
        float want_width;
        float want_content_room;
    } cases[] = {
        {std::nullopt, Color::transparent(), 40.0f + 14.0f + 10.0f, -1.0f},
        {300.0f, Color{10, 200, 30, 255}, 300.0f, 300.0f - 14.0f - 10.0f},
    };
    for (const Case& c : cases) {
        test::ControlFrame f;
        PanelFrame frame{Color{1, 2, 3, 255}, 14.0f, 10.0f, 11.0f, 11.0f, CornerRadii::same(10)};
        frame.stroke = c.stroke;
        frame.width = c.width;
        float room = -1.0f;
        Response response;
        f.run({}, [&](Ui& ui) {
            set_cursor_position(ui, {20, 20});
            response = framed_region_show(ui, frame, [&](Ui& inner) {
                if (c.width) room = available_width(inner);
                allocate(inner, root_id("content"), {40, 20}, Sense::Hover);
            });
        });
        EXPECT_FLOAT_EQ(response.rect.width(), c.want_width);
        EXPECT_FLOAT_EQ(response.rect.height(), 20.0f + 22.0f);
        if (c.width) EXPECT_FLOAT_EQ(room, c.want_content_room);
        EXPECT_TRUE(test::has_color(f.drawn, frame.fill));
        EXPECT_EQ(test::has_color(f.drawn, Color{10, 200, 30, 255}), c.stroke.a != 0);
    }
}

}  // namespace
}  // namespace tv::kit
