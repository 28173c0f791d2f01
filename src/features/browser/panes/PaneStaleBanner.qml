import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui

// A listing that failed over rows already shown (the cache's, or the last
// good listing) must say so: those rows may be out of date.
Rectangle {
    required property Item pane
    required property ListView list
    objectName: pane.objectName + "StaleBanner"
    visible: pane.live && list.count > 0 && pane.controller.error !== ""
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    implicitHeight: staleText.implicitHeight + 12
    color: Theme.errorContainer
    Label {
        id: staleText
        objectName: pane.objectName + "StaleText"
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        text: "Could not refresh, so this may be out of date. " + pane.controller.error
        color: Theme.onErrorContainer
        font: Theme.bodySmall
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
