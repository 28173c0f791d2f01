import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui

// The path of the pane's folder, one button a folder, scrolled to its end.
ListView {
    id: crumbs
    required property Item pane
    objectName: pane.objectName + "Breadcrumb"
    visible: pane.live
    Accessible.role: Accessible.List
    Accessible.name: "Path"
    Layout.fillWidth: true
    Layout.preferredHeight: 34
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    orientation: ListView.Horizontal
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: { pane.controller.path; return pane.controller.crumbs() }
    onCountChanged: Qt.callLater(positionViewAtEnd)
    onWidthChanged: Qt.callLater(positionViewAtEnd)
    delegate: Row {
        id: crumb
        required property var modelData
        required property int index
        readonly property bool last: index === crumbs.count - 1
        height: 34
        Icon {
            visible: crumb.index > 0
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 16
            color: Theme.outline
        }
        T.AbstractButton {
            id: crumbButton
            objectName: crumbs.pane.objectName + "Crumb_" + crumb.index
            anchors.verticalCenter: parent.verticalCenter
            height: 28
            leftPadding: 4
            rightPadding: 4
            text: crumb.modelData.name
            // One long folder name never hides the current folder's end.
            width: Math.max(24, Math.min(implicitContentWidth + leftPadding + rightPadding, Math.max(48, crumbs.width - 24)))
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            contentItem: Label {
                text: crumbButton.text
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.bodyMedium.family
                font.pixelSize: Theme.bodyMedium.pixelSize
                font.bold: crumb.last
                color: crumb.last ? Theme.onSurface : Theme.primary
                Accessible.ignored: true
            }
            background: Rectangle {
                radius: 4
                color: crumbButton.down ? Theme.alpha(Theme.onSurface, 0.12)
                     : crumbButton.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                FocusRing { visible: crumbButton.visualFocus; controlRadius: 4; anchors.margins: -2 }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: crumbs.pane.controller.open(crumb.modelData.path)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onActiveFocusChanged: if (activeFocus) crumbs.positionViewAtIndex(crumb.index, ListView.Contain)
            Accessible.role: Accessible.Button
            Accessible.name: (crumb.last ? "Current folder " : "Go to folder ") + text
            Accessible.onPressAction: clicked()
        }
    }
}
