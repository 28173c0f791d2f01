import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A 4 px bar: the value in the primary colour over a tonal track, or, when
// indeterminate, a segment that keeps running across the track.
T.ProgressBar {
    id: control

    implicitWidth: 240
    implicitHeight: 4

    contentItem: Item {
        clip: true

        Rectangle {
            visible: !control.indeterminate
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: Theme.primary
        }

        Rectangle {
            id: runner
            visible: control.indeterminate
            property real phase: 0
            x: (phase * 1.6 - 0.5) * parent.width
            width: parent.width * (0.25 + 0.25 * Math.sin(phase * Math.PI))
            height: parent.height
            radius: height / 2
            color: Theme.primary
            NumberAnimation on phase {
                running: control.indeterminate && control.visible
                from: 0
                to: 1
                duration: 1500
                loops: Animation.Infinite
                easing.type: Easing.InOutQuad
            }
        }
    }

    background: Rectangle {
        implicitHeight: 4
        radius: height / 2
        color: Theme.secondaryContainer
    }

    Accessible.role: Accessible.ProgressBar
}
