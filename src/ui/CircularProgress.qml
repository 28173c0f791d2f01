import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A ring: the value as an arc in the primary colour, or, when indeterminate,
// an arc that grows, shrinks and turns.
T.ProgressBar {
    id: control

    property int size: 48
    property real strokeWidth: 4

    implicitWidth: size
    implicitHeight: size

    contentItem: Canvas {
        id: canvas
        property real sweep: control.indeterminate ? spinner.sweep : control.visualPosition
        property real start: control.indeterminate ? spinner.start : 0
        property color stroke: Theme.primary
        property color track: Theme.secondaryContainer

        onSweepChanged: requestPaint()
        onStartChanged: requestPaint()
        onStrokeChanged: requestPaint()
        onTrackChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - control.strokeWidth) / 2
            const cx = width / 2
            const cy = height / 2
            const top = -Math.PI / 2
            ctx.lineWidth = control.strokeWidth
            ctx.lineCap = "round"
            if (!control.indeterminate) {
                ctx.strokeStyle = track
                ctx.beginPath()
                ctx.arc(cx, cy, r, 0, 2 * Math.PI)
                ctx.stroke()
            }
            if (sweep > 0) {
                const begin = top + start * 2 * Math.PI
                ctx.strokeStyle = stroke
                ctx.beginPath()
                ctx.arc(cx, cy, r, begin, begin + Math.max(0.01, sweep) * 2 * Math.PI)
                ctx.stroke()
            }
        }

        QtObject {
            id: spinner
            property real turn: 0
            readonly property real sweep: 0.05 + 0.7 * Math.sin(turn * Math.PI)
            readonly property real start: turn * 2 + 0.5 * (1 - Math.cos(turn * Math.PI))
        }
        NumberAnimation {
            target: spinner
            property: "turn"
            running: control.indeterminate && control.visible
            from: 0
            to: 1
            duration: 1400
            loops: Animation.Infinite
        }
    }

    Accessible.role: Accessible.ProgressBar
}
