#include "display/wayland_observer.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "display/wayland_session.h"
#include "support/process.h"
#include "support/wait.h"
#ifdef ORVALEN_TEST_VIRTUAL_POINTER
#include "display/wayland/virtual_pointer.h"
#endif
#ifdef ORVALEN_TEST_VIRTUAL_KEYBOARD
#include "display/wayland/virtual_keyboard.h"
#endif

namespace harness {
namespace {

Rect RectOf(const Json& r) {
  return {static_cast<int>(r["x"].Int()), static_cast<int>(r["y"].Int()),
          static_cast<int>(r["width"].Int()), static_cast<int>(r["height"].Int())};
}

bool Meet(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Every window the tree lists (nodes with a client's pid), in stacking
// order within each workspace: tiled first, then floating ones bottom to
// top, a fullscreen one above all.
void ListWindows(const Json& node, std::vector<const Json*>& out) {
  if (!node["pid"].IsNull()) out.push_back(&node);
  for (const Json& child : node["nodes"].items) ListWindows(child, out);
  for (const Json& child : node["floating_nodes"].items) ListWindows(child, out);
}

// Raw PPM (P6, 8 bits), as grim writes it.
Image FromPpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  if (magic != "P6" || max != 255 || width <= 0 || height <= 0)
    throw std::runtime_error("grim: not a picture");
  Image image{width, height, {}};
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  const size_t at = static_cast<size_t>(in.tellg());
  if (data.size() < at + size) throw std::runtime_error("grim: a short picture");
  image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + size));
  return image;
}

// Whether `colour` fills the picture to its edges: the bottom row and both
// side columns below the top quarter (a slider may draw across the top).
bool FilledToEdges(const Image& shot, const std::array<std::uint8_t, 3>& colour) {
  if (shot.width < 2 || shot.height < 4) return false;
  const int top = shot.height / 4;
  return shot.CountDiffering({0, shot.height - 1, shot.width, 1}, colour) == 0 &&
         shot.CountDiffering({0, top, 1, shot.height - top}, colour) == 0 &&
         shot.CountDiffering({shot.width - 1, top, 1, shot.height - top}, colour) == 0;
}

// GTK's menus are drawn white, which neither the window's background nor
// the phrase uses: this many white pixels near the pointer make a menu.
constexpr std::array<std::uint8_t, 3> kMenuColour{255, 255, 255};
constexpr size_t kMenuPixels = 2000;

} // namespace

WaylandObserver::WaylandObserver(const WaylandSession& session) : session_(session) {
  const std::vector<Output> outputs = session_.Outputs();
  if (!outputs.empty()) {
    empty_ = Shot({outputs[0].rect.x, outputs[0].rect.y, 1, 1}).At(0, 0);
  }
  // Before any client: one that binds the seat's pointer later than the
  // device appears misses the first motion and clicks; the keyboard is
  // there from the start as well, its keymap taken.
#ifdef ORVALEN_TEST_VIRTUAL_POINTER
  Pointer();
#endif
#ifdef ORVALEN_TEST_VIRTUAL_KEYBOARD
  Keyboard();
#endif
}
WaylandObserver::~WaylandObserver() = default;

Image WaylandObserver::Shot(const Rect& area) const {
  const std::string geometry = std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                               std::to_string(area.width) + "x" + std::to_string(area.height);
  CommandOptions options;
  options.env = {"WAYLAND_DISPLAY=" + session_.socket()};
  options.timeout = 10s;
  return FromPpm(Capture({"grim", "-t", "ppm", "-g", geometry, "-"}, options));
}

Json WaylandObserver::Node(Id w) const {
  const Json tree = session_.Ipc("get_tree");
  std::vector<const Json*> windows;
  ListWindows(tree, windows);
  for (const Json* node : windows)
    if (static_cast<Id>((*node)["id"].Int()) == w) return *node;
  return {};
}

std::string WaylandObserver::Listed() {
  const Json tree = session_.Ipc("get_tree");
  std::vector<const Json*> windows;
  ListWindows(tree, windows);
  std::ostringstream out;
  for (const Json* node : windows) {
    const Json& n = *node;
    out << "pid " << n["pid"].Int() << " \"" << n["name"].text << "\" " << RectOf(n["rect"])
        << (n["visible"].boolean ? "" : " (not visible)") << "\n";
  }
  return out.str();
}

std::optional<Rect> WaylandObserver::OutputFilledWith(const Colour& colour) const {
  for (const Output& output : session_.Outputs())
    if (FilledToEdges(Shot(output.rect), colour)) return output.rect;
  return std::nullopt;
}

