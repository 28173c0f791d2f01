import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// The Material 3 plain tooltip: a short label under its control.
T.ToolTip {
    id: tip
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height + 4 : 0
    margins: 8
    padding: 0
    leftPadding: 8
    rightPadding: 8
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(24, implicitContentHeight)
    delay: 500
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: T.Label {
        text: tip.text
        font: Theme.bodySmall
        color: Theme.inverseOnSurface
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.shapeExtraSmall
        color: Theme.inverseSurface
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 } }
}
