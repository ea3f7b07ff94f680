#include "unit1.h"

#include <algorithm>
#include <cstddef>

#include "platform/core/runtime.h"
#include "platform/display/screen.h"
#include "platform/process/process.h"
#include "unit1_definition.h"

using namespace platform;

TForm1* Form1 = nullptr;
std::unique_ptr<TStringList> SL;

namespace {

const char* const kAudioFile = "./Velmarin.mp3";

// Moves the window onto monitor `index`, as wide and high as that monitor,
// along the X screen's top edge.
void PlaceOnMonitor(int index) {
  // A monitor detached since start-up has no place to offer.
  if (!Screen->Monitors(index).Exists()) return;
  Form1->SetBorderStyle(bsNone);
  Form1->SetLeft(Screen->Monitors(index).Left());
  Form1->SetTop(0);
  Form1->SetFormStyle(fsStayOnTop);
  Form1->SetHeight(Screen->Monitors(index).Height());
  Form1->SetWidth(Screen->Monitors(index).Width());
  InitLabel();
}

} // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) { ApplyDefinition(*this, Form1Definition()); }

void TForm1::FormCreate(TObject*) {
  Randomize();
  SL = std::make_unique<TStringList>();
  try {
    SL->LoadFromFile(FileDir(ParamStr0()) + "ToRead.txt");
  } catch (const EFOpenError&) {
    // No phrase file: the window runs with an empty list.
  }
  Form1->SetBorderStyle(bsNone);
  Form1->SetFormStyle(fsStayOnTop);
  Form1->SetLeft(0);
  Form1->SetTop(0);
  Form1->SetHeight(Screen->Height());
  Form1->SetWidth(Screen->Width());
  InitLabel();
  if (Screen->MonitorCount() > 1) {
    MenuItem2->SetVisible(true);
    MenuItem3->SetVisible(true);
  }
  ExecMP3(kAudioFile);
}

void TForm1::FormClose(TObject*, TCloseAction&) {
  // No tick may reach the list once it is gone.
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  SL.reset();
}

void TForm1::FormKeyUp(TObject*, std::uint16_t& Key, TShiftState) {
  if (Key == VK_ESCAPE) Form1->Close();
}

void TForm1::MenuItem1Click(TObject*) { Form1->Close(); }

void TForm1::MenuItem2Click(TObject*) { PlaceOnMonitor(0); }

void TForm1::MenuItem3Click(TObject*) { PlaceOnMonitor(1); }

void TForm1::Timer1Timer(TObject*) {
  const std::size_t count = SL->Count();
  if (count == 0) return; // nothing to show: the label keeps what it has
  const auto index = static_cast<std::size_t>(Random(static_cast<std::int64_t>(count)));
  Label1->SetCaption(SL->Strings(index));
  InitLabel();
}

void TForm1::Timer2Timer(TObject*) { ExecMP3(kAudioFile); }

void TForm1::TrackBar1Change(TObject*) {}

void TForm1::TrackBar1KeyUp(TObject*, std::uint16_t&, TShiftState) {}

void TForm1::TrackBar1MouseMove(TObject*, TShiftState, int, int) {
  Timer1->SetInterval(static_cast<std::uint32_t>(TrackBar1->Position()));
}

std::string FileDir(std::string path) {
  while (!path.empty() && path.back() != '/' && path.back() != '\\') path.pop_back();
  return path;
}

void ExecMP3(std::string path) {
  auto process = std::make_unique<TProcess>(nullptr);
  path = '"' + path + '"';
  process->SetCommandLine("mpg123 " + path);
  process->Execute(); // the launcher goes with `process`, also when this throws
}

void InitLabel() {
  TLabel& label = *Form1->Label1;
  if (label.Caption().empty()) label.SetCaption(" ");
  label.SetWidth(Form1->Width());
  // A caption shorter than two bytes is fitted like one of two.
  const std::size_t q = std::max<std::size_t>(label.Caption().size() / 2, 1);
  label.Font().SetSize(static_cast<int>(static_cast<std::size_t>(Form1->Width()) / q));
  // The size is in points, the box in pixels: at 96 dpi a point is 4/3 of a
  // pixel, and a box twice the size holds the glyphs; beyond, the box grows
  // with the resolution, or the glyphs would be cut at its bottom.
  const int size = label.Font().Size() * Screen->PixelsPerInch() / 96;
  label.SetHeight(size * 2);
  label.SetTop(Form1->Height() / 2 - size / 2);
}
