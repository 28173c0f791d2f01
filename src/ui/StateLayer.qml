import QtQuick
import Tarnwick.Ui

// The translucent layer of a control's content colour that shows hover,
// focus and press over its container.
Rectangle {
    id: layer
    property color tint: Theme.onSurface
    property bool hovered: false
    property bool pressed: false
    property bool focused: false

    anchors.fill: parent
    color: tint
    opacity: pressed ? Theme.pressedOpacity
           : focused ? Theme.focusOpacity
           : hovered ? Theme.hoverOpacity : 0
    Behavior on opacity { NumberAnimation { duration: 90 } }
}
