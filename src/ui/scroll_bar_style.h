// The scroll bars of the window's lists and panes with a thumb darker than its track, as on the
// desktop the window comes from: where the thumb stands, and how much of the text is in view, is
// never in doubt (the Fusion style draws a light thumb on a darker track, and a view at the end
// of a short text then seems to show a small thumb at the top). A track with nothing to scroll
// shows no thumb.
#pragma once

class QAbstractScrollArea;

namespace kestrawin {

// Gives both scroll bars of `area` the dark thumb.
void UseDarkThumbs(QAbstractScrollArea& area);

}  // namespace kestrawin
