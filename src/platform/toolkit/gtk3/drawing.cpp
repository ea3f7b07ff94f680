#include "platform/toolkit/gtk3/signals.h"
#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

namespace {

class DrawingHandlers : public TComponent {
public:
  DrawingHandlers(TComponent* owner, Signals& signals, GtkWidget* widget, Drawing drawing)
      : TComponent(owner), drawing_(std::move(drawing)) {
    signals.Connect<sig::Draw, &DrawingHandlers::OnDraw>(widget, this);
    signals.Connect<sig::StyleUpdated, &DrawingHandlers::OnStyleUpdated>(widget, this);
  }

private:
  gboolean OnDraw(cairo_t* cr);
  void OnStyleUpdated() { drawing_.restyled(); }

  Drawing drawing_;
};

gboolean DrawingHandlers::OnDraw(cairo_t* cr) {
  // GTK 3 hands a context already placed at the widget's corner and clipped
  // to what needs drawing, in its own pixels.
  const Bounds size = drawing_.bounds();
  const Bounds box{0, 0, size.width, size.height};
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  if (box.Empty()) return TRUE;
  drawing_.draw(cr, box, box);
  return TRUE;
}

} // namespace

void ConnectDrawing(TComponent& owner, Signals& signals, GtkWidget* widget, Drawing drawing) {
  owner.Make<DrawingHandlers>(signals, widget, std::move(drawing));
}

} // namespace platform::toolkit