std::optional<WindowObserver::Id> WaylandObserver::WaitForWindow(pid_t pid,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::string_view title) {
  std::optional<Id> found;
  WaitFor(
      [&] {
        const Json tree = session_.Ipc("get_tree");
        std::vector<const Json*> windows;
        ListWindows(tree, windows);
        std::vector<Rect> covered;
        for (const Json* node : windows) {
          const Json& n = *node;
          if (n["visible"].boolean) covered.push_back(RectOf(n["rect"]));
          if (n["pid"].Int() == pid && n["visible"].boolean &&
              (title.empty() || n["name"].text == title)) {
            found = static_cast<Id>(n["id"].Int());
            return true;
          }
        }
        // A layer surface of its: an output no listed window covers, filled
        // with one colour other than the compositor's own.
        for (const Output& output : session_.Outputs()) {
          if (std::any_of(covered.begin(), covered.end(),
                          [&](const Rect& r) { return Meet(r, output.rect); }))
            continue;
          const Image shot = Shot(output.rect);
          const Colour colour = shot.At(0, shot.height - 1);
          if (empty_ && colour == *empty_) continue;
          if (std::any_of(backgrounds_.begin(), backgrounds_.end(),
                          [&](const auto& known) { return known.second == colour; }))
            continue;
          if (!FilledToEdges(shot, colour)) continue;
          found = kLayerSurface | static_cast<Id>(pid);
          backgrounds_[*found] = colour;
          return true;
        }
        return false;
      },
      timeout, 50ms);
  return found;
}

