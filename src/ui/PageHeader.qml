import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui

// The one header of every full page: back control, title, then whatever
// actions the page puts inside it (they are laid out at the trailing end).
// Back pops the page's StackView; a page shown on its own gets backRequested.
Rectangle {
    id: header

    property string title
    property bool backEnabled: true
    default property alias actions: actionRow.data
    signal backRequested()

    implicitHeight: 64
    color: Theme.surface

    function goBack() {
        const page = header.parent
        if (page && page.StackView && page.StackView.view)
            page.StackView.view.pop()
        else
            header.backRequested()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4

        IconButton {
            objectName: "backButton"
            iconName: "arrow_back"
            toolTip: "Back"
            visible: header.backEnabled
            onClicked: header.goBack()
        }
        T.Label {
            objectName: "pageTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: header.title
            font: Theme.titleLarge
            color: Theme.onSurface
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Row {
            id: actionRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
        }
    }
}
