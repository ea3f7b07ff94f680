// The built program on screens of several monitors: its context menu opened
// with a real right click and driven by mouse and by keyboard, the window's
// place read from the window manager, the phrase read from the screen.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"
#include "support/scoped.h"

using namespace harness;
using namespace e2e;

namespace {

// 20 Cyrillic letters, 40 bytes: the font size is the window's width div 20,
// and the phrase spans most of the window's width. A one-line file shows
// that line at every tick.
const std::string kPhrase = "Двадцатьбуквкириллиц";

// Dark pixels of the window's area below the slider, as a bounding box in
// window coordinates; nullopt when there are none. The slider's own text
// grows with the resolution, and GTK 3's slider with it.
std::optional<Rect> InkOf(const Rect& window, int dpi = 96) {
  const Image shot = Screenshot(window);
  return InkBox(shot, kSliderHeight * dpi / 96, shot.height);
}

// Anti-aliasing and hinting move glyph edges by a pixel or two.
bool NearInk(const Rect& seen, const PhraseInk& expected) {
  const Rect& e = expected.box;
  const bool rows = std::abs(seen.y - e.y) <= 4 && std::abs(seen.height - e.height) <= 4;
  return rows && (expected.rows_only ||
                  (std::abs(seen.x - e.x) <= 4 && std::abs(seen.width - e.width) <= 4));
}

std::string Show(const std::optional<Rect>& r) {
  std::ostringstream s;
  if (r)
    s << *r;
  else
    s << "none";
  return s.str();
}

// A screen large enough for every layout, with `monitors` set before the
// program starts; $DISPLAY while it lives.
struct MonitorScreen {
  explicit MonitorScreen(const std::vector<Rect>& monitors) { session.SetMonitors(monitors); }
  XSession session{{.width = 3200, .height = 2048}};
};

enum class Over { kBackground, kLabel };
enum class By { kMouse, kKeyboard };
// One leg of a tour of the monitors: item `item` of the menu opened over the
// background or the label, by mouse or keyboard, and the place the window
// must then have.
struct Leg {
  Over over;
  int item;
  By by;
  Rect to;
};

class MonitorsTest : public testing::Test {
protected:
  void UseMonitors(const std::vector<Rect>& monitors) { screen_.emplace(monitors); }

  void Start() {
    window_ = StartAndWait(program_);
    ASSERT_TRUE(window_) << "no window; stderr: " << program_.Stderr();
  }

  // The window manager has the window at `r`, still undecorated and kept
  // above, and it shows the phrase fitted to r's size. (Every phrase tick
  // refits the label too; the in-process test pins the refit to the click.)
  void ExpectPlaced(const Rect& r) {
    EXPECT_TRUE(WaitFor([&] { return Geometry(*window_) == r; }, 10s))
        << "window manager has " << Geometry(*window_) << ", expected " << r;
    EXPECT_EQ(FrameExtents(*window_), (std::array<long, 4>{0, 0, 0, 0}));
    const auto state = NetWmState(*window_);
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
    const PhraseInk expected = ExpectedInk(kPhrase, r.width, r.height, dpi_);
    std::optional<Rect> ink;
    EXPECT_TRUE(
        WaitFor([&] { return (ink = InkOf(r, dpi_)) && NearInk(*ink, expected); }, 10s, 50ms))
        << "phrase ink " << Show(ink) << ", fitted to " << r.width << "x" << r.height
        << " it would be " << expected.box << (expected.rows_only ? " (rows)" : "");
  }

  // Opens the context menu with a right click at `x`, `y` (root coordinates).
  std::optional<PopupWindow> OpenMenuAt(int x, int y) {
    MouseMove(x, y);
    Click(3);
    auto menu = WaitForPopupMenu(5s);
    if (menu) {
      const Rect& g = menu->geometry;
      EXPECT_TRUE(g.x <= x && x < g.x + g.width && g.y <= y && y < g.y + g.height)
          << "menu at " << g << ", not at the pointer " << x << "," << y;
    }
    return menu;
  }