std::optional<Rect> WaylandObserver::BoxOver(Id under) {
  const Rect output = Geometry(under);
  if (output.width <= 0) return std::nullopt;
  const Colour background = backgrounds_.at(under);
  const Rect middle{output.x + output.width / 4, output.y + output.height / 4, output.width / 2,
                    output.height / 2};
  const Image shot = Shot(middle);
  int left = shot.width, right = -1, top = shot.height, bottom = -1;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.At(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // A cursor is smaller than any dialog.
  if (right - left < 64 || bottom - top < 64) return std::nullopt;
  return Rect{middle.x + left, middle.y + top, right - left + 1, bottom - top + 1};
}

std::optional<WindowObserver::Id>
WaylandObserver::WaitForSurfaceOver(Id w, std::chrono::milliseconds timeout) {
  if (!(w & kLayerSurface) || !backgrounds_.count(w)) return std::nullopt;
  if (!WaitFor([&] { return BoxOver(w).has_value(); }, timeout, 100ms)) return std::nullopt;
  const Id over = w | kOverSurface;
  over_[over] = w;
  return over;
}

Rect WaylandObserver::Geometry(Id w) {
  if (const auto under = over_.find(w); under != over_.end())
    return BoxOver(under->second).value_or(Rect{});
  if (w & kLayerSurface) {
    const auto it = backgrounds_.find(w);
    if (it == backgrounds_.end()) return {};
    return OutputFilledWith(it->second).value_or(Rect{});
  }
  const Json node = Node(w);
  if (node.IsNull()) return {};
  const Rect outer = RectOf(node["rect"]), inner = RectOf(node["window_rect"]);
  return {outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
}

// The compositor draws nothing around a layer surface: what shows of it is
// the output it fills, which Geometry() reads to the edges.
Rect WaylandObserver::Outer(Id w) {
  if (w & kLayerSurface) return Geometry(w);
  const Json node = Node(w);
  if (node.IsNull()) return {};
  Rect outer = RectOf(node["rect"]);
  const Rect title = RectOf(node["deco_rect"]);
  outer.y -= title.height;
  outer.height += title.height;
  return outer;
}

std::optional<std::array<long, 4>> WaylandObserver::FrameExtents(Id) { return std::nullopt; }

bool WaylandObserver::ShownAbove(Id w, Id other) {
  if (const auto under = over_.find(w); under != over_.end())
    return under->second == other && BoxOver(other).has_value();
  if (w & kLayerSurface) {
    // Over the other where they meet: still filling its output to the edges.
    const Rect mine = Geometry(w);
    return mine.width > 0 && Meet(mine, Outer(other));
  }
  if (other & kLayerSurface) {
    // A window over the surface shows its own pixels there, not a plain
    // field of the surface's background.
    const auto it = backgrounds_.find(other);
    const Rect area = Outer(w);
    if (it == backgrounds_.end() || area.width <= 0) return false;
    const Image shot = Shot(area);
    return shot.CountDiffering({0, 0, shot.width, shot.height}, it->second) * 200 >
           static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height);
  }
  const Json tree = session_.Ipc("get_tree");
  std::vector<const Json*> windows;
  ListWindows(tree, windows);
  int mine = -1, theirs = -1;
  for (size_t i = 0; i < windows.size(); ++i) {
    const Id id = static_cast<Id>((*windows[i])["id"].Int());
    const int rank = static_cast<int>(i) + ((*windows[i])["fullscreen_mode"].Int() ? 100000 : 0);
    if (id == w) mine = rank;
    if (id == other) theirs = rank;
  }
  return mine >= 0 && theirs >= 0 && mine > theirs;
}

// A layer surface on its layer is held there by the compositor: seen as
// held above every listed window on its output.
bool WaylandObserver::KeptAbove(Id w) {
  if (!(w & kLayerSurface)) return false;
  return Geometry(w).width > 0;
}

// sway names the keyboard's node in its seat; a layer surface it gives
// the keyboard to on a click, or for good, is no node, and the seat then
// names none (0). One that took it as it mapped and then asked for it on
// demand only is named as the workspace under it on sway 1.10: seen as not
// focused, though it has the keyboard.
bool WaylandObserver::Focused(Id w) {
  if (w & kLayerSurface) {
    const Json seats = session_.Ipc("get_seats");
    return !seats.items.empty() && seats.items[0]["focus"].Int() == 0 && Geometry(w).width > 0;
  }
  const Json node = Node(w);
  return !node.IsNull() && node["focused"].boolean;
}

Rect WaylandObserver::Layout() const {
  int width = 0, height = 0;
  for (const Output& output : session_.Outputs()) {
    width = std::max(width, output.rect.x + output.rect.width);
    height = std::max(height, output.rect.y + output.rect.height);
  }
  return {0, 0, width, height};
}

std::optional<Rect> WaylandObserver::MenuBox() const {
  // A menu opens beside the pointer, down and right unless an edge is near.
  const Rect layout = Layout();
  const int x = std::clamp(pointer_x_ - 400, 0, std::max(0, layout.width - 800));
  const int y = std::clamp(pointer_y_ - 300, 0, std::max(0, layout.height - 600));
  const Image shot = Shot({x, y, std::min(800, layout.width), std::min(600, layout.height)});
  // The tallest run of rows with a wide white stretch (a slider's knob is
  // white too, but narrow), then the columns white through most of it.
  constexpr int kWide = 60;
  int best_top = 0, best_height = 0;
  for (int row = 0, run = 0; row <= shot.height; ++row) {
    const bool wide = row < shot.height &&
                      static_cast<int>(shot.width - shot.CountDiffering({0, row, shot.width, 1},
                                                                        kMenuColour)) >= kWide;
    run = wide ? run + 1 : 0;
    if (run > best_height) {
      best_height = run;
      best_top = row - run + 1;
    }
  }
  int left = -1, right = -1;
  for (int column = 0; column < shot.width; ++column) {
    const size_t other = shot.CountDiffering({column, best_top, 1, best_height}, kMenuColour);
    if (static_cast<int>(other) * 2 < best_height) {
      if (left < 0) left = column;
      right = column;
    }
  }
  if (left < 0 ||
      static_cast<size_t>(best_height) * static_cast<size_t>(right - left + 1) < kMenuPixels)
    return std::nullopt;
  return Rect{x + left, y + best_top, right - left + 1, best_height};
}

bool WaylandObserver::PopupMenuShown() { return MenuBox().has_value(); }

Image WaylandObserver::Picture(Id w) {
  const Rect area = Geometry(w);
  if (area.width <= 0) throw std::runtime_error("WaylandObserver: the window is not shown");
  return Shot(area);
}

void WaylandObserver::KeyTap(const std::string& keys) {
#ifdef ORVALEN_TEST_VIRTUAL_KEYBOARD
  Keyboard().Tap(keys);
#else
  (void)keys;
  Keyboard();
#endif
}

VirtualKeyboard& WaylandObserver::Keyboard() {
#ifdef ORVALEN_TEST_VIRTUAL_KEYBOARD
  if (!keyboard_) keyboard_ = std::make_unique<VirtualKeyboard>(session_.socket());
  return *keyboard_;
#else
  throw std::runtime_error("WaylandObserver: built without xkbcommon, no keyboard");
#endif
}

VirtualPointer& WaylandObserver::Pointer() {
#ifdef ORVALEN_TEST_VIRTUAL_POINTER
  if (!pointer_) {
    const Rect layout = Layout();
    pointer_ = std::make_unique<VirtualPointer>(session_.socket(), layout.width, layout.height);
  }
  return *pointer_;
#else
  throw std::runtime_error("WaylandObserver: built without wayland-client, no pointer");
#endif
}

void WaylandObserver::MouseMove(int x, int y) {
#ifdef ORVALEN_TEST_VIRTUAL_POINTER
  Pointer().MoveTo(x, y);
#else
  Pointer();
#endif
  pointer_x_ = x;
  pointer_y_ = y;
}

void WaylandObserver::Click(int button) {
#ifdef ORVALEN_TEST_VIRTUAL_POINTER
  Pointer().Click(button);
#else
  (void)button;
  Pointer();
#endif
}

// A user clicks into a layer surface to give it the keyboard (over its
// lower part, where only the background lies); a listed window is focused
// through the compositor.
void WaylandObserver::Activate(Id w) {
  if (w & kLayerSurface) {
    const Rect r = Geometry(w);
    if (r.width <= 0) return;
    MouseMove(r.x + r.width / 2, r.y + r.height - 40);
    Click(1);
    return;
  }
  session_.Ipc("command", {"[con_id=" + std::to_string(w) + "]", "focus"});
}

} // namespace harness
