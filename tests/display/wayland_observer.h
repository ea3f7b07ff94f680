// The observer of a wlroots compositor's own clients (sway): windows from
// its IPC tree, pixels through screencopy (grim), keys and the pointer
// through a virtual keyboard and pointer of the harness's.
//
// A layer-shell surface is in no tree the compositor publishes. One that
// covers an output is read from the pixels instead: the output filled to
// its edges with one colour, the window's background, learnt when it first
// appears on an output no listed window covers. Its Id carries the client's
// pid (kLayerSurface set), as the program under test is the only client that
// covers an output so.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "display/json.h"
#include "display/observer.h"

namespace harness {

class WaylandSession;
class VirtualPointer;
class VirtualKeyboard;

class WaylandObserver : public WindowObserver {
public:
  static constexpr Id kLayerSurface = Id{1} << 40;
  static constexpr Id kOverSurface = Id{1} << 41; // with kLayerSurface: one over another

  // A layer surface of the same client shown over the middle of the layer
  // surface `w` (a dialog centred on its output), once there is one: its
  // box is what differs there from `w`'s background, which must be plain
  // there before. Geometry() and Picture() read that box anew.
  std::optional<Id> WaitForSurfaceOver(Id w, std::chrono::milliseconds timeout) override;

  // Made before any client shows: notes the colour of an empty output.
  explicit WaylandObserver(const WaylandSession& session);
  ~WaylandObserver() override;

  std::optional<Id> WaitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                  std::string_view title = {}) override;
  Rect Geometry(Id w) override;
  Rect Outer(Id w) override;
  std::optional<std::array<long, 4>> FrameExtents(Id w) override;
  bool ShownAbove(Id w, Id other) override;
  bool KeptAbove(Id w) override;
  bool Focused(Id w) override;
  bool PopupMenuShown() override;
  Image Picture(Id w) override;
  std::string Listed() override;
  void KeyTap(const std::string& keys) override;
  void MouseMove(int x, int y) override;
  void Click(int button) override;
  void Activate(Id w) override;

  // The compositor's picture of `area` of its layout.
  Image Shot(const Rect& area) const;

private:
  using Colour = std::array<std::uint8_t, 3>;
  // The tree's node of a listed window; a null value when it is gone.
  Json Node(Id w) const;
  // The output `colour` fills to its edges, if one does.
  std::optional<Rect> OutputFilledWith(const Colour& colour) const;
  // The open menu's box near the pointer, by its colour.
  std::optional<Rect> MenuBox() const;
  // What differs from `under`'s background in the middle of its output.
  std::optional<Rect> BoxOver(Id under);
  Rect Layout() const; // the outputs' bounding box
  VirtualPointer& Pointer();
  VirtualKeyboard& Keyboard();

  const WaylandSession& session_;
  std::optional<Colour> empty_;      // of an output no client covers
  std::map<Id, Colour> backgrounds_; // of the layer surfaces seen
  std::map<Id, Id> over_;            // a surface over another: the one under it
  std::unique_ptr<VirtualPointer> pointer_;
  std::unique_ptr<VirtualKeyboard> keyboard_;
  int pointer_x_ = 0, pointer_y_ = 0;
};

} // namespace harness
