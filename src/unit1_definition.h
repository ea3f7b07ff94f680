// The main window's definition: its layout and its components' settings.
// The design's values that have no effect here are comments beside their
// component: they set nothing that the component does not already do.
#pragma once

#include "platform/widgets/form_definition.h"
#include "unit1.h"

inline const platform::FormDefinition<TForm1>& Form1Definition() {
  using namespace platform;
  using F = TForm1;
  static const FormDefinition<F> definition{
      .name = "Form1",
      .bounds = {.left = 370, .top = 308, .width = 320, .height = 240},
      .caption = "Form1",
      // Align alClient, Anchors [akLeft, akRight, akBottom]: a top-level
      // window has no parent to fill or to follow.
      .popup_menu = &F::PopupMenu1,
      .on_create = &F::FormCreate,
      .on_close = &F::FormClose,
      .on_key_up = &F::FormKeyUp,
      .components = {
          LabelDefinition<F>{
              .field = &F::Label1,
              .name = "Label1",
              .bounds = {.left = 16, .top = 0, .width = 272, .height = 97},
              .alignment = taCenter,
              .caption = "none",
              .font_name = "Sans",
              .font_height = -81,
              // AutoSize, ParentFont, ParentColor False: the label keeps
              // the box it is given, has a font of its own and paints no
              // background, as every label here does. Align alCustom,
              // BorderSpacing.CellAlignVertical ccaCenter, ParentBidiMode
              // False: no alignment handler, no cell layout, left-to-right
              // text.
          },
          TrackBarDefinition<F>{
              .field = &F::TrackBar1,
              .name = "TrackBar1",
              .bounds = {.left = 0, .top = 0, .width = 320, .height = 38},
              .align = alTop,
              .min = 5,
              .max = 1000,
              .position = 500,
              .tab_order = 0,
              .on_change = &F::TrackBar1Change,
              .on_mouse_move = &F::TrackBar1MouseMove,
              .on_key_up = &F::TrackBar1KeyUp,
          },
          PopupMenuDefinition<F>{
              .field = &F::PopupMenu1,
              .name = "PopupMenu1",
              .items =
                  {
                      {.field = &F::MenuItem2,
                       .name = "MenuItem2",
                       .caption = "Монитор 1",
                       .visible = false,
                       .on_click = &F::MenuItem2Click},
                      {.field = &F::MenuItem3,
                       .name = "MenuItem3",
                       .caption = "Монитор 2",
                       .visible = false,
                       .on_click = &F::MenuItem3Click},
                      {.field = &F::MenuItem1,
                       .name = "MenuItem1",
                       .caption = "Закрыть",
                       .short_cut = VK_ESCAPE,
                       .on_click = &F::MenuItem1Click},
                  },
          },
          TimerDefinition<F>{
              .field = &F::Timer1, .name = "Timer1", .interval = 500, .on_timer = &F::Timer1Timer},
          TimerDefinition<F>{.field = &F::Timer2,
                             .name = "Timer2",
                             .interval = 30000,
                             .on_timer = &F::Timer2Timer},
      }};
  return definition;
}
