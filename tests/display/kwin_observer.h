// The observer of kwin_wayland's clients, Wayland and XWayland alike, read
// through kwin's own interfaces on its session bus: windows, stacking and
// focus from a script of its scripting interface (printed to its log, the
// one way a script's answer comes out), pixels from its ScreenShot2
// interface, input through its fake input protocol.
//
// kwin gives a window a new uuid each time it is mapped (a layer-shell
// surface moved to another output is mapped anew), so an Id names what was
// asked for, a client's window with a title, and is looked up again at each
// question. A layer-shell surface has no title there: asked for a title no
// window of the client bears, the untitled surface that fills an output
// answers, once (the program under test has one such window), and after it
// an untitled one that does not (its error dialog, a layer surface too).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/compositor_session.h"
#include "display/observer.h"

typedef struct _GDBusConnection GDBusConnection;

namespace harness {

class FakeInput;

// What the observer's scripts print begins with this, in kwin's log.
inline constexpr const char* kObserverScript = "orvalen-observer-";

// Where a running kwin is reached.
struct KWinEndpoints {
  std::string socket;           // its Wayland socket, an absolute path
  std::string bus;              // its session bus's address
  std::filesystem::path log;    // its stderr, where scripts print
  std::filesystem::path folder; // for the scripts written for it
};

// kwin lets a process take screenshots only when a desktop file names its
// executable with this key; the session writes it into kwin's data folder
// (applications/) before kwin starts.
std::string ScreenshotDesktopEntry(const std::filesystem::path& executable);

class KWinObserver : public WindowObserver {
public:
  // kwin's layer of the windows kept above (its scripts read a window's
  // layer as a number: normal windows 2, a layer-shell overlay 10).
  static constexpr int kAboveLayer = 4;

  // A window as one script saw it.
  struct Seen {
    pid_t pid = 0;
    std::string uuid, caption;
    int stacking = 0; // its place in the stacking order, higher above
    int layer = 0;
    bool active = false, popup = false, keep_above = false, no_border = false;
    Rect frame;
  };

  explicit KWinObserver(KWinEndpoints endpoints);
  ~KWinObserver() override;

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
  void KeyTap(const std::string& keys) override;
  void MouseMove(int x, int y) override;
  void Click(int button) override;
  void Activate(Id w) override;
  // kwin lists layer surfaces: an untitled one of the client that fills no
  // output.
  std::optional<Id> WaitForSurfaceOver(Id w, std::chrono::milliseconds timeout) override;

  // Every managed window, bottom to top.
  std::vector<Seen> Windows();
  // kwin's outputs ("screens") in its order, named by their place there.
  std::vector<Output> Outputs();
  // kwin's picture of `area` of its layout.
  Image Shot(const Rect& area);
  // Why kwin gives no pictures, when it does not; empty when it does.
  std::string NoPictures();
  // Makes the input device now, before any client of the test's: a client
  // that binds the seat's pointer only as it appears misses the first
  // clicks (Xwayland too). Throws where kwin offers none.
  void MakeInputDevice() { Input(); }

private:
  // What an Id names: a window bearing the title, or an untitled one (a
  // layer surface, which has no title there): the one that fills an output
  // (the program's window) or one that does not (its dialog).
  enum class Match { kTitled, kFillingOutput, kUntitled };
  struct Asked {
    pid_t pid;
    std::string title;
    Match match = Match::kTitled;
  };
  // The window `w` names now; throws std::runtime_error when it has none.
  Seen Find(Id w);
  std::optional<Seen> Lookup(const Asked& asked, const std::vector<Seen>& windows) const;
  // Runs `body` as a script and returns the lines it printed with print(tag + ...).
  std::vector<std::string> RunScript(const std::string& body);
  // ScreenShot2's picture of the window `uuid`, or of `area` when it is empty.
  Image Capture(const std::string& uuid, const Rect& area);
  FakeInput& Input();

  KWinEndpoints endpoints_;
  GDBusConnection* bus_ = nullptr;
  std::vector<Asked> asked_;    // Id n names asked_[n - 1]
  std::vector<Output> outputs_; // read once
  int scripts_ = 0;
  std::unique_ptr<FakeInput> input_;
};

} // namespace harness
