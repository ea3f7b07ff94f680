// A one-line caption drawn in its own font, cut off at its box.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/text/shared_text.h"
#include "platform/widgets/control.h"

namespace platform {

enum TAlignment { taLeftJustify, taCenter };

// Size is in points; a negative Height is the character height in pixels.
class TFont {
public:
  void SetName(std::string name);
  int Size() const;
  void SetSize(int points);
  int Height() const;
  void SetHeight(int height);

  void ApplyTo(PangoFontDescription* description) const;

  // Called after every change, so that the owner can redraw.
  std::function<void()> OnChange;

private:
  void Changed();

  std::string name_ = "default";
  int size_ = 0;   // points, when set by size
  int height_ = 0; // pixels (negative: character height), when set by height
  bool by_height_ = false;
};

class TLabel : public TControl {
public:
  explicit TLabel(TComponent* owner);
  ~TLabel() override;

  const SharedText& Caption() const { return caption_; }
  // Shares the caption's bytes; a change is told by their place, not their
  // content, so that a tick costs the same however long its line.
  void SetCaption(SharedText caption);
  // A copy, for text that nobody else holds.
  void SetCaption(std::string_view caption);
  TFont& Font() { return font_; }

  void SetAlignment(TAlignment value);

  // What is drawn: the caption as valid UTF-8 with the accelerator marks
  // resolved, and the byte offset of the underlined character (or -1).
  struct DisplayText {
    std::string text;
    int underline = -1;
  };
  static DisplayText MakeDisplayText(std::string_view caption);
  // The text as it is drawn, brought up to date on use after a change.
  PangoLayout* TextLayout();

private:
  void StyleChanged();
  void TextChanged();
  void SetLayoutText();
  // The caption's drawing, shared by every toolkit: the text placed in `box`
  // as the alignment says, cut off at `clip`, in the theme's text colour.
  // How the cairo context is got differs (toolkit::ConnectDrawing).
  void PaintCaption(cairo_t* cr, const Bounds& box, const Bounds& clip);

  SharedText caption_;
  TFont font_;
  TAlignment alignment_ = taLeftJustify;
  // Fixed as designed, Layout tlTop and ShowAccelChar on: the text at the
  // top of its box, "&" marking the accelerator's letter.
  PangoLayout* text_layout_ = nullptr; // created when first drawn
  bool text_changed_ = true, font_changed_ = true;
};

// Each byte that is not part of valid UTF-8 (a NUL included) becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);

} // namespace platform
