#include "platform/toolkit/gtk2/signals.h"
#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

namespace {

// GTK 2 paints on expose, into the parent's window, and restyles on
// style-set.
class DrawingHandlers : public TComponent {
public:
  DrawingHandlers(TComponent* owner, Signals& signals, GtkWidget* widget, Drawing drawing)
      : TComponent(owner), widget_(widget), drawing_(std::move(drawing)) {
    signals.Connect<sig::ExposeEvent, &DrawingHandlers::OnExpose>(widget, this);
    signals.Connect<sig::StyleSet, &DrawingHandlers::OnStyleSet>(widget, this);
  }

private:
  gboolean OnExpose(GdkEventExpose* event);
  void OnStyleSet(GtkStyle*) { drawing_.restyled(); }

  GtkWidget* widget_;
  Drawing drawing_;
};

gboolean DrawingHandlers::OnExpose(GdkEventExpose* event) {
  // Windowless: the widget draws into its parent's window, in that window's
  // coordinates.
  GtkAllocation place;
  gtk_widget_get_allocation(widget_, &place);
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  const Bounds size = drawing_.bounds();
  const Bounds box{place.x, place.y, size.width, size.height};
  if (box.Empty()) return TRUE;
  const GdkRectangle& exposed = event->area;
  const Bounds area = Intersection({exposed.x, exposed.y, exposed.width, exposed.height}, box);
  if (area.Empty()) return TRUE;
  cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget_));
  drawing_.draw(cr, box, area);
  cairo_destroy(cr);
  return TRUE;
}

} // namespace

void ConnectDrawing(TComponent& owner, Signals& signals, GtkWidget* widget, Drawing drawing) {
  owner.Make<DrawingHandlers>(signals, widget, std::move(drawing));
}

} // namespace platform::toolkit
