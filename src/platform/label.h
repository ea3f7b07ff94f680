// A one-line caption drawn in its own font, cut off at its box.
#pragma once

#include <string>
#include <string_view>

#include "platform/control.h"

namespace platform {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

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

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  TFont& Font() { return font_; }

  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool value);

  // What is drawn: the caption as valid UTF-8 with the accelerator marks
  // resolved, and the byte offset of the underlined character (or -1).
  struct DisplayText {
    std::string text;
    int underline = -1;
  };
  static DisplayText MakeDisplayText(std::string_view caption, bool show_accel_char);
  // The text as it is drawn, built on first use after a change.
  PangoLayout* TextLayout();

  // The colour the text is drawn in.
  struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;
  };

private:
  // Draws the caption into `cr`, whose origin is the label's top-left
  // corner, cut off at the label's box.
  void Paint(cairo_t* cr, const Colour& colour);
  void Invalidate();

  // Toolkit-specific: label_paint.cpp in gtk2/ or gtk3/ defines these, and
  // only the handlers of its own toolkit.
  void ConnectPaint();                      // the drawing and style signals
  PangoFontDescription* StyleFont() const;  // the theme's font, a copy
  gboolean OnExpose(GdkEventExpose* event); // GTK 2
  void OnStyleSet(GtkStyle*) { Invalidate(); }
  gboolean OnDraw(cairo_t* cr); // GTK 3
  void OnStyleUpdated() { Invalidate(); }

  std::string caption_;
  TFont font_;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool show_accel_char_ = true;
  PangoLayout* text_layout_ = nullptr; // built when first drawn after a change
};

// Each byte that is not part of valid UTF-8 (a NUL included) becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);

} // namespace platform
