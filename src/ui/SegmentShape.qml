import QtQuick
import Tarnwick.Ui

// A segment's fill: rounded on its outer end(s), square where it meets its
// neighbours. Drawn as one layer so that it can be made translucent whole.
Item {
    id: shape
    property color color
    property bool roundLeft: false
    property bool roundRight: false

    layer.enabled: opacity < 1
    visible: opacity > 0
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: shape.color
        visible: shape.roundLeft || shape.roundRight
    }
    Rectangle {
        x: shape.roundLeft ? parent.height / 2 : 0
        width: parent.width - x - (shape.roundRight ? parent.height / 2 : 0)
        height: parent.height
        color: shape.color
    }
}
