import QtQuick
import Tarnwick.Ui

// A Material icon by its ligature name ("folder", "content_copy", ...).
// Decorative: the control that shows it carries the accessible name.
Text {
    id: icon
    property string name
    property int size: 24

    text: name
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    color: Theme.onSurfaceVariant
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
