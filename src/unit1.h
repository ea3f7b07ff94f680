// The main window and the program's own routines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/text/string_list.h"
#include "platform/widgets/form.h"
#include "platform/widgets/label.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/timer.h"
#include "platform/widgets/track_bar.h"

class TForm1 : public platform::TForm {
public:
  explicit TForm1(platform::TComponent* owner);

  platform::TLabel* Label1 = nullptr;
  platform::TMenuItem* MenuItem1 = nullptr;
  platform::TMenuItem* MenuItem2 = nullptr;
  platform::TMenuItem* MenuItem3 = nullptr;
  platform::TPopupMenu* PopupMenu1 = nullptr;
  platform::TTimer* Timer1 = nullptr;
  platform::TTimer* Timer2 = nullptr;
  platform::TTrackBar* TrackBar1 = nullptr;

  void FormClose(platform::TObject* Sender, platform::TCloseAction& CloseAction);
  void FormCreate(platform::TObject* Sender);
  void FormKeyUp(platform::TObject* Sender, std::uint16_t& Key, platform::TShiftState Shift);
  void MenuItem1Click(platform::TObject* Sender);
  void MenuItem2Click(platform::TObject* Sender);
  void MenuItem3Click(platform::TObject* Sender);
  void Timer1Timer(platform::TObject* Sender);
  void Timer2Timer(platform::TObject* Sender);
  void TrackBar1Change(platform::TObject* Sender);
  void TrackBar1KeyUp(platform::TObject* Sender, std::uint16_t& Key, platform::TShiftState Shift);
  void TrackBar1MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
};

extern TForm1* Form1;
// The phrase list: from the creation handler until the close handler.
extern std::unique_ptr<platform::TStringList> SL;

// The directory part of a path, up to and including its last "/" or "\".
std::string FileDir(std::string path);
// Starts the audio player on `path` and returns without waiting for it.
void ExecMP3(std::string path);
// Fits the phrase label's font and box to the window and the caption.
void InitLabel();