  // Over the background: between the slider and the label, whose top lies
  // at least 370 pixels down in every layout here.
  std::optional<PopupWindow> OpenMenuOverBackground(const Rect& window) {
    return OpenMenuAt(window.x + window.width / 2, window.y + 200);
  }
  std::optional<PopupWindow> OpenMenuOverLabel(const Rect& window) {
    const Rect ink = ExpectedInk(kPhrase, window.width, window.height, dpi_).box;
    return OpenMenuAt(window.x + ink.x + ink.width / 2, window.y + ink.y + ink.height / 2);
  }

  // Item `index` of `count` equal rows, by mouse.
  static void ClickItem(const PopupWindow& menu, int index, int count) {
    const Rect& g = menu.geometry;
    MouseMove(g.x + g.width / 2, g.y + g.height * (2 * index + 1) / (2 * count));
    Click(1);
  }
  // Item `index` by keyboard: the first Down selects the first item.
  static void ChooseItem(int index) {
    for (int i = 0; i <= index; ++i) KeyTap("Down");
    KeyTap("Return");
  }

  static bool AwaitMenuClosed() {
    return WaitFor(
        [] {
          for (const auto& p : PopupWindows())
            if (std::count(p.types.begin(), p.types.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
              return false;
          return true;
        },
        5s);
  }

  // Opens the menu over the background or the label of `window`, takes item
  // `index` of the three, and waits for the menu to close.
  void PickItem(const Rect& window, Over over, int index, By by) {
    const auto menu =
        over == Over::kLabel ? OpenMenuOverLabel(window) : OpenMenuOverBackground(window);
    ASSERT_TRUE(menu) << "no context menu";
    if (by == By::kMouse)
      ClickItem(*menu, index, 3);
    else
      ChooseItem(index);
    ASSERT_TRUE(AwaitMenuClosed());
  }

  // Takes each leg in turn from `at`, where the window is now.
  void Tour(Rect at, const std::vector<Leg>& legs) {
    for (const Leg& leg : legs) {
      std::ostringstream trace;
      trace << "item " << leg.item << " over the "
            << (leg.over == Over::kLabel ? "label" : "background") << " by "
            << (leg.by == By::kMouse ? "mouse" : "keyboard") << ", from " << at << " to " << leg.to;
      SCOPED_TRACE(trace.str());
      ASSERT_NO_FATAL_FAILURE(PickItem(at, leg.over, leg.item, leg.by));
      ExpectPlaced(leg.to);
      at = leg.to;
    }
  }

  void ExpectClosedByItem() {
    EXPECT_EQ(program_.WaitExitCode(10s), 0) << "the item did not close the program";
  }

  // The resolution of the screen, as Xft.dpi tells the toolkit.
  void SetDpi(int dpi) {
    CommandOptions options;
    options.input = "Xft.dpi: " + std::to_string(dpi) + "\n";
    Capture({"xrdb", "-nocpp", "-merge"}, options);
    dpi_ = dpi;
  }

  // The program goes before the screen it runs on.
  std::optional<MonitorScreen> screen_;
  int dpi_ = 96;
  Program program_{WithPhrases(kPhrase + "\n")};
  std::optional<WindowId> window_;
};

TEST_F(MonitorsTest, OneMonitorOffersOnlyClose) {
  // The binary's own session: one monitor, 1920 x 1080.
  Start();
  const Rect whole{0, 0, 1920, 1080};
  ExpectPlaced(whole);
  // The menu opens over the background; Escape closes only the menu.
  auto menu = OpenMenuOverBackground(whole);
  ASSERT_TRUE(menu);
  KeyTap("Escape");
  ASSERT_TRUE(AwaitMenuClosed());
  EXPECT_TRUE(program_.Running());
  // Over the label too, and its first item is "Закрыть": the two monitor
  // items, which come before it, are hidden.
  menu = OpenMenuOverLabel(whole);
  ASSERT_TRUE(menu);
  ChooseItem(0);
  ExpectClosedByItem();
}

TEST_F(MonitorsTest, SideBySideEachItemPlacesTheWindowOnItsMonitor) {
  const Rect first{0, 0, 1920, 1080}, second{1920, 0, 1280, 1024};
  UseMonitors({first, second});
  Start();
  ExpectPlaced(first);
  const auto ink_first = InkOf(first);
  ASSERT_TRUE(ink_first);

  Tour(first, {{Over::kBackground, 1, By::kMouse, second}});
  // The phrase's font follows the width: 64 points instead of 96.
  const auto ink_second = InkOf(second);
  ASSERT_TRUE(ink_second);
  EXPECT_NEAR(ink_second->height * 96.0 / ink_first->height, 64, 3);

  Tour(second, {{Over::kLabel, 0, By::kKeyboard, first}});
  EXPECT_EQ(InkOf(first), ink_first);

  Tour(first, {
                  {Over::kLabel, 1, By::kKeyboard, second},
                  {Over::kBackground, 0, By::kMouse, first},
              });
  ExpectRunningQuietly(program_, *window_);
}

TEST_F(MonitorsTest, FirstMonitorAwayFromTheOriginIsReachedByItsItem) {
  const Rect first{400, 0, 1600, 900}, second{2000, 0, 1200, 1024};
  UseMonitors({first, second});
  Start();
  // The program asks for the X screen's origin with the first monitor's
  // size; where the window manager puts it is its own choice.
  const auto hints = CardinalProperty(*window_, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 5u);
  EXPECT_TRUE(hints[0] & (1 | 4)) << "no position asked for";
  EXPECT_EQ(hints[1], 0);
  EXPECT_EQ(hints[2], 0);
  EXPECT_TRUE(WaitFor([&] { return Geometry(*window_).width == first.width; }, 10s));
  const Rect start = Geometry(*window_);
  std::cout << "[ monitors ] start-up with the first monitor at x 400: window manager has " << start
            << "\n";
  EXPECT_EQ(start.y, 0);
  EXPECT_EQ(start.height, first.height);

  Tour(start, {
                  {Over::kBackground, 1, By::kKeyboard, second},
                  {Over::kLabel, 0, By::kMouse, first},
              });
  ExpectRunningQuietly(program_, *window_);
}

// The window manager moved the window at start-up (see above) without the
// form knowing; monitor 0 then moves to the origin. The click must still
// bring the window there, although the form asked for 0,0 once already.
TEST_F(MonitorsTest, RearrangedFirstMonitorIsReachedAfterTheWindowManagerMovedTheWindow) {
  const Rect first{400, 0, 1600, 900}, second{2000, 0, 1200, 1024};
  UseMonitors({first, second});
  Start();
  EXPECT_TRUE(WaitFor([&] { return Geometry(*window_).width == first.width; }, 10s));
  const Rect start = Geometry(*window_);
  const Rect moved_first{0, 0, 1600, 900}, moved_second{1600, 0, 1200, 1024};
  screen_->session.SetMonitors({moved_first, moved_second});
  // The toolkit reads the change before the click that comes after it.
  Tour(start, {
                  {Over::kBackground, 0, By::kKeyboard, moved_first},
                  {Over::kBackground, 1, By::kKeyboard, moved_second},
              });
}

// xrandr's monitor calls alone send no event the toolkit listens to: only
// a program that asks the server at each click sees them.
TEST_F(MonitorsTest, MonitorsChangedWithoutNoticeAreReadAtTheClick) {
  const Rect first{0, 0, 1920, 1080}, second{1920, 0, 1280, 1024};
  UseMonitors({first, second});
  Start();
  ExpectPlaced(first);
  const auto xrandr = [](std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    Capture(args);
  };
  xrandr({"--delmonitor", "M2"});
  // The removed monitor is no target.
  ASSERT_NO_FATAL_FAILURE(PickItem(first, Over::kBackground, 1, By::kKeyboard));
  // The menu opening again shows the click handled; the window stays.
  ASSERT_TRUE(OpenMenuOverBackground(first)) << "window moved to " << Geometry(*window_);
  KeyTap("Escape");
  ASSERT_TRUE(AwaitMenuClosed());
  EXPECT_EQ(Geometry(*window_), first);
  // A monitor added in another place is one.
  const Rect added{2000, 0, 1200, 1000};
  xrandr({"--setmonitor", "M2", "1200/318x1000/265+2000+0", "none"});
  Tour(first, {{Over::kBackground, 1, By::kMouse, added}});
  ExpectRunningQuietly(program_, *window_);
}

// A screen of monitors, the window started on the first and taken on a tour
// of them: each leg puts it on its monitor, fitted.
struct Layout {
  std::string name{};
  std::vector<Rect> monitors{};
  std::vector<Leg> tour{}; // from the first monitor
  // Xft.dpi; and GDK_SCALE, which GTK 2 does not take.
  int dpi = 96, window_scale = 1;
  // Closed at the end by this item of the menu over the background; nullopt:
  // it runs on, quietly.
  std::optional<int> closing_item{};
};

std::ostream& operator<<(std::ostream& os, const Layout& l) { return os << l.name; }

const Layout kLayouts[] = {
    // Over the first monitor's area, sized like the second: the window stays
    // at the top of the screen.
    {.name = "StackedSecondMonitorKeepsTheWindowAtTheTopOfTheScreen",
     .monitors = {{0, 0, 1280, 1024}, {0, 1024, 1920, 1024}},
     .tour = {{Over::kBackground, 1, By::kKeyboard, {0, 0, 1920, 1024}}}},
    // The third item is already "Закрыть": no item for the third monitor.
    {.name = "ThreeMonitorsOfferOnlyTheFirstTwo",
     .monitors = {{0, 0, 1200, 1000}, {1200, 0, 1000, 800}, {2200, 0, 1000, 1000}},
     .tour = {{Over::kLabel, 1, By::kMouse, {1200, 0, 1000, 800}},
              {Over::kBackground, 0, By::kKeyboard, {0, 0, 1200, 1000}}},
     .closing_item = 2},
    // A font of S points is 2.67 S pixels tall at 192 dpi: the box grows with
    // the resolution, and the glyphs are drawn whole, down to their
    // descenders.
    {.name = "At192DpiThePhrasesGlyphsAreWholeOnEachMonitor",
     .monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
     .tour = {{Over::kBackground, 1, By::kKeyboard, {1920, 0, 1280, 1024}}},
     .dpi = 192},
    // GTK 3 with a window scale moves and sizes in its own pixels, `scale` X
    // pixels each, while the monitors are in X pixels: the window still
    // covers each monitor exactly, and shows what that many times 96 dpi
    // shows. GTK 2 has no window scale and takes none.
    {.name = "AtAWindowScaleTheWindowCoversEachMonitorExactly",
     .monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
     .tour = {{Over::kBackground, 1, By::kKeyboard, {1920, 0, 1280, 1024}},
              {Over::kLabel, 0, By::kMouse, {0, 0, 1920, 1080}}},
     .window_scale = 2},
};

class MonitorTour : public MonitorsTest, public testing::WithParamInterface<Layout> {};

TEST_P(MonitorTour, EachItemPlacesTheWindowOnItsMonitor) {
  const Layout& layout = GetParam();
  UseMonitors(layout.monitors);
  if (layout.dpi != 96) SetDpi(layout.dpi);
  std::optional<ScopedEnv> scale;
  if (layout.window_scale != 1) {
    scale.emplace("GDK_SCALE", std::to_string(layout.window_scale).c_str());
    dpi_ = layout.dpi * (GTK_MAJOR_VERSION >= 3 ? layout.window_scale : 1);
  }
  Start();
  const Rect first = layout.monitors[0];
  ExpectPlaced(first);
  std::cout << "[ monitors ] " << layout.name << ": phrase ink on the first monitor "
            << Show(InkOf(first, dpi_)) << "\n";
  Tour(first, layout.tour);
  if (layout.closing_item) {
    const auto menu = OpenMenuOverBackground(layout.tour.empty() ? first : layout.tour.back().to);
    ASSERT_TRUE(menu);
    ChooseItem(*layout.closing_item);
    ExpectClosedByItem();
  } else {
    ExpectRunningQuietly(program_, *window_);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonitorTour, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return info.param.name;
                         });

} // namespace
