import QtQuick
import Tarnwick.Ui

// The keyboard focus indicator: a 3 px ring just outside the control.
Rectangle {
    property real controlRadius: 0
    anchors.fill: parent
    anchors.margins: -5
    radius: controlRadius + 5
    color: "transparent"
    border.width: 3
    border.color: Theme.secondary
}
