import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Browser

// "Search phone…": names under the phone pane's folder, as they are found.
// A result opens its folder in the pane with the item selected, or is copied
// to the computer from here.
T.Dialog {
    id: panel
    objectName: "phoneSearchPanel"

    // The phone pane's folder: what a new search goes through.
    property string paneFolder: ""
    property bool transferBusy: false
    readonly property PhoneSearchController search: PhoneSearchController { objectName: "phoneSearchController" }

    // The result is shown selected in the phone pane.
    signal revealed(string path)

    title: "Search phone"
    modal: true
    focus: true
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(680, (parent ? parent.width : 680) - 48)
    height: Math.min(600, (parent ? parent.height : 600) - 48)
    padding: 24
    topPadding: 8
    bottomPadding: 8

    function openResult(row) {
        if (row < 0 || row >= results.count)
            return
        search.openResult(row)
        close()
    }

    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: search.stop()

    Connections {
        target: panel.search
        function onRevealed(path) { panel.revealed(path) }
    }

    header: ColumnLayout {
        spacing: 2
        T.Label {
            text: panel.title
            topPadding: 24
            leftPadding: 24
            rightPadding: 24
            font: Theme.headlineSmall
            color: Theme.onSurface
            Layout.fillWidth: true
        }
        T.Label {
            objectName: "phoneSearchFolder"
            text: "In " + (panel.search.searched ? panel.search.folder : panel.paneFolder)
            leftPadding: 24
            rightPadding: 24
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        // A popup cannot carry an accessible name; its content does.
        Accessible.role: Accessible.Dialog
        Accessible.name: panel.title

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            OutlinedTextField {
                id: field
                objectName: "phoneSearchField"
                Layout.fillWidth: true
                label: "Name contains"
                labelBackground: Theme.surfaceContainerHigh
                Accessible.name: "Name contains"
                onAccepted: {
                    if (text.trim() !== "")
                        panel.search.start(text)
                }
                Keys.onDownPressed: {
                    if (results.count > 0) {
                        results.currentIndex = Math.max(0, results.currentIndex)
                        results.forceActiveFocus()
                    }
                }
            }
            FilledButton {
                objectName: "phoneSearchButton"
                visible: !panel.search.searching
                text: "Search"
                iconName: "search"
                enabled: field.text.trim() !== ""
                onClicked: panel.search.start(field.text)
            }
            OutlinedButton {
                objectName: "phoneSearchStop"
                visible: panel.search.searching
                text: "Stop"
                iconName: "stop"
                onClicked: panel.search.stop()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            spacing: 8
            visible: panel.search.searched
            CircularProgress {
                objectName: "phoneSearchBusy"
                visible: panel.search.searching
                Accessible.name: "Searching"
                indeterminate: true
                size: 20
                strokeWidth: 3
            }
            Label {
                objectName: "phoneSearchCount"
                text: panel.search.countText
                font: Theme.labelLarge
                color: Theme.onSurface
            }
            Label {
                objectName: "phoneSearchNote"
                visible: text !== ""
                text: panel.search.note
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Item { Layout.fillWidth: true; visible: panel.search.note === "" }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: results
                objectName: "phoneSearchResults"
                anchors.fill: parent
                clip: true
                model: panel.search.results
                currentIndex: -1
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: "Search results"
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: panel.openResult(currentIndex)
                Keys.onEnterPressed: panel.openResult(currentIndex)
                Keys.onUpPressed: (event) => {
                    if (currentIndex <= 0) field.forceActiveFocus()
                    else decrementCurrentIndex()
                }
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string path
                    required property string name
                    required property string folder
                    required property bool isDir
                    required property string sizeText
                    objectName: "searchResult_" + name
                    width: ListView.view.width
                    height: 56
                    padding: 0
                    leftPadding: 12
                    rightPadding: 4
                    focusPolicy: Qt.NoFocus
                    Accessible.role: Accessible.ListItem
                    Accessible.name: name + " in " + folder
                    Accessible.onPressAction: panel.openResult(index)
                    onClicked: panel.openResult(index)
                    background: Rectangle {
                        radius: 8
                        color: row.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                        border.width: row.ListView.isCurrentItem && results.activeFocus ? 2 : 0
                        border.color: Theme.secondary
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Icon {
                            name: row.isDir ? "folder" : "insert_drive_file"
                            color: row.isDir ? "#FFB300" : Theme.onSurfaceVariant
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                text: row.name
                                font: Theme.bodyLarge
                                color: Theme.onSurface
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "searchFolder_" + row.name
                                text: row.folder
                                font: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            text: row.sizeText
                            font: Theme.bodySmall
                            color: Theme.onSurfaceVariant
                        }
                        IconButton {
                            objectName: "searchCopy_" + row.name
                            iconName: "arrow_back"
                            toolTip: "Copy to computer"
                            enabled: !panel.transferBusy
                            onClicked: panel.search.copyToComputer(row.index)
                        }
                    }
                }
            }

            Label {
                objectName: "phoneSearchEmpty"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: panel.search.emptyText !== ""
                text: panel.search.emptyText
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "phoneSearchError"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: panel.search.error !== ""
                text: panel.search.error
                color: Theme.error
            }
            Label {
                objectName: "phoneSearchHint"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: !panel.search.searched
                text: "Finds files and folders whose name holds the text, in this folder and every folder inside it"
                color: Theme.onSurfaceVariant
            }
        }
    }

    footer: Item {
        implicitHeight: closeButton.implicitHeight + 24
        TextButton {
            id: closeButton
            objectName: "phoneSearchClose"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "Close"
            onClicked: panel.close()
        }
    }

    background: Item {
        Elevation {
            anchors.fill: parent
            radius: Theme.shapeExtraLarge
            level: 3
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.shapeExtraLarge
            color: Theme.surfaceContainerHigh
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.alpha(Theme.scrim, 0.32)
    }
}
