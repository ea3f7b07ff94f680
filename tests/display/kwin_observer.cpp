/*
 * Answers each question about windows from a fresh snapshot: RunScript has kwin run a small script
 * and collects what it printed from kwin's log, Windows parses the lines into Seen records, and
 * Lookup picks the one an Id stands for. Ids come from WaitForWindow and WaitForSurfaceOver and
 * index asked_, which only grows, so they stay usable for the observer's life. Pixels take another
 * way, through a pipe handed to kwin in a D-Bus call. Input goes through a FakeInput that is made
 * once and kept.
 */
#include "display/kwin_observer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "display/wayland/fake_input.h"
#include "support/wait.h"

namespace harness {
namespace {

const char* const kService = "org.kde.KWin";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Takes over the error and frees it, so it must not be used afterwards; a null one gives a stock
// message.
std::string Consume(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// A call on kwin's bus that must succeed.
Variant Call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
             GVariant* parameters, const char* reply) {
  GError* error = nullptr;
  // The call takes over floating `parameters`, so callers pass g_variant_new's result and free
  // nothing. A reply of another type than `reply` counts as an error; with a null `reply` the type
  // is not checked.
  GVariant* result = g_dbus_connection_call_sync(bus, kService, path, interface, method, parameters,
                                                 reply ? G_VARIANT_TYPE(reply) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!result)
    throw std::runtime_error(std::string("KWinObserver: ") + method + ": " + Consume(error));
  return Variant(result);
}

// What the scripts use, in the words of kwin 5 (clientList, activeClient,
// numScreens) and of kwin 6 (windowList, activeWindow, screens), whichever
// this one has: a release's own kwin may be either.
const char* const kScriptPrelude =
    "  const windows = () => workspace.windowList ? workspace.windowList()\n"
    "                                             : workspace.clientList();\n"
    "  const activate = (w) => {\n"
    "    if ('activeWindow' in workspace) workspace.activeWindow = w;\n"
    "    else workspace.activeClient = w;\n"
    "  };\n"
    "  const screens = () => {\n"
    "    const all = [];\n"
    "    if (workspace.screens)\n"
    "      for (let i = 0; i < workspace.screens.length; ++i) "
    "all.push(workspace.screens[i].geometry);\n"
    "    else\n"
    "      for (let i = 0; i < workspace.numScreens; ++i)\n"
    "        all.push(workspace.clientArea(KWin.ScreenArea, i, 1));\n"
    "    return all;\n"
    "  };\n";

// The fields a script prints of a window, tab-separated, its caption last.
const char* const kWindowLine =
    "w.pid + '\\t' + w.internalId + '\\t' + w.stackingOrder + '\\t' + w.layer + '\\t' + "
    "(w.active ? 1 : 0) + '\\t' + (w.popupWindow ? 1 : 0) + '\\t' + (w.keepAbove ? 1 : 0) + "
    "'\\t' + (w.noBorder ? 1 : 0) + '\\t' + Math.round(w.frameGeometry.x) + '\\t' + "
    "Math.round(w.frameGeometry.y) + '\\t' + Math.round(w.frameGeometry.width) + '\\t' + "
    "Math.round(w.frameGeometry.height) + '\\t' + String(w.caption).replace(/[\\t\\n]/g, ' ')";

// The comparisons are strict, so rectangles that only touch do not meet: one covering x 0 to 100
// and one starting at x 100 share no pixel.
bool Meet(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

KWinObserver::Seen ParseWindow(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  // The count is tested before getline, so that after the twelfth field the loop stops without
  // eating the caption.
  for (std::string field; fields.size() < 12 && std::getline(in, field, '\t');)
    fields.push_back(field);
  std::string caption;
  // The rest of the line is the caption. For an untitled window nothing is left, getline fails and
  // the caption stays empty, which is what Lookup's untitled matches test for.
  std::getline(in, caption);
  if (fields.size() < 12)
    throw std::runtime_error("KWinObserver: a window line cut short: " + line);
  KWinObserver::Seen seen;
  seen.pid = static_cast<pid_t>(std::stol(fields[0]));
  seen.uuid = fields[1];
  seen.stacking = std::stoi(fields[2]);
  seen.layer = std::stoi(fields[3]);
  seen.active = fields[4] == "1";
  seen.popup = fields[5] == "1";
  seen.keep_above = fields[6] == "1";
  seen.no_border = fields[7] == "1";
  seen.frame = {std::stoi(fields[8]), std::stoi(fields[9]), std::stoi(fields[10]),
                std::stoi(fields[11])};
  seen.caption = caption;
  return seen;
}

} // namespace

std::string ScreenshotDesktopEntry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=orvalen tests\nNoDisplay=true\nExec=" +
         executable.string() + "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
}

KWinObserver::KWinObserver(KWinEndpoints endpoints) : endpoints_(std::move(endpoints)) {
  GError* error = nullptr;
  // This makes a connection of the observer's own, not the process's shared one, so the destructor
  // may close it. The message bus flag makes it register with the bus, which calls to kwin by its
  // well-known name need.
  bus_ = g_dbus_connection_new_for_address_sync(
      endpoints_.bus.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus_)
    throw std::runtime_error("KWinObserver: cannot reach kwin's bus " + endpoints_.bus + ": " +
                             Consume(error));
}

KWinObserver::~KWinObserver() {
  input_.reset();
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

std::vector<std::string> KWinObserver::RunScript(const std::string& body) {
  // The running number gives each script its own file, its own name in kwin and its own mark in
  // the log, so a late line of an earlier script is not taken for this one's.
  const std::string tag = kObserverScript + std::to_string(++scripts_);
  const std::filesystem::path file = endpoints_.folder / (tag + ".js");
  {
    // The block closes the file, and so flushes it, before kwin is told to load it.
    std::ofstream out(file);
    // The function around the body keeps its constants out of the global scope. The tab that
    // closes the tag also keeps script 1's mark from matching the lines of script 10.
    out << "(function () {\n  const tag = '" << tag << "\\t';\n"
        << kScriptPrelude << body << "\n  print(tag + 'end');\n})();\n";
    if (!out) throw std::runtime_error("KWinObserver: cannot write " + file.string());
  }
  // Only what the log gains from here on is this script's.
  std::error_code ec;
  // The size must be taken before the script is loaded, or its first lines could be skipped.
  const auto start = std::filesystem::file_size(endpoints_.log, ec);
  const std::string marker = "js: " + tag + "\t";
  Call(bus_, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
       g_variant_new("(ss)", file.c_str(), tag.c_str()), "(i)");
  Call(bus_, "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr);
  std::vector<std::string> lines;
  const bool ended = WaitFor(
      [&] {
        std::ifstream in(endpoints_.log);
        // If the size could not be read, the search starts at the top of the log, and the marker
        // alone picks out the lines.
        in.seekg(ec ? 0 : static_cast<std::streamoff>(start));
        // Each poll reads again from `start`, so what an earlier, unfinished pass gathered is
        // dropped; otherwise lines would appear twice.
        lines.clear();
        for (std::string line; std::getline(in, line);) {
          const auto at = line.find(marker);
          if (at == std::string::npos) continue;
          const std::string printed = line.substr(at + marker.size());
          // Only a pass that reaches the end line counts, so a line caught half written is read
          // again on the next poll.
          if (printed == "end") return true;
          lines.push_back(printed);
        }
        return false;
      },
      10s, 2ms);
  // Unloading and removing come before the check of `ended`, so a script that timed out is cleared
  // away as well.
  Call(bus_, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
       g_variant_new("(s)", tag.c_str()), "(b)");
  std::filesystem::remove(file, ec);
  if (!ended) throw std::runtime_error("KWinObserver: the script " + tag + " printed no end");
  return lines;
}

std::vector<KWinObserver::Seen> KWinObserver::Windows() {
  std::vector<Seen> windows;
  for (const std::string& line :
       RunScript(std::string("  for (const w of windows()) print(tag + ") + kWindowLine + ");"))
    windows.push_back(ParseWindow(line));
  // Lookup relies on this order: it walks the list from the back to meet the topmost window first.
  std::sort(windows.begin(), windows.end(),
            [](const Seen& a, const Seen& b) { return a.stacking < b.stacking; });
  return windows;
}

std::vector<Output> KWinObserver::Outputs() {
  std::vector<Output> outputs;
  for (const std::string& line : RunScript("  const all = screens();\n"
                                           "  for (let i = 0; i < all.length; ++i)\n"
                                           "    print(tag + i + '\\t' + all[i].x + '\\t' + "
                                           "all[i].y + '\\t' + all[i].width + '\\t' +\n"
                                           "          all[i].height);")) {
    std::istringstream in(line);
    Output output;
    int index = 0;
    Rect& r = output.rect;
    if (!(in >> index >> r.x >> r.y >> r.width >> r.height))
      throw std::runtime_error("KWinObserver: an output line cut short: " + line);
    // The name is given before the outputs are put in layout order, so it keeps kwin's index:
    // "screen 1" may well come first in the result.
    output.name = "screen " + std::to_string(index);
    outputs.push_back(output);
  }
  return InLayoutOrder(std::move(outputs));
}

// The topmost window of the client that is no pop-up and is what `asked`
// names.
std::optional<KWinObserver::Seen> KWinObserver::Lookup(const Asked& asked,
                                                       const std::vector<Seen>& windows) const {
  // Filling an output means having exactly its rectangle. With a single output of 1920x1080 at
  // 0,0, an untitled surface of that frame matches kFillingOutput, and one of 600x200 matches
  // kUntitled.
  const auto fills = [&](const Seen& w) {
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [&](const Output& o) { return o.rect == w.frame; });
  };
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if (w->pid != asked.pid || w->popup) continue;
    switch (asked.match) {
    case Match::kTitled:
      // An empty title accepts the client's topmost window whatever its caption, untitled ones
      // included.
      if (asked.title.empty() || w->caption == asked.title) return *w;
      break;
    case Match::kFillingOutput:
      if (w->caption.empty() && fills(*w)) return *w;
      break;
    case Match::kUntitled:
      if (w->caption.empty() && !fills(*w)) return *w;
      break;
    }
  }
  return std::nullopt;
}

std::optional<WindowObserver::Id>
KWinObserver::WaitForWindow(pid_t pid, std::chrono::milliseconds timeout, std::string_view title) {
  // Lookup compares frames with outputs_, so it must be filled before the first look. It is not
  // read again, so a later change of the layout goes unnoticed.
  if (outputs_.empty()) outputs_ = Outputs();
  Asked asked{pid, std::string(title)};
  // The surface that fills an output is handed out once for each pid. After that a title no window
  // bears can only mean the untitled surface that does not fill one.
  const bool window_named = std::any_of(asked_.begin(), asked_.end(), [&](const Asked& a) {
    return a.pid == pid && a.match == Match::kFillingOutput;
  });
  // The order is the preference: a window that bears the title wins over untitled ones within the
  // same snapshot. Without a title, kTitled alone accepts any caption.
  std::vector<Match> tried = {Match::kTitled};
  if (!title.empty()) {
    if (!window_named) tried.push_back(Match::kFillingOutput);
    tried.push_back(Match::kUntitled);
  }
  const bool found = WaitFor(
      [&] {
        const std::vector<Seen> windows = Windows();
        for (const Match match : tried) {
          // When the lambda returns true, `asked` still holds the kind that matched, and that is
          // what gets stored, so later lookups use the same rule.
          asked.match = match;
          if (Lookup(asked, windows)) return true;
        }
        return false;
      },
      timeout, 50ms);
  if (!found) return std::nullopt;
  // Only a request that found its window becomes an Id. The size after the push is the Id, so Ids
  // start at 1 and 0 names nothing.
  asked_.push_back(asked);
  return static_cast<Id>(asked_.size());
}

std::optional<WindowObserver::Id>
KWinObserver::WaitForSurfaceOver(Id w, std::chrono::milliseconds timeout) {
  if (w == 0 || w > asked_.size()) throw std::invalid_argument("KWinObserver: no such window id");
  // Looks for an untitled surface of the same client. outputs_ is filled by now, since the first
  // Id can only have come from WaitForWindow.
  Asked asked{asked_[w - 1].pid, {}, Match::kUntitled};
  std::optional<Seen> surface, window;
  const bool found = WaitFor(
      [&] {
        const std::vector<Seen> windows = Windows();
        surface = Lookup(asked, windows);
        // Both are looked up in the same snapshot, and the window anew at each poll, so the
        // overlap is tested on frames that held at one moment, even while the window moves.
        window = Lookup(asked_[w - 1], windows);
        return surface && window && Meet(surface->frame, window->frame);
      },
      timeout, 50ms);
  if (!found) return std::nullopt;
  asked_.push_back(asked);
  return static_cast<Id>(asked_.size());
}

// A window mapped anew is briefly none: only one gone for a while is gone.
KWinObserver::Seen KWinObserver::Find(Id w) {
  if (w == 0 || w > asked_.size()) throw std::invalid_argument("KWinObserver: no such window id");
  const Asked& asked = asked_[w - 1];
  std::optional<Seen> seen;
  std::vector<Seen> windows;
  // The lambda also stores the last list of windows, which the error below prints if the window
  // has not come back within two seconds.
  if (WaitFor([&] { return (seen = Lookup(asked, windows = Windows())).has_value(); }, 2s, 20ms))
    return *seen;
  std::string listed;
  for (const Seen& other : windows)
    listed += " [pid " + std::to_string(other.pid) + " '" + other.caption + "' layer " +
              std::to_string(other.layer) + (other.popup ? " pop-up" : "") + "]";
  throw std::runtime_error("KWinObserver: the window of pid " + std::to_string(asked.pid) +
                           " is gone; kwin has" + (listed.empty() ? " none" : listed));
}

// kwin's frame geometry is the window's own where it draws no frame, as
// here (its stock decoration, Breeze, is another package).
Rect KWinObserver::Geometry(Id w) { return Find(w).frame; }
Rect KWinObserver::Outer(Id w) { return Find(w).frame; }

std::optional<std::array<long, 4>> KWinObserver::FrameExtents(Id w) {
  // A window without a border has extents of zero. For one that kwin decorates the extents are not
  // known here, hence no value instead of a guess.
  if (Find(w).no_border) return std::array<long, 4>{0, 0, 0, 0};
  return std::nullopt;
}

bool KWinObserver::ShownAbove(Id w, Id other) {
  // One snapshot serves both windows, since stacking numbers from two scripts might not belong to
  // the same order. Unlike Find this does not wait: if either window is missing at this moment,
  // the answer is false.
  const std::vector<Seen> windows = Windows();
  const auto a = Lookup(asked_.at(w - 1), windows), b = Lookup(asked_.at(other - 1), windows);
  return a && b && a->stacking > b->stacking;
}

// Held above by the window rule of keep-above, or by a layer above the
// normal windows' (a layer-shell surface's overlay).
bool KWinObserver::KeptAbove(Id w) {
  const Seen seen = Find(w);
  return seen.keep_above || seen.layer >= kAboveLayer;
}

bool KWinObserver::Focused(Id w) { return Find(w).active; }

bool KWinObserver::PopupMenuShown() {
  for (const Seen& w : Windows())
    if (w.popup) return true;
  return false;
}

Image KWinObserver::Capture(const std::string& uuid, const Rect& area) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("KWinObserver: pipe2 failed");
  std::unique_ptr<GUnixFDList, Unref> sent(g_unix_fd_list_new());
  // The list keeps a duplicate of the write end, so ours can be closed at once.
  g_unix_fd_list_append(sent.get(), fds[1], nullptr);
  ::close(fds[1]);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  // The final 0 is not a descriptor but the index of the pipe's write end in the list sent along.
  // Just one of the two branches runs, which matters because g_variant_new uses up the options
  // builder.
  GVariant* parameters =
      uuid.empty() ? g_variant_new("(iiuua{sv}h)", area.x, area.y, static_cast<guint>(area.width),
                                   static_cast<guint>(area.height), &options, 0)
                   : g_variant_new("(sa{sv}h)", uuid.c_str(), &options, 0);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus_, kService, "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
      uuid.empty() ? "CaptureArea" : "CaptureWindow", parameters, G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 10000, sent.get(), nullptr, nullptr, &error);
  // Drops the list's duplicate of the write end. While this process held it open, a read after a
  // short picture would wait forever instead of meeting the end of the data.
  sent.reset();
  if (!reply) {
    ::close(fds[0]);
    throw std::runtime_error("KWinObserver: no screenshot: " + Consume(error));
  }
  const Variant held(reply);
  const Variant results(g_variant_get_child_value(reply, 0));
  // g_variant_lookup leaves its target alone when a key is missing, so these zeros stand for "not
  // given"; a missing format then fails the check below.
  guint width = 0, height = 0, stride = 0, format = 0;
  g_variant_lookup(results.get(), "width", "u", &width);
  g_variant_lookup(results.get(), "height", "u", &height);
  g_variant_lookup(results.get(), "stride", "u", &stride);
  g_variant_lookup(results.get(), "format", "u", &format);
  // QImage's 32-bit formats (RGB32, ARGB32 and premultiplied): B, G, R, A
  // in memory on this byte order.
  if (format < 4 || format > 6 || stride < width * 4) {
    ::close(fds[0]);
    throw std::runtime_error("KWinObserver: a screenshot in format " + std::to_string(format));
  }
  std::vector<std::uint8_t> raw(static_cast<size_t>(stride) * height);
  size_t got = 0;
  // A pipe hands over the picture in pieces, so reading goes on until the whole size is in. An
  // interrupted read is tried again; the end of the data or an error leaves the loop with `got`
  // too small.
  while (got < raw.size()) {
    const ssize_t n = ::read(fds[0], raw.data() + got, raw.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  if (got < raw.size()) throw std::runtime_error("KWinObserver: a screenshot cut short");
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (guint y = 0; y < height; ++y)
    for (guint x = 0; x < width; ++x) {
      // Source rows are `stride` bytes apart and may be padded, while the result is packed. With
      // width 100 and stride 416, pixel x 2, y 1 is read at 416 + 8 = 424 and written at (100 + 2)
      // * 3 = 306. Red and blue change places and the fourth byte is dropped.
      const std::uint8_t* px = raw.data() + static_cast<size_t>(y) * stride + x * 4;
      std::uint8_t* out = image.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
    }
  return image;
}

// ScreenShot2 is an effect of kwin's, which needs its OpenGL compositing:
// kwin 6's virtual backend draws with QPainter where there is no DRM render
// node, and then has none.
std::string KWinObserver::NoPictures() {
  try {
    const Variant xml = Call(bus_, "/org/kde/KWin/ScreenShot2",
                             "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
    // Borrowed from `xml`, so it is only good while that lives.
    const char* text = nullptr;
    g_variant_get(xml.get(), "(&s)", &text);
    if (text && std::string(text).find("org.kde.KWin.ScreenShot2") != std::string::npos) return {};
  } catch (const std::runtime_error&) {
    // No such object.
  }
  // Stays "?" when the property cannot be read, so the reason is still given.
  std::string compositing = "?";
  try {
    const Variant type =
        Call(bus_, "/Compositor", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.kwin.Compositing", "compositingType"), "(v)");
    // The property comes wrapped twice, as a variant within the reply's tuple, so both layers are
    // taken off before the string is read.
    const Variant value(g_variant_get_child_value(type.get(), 0));
    const Variant inner(g_variant_get_variant(value.get()));
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING))
      compositing = g_variant_get_string(inner.get(), nullptr);
  } catch (const std::runtime_error&) {
  }
  return "kwin offers no ScreenShot2 (its compositing here: " + compositing +
         "), so no window's pixels can be read";
}

// An empty uuid is what makes Capture take an area, so each of these two leaves the argument it
// does not use empty.
Image KWinObserver::Picture(Id w) { return Capture(Find(w).uuid, {}); }
Image KWinObserver::Shot(const Rect& area) { return Capture({}, area); }

FakeInput& KWinObserver::Input() {
#ifdef ORVALEN_TEST_FAKE_INPUT
  // Made on the first call and kept, so all input comes from one device. MakeInputDevice calls
  // this early for that effect alone.
  if (!input_) input_ = std::make_unique<FakeInput>(endpoints_.socket);
  return *input_;
#else
  throw std::runtime_error("KWinObserver: built without wayland-client, no input");
#endif
}

#ifdef ORVALEN_TEST_FAKE_INPUT
void KWinObserver::KeyTap(const std::string& keys) { Input().KeyTap(keys); }
void KWinObserver::MouseMove(int x, int y) { Input().MoveTo(x, y); }
void KWinObserver::Click(int button) { Input().Click(button); }
#else
// Without wayland-client Input throws, so a test that needs input fails here instead of going on
// with nothing pressed.
void KWinObserver::KeyTap(const std::string&) { Input(); }
void KWinObserver::MouseMove(int, int) { Input(); }
void KWinObserver::Click(int) { Input(); }
#endif

void KWinObserver::Activate(Id w) {
  const std::string uuid = Find(w).uuid;
  // The uuid is the text an earlier script printed of internalId. If the window is mapped anew
  // between the two scripts, none matches and nothing is activated. This returns once the script
  // has ended; Focused tells whether the window became active.
  RunScript("  for (const w of windows())\n    if (w.internalId == '" + uuid + "') activate(w);");
}

} // namespace harness
